/*
 * System settings dialog with a date-format page and a language page. The constructor builds the
 * tabs, four language choices with picture buttons (the fourth hidden) and the buttons. On each
 * show, FormShow reloads the date formats from the language file into the context, applies the
 * window texts and ticks the language in force. The chosen language lives in m_chosen, set by
 * chooseLanguage from the radio buttons, pictures and default button. OK passes it with the combo
 * index to confirmSystemSettings, reports a failure, runs the after-confirm callback and closes.
 */
#include "settings/ui/tform_sysset.h"

#include "records/appcontext.h"
#include "settings/ui/messages.h"
#include "settings/systemsettings.h"
#include "settings/ui/windowtexts.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Resources of a static library are registered by hand.
static void initSettingsIcons()
{
    // Called through the static in languagePicture, so this runs once per process.
    Q_INIT_RESOURCE(settings_icons);
}

namespace mirvale {

namespace {

// Small size for the picture buttons; the large size is used for ImageLan and for drawn tiles.
constexpr QSize kTileSize(96, 64);
constexpr QSize kLargeSize(192, 128);

// A plain tile with the language's name, for systems that cannot read the pictures.
QIcon drawnTile(const QString &text, const QColor &colour)
{
    // Drawn at the large size; the icon scales it down for the tiles.
    QPixmap pm(kLargeSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, kLargeSize.width() - 4, kLargeSize.height() - 4), 14, 14);
    QFont f = p.font();
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, text);
    return QIcon(pm);
}

} // namespace

QIcon languagePicture(int language)
{
    // Registers the resources on the first call, before any path under :/icons is checked.
    static const bool registered = (initSettingsIcons(), true);
    Q_UNUSED(registered);
    // Only languages 1 to 3 have pictures; 4 and out-of-range values get a null icon, so
    // chooseLanguage leaves ImageLan empty.
    if (language < 1 || language > 3)
        return QIcon();
    const QString path = QStringLiteral(":/icons/lan/%1.svg").arg(language);
    // Falls back to a drawn tile when svg cannot be read or the file is absent; language - 1 picks
    // its name and colour.
    if (QImageReader::supportedImageFormats().contains("svg") && QFile::exists(path))
        return QIcon(path);
    const char *names[] = {"中文", "English", "繁體"};
    const QColor colours[] = {QColor(0xc0, 0x48, 0x3d), QColor(0x2d, 0x6c, 0xc0), QColor(0x1e, 0x8a, 0x6b)};
    return drawnTile(QString::fromUtf8(names[language - 1]), colours[language - 1]);
}

