#pragma once

#include "common/datetimes.h"
#include "common/programdir.h"
#include "records/patientref.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"

#include <QString>
#include <memory>

namespace mirvale {

// The patient opened last through the tree (its page or one of its records).
// Only the patient tree writes it; everyone else reads it or asks the tree to select another.
struct OpenPatient : PatientRef
{
    OpenPatient() { indexNo = -1; }
    QString sexText;
    QString age;
};

// The state that the whole program shares: where it lives, its texts and date formats,
// the data module, and the patient the user works on. One per run, passed to the windows.
struct AppContext
{
    explicit AppContext(const ProgramDir &programDir) : dir(programDir), data(std::make_unique<DataModule>(programDir))
    {}

    ProgramDir dir;
    LanguagePack lang;
    DateFormats dates;
    std::unique_ptr<DataModule> data;
    bool databaseReady = false;

    OpenPatient patient;
    // Set by the import and the wireless registration: a rebuild with the "keep" rule
    // selects the current patient again only when this is non-empty.
    QString reselectRequest;

    Database &db() { return data->db(); }
    QString text(const QString &key) const { return lang.text(key); }
};

} // namespace mirvale
