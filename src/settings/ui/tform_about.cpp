/*
 * Builds the about box and its round free-space gauge. The constructor lays out the product
 * picture, the name, the version rows and the disk area, and sets the default disk source to the
 * drive of the program root. On each show, FormShow applies the language file's texts and centres
 * the box. It then asks the disk source for fresh numbers, which diskGauge turns into the pie's
 * share, the free text and the warning flag. PieGauge only stores a clamped percent and repaints
 * itself.
 */
#include "settings/ui/tform_about.h"

#include "records/appcontext.h"
#include "settings/languagepack.h"
#include "settings/ui/windowtexts.h"

#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

static void initAboutIcons()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in a global function.
    Q_INIT_RESOURCE(settings_icons);
}

namespace mirvale {

PieGauge::PieGauge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Gg_void"));
    setMinimumSize(sizeHint());
}

void PieGauge::setProgress(int percent)
{
    // Values outside 0 to 100 are clamped, for example 130 becomes 100 and -5 becomes 0.
    m_progress = std::clamp(percent, 0, 100);
    update();
}

void PieGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle uses the shorter side less 4 pixels, centred: a 96 by 96 widget gets a 92-pixel
    // circle at (2, 2).
    const int side = std::min(width(), height()) - 4;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.setPen(QPen(QColor(0x9f, 0xb3, 0xc8), 1.5));
    p.setBrush(QColor(0xe8, 0xee, 0xf5));
    p.drawEllipse(circle);
    // Angles are in sixteenths of a degree, and a negative span runs clockwise: 25 % gives -25 *
    // 360 * 16 / 100 = -1440, a quarter turn. At 0 % nothing is filled.
    if (m_progress > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2d, 0x6c, 0xc0));
        // Clockwise from twelve o'clock.
        p.drawPie(circle.adjusted(1, 1, -1, -1), 90 * 16, -m_progress * 360 * 16 / 100);
    }
    // The text is white once more than half is filled, and dark otherwise.
    p.setPen(m_progress > 50 ? Qt::white : QColor(0x2b, 0x3a, 0x4a));
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.drawText(rect(), Qt::AlignCenter, QString::number(m_progress) + QLatin1Char('%'));
}

TForm_About::TForm_About(AppContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    // The static's initialiser runs on the first construction only, so the resources are
    // registered once per process.
    static const bool registered = (initAboutIcons(), true);
    Q_UNUSED(registered);
    setObjectName(QStringLiteral("Form_About"));
    setWindowTitle(QStringLiteral("关于系统 "));
    setModal(true);
    // The directory is captured by value, and free space is read only when the box is shown, not
    // here.
    m_diskSpace = [dir = ctx.dir] { return diskSpaceOf(dir.root()); };

    auto named = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    Image1 = named("Image1", QString());
    const QString product = QStringLiteral(":/icons/about/product.svg");
    // Without an svg reader or the resource, Image1 stays empty but keeps its 136-pixel size.
    if (QImageReader::supportedImageFormats().contains("svg") && QFile::exists(product))
        Image1->setPixmap(QIcon(product).pixmap(128, 128));
    Image1->setFixedSize(136, 136);
    Image1->setAlignment(Qt::AlignCenter);
    Label3 = named("Label3", QStringLiteral("Mirvale "));
    QFont titleFont = Label3->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setBold(true);
    Label3->setFont(titleFont);

    // The program's version with all its parts, as the command line and the main window's
    // title give it.
    const QString version = QStringLiteral("V") + programVersion();
    auto *versions = new QGridLayout;
    versions->setHorizontalSpacing(10);
    versions->addWidget(named("lblVerH1", QStringLiteral("Software Released Version :")), 0, 0);
    versions->addWidget(named("lblVersion1", version), 0, 1);
    versions->addWidget(named("lblVerH2", QStringLiteral("Software Version :")), 1, 0);
    versions->addWidget(named("lblVersion2", version), 1, 1);
    versions->setColumnStretch(2, 1);

    auto *disk = new QHBoxLayout;
    Gg_void = new PieGauge(this);
    auto *diskText = new QVBoxLayout;
    Lbl_Num = named("Lbl_Num", QString());
    QFont numFont = Lbl_Num->font();
    numFont.setBold(true);
    Lbl_Num->setFont(numFont);
    Lab_Warning = named("Lab_Warning", QStringLiteral("警告：磁盘空间不足"));
    Lab_Warning->setStyleSheet(QStringLiteral("QLabel#Lab_Warning { color: #D2453C; font-weight: bold; }"));
    // Hidden until FormShow finds the free space at or below the reserve.
    Lab_Warning->setVisible(false);
    diskText->addStretch(1);
    diskText->addWidget(named("Lbl_void", QStringLiteral("可用磁盘空间：")));
    diskText->addWidget(Lbl_Num);
    diskText->addWidget(Lab_Warning);
    diskText->addStretch(1);
    disk->addWidget(Gg_void);
    disk->addSpacing(12);
    disk->addLayout(diskText, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(10);
    right->addWidget(Label3);
    right->addLayout(versions);
    right->addSpacing(6);
    right->addLayout(disk);

    auto *top = new QHBoxLayout;
    top->setSpacing(18);
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(right, 1);

    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setMinimumWidth(90);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(18, 18, 18, 14);
    box->setSpacing(14);
    box->addLayout(top);
    box->addLayout(buttons);
    setMinimumWidth(500);
}

void TForm_About::showEvent(QShowEvent *event)
{
    // FormShow runs before the base showEvent, so texts, size and position are settled before the
    // box appears.
    FormShow();
    QDialog::showEvent(event);
}

void TForm_About::FormShow()
{
    // Label3 is the only binding given a third value, equal to its constructor text; the others
    // leave it empty.
    std::vector<TextBinding> bindings{{QStringLiteral("Label3"), {}, QStringLiteral("Mirvale ")}};
    for (const char *key : {"Form_About", "Lbl_void", "Lab_Warning", "lblVerH1", "lblVerH2", "Button1"})
        bindings.push_back({QLatin1String(key), {}, {}});
    applyWindowTexts(this, m_ctx.lang, QStringLiteral("Form_About"), bindings);
    // The size is adjusted first so that rect() used for centring reflects the new texts.
    adjustSize();
    // Without a primary screen the box keeps its position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Without a source, zero bytes give 0 %, "0M" and the warning.
    const DiskGauge gauge = diskGauge(m_diskSpace ? m_diskSpace() : DiskSpace{});
    Gg_void->setProgress(gauge.percent);
    Lbl_Num->setText(gauge.freeText);
    Lab_Warning->setVisible(gauge.warning);
}

} // namespace mirvale