TForm_sysset::TForm_sysset(AppContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("Form_sysset"));
    setWindowTitle(QStringLiteral("系统配置"));
    setModal(true);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(12, 12, 12, 12);
    box->setSpacing(10);

    PCtrl_sysset = new QTabWidget(this);
    PCtrl_sysset->setObjectName(QStringLiteral("PCtrl_sysset"));
    box->addWidget(PCtrl_sysset, 1);

    // Page 1: the date format.
    Tab_para = new QWidget(PCtrl_sysset);
    Tab_para->setObjectName(QStringLiteral("Tab_para"));
    auto *para = new QVBoxLayout(Tab_para);
    para->setContentsMargins(14, 14, 14, 14);
    GBox_date = new QGroupBox(QStringLiteral("显示日期格式"), Tab_para);
    GBox_date->setObjectName(QStringLiteral("GBox_date"));
    auto *date = new QHBoxLayout(GBox_date);
    date->setContentsMargins(14, 14, 14, 14);
    date->setSpacing(16);
    CB_Date = new QComboBox(GBox_date);
    CB_Date->setObjectName(QStringLiteral("CB_Date"));
    // The combo's positions are the indexes that defaultDateFormatIndex returns and
    // confirmSystemSettings stores: 0 is yyyy/mm/dd and 1 is mm/dd/yyyy.
    CB_Date->addItems({QStringLiteral("yyyy/mm/dd"), QStringLiteral("mm/dd/yyyy"), QStringLiteral("dd/mm/yyyy")});
    CB_Date->setMinimumWidth(160);
    lblDatePreview = new QLabel(GBox_date);
    lblDatePreview->setObjectName(QStringLiteral("lblDatePreview"));
    lblDatePreview->setStyleSheet(QStringLiteral("QLabel#lblDatePreview { color: #1E5FA8; font-weight: bold; }"));
    // Every index change, including those made by FormShow and the default button, refreshes the
    // preview.
    connect(CB_Date, &QComboBox::currentIndexChanged, this, &TForm_sysset::showDatePreview);
    date->addWidget(CB_Date);
    date->addWidget(lblDatePreview, 1);
    para->addWidget(GBox_date);
    para->addStretch(1);
    PCtrl_sysset->addTab(Tab_para, QStringLiteral("系统参数"));

    // Page 2: the language, as radio buttons with clickable pictures and a large picture.
    Tab_lan = new QWidget(PCtrl_sysset);
    Tab_lan->setObjectName(QStringLiteral("Tab_lan"));
    auto *lan = new QHBoxLayout(Tab_lan);
    lan->setContentsMargins(14, 14, 14, 14);
    lan->setSpacing(24);
    auto *choices = new QGridLayout;
    choices->setHorizontalSpacing(10);
    choices->setVerticalSpacing(8);
    const char *radioTexts[] = {"中文(简体)", "English", "中文(繁體)", ""};
    using Slot = void (TForm_sysset::*)();
    // The slot arrays are in step with i, so radio button and picture i both lead to language i +
    // 1.
    const Slot radioSlots[] = {&TForm_sysset::rdoLan1Click, &TForm_sysset::rdoLan2Click, &TForm_sysset::rdoLan3Click,
                               &TForm_sysset::rdoLan4Click};
    const Slot imageSlots[] = {&TForm_sysset::imgLan1Click, &TForm_sysset::imgLan2Click, &TForm_sysset::imgLan3Click,
                               &TForm_sysset::imgLan4Click};
    for (int i = 0; i < 4; ++i) {
        rdoLan[i] = new QRadioButton(QString::fromUtf8(radioTexts[i]), Tab_lan);
        rdoLan[i]->setObjectName(QStringLiteral("rdoLan%1").arg(i + 1));
        connect(rdoLan[i], &QRadioButton::clicked, this, radioSlots[i]);
        imgLan[i] = new QToolButton(Tab_lan);
        imgLan[i]->setObjectName(QStringLiteral("imgLan%1").arg(i + 1));
        imgLan[i]->setAutoRaise(true);
        imgLan[i]->setCursor(Qt::PointingHandCursor);
        imgLan[i]->setIcon(languagePicture(i + 1));
        imgLan[i]->setIconSize(kTileSize);
        connect(imgLan[i], &QToolButton::clicked, this, imageSlots[i]);
        choices->addWidget(imgLan[i], i, 0);
        choices->addWidget(rdoLan[i], i, 1);
    }
    // The fourth language exists but is not offered.
    rdoLan[3]->setVisible(false);
    imgLan[3]->setVisible(false);
    lan->addLayout(choices);
    ImageLan = new QLabel(Tab_lan);
    ImageLan->setObjectName(QStringLiteral("ImageLan"));
    // Sixteen pixels larger than the picture, leaving room for the frame.
    ImageLan->setFixedSize(kLargeSize + QSize(16, 16));
    ImageLan->setAlignment(Qt::AlignCenter);
    ImageLan->setFrameShape(QFrame::StyledPanel);
    lan->addWidget(ImageLan, 0, Qt::AlignVCenter);
    lan->addStretch(1);
    PCtrl_sysset->addTab(Tab_lan, QStringLiteral("选择语言"));

    auto *buttons = new QHBoxLayout;
    Btn_default = new QPushButton(QStringLiteral("默认值"), this);
    Btn_default->setObjectName(QStringLiteral("Btn_default"));
    Btn_ok = new QPushButton(QStringLiteral("确定"), this);
    Btn_ok->setObjectName(QStringLiteral("Btn_ok"));
    Btn_ok->setDefault(true);
    Btn_cancel = new QPushButton(QStringLiteral("取消"), this);
    Btn_cancel->setObjectName(QStringLiteral("Btn_cancel"));
    for (QPushButton *b : {Btn_default, Btn_ok, Btn_cancel})
        b->setMinimumWidth(90);
    connect(Btn_default, &QPushButton::clicked, this, &TForm_sysset::Btn_defaultClick);
    connect(Btn_ok, &QPushButton::clicked, this, &TForm_sysset::Btn_okClick);
    // Cancel stores nothing; the context keeps the formats that FormShow loaded.
    connect(Btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(Btn_default);
    buttons->addStretch(1);
    buttons->addWidget(Btn_ok);
    buttons->addWidget(Btn_cancel);
    box->addLayout(buttons);
    resize(520, 340);
}

