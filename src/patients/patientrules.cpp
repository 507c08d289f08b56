/*
 * Turns what the patient editor holds into the values to store, or into the first refusal with its
 * message, caption and control to focus. validatePatient applies the rules in a fixed order: the
 * case ID (with checkCaseId for a new patient), control characters in every field, the name, the
 * three number fields through normalizeNumber and parseDecimal, the height and weight limits, sex,
 * and the lengths of blood, phone and memo. All message texts come from the LanguagePack passed
 * in, and nothing here keeps state. bmiLabelText reads numbers through the same parseDecimal, so
 * the label reads a typed number the way saving does.
 */
#include "patients/patientrules.h"

#include "common/datetimes.h"
#include "settings/languagepack.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace mirvale {

bool numberKeyAllowed(QChar c)
{
    if (c == QLatin1Char('-'))
        return false;
    // The UTF-16 unit is compared with ASCII ranges, so only the ASCII letters are dropped;
    // digits, "." and ",", accented letters and every other character pass.
    const ushort u = c.unicode();
    return !((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'));
}

namespace {

// A decimal number in the C form or in the form of the system's locale; no group separators,
// no exponent, no sign (the key filter keeps "-" and letters out of the editor).
std::optional<double> parseDecimal(const QString &text)
{
    for (const QChar c : text)
        if (!numberKeyAllowed(c) || c == QLatin1Char('+'))
            return std::nullopt;
    bool ok = false;
    // The C form ("4.5") is tried first; only when it fails is the system locale's form tried,
    // such as "4,5" under a locale with a decimal comma.
    double value = QLocale::c().toDouble(text, &ok);
    if (!ok) {
        QLocale system = QLocale::system();
        system.setNumberOptions(QLocale::RejectGroupSeparator);
        value = system.toDouble(text, &ok);
    }
    // A non-finite result is refused as well, so a returned value is always a finite number.
    if (!ok || !qIsFinite(value))
        return std::nullopt;
    return value;
}

// Only the refusal of an unparsable number and of an out-of-range sex use the information caption;
// every other refusal uses the warning caption.
QString problemCaption(const LanguagePack &lang, bool info)
{
    return lang.text(info ? QStringLiteral("sysInfo") : QStringLiteral("sysWarn"));
}

PatientProblem warn(PatientField field, const QString &text, const LanguagePack &lang)
{
    return {field, text, problemCaption(lang, false)};
}

PatientProblem tooLong(PatientField field, int limit, const LanguagePack &lang)
{
    // The limit follows the textTooLong text after one blank, so a long name gives that text, " "
    // and "30".
    return warn(field, lang.text(QStringLiteral("textTooLong")) + QLatin1Char(' ') + QString::number(limit), lang);
}

bool isDeviceName(const QString &name)
{
    // Anchored at both ends, with an optional extension and in any case: "con", "COM1.txt" and
    // "Lpt9.log" match, "CONSOLE" and "COM0" do not.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}

} // namespace

NumberField normalizeNumber(const QString &typed)
{
    NumberField out;
    const QString text = typed.trimmed();
    // An empty or all-blank field is valid: ok stays true, value stays nullopt and text stays
    // empty, so the field is stored as NULL.
    if (text.isEmpty())
        return out;
    const std::optional<double> parsed = parseDecimal(text);
    if (!parsed) {
        out.ok = false;
        // The refused text is handed back as typed, untrimmed.
        out.text = typed;
        return out;
    }
    // "%5.1f": the nearest tenth of the binary value, an exact tie away from zero.
    const QString formatted = QString::asprintf("%5.1f", *parsed).trimmed();
    // The rounded text is read back so the stored value is the one shown: "4.56" gives "  4.6",
    // then 4.6, then "4.6"; "45" gives " 45.0", then 45, then "45.0", chopped to "45".
    const double value = QLocale::c().toDouble(formatted);
    out.value = value == 0.0 ? 0.0 : value; // no "-0"
    out.text = QString::number(*out.value, 'f', 1);
    if (out.text.endsWith(QLatin1String(".0")))
        out.text.chop(2);
    return out;
}

QString cleanMemo(const QString &memo)
{
    QString text = memo.trimmed();
    // CR LF pairs are replaced before lone LF and CR, so each pair becomes one blank rather than
    // two: "a\r\nb" becomes "a b".
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

bool hasControlCharacter(const QString &text)
{
    // toUcs4 joins surrogate pairs, so each code point is judged by its own category. Tab, CR, LF
    // and ESC are Other_Control; U+2028 and U+2029 are the two separators.
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
    }
    return false;
}

QString normalizedCaseId(const QString &typed)
{
    return typed.trimmed().toUpper();
}

CaseIdCheck checkCaseId(const QString &caseId)
{
    if (caseId.trimmed().isEmpty())
        return CaseIdCheck::Empty;
    // size() counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as
    // two towards the 30.
    if (caseId.size() > patient_limits::kCaseIdChars)
        return CaseIdCheck::TooLong;
    if (caseId == QLatin1String(".") || caseId == QLatin1String(".."))
        return CaseIdCheck::Invalid;
    // "AB." and "AB " are refused; checkCaseId does not trim, so the caller passes a normalized
    // ID.
    if (caseId.endsWith(QLatin1Char('.')) || caseId.endsWith(QLatin1Char(' ')))
        return CaseIdCheck::Invalid;
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    for (const char32_t c : caseId.toUcs4()) {
        // All the refused characters are ASCII, so only code points below 0x10000 are looked up
        // among them, converted to one UTF-16 unit.
        if (c < 0x10000 && refused.contains(QChar(static_cast<char16_t>(c))))
            return CaseIdCheck::Invalid;
        // Control, format, unassigned and surrogate code points.
        if (!QChar::isPrint(c) && c != U' ')
            return CaseIdCheck::Invalid;
    }
    // The device test comes last and sees the whole ID, extension included.
    if (isDeviceName(caseId))
        return CaseIdCheck::Invalid;
    return CaseIdCheck::Ok;
}

std::optional<double> bodyMassIndex(double heightCm, double weightKg)
{
    // Written as !(x > 0), so NaN is refused along with zero and negative values.
    if (!(heightCm > 0) || !(weightKg > 0))
        return std::nullopt;
    const double h = heightCm / 100.0;
    // With 170 cm and 65 kg: h is 1.7, 65 / 2.89 is 22.49…, times ten 224.9…, rounded to the whole
    // number 225, divided back to 22.5.
    const double bmi = weightKg / (h * h);
    // An overflowing quotient, such as from a tiny height, gives nullopt rather than an infinite
    // BMI.
    if (!qIsFinite(bmi))
        return std::nullopt;
    return static_cast<double>(roundHalfEven(bmi * 10.0)) / 10.0;
}

QString bmiLabelText(const QString &heightText, const QString &weightText)
{
    // Either field blank means no label; an unparsable text or a BMI that cannot be computed gives
    // an empty label too.
    if (heightText.trimmed().isEmpty() || weightText.trimmed().isEmpty())
        return QString();
    const std::optional<double> h = parseDecimal(heightText.trimmed());
    const std::optional<double> w = parseDecimal(weightText.trimmed());
    if (!h || !w)
        return QString();
    const std::optional<double> bmi = bodyMassIndex(*h, *w);
    if (!bmi)
        return QString();
    // "%5.1f" pads to five characters: 22.5 gives "BMI = 22.5", 8.3 gives "BMI =  8.3" and 100.0
    // gives "BMI =100.0".
    return QStringLiteral("BMI =") + QString::asprintf("%5.1f", *bmi);
}

PatientProblem idExistsProblem(const LanguagePack &lang)
{
    return {PatientField::CaseId, lang.text(QStringLiteral("idExist")), problemCaption(lang, false)};
}

std::optional<PatientValues> validatePatient(const PatientInput &input, bool isNew, const LanguagePack &lang,
                                             PatientProblem *problem)
{
    // Stores the problem only when a pointer was passed and always returns nullopt, so the first
    // rule that fails ends validation.
    auto refuse = [problem](const PatientProblem &p) -> std::optional<PatientValues> {
        if (problem)
            *problem = p;
        return std::nullopt;
    };
    PatientValues v;
    // An edited patient's stored ID is only trimmed and skips checkCaseId, so an ID the
    // new-patient rules would refuse can still be saved unchanged.
    v.caseId = isNew ? normalizedCaseId(input.caseId) : input.caseId.trimmed();
    if (v.caseId.isEmpty())
        return refuse(warn(PatientField::CaseId, lang.text(QStringLiteral("enterId")), lang));
    if (isNew) {
        switch (checkCaseId(v.caseId)) {
        case CaseIdCheck::Ok:
            break;
        case CaseIdCheck::Empty:
            return refuse(warn(PatientField::CaseId, lang.text(QStringLiteral("enterId")), lang));
        case CaseIdCheck::TooLong:
            return refuse(tooLong(PatientField::CaseId, patient_limits::kCaseIdChars, lang));
        case CaseIdCheck::Invalid:
            return refuse(warn(PatientField::CaseId, lang.text(QStringLiteral("idInvalid")), lang));
        }
    }
    // A line break, tab, escape or other control character would break every list, file and
    // report the text goes into: such a field is refused, whatever the field.
    const std::pair<PatientField, const QString *> texts[] = {
        {PatientField::CaseId, &input.caseId}, {PatientField::Name, &input.name},   {PatientField::Age, &input.age},
        {PatientField::Blood, &input.blood},   {PatientField::Phone, &input.phone}, {PatientField::Height, &input.height},
        {PatientField::Weight, &input.weight}, {PatientField::Memo, &input.memo}};
    // Each text is checked after trimming, so a blank, tab or line break at an edge is no refusal.
    // The memo is cleaned first, turning its inner line breaks into blanks; only its other control
    // characters refuse it.
    for (const auto &[field, text] : texts) {
        const QString checked = field == PatientField::Memo ? cleanMemo(*text) : text->trimmed();
        if (hasControlCharacter(checked))
            return refuse(warn(field, lang.text(QStringLiteral("ctrlChar")), lang));
    }
    v.name = input.name.trimmed();
    if (v.name.isEmpty())
        return refuse(warn(PatientField::Name, lang.text(QStringLiteral("enterName")), lang));
    // The name's length limit applies only to a new patient.
    if (isNew && v.name.size() > patient_limits::kNameChars)
        return refuse(tooLong(PatientField::Name, patient_limits::kNameChars, lang));

    // Each entry binds the typed text by reference and points at v's value and display text, so
    // the loop writes its results straight into v.
    const struct
    {
        PatientField field;
        const QString &typed;
        std::optional<double> *value;
        QString *text;
    } numbers[] = {{PatientField::Age, input.age, &v.age, &v.ageText},
                   {PatientField::Height, input.height, &v.height, &v.heightText},
                   {PatientField::Weight, input.weight, &v.weight, &v.weightText}};
    for (const auto &n : numbers) {
        const NumberField parsed = normalizeNumber(n.typed);
        if (!parsed.ok)
            return refuse({n.field, lang.text(QStringLiteral("errVal")), problemCaption(lang, true)});
        *n.value = parsed.value;
        *n.text = parsed.text;
    }
    // The limits are compared with the rounded value, so a typed 300.04 becomes 300.0 and passes.
    if (v.height && *v.height > patient_limits::kMaxHeightCm)
        return refuse(warn(
            PatientField::Height,
            lang.text(QStringLiteral("Var_def"), QStringLiteral("heightOver")) + QStringLiteral(" 300 cm !"), lang));
    if (v.weight && *v.weight > patient_limits::kMaxWeightKg)
        return refuse(warn(
            PatientField::Weight,
            lang.text(QStringLiteral("Var_def"), QStringLiteral("weightOver")) + QStringLiteral(" 500 kg !"), lang));

    // Only 0, 1 and 2 are accepted, the codes PatientInput documents.
    if (input.sex < 0 || input.sex > 2)
        return refuse({PatientField::Sex, lang.text(QStringLiteral("errVal")), problemCaption(lang, true)});
    v.sex = input.sex;
    v.sexN = lang.sexText(v.sex);
    // Blood is kept as given, untrimmed, and its length is counted on that text.
    v.blood = input.blood;
    if (v.blood.size() > patient_limits::kBloodChars)
        return refuse(tooLong(PatientField::Blood, patient_limits::kBloodChars, lang));
    v.phone = input.phone.trimmed();
    if (v.phone.size() > patient_limits::kPhoneChars)
        return refuse(tooLong(PatientField::Phone, patient_limits::kPhoneChars, lang));
    // The memo's length is counted after cleaning, so line breaks count as single blanks.
    v.memo = cleanMemo(input.memo);
    if (v.memo.size() > patient_limits::kMemoChars)
        return refuse(tooLong(PatientField::Memo, patient_limits::kMemoChars, lang));
    return v;
}

} // namespace mirvale
