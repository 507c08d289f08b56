/*
 * Supplies the icons of the patient tree and the tool bar. It reads SVG pictures from the
 * compiled-in resources and paints a rounded square with a letter instead when SVG cannot be read
 * on the system or the file is absent. recordImageIndex maps a record's device family and mode to
 * an image index, treeImage turns such an index into an icon and caches it for the run, and
 * toolImage builds a tool bar icon by tool number without a cache. The resources are registered
 * once, at the first icon asked for, through a function-local static.
 */
#include "shell/ui/treeimages.h"

#include "records/recordunits.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

// Resources of a static library are registered by hand.
static void initShellIcons()
{
    // Q_INIT_RESOURCE has to be called outside any namespace, which is why this wrapper sits
    // before namespace mirvale.
    Q_INIT_RESOURCE(shell_icons);
}

namespace mirvale {

namespace {

// A plain drawn stand-in used when no picture can be read.
QIcon drawn(const QColor &fill, const QString &letter)
{
    // Drawn at the screen's pixel density, so that it stays sharp on a scaled desktop.
    const qreal ratio = std::max<qreal>(1.0, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    // The pixmap has 32 × ratio physical pixels while the drawing below uses 32 logical units,
    // e.g. a 64×64 pixmap at ratio 2; the ratio is floored at 1, so a missing application object
    // still gives 32×32.
    QPixmap pm(qRound(32 * ratio), qRound(32 * ratio));
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(fill.darker(140), 1.5));
    p.setBrush(fill);
    // The rectangle is inset by 2 units so that the 1.5-wide outline stays inside the 32-unit
    // square.
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, letter);
    return QIcon(pm);
}

bool svgReadable()
{
    static const bool readable = QImageReader::supportedImageFormats().contains("svg");
    return readable;
}

QIcon fromResource(const QString &path, const QColor &fill, const QString &letter)
{
    // The comma expression runs initShellIcons once, at the first call, before any resource path
    // is tested with QFile::exists.
    static const bool registered = (initShellIcons(), true);
    Q_UNUSED(registered);
    if (svgReadable() && QFile::exists(path))
        return QIcon(path);
    return drawn(fill, letter);
}

} // namespace

int recordImageIndex(int deviceType, int mode)
{
    static const int typeD[5] = {16, 10, 18, 12, 20};
    static const int typeB[5] = {15, 10, 17, 12, 19};
    // A mode outside 1..5 would index past the five-entry tables, so it gets the generic picture
    // before the family is looked at; for example, TypeD with mode 3 gives typeD[2] = 18.
    if (mode < 1 || mode > 5)
        return ImageGenericRecord;
    switch (recordFamily(deviceType)) {
    case RecordFamily::TypeD:
        return typeD[mode - 1];
    case RecordFamily::TypeB:
        return typeB[mode - 1];
    case RecordFamily::None:
        break;
    }
    return ImageGenericRecord;
}

QIcon treeImage(int index)
{
    // Each index is read or drawn once and then kept for the rest of the run, including indexes
    // that have no picture file.
    static QHash<int, QIcon> cache;
    if (const auto it = cache.constFind(index); it != cache.constEnd())
        return *it;
    const QString path = QStringLiteral(":/icons/tree/%1.svg").arg(index);
    QIcon icon;
    switch (index) {
    case 0:
        icon = fromResource(path, QColor(0x3b, 0x6e, 0xa8), QStringLiteral("P"));
        break;
    case 2:
        icon = fromResource(path, QColor(0xe0, 0x8a, 0x1e), QStringLiteral("P"));
        break;
    default: {
        const bool typeD = index == 16 || index == 18 || index == 20;
        const bool typeB = index == 15 || index == 17 || index == 19;
        const QColor c = typeD ? QColor(0x2e, 0x8b, 0x57) : typeB ? QColor(0x1f, 0x6f, 0xb2) : QColor(0x80, 0x80, 0x80);
        icon = fromResource(path, c, typeD ? QStringLiteral("D") : typeB ? QStringLiteral("B") : QStringLiteral("E"));
    }
    }
    cache.insert(index, icon);
    return icon;
}

QIcon toolImage(int tool)
{
    // Both arrays follow the order of the ToolImage enumeration, so an entry added to one must go
    // into the other array and the enum at the same place.
    static const char *names[] = {"readdevice",  "import",        "wireless",    "exit",          "patients",
                                  "recordlist",  "deletepatient", "findpatient", "deleterecord",  "savepicture",
                                  "printrecord", "printall",      "settings",    "eventsettings", "help",
                                  "backup",      "restore"};
    static const char *letters[] = {"R", "I", "W", "X", "P", "L", "-", "F", "D",
                                    "S", "P", "A", "C", "E", "?", "B", "R"};
    if (tool < 0 || tool >= static_cast<int>(std::size(names)))
        return QIcon();
    return fromResource(QStringLiteral(":/icons/tool/%1.svg").arg(QLatin1String(names[tool])), QColor(0x45, 0x5a, 0x64),
                        QLatin1String(letters[tool]));
}

} // namespace mirvale
