/*
 * Builds a modal dialog of three tabbed pages of line edits for the desaturation and pulse-rate
 * event thresholds and the SpO2 reference level. On each show, FormShow loads the thresholds from
 * para.ini, fills the edits, keeps the texts for Cancel, applies the language pack and rebuilds
 * the two banner labels. Every edit change passes through a filter and refreshes the banners. OK
 * checks the ranges and saves, while Default fills in default values without saving them.
 */
#include "spo2/ui/tform_eventset.h"

#include "settings/ui/messages.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mirvale {

namespace {

const QString kSection = QStringLiteral("Form_Eventset");

// applyTexts finds labels by this object name, which is how captions that have no member pointer
// still get translated.
QLabel *caption(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QLineEdit *edit(QWidget *parent, const QString &name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setFixedWidth(80);
    return e;
}

} // namespace

TFormEventset::TFormEventset(AppContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("Form_eventset"));
    setWindowTitle(QStringLiteral("事件设置"));
    setModal(true);
    auto *col = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Creates a page, stores it through the out-pointer into its member and returns its grid, with
    // column 0 stretching so the captions take the spare width.
    const auto page = [this](QWidget **target, const char *name) {
        *target = new QWidget(PageControl1);
        (*target)->setObjectName(QLatin1String(name));
        auto *grid = new QGridLayout(*target);
        grid->setColumnStretch(0, 1);
        return grid;
    };
    QGridLayout *se = page(&TabSheet1, "TabSheet1");
    Label7 = caption(TabSheet1, QStringLiteral("Label7"), QString());
    Label7->setWordWrap(true);
    Edit_drop = edit(TabSheet1, QStringLiteral("Edit_drop"));
    // Typing is held to kDropEditTypedLength, not the kThresholdEditLength its filter uses;
    // setTexts widens it for loaded values.
    Edit_drop->setMaxLength(kDropEditTypedLength);
    Edit_sd = edit(TabSheet1, QStringLiteral("Edit_sd"));
    se->addWidget(Label7, 0, 0, 1, 2);
    se->addWidget(caption(TabSheet1, QStringLiteral("Label4"), QStringLiteral("血氧值下降最小百分比 (%)")), 1, 0);
    se->addWidget(Edit_drop, 1, 1);
    se->addWidget(caption(TabSheet1, QStringLiteral("Label5"), QStringLiteral("持续最小时间 (秒)")), 2, 0);
    se->addWidget(Edit_sd, 2, 1);
    se->setRowStretch(3, 1);
    QGridLayout *pe = page(&TabSheet2, "TabSheet2");
    Label1 = caption(TabSheet2, QStringLiteral("Label1"), QString());
    Label1->setWordWrap(true);
    Edit_change = edit(TabSheet2, QStringLiteral("Edit_change"));
    Edit_pd = edit(TabSheet2, QStringLiteral("Edit_pd"));
    pe->addWidget(Label1, 0, 0, 1, 2);
    pe->addWidget(caption(TabSheet2, QStringLiteral("Label2"), QStringLiteral("脉率改变最小值 (bpm)")), 1, 0);
    pe->addWidget(Edit_change, 1, 1);
    pe->addWidget(caption(TabSheet2, QStringLiteral("Label3"), QStringLiteral("持续最小时间 (秒)")), 2, 0);
    pe->addWidget(Edit_pd, 2, 1);
    pe->setRowStretch(3, 1);
    QGridLayout *lv = page(&TabSheet4, "TabSheet4");
    Label10 = caption(TabSheet4, QStringLiteral("Label10"),
                      QStringLiteral("脉搏血氧统计值：在报表中作为参考值对血氧事件进行分析"));
    Label10->setWordWrap(true);
    Edit_level = edit(TabSheet4, QStringLiteral("Edit_level"));
    lv->addWidget(Label10, 0, 0, 1, 2);
    lv->addWidget(caption(TabSheet4, QStringLiteral("Label11"), QStringLiteral("统计分析值 (%)")), 1, 0);
    lv->addWidget(Edit_level, 1, 1);
    lv->setRowStretch(2, 1);
    PageControl1->addTab(TabSheet1, QStringLiteral("血氧事件设置"));
    PageControl1->addTab(TabSheet2, QStringLiteral("脉率事件设置"));
    PageControl1->addTab(TabSheet4, QStringLiteral("脉搏血氧统计值设置"));
    col->addWidget(PageControl1, 1);
    auto *buttons = new QHBoxLayout;
    Btn_ok = new QPushButton(QStringLiteral("确定"), this);
    Btn_ok->setObjectName(QStringLiteral("Btn_ok"));
    Btn_default = new QPushButton(QStringLiteral("默认值"), this);
    Btn_default->setObjectName(QStringLiteral("Btn_default"));
    Btn_cancel = new QPushButton(QStringLiteral("取消"), this);
    Btn_cancel->setObjectName(QStringLiteral("Btn_cancel"));
    buttons->addStretch(1);
    // With autoDefault off, no button becomes the default button when it takes focus.
    for (QPushButton *b : {Btn_ok, Btn_default, Btn_cancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    resize(520, 260);

    // The typing filter, on every change of an edit's text.
    const std::pair<QLineEdit *, int> filters[] = {{Edit_drop, kThresholdEditLength},
                                                   {Edit_sd, kThresholdEditLength},
                                                   {Edit_change, kThresholdEditLength},
                                                   {Edit_pd, kThresholdEditLength},
                                                   {Edit_level, kLevelEditLength}};
    for (const auto &[e, length] : filters) {
        // Copied so the lambda captures plain values, not parts of the local array that ends with
        // the constructor.
        QLineEdit *target = e;
        const int max = length;
        connect(e, &QLineEdit::textChanged, this, [this, target, max](const QString &text) {
            // A text the filter would change is dropped, not corrected. setText emits textChanged
            // again, so this lambda runs once more with the empty text. setTexts fires it too, so
            // loaded values pass the same filter.
            if (filterThresholdText(text, max) != text) {
                target->setText(QString());
                return;
            }
            // Edit_level appears in neither banner.
            if (target != Edit_level)
                rebuildBanners();
        });
    }
    connect(Btn_ok, &QPushButton::clicked, this, &TFormEventset::Btn_okClick);
    connect(Btn_default, &QPushButton::clicked, this, &TFormEventset::Btn_defaultClick);
    connect(Btn_cancel, &QPushButton::clicked, this, &TFormEventset::Btn_cancelClick);
}

// The order is the same as the edits and pages arrays in Btn_okClick.
EventSettingsTexts TFormEventset::texts() const
{
    return {Edit_drop->text(), Edit_sd->text(), Edit_change->text(), Edit_pd->text(), Edit_level->text()};
}

void TFormEventset::setTexts(const EventSettingsTexts &t)
{
    // QLineEdit cuts its text to maxLength, so Edit_drop is widened before the value goes in. It
    // is then narrowed to the larger of the typing limit and the loaded length, so a longer stored
    // value stays whole.
    Edit_drop->setMaxLength(kThresholdEditLength);
    Edit_drop->setText(t.drop);
    Edit_drop->setMaxLength(std::max(kDropEditTypedLength, static_cast<int>(Edit_drop->text().size())));
    Edit_sd->setText(t.sd);
    Edit_change->setText(t.change);
    Edit_pd->setText(t.pd);
    Edit_level->setText(t.level);
}

void TFormEventset::showEvent(QShowEvent *event)
{
    // Runs before the base handler on every show, so the dialog opens on what para.ini holds now.
    FormShow();
    QDialog::showEvent(event);
}

void TFormEventset::FormShow()
{
    loadEventThresholds(m_ctx.dir.paraIni(), &m_thresholds);
    setTexts(settingsTextsFor(m_thresholds));
    // Taken after setTexts, so Cancel restores the texts as the filter left them. The banners come
    // last because applyTexts skips them.
    m_shown = texts();
    PageControl1->setCurrentWidget(TabSheet1);
    applyTexts();
    rebuildBanners();
}

// Without a language file the built-in Chinese texts stay. With one, a label is set only when its
// key exists, while the buttons and tabs are set from their keys unconditionally.
void TFormEventset::applyTexts()
{
    const LanguagePack &lang = m_ctx.lang;
    if (!lang.hasFile())
        return;
    setWindowTitle(lang.text(kSection, QStringLiteral("Form_Eventset")));
    for (QLabel *l : findChildren<QLabel *>()) {
        const QString key = l->objectName();
        if (l == Label7 || l == Label1)
            continue;
        // The file names the captions in lower case (label4) or as the window does (Label10).
        const QString lower = QStringLiteral("label") + key.mid(5);
        if (lang.contains(kSection, key))
            l->setText(lang.text(kSection, key));
        else if (lang.contains(kSection, lower))
            l->setText(lang.text(kSection, lower));
    }
    Btn_ok->setText(lang.text(kSection, QStringLiteral("btn_ok")));
    Btn_default->setText(lang.text(kSection, QStringLiteral("Btn_default")));
    Btn_cancel->setText(lang.text(kSection, QStringLiteral("Btn_cancel")));
    PageControl1->setTabText(0, lang.text(kSection, QStringLiteral("TabSheet1")));
    PageControl1->setTabText(1, lang.text(kSection, QStringLiteral("TabSheet2")));
    PageControl1->setTabText(2, lang.text(kSection, QStringLiteral("TabSheet4")));
}

// eventBannerText builds each banner from three pieces and the two edit texts. The pieces come
// from the language pack by key alone, not by kSection, and the Chinese fallbacks are used only
// when there is no language file.
void TFormEventset::rebuildBanners()
{
    const LanguagePack &lang = m_ctx.lang;
    const auto key = [&](const char *name, const QString &fallback) {
        return lang.hasFile() ? lang.text(QLatin1String(name)) : fallback;
    };
    Label7->setText(eventBannerText(key("lblSE1", QStringLiteral("血氧事件 (SE) ：脉搏血氧值下降至少")),
                                    Edit_drop->text(), key("lblSE2", QStringLiteral("% 的状态最少持续")),
                                    Edit_sd->text(), key("lblSE3", QStringLiteral("秒"))));
    Label1->setText(eventBannerText(key("lblPE1", QStringLiteral("脉率事件 (PE) ：脉率值改变至少为")),
                                    Edit_change->text(), key("lblPE2", QStringLiteral("bpm 的状态最少持续")),
                                    Edit_pd->text(), key("lblPE3", QStringLiteral("秒"))));
}

// Only the edits change; nothing is stored until OK.
void TFormEventset::Btn_defaultClick()
{
    setTexts(settingsTextsFor(dialogDefaultEventThresholds()));
    rebuildBanners();
}

void TFormEventset::Btn_cancelClick()
{
    setTexts(m_shown);
    reject();
}

void TFormEventset::Btn_okClick()
{
    rebuildBanners();
    // A value outside its range is refused with the window's message; nothing is stored.
    const EventSettingsTexts t = texts();
    const std::optional<ThresholdField> wrong = outOfRangeThreshold(t);
    if (wrong) {
        QLineEdit *edits[] = {Edit_drop, Edit_sd, Edit_change, Edit_pd, Edit_level};
        QWidget *pages[] = {TabSheet1, TabSheet1, TabSheet2, TabSheet2, TabSheet4};
        // The arrays are indexed by the field, so ThresholdField must run 0 to 4 in the order
        // drop, sd, change, pd, level.
        const int i = static_cast<int>(*wrong);
        PageControl1->setCurrentWidget(pages[i]);
        edits[i]->setFocus();
        edits[i]->selectAll();
        // A field whose thresholdMaximum is 60 gives the evtRange text followed by " 1 - 60".
        Messages::warning(this,
                          m_ctx.text(QStringLiteral("evtRange")) + QStringLiteral(" 1 - ") +
                              QString::number(thresholdMaximum(*wrong)),
                          m_ctx.text(QStringLiteral("sysWarn")));
        return;
    }
    // The loaded m_thresholds serve as the base for the checked texts.
    const EventThresholds stored = checkedThresholds(t, m_thresholds);
    QString error;
    // Only a Failed result stops here; the dialog stays open and m_thresholds stays unchanged.
    if (saveEventThresholds(m_ctx.dir.paraIni(), stored, &error) == SaveThresholdsResult::Failed) {
        Messages::error(this, error);
        return;
    }
    m_thresholds = stored;
    accept();
}

} // namespace mirvale
