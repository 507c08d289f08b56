/*
 * Reads the update feed and compares dotted version numbers. parseUpdateFeed chooses JSON or INI
 * by the first non-blank byte, then checks the version against the same pattern that versionParts
 * uses, so any feed it accepts has a version that compareVersions can read. The note is cut to a
 * fixed length. compareVersions pads the shorter part list with zeros and compares part by part.
 */
#include "updater/updatefeed.h"

#include "common/inifile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVector>

#include <optional>

namespace mirvale {

namespace {

// Cap on the note in UTF-16 code units; a longer note is cut, not refused.
constexpr qsizetype kNoteLimit = 64 * 1024;

std::optional<QVector<int>> versionParts(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        t.remove(0, 1);
    // Allows one to six parts of one to six digits each, so every part fits an int; "5.", "5..6",
    // "-1" and a second leading letter all fail.
    static const QRegularExpression shape(QStringLiteral("^\\d{1,6}(\\.\\d{1,6}){0,5}$"));
    if (!shape.match(t).hasMatch())
        return std::nullopt;
    QVector<int> parts;
    for (const QString &part : t.split(QLatin1Char('.')))
        parts.append(part.toInt());
    return parts;
}

} // namespace

std::optional<int> compareVersions(const QString &a, const QString &b)
{
    const auto pa = versionParts(a);
    const auto pb = versionParts(b);
    if (!pa || !pb)
        return std::nullopt;
    const int n = std::max(pa->size(), pb->size());
    for (int i = 0; i < n; ++i) {
        const int x = i < pa->size() ? pa->at(i) : 0;
        const int y = i < pb->size() ? pb->at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

Expected<UpdateFeed> parseUpdateFeed(const QByteArray &bytes)
{
    UpdateFeed feed;
    const QByteArray trimmed = bytes.trimmed();
    // Bytes that start with "{" after trimming are read as JSON; a JSON version that is not a
    // string reads as empty and is refused below.
    if (trimmed.startsWith('{')) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &parseError);
        if (!doc.isObject())
            return Error{QStringLiteral("the update feed is not valid JSON: ") + parseError.errorString()};
        feed.version = doc.object().value(QStringLiteral("version")).toString().trimmed();
        feed.note = doc.object().value(QStringLiteral("note")).toString();
    } else {
        IniFile ini;
        ini.fromText(QString::fromUtf8(bytes));
        feed.version = ini.value(QStringLiteral("update"), QStringLiteral("version")).trimmed();
        // Only the INI form turns the two characters backslash and n into a line break.
        feed.note = ini.value(QStringLiteral("update"), QStringLiteral("note"))
                        .replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    if (feed.version.isEmpty())
        return Error{QStringLiteral("the update feed names no version")};
    if (!versionParts(feed.version))
        return Error{QStringLiteral("the update feed's version is not a version number: ") + feed.version.left(40)};
    feed.note.truncate(kNoteLimit);
    return feed;
}

} // namespace mirvale
