#pragma once

// Shared by the import window tests: a program directory with the shipped language files, a
// data store with one patient, generated recorder storages, and a way to act inside modal
// dialogs while their exec() runs.

#include "common/fileutil.h"
#include "common/inifile.h"
#include "import/ui/importwindowhost.h"
#include "records/appcontext.h"
#include "storagegen/storagegen.h"
#include "store/schema.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace importui {

using mirvale::AppContext;
using mirvale::ProgramDir;
using mirvale::RecordFamily;
using mirvale::RegistrationPatient;
using mirvale::storagegen::GeneratedStorage;
using mirvale::storagegen::StorageOptions;

struct FixtureOptions
{
    int language = 1;        // lan of para.ini
    bool txtSwitch = false;  // txt of para.ini
    bool withPatient = true; // one patient in Patient_Table
};

// A program directory below a temporary directory, its data store open, and (unless told
// otherwise) the patient "[AB-12] Ann" with its directory.
struct Fixture
{
    QTemporaryDir temp;
    ProgramDir dir;
    std::unique_ptr<AppContext> ctx;
    RegistrationPatient patient{1, QStringLiteral("AB-12"), QStringLiteral("Ann")};
    // What the record dialog's host reports as the tree's selected patient.
    std::optional<RegistrationPatient> selected;
    int rebuilds = 0;
    int automaticSearches = 0;

    explicit Fixture(const FixtureOptions &options = {}) : dir(temp.path() + QStringLiteral("/program"))
    {
        const QString lanDir = QStringLiteral(MIRVALE_LAN_DIR);
        mirvale::ensureDirectory(dir.lan());
        for (const char *name : {"Chinese.ini", "English.ini", "Tw.ini"})
            QFile::copy(lanDir + QLatin1Char('/') + QLatin1String(name), dir.lanFile(QLatin1String(name)));
        mirvale::IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), options.language);
        mirvale::IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("txt"),
                                   options.txtSwitch ? 1 : 0);
        ctx = std::make_unique<AppContext>(dir);
        ctx->lang.load(dir);
        // The list's dates in a fixed format, so that the tests can spell them out.
        ctx->dates.applyIndex(0);
        ctx->dates.display = QStringLiteral("yyyy/MM/dd");
        QString error;
        ctx->databaseReady = ctx->data->startUp(&error) == mirvale::DataModule::Status::Ok;
        mirvale::ensureDirectory(dir.tempEsk());
        if (options.withPatient)
            addPatient(patient);
        selected = patient;
    }

    void addPatient(const RegistrationPatient &p)
    {
        ctx->db().insert(mirvale::schema::patientTable(), {{QStringLiteral("Indexno"), p.indexNo},
                                                           {QStringLiteral("CaseID"), p.caseId},
                                                           {QStringLiteral("Name"), p.name}});
        mirvale::ensureDirectory(dir.patientDir(p.caseId));
    }

    // A host standing in for the main window.
    mirvale::ImportWindowHost host()
    {
        mirvale::ImportWindowHost h;
        h.selectedPatient = [this] { return selected; };
        // As the main window does: a kept patient stays the open one, selected again.
        h.rebuildTree = [this](const std::optional<mirvale::PatientRef> &keep) {
            ++rebuilds;
            if (keep) {
                static_cast<mirvale::PatientRef &>(ctx->patient) = *keep;
                ctx->reselectRequest = QStringLiteral("import");
            }
        };
        h.automaticSearch = [this] { ++automaticSearches; };
        return h;
    }

    QString storagePath(const QString &name = QStringLiteral("storage")) const
    {
        return temp.path() + QLatin1Char('/') + name;
    }

    GeneratedStorage makeStorage(const StorageOptions &options, const QString &name = QStringLiteral("storage"))
    {
        return mirvale::storagegen::generateStorage(storagePath(name), options);
    }

    QList<mirvale::Row> rows(int indexNo = 1)
    {
        return ctx->db().rows(QStringLiteral("select * from CureInfo_Table where IndexNo=:no order by CureNo"),
                              {{QStringLiteral("no"), indexNo}});
    }

    QString scratchFile(int number) const { return QDir(dir.tmpda()).filePath(QStringLiteral("%1.ECG").arg(number)); }
    QString lang(const QString &key) const { return ctx->lang.text(key); }
    QString lang(const QString &section, const QString &key) const { return ctx->lang.text(section, key); }
};

inline StorageOptions storageOptions(RecordFamily family, const QString &version, int records, int pages)
{
    StorageOptions o;
    o.family = family;
    o.version = version;
    o.records = records;
    o.pages = pages;
    return o;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Runs `step` from inside the exec() of the next modal dialog of type T, as soon as it is the
// active modal window. The step must close the dialog, or the exec() never returns.
template <typename T> class ModalStep
{
public:
    explicit ModalStep(std::function<void(T *)> step) : m_step(std::move(step))
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_timer.stop();
            m_ran = true;
            m_step(dialog);
        });
        m_timer.start();
    }
    ModalStep(const ModalStep &) = delete;
    ModalStep &operator=(const ModalStep &) = delete;

    bool ran() const { return m_ran; }

private:
    QTimer m_timer;
    std::function<void(T *)> m_step;
    bool m_ran = false;
};

} // namespace importui
