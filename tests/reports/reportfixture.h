#pragma once

// A program directory with one patient and records written page by page, for the report tests:
// a clean synthetic ECG (see the viewer tests) and, for SpO2 records, readings that fall from 97
// to 88 % for 12 seconds in every page, one desaturation event per page.
#include "reports/reportsource.h"
#include "shell/shellfixture.h"
#include "viewer/viewerfixture.h"

namespace mirvale::test {

inline const QDateTime kReportStart(QDate(2024, 3, 5), QTime(9, 15, 0));

struct ReportFixture : ShellFixture
{
    int nextCure = 1;

    bool startWithPatient(int language, const QString &height = QStringLiteral("170"),
                          const QString &weight = QStringLiteral("65"))
    {
        if (!start(language))
            return false;
        PatientRow p;
        p.indexNo = 1;
        p.caseId = QStringLiteral("P-1");
        p.name = QStringLiteral("Ann Lee");
        p.sex = 1;
        p.age = 54;
        p.height = height;
        p.weight = weight;
        return addPatient(p);
    }

    // Writes a record of `pages` pages and its row; returns its CureNo (0 on failure).
    int addPagedRecord(int mode, int pages, int family = 13, bool spo2 = false, int recordType = 0,
                       bool withFile = true, bool dips = true, const QString &version = QString())
    {
        // As the reader registers them: a "1.2" continuous record is dated by its last page.
        const bool datedByLastPage = version.startsWith(QLatin1String("1.2")) && (mode == 3 || mode == 5);
        const QDateTime rowStart = kReportStart.addSecs(datedByLastPage ? 30LL * (std::max(pages, 1) - 1) : 0);
        RecordRow r = recordRow(nextCure++, 1, rowStart, 30 * std::max(pages, 1), mode, family);
        if (!version.isEmpty())
            r.version = version;
        r.spo2 = spo2 ? 1 : 0;
        r.recordType = recordType;
        r.jhReNo = 1;
        r.hr = 72;
        r.fileName = QStringLiteral("rec-%1").arg(r.cureNo);
        if (!addRecord(r))
            return 0;
        if (!withFile)
            return r.cureNo;
        QByteArray bytes;
        for (int k = 0; k < pages; ++k) {
            PagePlan content;
            content.family = family;
            content.heartRate = static_cast<quint8>(70 + k % 10);
            content.beats = regularBeats(60, 120);
            if (k % 3 == 0 && content.beats.size() > 5) {
                content.beats[5].code = 1;
                content.beats[5].flagged = true;
            }
            QByteArray block = makePage(mode, kReportStart.addSecs(30LL * k), content);
            PageHeader h = decodePageHeader(block);
            for (int i = 0; i < 6; ++i)
                h.trend[static_cast<size_t>(i)] = static_cast<quint8>(70 + (k + i) % 8);
            if (spo2) {
                h.spo2Flag = 1;
                for (int i = 0; i < 30; ++i) {
                    h.spo2[static_cast<size_t>(i)] = (dips && i >= 10 && i < 22) ? 88 : 97;
                    h.pulseRate[static_cast<size_t>(i)] = 70;
                }
            }
            encodePageHeader(h, block);
            bytes += block;
        }
        const QString path =
            ctx->dir.patientDir(QStringLiteral("P-1")) + QLatin1Char('/') + r.fileName + QStringLiteral(".dat");
        return writeBytes(path, bytes) ? r.cureNo : 0;
    }

    Expected<ViewerResults> open(int cure, int page = 1)
    {
        return openForReport(ctx->db(), ctx->dir, ctx->lang, ctx->dates, 1, cure, page);
    }

    ReportEnvironment environment() const
    {
        ReportEnvironment env;
        env.lang = &ctx->lang;
        env.dates = ctx->dates;
        env.now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        return env;
    }
};

} // namespace mirvale::test
