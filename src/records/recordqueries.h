#pragma once

#include "common/expected.h"
#include "records/patientrecords.h"

#include <vector>

namespace mirvale {

class Database;

// The statements by which the program lists patients and their records. Each returns the
// rows or the reason the database could not give them; none reads a failure as "no rows".

// Patients by name, each with the number of its records.
Expected<std::vector<PatientBranch>> loadPatientTree(Database &db);
// The records of one patient as its tree branch and its record list show them: newest first, of
// two with the same start the later row first.
Expected<std::vector<TuserFileRec>> patientRecords(Database &db, const TUserRec &patient);
// The number of records of the patient with this Indexno.
Expected<int> patientRecordCount(Database &db, int indexNo);
// The number of patients, and of records of all patients.
Expected<int> patientCount(Database &db);
Expected<int> recordCount(Database &db);

} // namespace mirvale
