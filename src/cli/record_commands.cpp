/*
 * Implements the record commands: import from a recorder storage, list, delete, backup, restore
 * and view. Most commands check their options with checkOptions, gather required values with
 * requireOption and requireNumbers, and open a write session bound to one patient through
 * openForPatient. The list command instead opens read-only and binds a patient only when --id is
 * given. The work then goes to the import, registry, backup or viewer code, with tab-separated
 * results on standard output and problems on standard error; exit 2 means bad usage and 1 a
 * failure.
 */
#include "cli/record_commands.h"

#include "archive/backup.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "common/fileutil.h"
#include "import/importscan.h"
#include "import/registration.h"
#include "records/displaytexts.h"
#include "records/patientrecords.h"
#include "records/recordqueries.h"
#include "records/recordregistry.h"
#include "viewer/ecgpaint.h"
#include "viewer/recordopening.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlRecord>

namespace mirvale {

namespace {

bool checkOptions(const CliArgs &a, const QStringList &known, QTextStream &err)
{
    const QStringList unknown = a.unknown(known);
    if (unknown.isEmpty())
        return true;
    err << "mirvale-cli: unknown option " << unknown.join(QLatin1Char(' ')) << "\n";
    return false;
}

// ok is only ever set to false, never back to true, so a caller starts with ok true and chains
// several calls to report every missing option before returning 2; an option found with an empty
// value counts as missing.
QString requireOption(const CliArgs &a, const QString &name, QTextStream &err, bool *ok)
{
    bool found = false;
    const QString v = a.option(name, &found);
    if (!found || v.isEmpty()) {
        err << "mirvale-cli: --" << name << " is required\n";
        *ok = false;
    }
    return v;
}

// "--name N,N,..." given and made of whole numbers; otherwise a usage message.
QList<int> requireNumbers(const CliArgs &a, const QString &name, QTextStream &err, bool *ok)
{
    const QString text = requireOption(a, name, err, ok);
    QList<int> numbers;
    // When an earlier check already set ok to false, the text is not parsed, so no list message is
    // added to the earlier ones.
    if (*ok && !parseNumberList(text, &numbers)) {
        err << "mirvale-cli: --" << name << " takes record numbers separated by commas\n";
        *ok = false;
    }
    return numbers;
}

// The session and the patient a command works on; the reason is printed when there is none.
struct PatientSession
{
    // The session is owned here and moved out with the struct, so it lives as long as the caller
    // keeps the result.
    std::unique_ptr<CliSession> session;
    CliSession::Patient patient;
};

std::optional<PatientSession> openForPatient(const ProgramDir &dir, const QString &caseId, QTextStream &err)
{
    // Sessions opened here always ask for write access.
    auto session = CliSession::open(dir, err, CliAccess::Write);
    if (!session)
        return std::nullopt;
    const auto patient = session->patient(caseId, err);
    if (!patient)
        return std::nullopt;
    return PatientSession{std::move(session), *patient};
}

// A value as the table holds it, for tab-separated output.
QString cell(const QVariant &v)
{
    // Null and invalid values print as empty fields; doubles use up to 15 significant digits, e.g.
    // 1234567.891 prints as 1234567.891, and other types use their own text.
    if (v.isNull() || !v.isValid())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

} // namespace

int cliImport(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    if (!checkOptions(a,
                      {QStringLiteral("id"), QStringLiteral("records"), QStringLiteral("timing"),
                       QStringLiteral("accept-damaged")},
                      err))
        return 2;
    bool ok = true;
    const QString caseId = requireOption(a, QStringLiteral("id"), err, &ok);
    // A missing --id has already printed its own message, so the SOURCE message is added only when
    // the id was present.
    if (!ok || a.positional().size() != 1) {
        if (ok)
            err << "mirvale-cli: import takes one SOURCE directory\n";
        return 2;
    }
    QList<int> wanted;
    bool hasRecords = false;
    const QString recordsText = a.option(QStringLiteral("records"), &hasRecords);
    // Without --records, every scanned record is a candidate; numbers absent from the storage are
    // ignored without a message.
    if (hasRecords && !parseNumberList(recordsText, &wanted)) {
        err << "mirvale-cli: --records takes record numbers separated by commas\n";
        return 2;
    }
    auto work = openForPatient(dir, caseId, err);
    if (!work)
        return 1;
    CliSession &session = *work->session;
    const CliSession::Patient &patient = work->patient;
    // As the import command does: fresh scratch directories, then the scan.
    for (const QString &scratch : {dir.temp(), dir.tmpda()}) {
        // Both scratch trees are emptied and remade before the scan; if either fails, nothing is
        // scanned and the exit is 1.
        if (!removeTree(scratch) || !ensureDirectory(scratch)) {
            err << "mirvale-cli: Create " << QDir::toNativeSeparators(scratch) << " fail!\n";
            return 1;
        }
    }
    QElapsedTimer timer;
    timer.start();
    const ScanResult scan = runImportScan(dir, QFileInfo(a.positional().first()).absoluteFilePath());
    const qint64 scanMs = timer.elapsed();
    // An empty record list ends the command whether or not the scan reported a fault; the fault's
    // message is used when there is one.
    if (scan.read.records.empty()) {
        err << "mirvale-cli: " << (scan.status.ok() ? QStringLiteral("no record found") : scan.status.message())
            << "\n";
        return 1;
    }
    std::vector<RecordTableEntry> chosen;
    QStringList unknownForm; // records made only of pages of a measuring form no reader knows
    for (const RecordTableEntry &e : scan.read.records) {
        if (!wanted.isEmpty() && !wanted.contains(e.number))
            continue;
        // Entries without data are kept out of registration and reported as skipped, e.g.
        // --records 2,7 with 7 lacking data registers only 2.
        if (e.hasData)
            chosen.push_back(e);
        else
            unknownForm << QString::number(e.number);
    }
    ImportRegistration registration(session.db(), dir, session.lang);
    timer.restart();
    // A record with a file whose CRCs do not match is registered only on request.
    const DamagedRecords damaged =
        a.flag(QStringLiteral("accept-damaged")) ? DamagedRecords::Accept : DamagedRecords::Withhold;
    // The patient goes in as index number, case ID and name, and the records are read from tmpda.
    const ImportCounts counts = registration.registerEntries({patient.indexNo, patient.caseId, patient.name}, chosen,
                                                             dir.tmpda(), {}, damaged);
    const qint64 registerMs = timer.elapsed();
    // Scratch files go as when the record dialog closes.
    for (const RecordTableEntry &e : scan.read.records)
        QFile::remove(QDir(dir.tmpda()).filePath(QStringLiteral("%1.ECG").arg(e.number)));
    const QString added = session.lang.text(QStringLiteral("Form_DQECG"), QStringLiteral("lblDataAdd"));
    const QString present = session.lang.text(QStringLiteral("Form_DQECG"), QStringLiteral("lblExist"));
    // The third field is the language pack's label, so it depends on the loaded language.
    out << "added\t" << counts.added << "\t" << added << "\n";
    out << "present\t" << counts.present << "\t" << present << "\n";
    if (!unknownForm.isEmpty()) {
        out << "skipped\t" << unknownForm.size() << "\tunrecognised measuring form: record "
            << unknownForm.join(QStringLiteral(", ")) << "\n";
        for (const QString &number : unknownForm)
            err << "mirvale-cli: record " << number
                << " skipped: its measuring form is not one of the recorder's modes; nothing of it was registered\n";
    }
    // Damaged files, named one by one: left out, or taken on request.
    auto reportDamaged = [&](const std::vector<DamagedScpFile> &files, const QString &key, const QString &note) {
        if (files.empty())
            return;
        // A record may have several damaged files, so numbers are listed once each, e.g. files of
        // records 2, 2 and 5 give a count of 2 and "2, 5", while each file still gets its own line
        // on standard error.
        QStringList records;
        for (const DamagedScpFile &f : files)
            if (!records.contains(QString::number(f.recordNumber)))
                records << QString::number(f.recordNumber);
        out << "damaged\t" << records.size() << "\t" << session.lang.text(key) << " "
            << records.join(QStringLiteral(", ")) << "\n";
        for (const DamagedScpFile &f : files)
            err << "mirvale-cli: " << note << ": " << f.message() << "\n";
    };
    reportDamaged(counts.withheld, QStringLiteral("crcSkipped"),
                  QStringLiteral("damaged file, its record is not imported (--accept-damaged imports it)"));
    reportDamaged(counts.acceptedDamaged, QStringLiteral("crcTaken"),
                  QStringLiteral("damaged file, its record is imported as asked"));
    if (a.flag(QStringLiteral("timing")))
        out << "timing\tscan " << scanMs << " ms\tregistration " << registerMs << " ms\n";
    for (const QString &f : counts.failures)
        err << "mirvale-cli: record " << f << "\n";
    if (!scan.status.ok())
        err << "mirvale-cli: " << scan.status.message() << "\n";
    // Failures, withheld damaged records or a scan fault give exit 1; records taken with
    // --accept-damaged and records of unknown form do not.
    return counts.failures.isEmpty() && counts.withheld.empty() && scan.status.ok() ? 0 : 1;
}

int cliRecordList(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    if (!checkOptions(a, {QStringLiteral("id")}, err))
        return 2;
    auto session = CliSession::open(dir, err, CliAccess::Read);
    if (!session)
        return 1;
    bool byPatient = false;
    // --id is optional here: without it, every patient's records are listed, ordered by IndexNo
    // and then CureNo.
    const QString caseId = a.option(QStringLiteral("id"), &byPatient);
    QString sql = QStringLiteral("select * from CureInfo_Table");
    QVariantMap params;
    if (byPatient) {
        const auto patient = session->patient(caseId, err);
        if (!patient)
            return 1;
        sql += QStringLiteral(" where IndexNo=:no");
        params.insert(QStringLiteral("no"), patient->indexNo);
    }
    sql += QStringLiteral(" order by IndexNo, CureNo");
    auto query = session->db().select(sql, params);
    if (!query) {
        err << "mirvale-cli: " << session->db().lastError() << "\n";
        return 1;
    }
    // Every column of the table is printed in table order, with no header line.
    while (query->next()) {
        QStringList cells;
        for (int i = 0; i < query->record().count(); ++i)
            cells << cell(query->value(i));
        out << cells.join(QLatin1Char('\t')) << "\n";
    }
    return 0;
}

int cliRecordDelete(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    if (!checkOptions(a, {QStringLiteral("id"), QStringLiteral("cure")}, err))
        return 2;
    bool ok = true;
    const QString caseId = requireOption(a, QStringLiteral("id"), err, &ok);
    const QList<int> numbers = requireNumbers(a, QStringLiteral("cure"), err, &ok);
    if (!ok)
        return 2;
    auto work = openForPatient(dir, caseId, err);
    if (!work)
        return 1;
    RecordRegistry registry(work->session->db(), dir);
    int deleted = 0;
    // deleted adds up what deleteRecord returns for each number; whatever those results are, the
    // command exits 0 once the remaining count is read.
    for (const int cure : numbers)
        deleted += registry.deleteRecord(work->patient.indexNo, cure, work->patient.caseId);
    const Expected<int> left = patientRecordCount(work->session->db(), work->patient.indexNo);
    if (!left) {
        err << left.error().message << "\n";
        return 1;
    }
    out << "deleted\t" << deleted << "\n"
        << "records\t" << *left << "\n";
    return 0;
}

int cliBackup(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    if (!checkOptions(a, {QStringLiteral("id"), QStringLiteral("cure"), QStringLiteral("dir")}, err))
        return 2;
    bool ok = true;
    const QString caseId = requireOption(a, QStringLiteral("id"), err, &ok);
    const QList<int> numbers = requireNumbers(a, QStringLiteral("cure"), err, &ok);
    const QString target = requireOption(a, QStringLiteral("dir"), err, &ok);
    if (!ok)
        return 2;
    // The target is checked before any session is opened, so a bad directory costs no database
    // work.
    if (!QFileInfo(target).isDir()) {
        err << "mirvale-cli: " << target << " is not a directory\n";
        return 1;
    }
    auto work = openForPatient(dir, caseId, err);
    if (!work)
        return 1;
    RecordRegistry registry(work->session->db(), dir);
    const BackupCounts counts = backupRecords(registry, work->patient.indexNo, work->patient.caseId, numbers, target);
    // The backup directory is remembered, as an absolute path, only when at least one record was
    // copied.
    if (counts.copied > 0)
        work->session->data->saveBackupDir(QFileInfo(target).absoluteFilePath());
    out << "copied\t" << counts.copied << "\n"
        << "skipped\t" << counts.skipped << "\n";
    for (const QString &failure : counts.failures)
        err << "mirvale-cli: " << failure << "\n";
    // Skipped records do not affect the exit code; any failure gives 1.
    return counts.failures.isEmpty() ? 0 : 1;
}

int cliRestore(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    if (!checkOptions(a, {QStringLiteral("id")}, err))
        return 2;
    bool ok = true;
    const QString caseId = requireOption(a, QStringLiteral("id"), err, &ok);
    if (!ok || a.positional().isEmpty()) {
        if (ok)
            err << "mirvale-cli: restore takes one or more backup FILEs\n";
        return 2;
    }
    auto work = openForPatient(dir, caseId, err);
    if (!work)
        return 1;
    QStringList paths;
    // Paths are made absolute against the current directory before the registry sees them.
    for (const QString &p : a.positional())
        paths << QFileInfo(p).absoluteFilePath();
    RecordRegistry registry(work->session->db(), dir);
    const RestoreCounts counts =
        restoreFiles(registry, work->session->lang, work->patient.indexNo, work->patient.caseId, paths);
    out << "restored\t" << counts.restored << "\n"
        << "existing\t" << counts.existing << "\n";
    bool clean = true;
    // Refused and failed files set exit 1; skipped files are only mentioned, and restored or
    // existing ones print nothing here.
    for (const RestoreFileResult &f : counts.files) {
        if (f.outcome == RestoreOutcome::Refused || f.outcome == RestoreOutcome::Failed) {
            err << "mirvale-cli: " << f.message << "\n";
            clean = false;
        } else if (f.outcome == RestoreOutcome::Skipped) {
            err << "mirvale-cli: skipped " << QDir::toNativeSeparators(f.path) << "\n";
        }
    }
    return clean ? 0 : 1;
}

} // namespace mirvale

namespace mirvale {

int cliRecordView(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    if (!checkOptions(a,
                      {QStringLiteral("id"), QStringLiteral("cure"), QStringLiteral("page"), QStringLiteral("png"),
                       QStringLiteral("timing")},
                      err))
        return 2;
    bool ok = true;
    const QString caseId = requireOption(a, QStringLiteral("id"), err, &ok);
    const QList<int> cures = requireNumbers(a, QStringLiteral("cure"), err, &ok);
    // View works on exactly one record, e.g. --cure 3,4 is a usage error.
    if (ok && cures.size() != 1) {
        err << "mirvale-cli: --cure takes one record number\n";
        ok = false;
    }
    bool pageGiven = false;
    const QString pageText = a.option(QStringLiteral("page"), &pageGiven);
    // Without --page, page 1 is used and no page change is made later.
    const int page = pageGiven ? pageText.toInt(&ok) : 1;
    if (!ok) {
        err << "mirvale-cli: record view --id CASEID --cure N [--page P] [--png FILE]\n";
        return 2;
    }
    bool pngGiven = false;
    const QString png = a.option(QStringLiteral("png"), &pngGiven);
    auto work = openForPatient(dir, caseId, err);
    if (!work)
        return 1;
    Database &db = work->session->db();
    QElapsedTimer clock;
    clock.start();
    const auto patientRows = db.fetch(QStringLiteral("select * from Patient_Table where Indexno=:no"),
                                      {{QStringLiteral("no"), work->patient.indexNo}});
    const auto recordRows =
        db.fetch(QStringLiteral("select * from CureInfo_Table where IndexNo=:no and CureNo=:cure"),
                 {{QStringLiteral("no"), work->patient.indexNo}, {QStringLiteral("cure"), cures.first()}});
    // Both rows are fetched before either is checked; the message comes from the patient fetch
    // when it failed, otherwise from the record fetch.
    if (!patientRows || !recordRows) {
        err << "mirvale-cli: " << (patientRows ? recordRows.error().message : patientRows.error().message) << "\n";
        return 1;
    }
    if (patientRows->isEmpty() || recordRows->isEmpty()) {
        err << "mirvale-cli: patient " << caseId << " has no record " << cures.first() << "\n";
        return 1;
    }
    const TUserRec patient = patientFromRow(patientRows->first());
    const TuserFileRec record = recordFromRow(recordRows->first(), patient);
    const DateFormats dates = work->session->lang.loadDateFormats(DateFormats{});
    OpenedRecord opened = openRecord(db, dir, work->session->lang, record, patientNodeText(patient), dates.display);
    // openMs covers both fetches and the opening; scanMs is read from the same clock with openMs
    // taken off.
    const qint64 openMs = clock.elapsed();
    // When opening reported a problem, scanEvents gets an empty file name instead of the record
    // file.
    const Expected<EventScan> scan = scanEvents(db, opened.problem.isEmpty() ? opened.view.recordFile : QString(),
                                                opened.view.mode, opened.view.version, opened.wording);
    const qint64 scanMs = clock.elapsed() - openMs;
    int code = 0;
    // A problem or warning sets exit 1 but the description and totals are still printed, whereas a
    // failed event scan returns at once.
    if (!opened.problem.isEmpty() || !opened.warning.isEmpty()) {
        err << "mirvale-cli: " << (opened.problem.isEmpty() ? opened.warning : opened.problem) << "\n";
        code = 1;
    }
    if (!scan) {
        err << "mirvale-cli: " << scan.error().message << "\n";
        return 1;
    }
    // Only a page other than 1 calls changePage, and its failure returns 1 before anything is
    // printed.
    if (page != 1) {
        const Expected<int> changed = changePage(db, opened, page);
        if (!changed) {
            err << "mirvale-cli: " << changed.error().message << "\n";
            return 1;
        }
    }
    for (const QString &line : opened.description)
        out << line << "\n";
    for (const TotalsLabel &label : totalsLabels(opened.wording, *scan))
        out << label.name << "\t" << label.count << "\n";
    // The picture only of a page opened without a problem, written whole or not at all.
    if (pngGiven && code == 0) {
        // The page is painted for a fixed 1200 by 560 panel, whatever a window would use.
        const ecgpaint::PageGeometry g = ecgpaint::PageGeometry::fromPanel(QSize(1200, 560));
        const QImage image = ecgpaint::paintPageView(opened.page, g, 1.0, opened.view.windowOffset, true);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QString error;
        // The PNG is encoded into memory first, so an empty --png name or a failed encode returns
        // 1 before any file is touched.
        if (png.isEmpty() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
            err << "mirvale-cli: cannot write " << png << "\n";
            return 1;
        }
        if (!writeFileAtomically(png, bytes, &error)) {
            err << "mirvale-cli: " << error << "\n";
            return 1;
        }
    }
    // Timing goes to standard error, unlike import's timing line on standard output, so the
    // printed view stays the same with or without it.
    if (a.flag(QStringLiteral("timing")))
        err << "open " << openMs << " ms, scan " << scanMs << " ms (inserts " << scan->insertMs << " ms), "
            << scan->eventRows << " events\n";
    return code;
}

} // namespace mirvale
