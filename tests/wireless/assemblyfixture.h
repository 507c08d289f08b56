/*
 * Builds a temporary program directory with the language texts, a started database and one patient
 * row, then makes the wireless assembly for that patient and plugs the recorder protocol into it
 * as its sink. Both read the fixture's `wall` clock, and the protocol runs on the millisecond
 * counter `now`. feed pushes bytes in at the current time and drops whatever the protocol queued
 * to send back. wait moves both clocks forward together and lets the protocol, then the assembly,
 * act on the new time. Protocol events reach `events` through the assembly's observer, while count
 * tallies the assembly's own history.
 */
#pragma once

// A program directory with a database, the language texts and one patient, and the recorder
// protocol wired to the wireless assembly of that patient.

#include "common/fileutil.h"
#include "common/inifile.h"
#include "import/registration.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"
#include "store/schema.h"
#include "wireless/recorderprotocol.h"
#include "wireless/wirelessassembly.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace wirelesstest {

struct AssemblyFixture
{
    QTemporaryDir home;
    // Members are built in declaration order, so `home` must come before `dir` (which takes its
    // path) and `dir` before `dm`.
    mirvale::ProgramDir dir{home.path()};
    mirvale::DataModule dm{dir};
    mirvale::LanguagePack lang;
    mirvale::PatientRef patient{1, QStringLiteral("W-1"), QStringLiteral("Wen")};
    std::unique_ptr<mirvale::WirelessAssembly> assembly;
    mirvale::RecorderProtocol protocol;
    std::vector<mirvale::ProtocolEvent> events;
    // `wall` is the date-time both clocks return and `now` the protocol's millisecond time; wait
    // always moves them by the same amount.
    QDateTime wall = QDateTime(QDate(2026, 2, 3), QTime(10, 0, 0));
    qint64 now = 5000;

    AssemblyFixture()
    {
        mirvale::ensureDirectory(dir.lan());
        // The language file and the `lan` setting must be in place before `lang.load` reads them.
        QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), dir.lanFile(QStringLiteral("English.ini")));
        mirvale::IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 2);
        lang.load(dir);
        dm.startUp(nullptr);
        // The patient row and folder exist before the assembly is built for that patient.
        dm.db().insert(mirvale::schema::patientTable(), {{QStringLiteral("Indexno"), patient.indexNo},
                                                         {QStringLiteral("CaseID"), patient.caseId},
                                                         {QStringLiteral("Name"), patient.name}});
        mirvale::ensureDirectory(dir.patientDir(patient.caseId));
        assembly = std::make_unique<mirvale::WirelessAssembly>(dir, dm.db(), lang, patient);
        // These lambdas capture `this`, so the fixture must stay at the address it was built at.
        assembly->setWallClock([this] { return wall; });
        assembly->setProtocolObserver([this](const mirvale::ProtocolEvent &e) { events.push_back(e); });
        protocol.setSink(assembly.get());
        protocol.setWallClock([this] { return wall; });
        QString error;
        assembly->prepare(&error);
        protocol.start(now);
    }

    void feed(const QByteArray &bytes)
    {
        protocol.receive(bytes, now);
        // Replies are taken and dropped so they do not pile up across feeds.
        protocol.takeOutgoing();
    }
    void wait(qint64 ms)
    {
        now += ms;
        wall = wall.addMSecs(ms);
        protocol.advance(now);
        // The protocol advances before the assembly for each step of time.
        assembly->advance(now);
    }
    QList<mirvale::Row> rows() { return dm.db().rows(QStringLiteral("select * from CureInfo_Table order by CureNo")); }
    int count(mirvale::AssemblyEvent::Kind kind) const
    {
        int n = 0;
        for (const auto &e : assembly->history())
            n += e.kind == kind ? 1 : 0;
        return n;
    }
};

} // namespace wirelesstest
