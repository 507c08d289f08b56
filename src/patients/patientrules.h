#pragma once

#include <QString>
#include <optional>

namespace mirvale {

class LanguagePack;

// What the patient editor holds, as typed.
struct PatientInput
{
    QString caseId;
    QString name;
    int sex = 0; // 0 not given, 1 female, 2 male
    QString age;
    QString blood;
    QString phone;
    QString height;
    QString weight;
    QString memo;
};

// The editor controls, to put the focus on the one a rule refused.
enum class PatientField { CaseId, Name, Sex, Age, Blood, Phone, Height, Weight, Memo };

// A refused input: the message box to show and the control to focus.
struct PatientProblem
{
    PatientField field = PatientField::CaseId;
    QString text;
    QString caption;
};

// A patient as it is stored: texts trimmed and checked, numbers kept to one decimal place
// (nullopt for an empty field, stored as NULL).
struct PatientValues
{
    QString caseId; // trimmed and upper-cased for a new patient
    QString name;
    int sex = 0;
    QString sexN;
    std::optional<double> age;
    QString blood;
    QString phone;
    std::optional<double> height;
    std::optional<double> weight;
    QString memo;

    // The number fields as the editor shows them after saving ("45", "4.6", empty).
    QString ageText;
    QString heightText;
    QString weightText;
};

namespace patient_limits {
inline constexpr int kCaseIdChars = 30;
inline constexpr int kNameChars = 30;
inline constexpr int kAgeChars = 3;
inline constexpr int kBloodChars = 4;
inline constexpr int kPhoneChars = 14;
inline constexpr int kHeightChars = 5;
inline constexpr int kWeightChars = 5;
inline constexpr int kMemoChars = 160;
inline constexpr double kMaxHeightCm = 300.0;
inline constexpr double kMaxWeightKg = 500.0;
} // namespace patient_limits

// A control character (line break, tab, escape, C1 controls) or a line or paragraph separator.
// The memo's line breaks are turned into spaces first (cleanMemo); anything else that holds one
// is refused.
bool hasControlCharacter(const QString &text);

// The key filter of the number edits: "-" and the letters A-Z, a-z are dropped, every other
// character passes.
bool numberKeyAllowed(QChar c);

// A number field: parsed as a decimal number, formatted with one decimal place as "%5.1f"
// does (an exact tie such as 0.25 goes away from zero) and written back in its shortest
// form: 45 stays 45, 4.56 becomes 4.6, 45.0 becomes 45.
struct NumberField
{
    bool ok = true; // false: the text is not a number
    std::optional<double> value;
    QString text;
};
NumberField normalizeNumber(const QString &typed);

// Trimmed, each line break (CR LF, or a lone LF or CR) replaced by one blank, trimmed again.
QString cleanMemo(const QString &memo);

// The case ID as a new patient gets it: trimmed and upper-cased.
QString normalizedCaseId(const QString &typed);

// Whether a (normalized) case ID can name the patient's directory below ECGData: not empty,
// at most 30 characters, no path separator, no control or other unprintable character, none
// of the characters < > : " | ? *, not "." or "..", no trailing dot or blank, and no device
// name (CON, PRN, AUX, NUL, COM1..9, LPT1..9).
enum class CaseIdCheck { Ok, Empty, TooLong, Invalid };
CaseIdCheck checkCaseId(const QString &caseId);

// BMI from height in centimetres and weight in kilograms, to the nearest tenth (a tie goes to
// the even tenth); nullopt unless both are greater than 0.
std::optional<double> bodyMassIndex(double heightCm, double weightKg);
// "BMI =" followed by the value formatted with "%5.1f"; empty when there is no BMI.
QString bmiLabelText(const QString &heightText, const QString &weightText);

// Applies the saving rules in their order (case ID, name, numbers, limits, memo). `isNew`
// adds the case-ID rules of a new patient (upper case, usable as a directory name). Returns
// the values to store, or nullopt with the refusal in *problem, in the language in force.
std::optional<PatientValues> validatePatient(const PatientInput &input, bool isNew, const LanguagePack &lang,
                                             PatientProblem *problem);

// The refusal of a case ID that already exists (idExist).
PatientProblem idExistsProblem(const LanguagePack &lang);

} // namespace mirvale
