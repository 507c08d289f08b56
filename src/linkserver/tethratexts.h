#pragma once

#include "common/inifile.h"

#include <QString>

namespace mirvale::linkserver {

// Tethra's texts in the language Mirvale uses: section Form_BT of the language file that key
// lan of para.ini names (both files in Tethra's program directory, which is Mirvale's lan
// directory), with the English file built into Tethra for a directory without language files
// and for a key an older file lacks. Every text the user sees in Tethra's window comes from
// here; the internal details behind a status go to Tethra's log.
class TethraTexts
{
public:
    // The texts, named like the keys of section Form_BT.
    enum Id {
        Label1,
        ColItemNo,
        ColAddress,
        ColDevName,
        ColPaired,
        ColCom,
        PairedYes,
        PairedNo,
        BtnStop,
        BtnStart,
        BtnScan,
        BtnPairOpen,
        BtnPair,
        BtnPortOpen,
        N1,
        KitReady,
        KitMissing,
        KitSimulated,
        StNoBluetooth,
        StNoStack,
        StSearching,
        StSearchError,
        StNothingFound,
        StPairing,          // %1 device name, %2 address
        StPortPreparing,    // %1 device name, %2 address
        StPortPrepareError, // %1 device name, %2 address
        StPortOpenError,
        StPublished,        // %1 device name, %2 address, %3 port
        StAdapterPublished, // %1 device name, %2 address, %3 port
        StPortClosed,       // %1 address
        StPublishFailed,
        StNoCloseRequests,
        MsgCaption,
        MsgMutex,
        MsgDatabase,
        MsgScript, // %1 the reason
        Count
    };

    static constexpr const char *kSection = "Form_BT";
    static QString keyOf(Id id);
    static QString builtInPath() { return QStringLiteral(":/tethra/lan/English.ini"); }

    // The English texts built in.
    TethraTexts();
    // The language chosen in root/para.ini (or the system's), its file in root.
    static TethraTexts load(const QString &root);

    int language() const { return m_language; }
    // The file the texts came from; the built-in file when root has none.
    QString filePath() const { return m_file.path(); }

    QString text(Id id) const;
    QString text(Id id, const QString &a1) const { return text(id).arg(a1); }
    QString text(Id id, const QString &a1, const QString &a2) const { return text(id).arg(a1, a2); }
    QString text(Id id, const QString &a1, const QString &a2, const QString &a3) const
    {
        return text(id).arg(a1, a2, a3);
    }

private:
    int m_language = 2;
    IniFile m_file;
    IniFile m_builtIn;
};

} // namespace mirvale::linkserver
