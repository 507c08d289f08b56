/*
 * Looks up the window's texts by Id. keyOf maps each Id to its Form_BT key through kKeys, load
 * picks the language file that para.ini names in the program directory, and text reads the key
 * from that file. A key the file lacks falls back to the built-in English file, which the default
 * constructor loads into both members.
 */
#include "linkserver/tethratexts.h"

#include "common/languagechoice.h"

#include <QDir>
#include <QFileInfo>
#include <iterator>

namespace mirvale::linkserver {

namespace {

// In the order of TethraTexts::Id.
const char *const kKeys[] = {
    "Label1",
    "DBGrid_bt0",
    "DBGrid_bt1",
    "DBGrid_bt2",
    "DBGrid_bt3",
    "DBGrid_bt4",
    "PairedYes",
    "PairedNo",
    "btnStop",
    "btnStart",
    "btnScan",
    "btnPairOpen",
    "btnPair",
    "btnPortOpen",
    "N1",
    "lblKitReady",
    "lblKitMissing",
    "lblKitSim",
    "stNoBluetooth",
    "stNoStack",
    "stSearching",
    "stSearchError",
    "stNothing",
    "stPairing",
    "stConnecting",
    "stConnectFail",
    "stOpenError",
    "stPublished",
    "stAdapterPublished",
    "stPortClosed",
    "stHandOver",
    "stNoCloseRequest",
    "msgCaption",
    "msgMutex",
    "msgDatabase",
    "msgScript",
};
// keyOf indexes kKeys by the Id's value, so a key added to or removed from kKeys without a
// matching Id stops the build here.
static_assert(std::size(kKeys) == TethraTexts::Count, "one key per text");

} // namespace

QString TethraTexts::keyOf(Id id)
{
    // An id outside the table, such as Count, gives an empty key rather than reading past kKeys.
    return id >= 0 && id < Count ? QLatin1String(kKeys[id]) : QString();
}

TethraTexts::TethraTexts() : m_language(languagechoice::English), m_file(builtInPath()), m_builtIn(builtInPath())
{
    m_builtIn.load();
    // m_file starts as a copy of the built-in file, so a later load that finds no usable language
    // file still reads English.
    m_file = m_builtIn;
}

TethraTexts TethraTexts::load(const QString &root)
{
    TethraTexts t;
    const QDir dir(root);
    t.m_language = languagechoice::chosenLanguage(dir.filePath(QStringLiteral("para.ini")));
    const QString path = dir.filePath(languagechoice::fileNameOf(t.m_language));
    // A missing or unreadable language file leaves m_file on the built-in copy; the chosen
    // language number is kept either way.
    if (QFileInfo::exists(path)) {
        IniFile file(path);
        if (file.load())
            t.m_file = file;
    }
    return t;
}

QString TethraTexts::text(Id id) const
{
    const QString section = QLatin1String(kSection);
    const QString key = keyOf(id);
    if (m_file.contains(section, key))
        return m_file.value(section, key);
    return m_builtIn.value(section, key);
}

} // namespace mirvale::linkserver