void TForm_sysset::showEvent(QShowEvent *event)
{
    // FormShow runs before the base showEvent, so the dialog appears already filled.
    FormShow();
    QDialog::showEvent(event);
}

void TForm_sysset::FormShow()
{
    // Reloaded on every show, so the combo starts at the index stored in the language file in
    // force.
    m_ctx.dates = m_ctx.lang.loadDateFormats(m_ctx.dates);
    CB_Date->setCurrentIndex(m_ctx.dates.index);
    PCtrl_sysset->setCurrentIndex(0);
    Btn_default->setVisible(true);
    std::vector<TextBinding> bindings;
    for (const char *key : {"Form_sysset", "Tab_para", "Tab_lan", "Btn_cancel", "Btn_default", "GBox_date"})
        bindings.push_back({QLatin1String(key), {}, {}});
    // This key differs in case from the button's object name Btn_ok, which is given as the
    // binding's second value.
    bindings.push_back({QStringLiteral("btn_ok"), {QStringLiteral("Btn_ok")}, {}});
    applyWindowTexts(this, m_ctx.lang, QStringLiteral("Form_sysset"), bindings);
    // A language in force outside 1 to 4 is shown as English.
    chooseLanguage(languageShownInSettings(m_ctx.lang.language()));
    // Called directly because setCurrentIndex emits no change signal when the index is already the
    // stored one.
    showDatePreview();
}

void TForm_sysset::chooseLanguage(int language)
{
    // m_chosen is set even for values outside 1 to 4, which tick no radio button; OK passes it on
    // unchanged.
    m_chosen = language;
    if (language >= 1 && language <= 4)
        rdoLan[language - 1]->setChecked(true);
    // Cleared first so a language without a picture does not keep the previous one.
    ImageLan->clear();
    const QIcon picture = languagePicture(language);
    if (!picture.isNull())
        ImageLan->setPixmap(picture.pixmap(kLargeSize));
}

void TForm_sysset::showDatePreview()
{
    DateFormats formats;
    // A fresh DateFormats is used, so previewing never touches the context; an index that
    // applyIndex rejects blanks the preview.
    if (!formats.applyIndex(CB_Date->currentIndex())) {
        lblDatePreview->clear();
        return;
    }
    lblDatePreview->setText(formatDateTime(QDateTime::currentDateTime(), formats.display));
}

void TForm_sysset::Btn_defaultClick()
{
    // The default format follows the language in force, not the one ticked on the page: with
    // Chinese in force it is index 0 even when English is chosen.
    CB_Date->setCurrentIndex(defaultDateFormatIndex(m_ctx.lang.language()));
    // Only the page changes; nothing is stored until OK.
    chooseLanguage(LanguagePack::systemDefaultLanguage());
}

void TForm_sysset::Btn_okClick()
{
    // The combo index and m_chosen are read at click time, including unconfirmed changes from the
    // default button.
    const SettingsResult result = confirmSystemSettings(m_ctx, CB_Date->currentIndex(), m_chosen);
    if (!result.ok)
        Messages::error(this, result.error);
    if (m_afterConfirm)
        m_afterConfirm();
    accept();
}

} // namespace mirvale
