// The patient rules, the store with its directories, the record list, the searches, the
// title-click sorting and the CSV exports, on real SQLite files in a temporary program directory.
#include "patientfixture.h"
#include "patients/csvexport.h"
#include "patients/patientsearch.h"
#include "records/patientrecords.h"
#include "store/schema.h"

#include <QDir>

using namespace mirvale;
using namespace mirvale::test;

// Both enums are used as QTest data columns and read with QFETCH, which needs them registered as
// metatypes.
Q_DECLARE_METATYPE(mirvale::CaseIdCheck)
Q_DECLARE_METATYPE(mirvale::PatientField)

class TstPatientLogic : public QObject
{
    Q_OBJECT

private slots:
    void caseIdRules_data();
    void caseIdRules();
    void numberRules_data();
    void numberRules();
    void savingRules_data();
    void savingRules();
    void memoCleaning_data();
    void memoCleaning();
    void controlCharactersInOtherFields_data();
    void controlCharactersInOtherFields();
    void bmi_data();
    void bmi();
    void storedNumbersAsText_data();
    void storedNumbersAsText();
    void indexNumbers();
    void createUpperCasesAndMakesDirectory();
    void editChangesOnlyEditableFields();
    void deleteRemovesDirectoryAndRows();
    void failedDirectoryLeavesNoRow();
    void failedRowDeleteKeepsDirectory();
    void lastPatientResetsDataDirectory();
    void resetRefusedWhilePatientsRemain();
    void recordListConversions();
    void searches_data();
    void searches();
    void titleClickSorting();
    void csvFileNames_data();
    void csvFileNames();
    void twoPatientExport();
    void findPatientExportMultiLine();
    void lineBreaksAreQuoted_data();
    void lineBreaksAreQuoted();
    void overwriteQuestions();
    void unwritableFileIsReported();
};

// normalized is the trimmed, upper-cased form. check is what checkCaseId says about that form.
void TstPatientLogic::caseIdRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<CaseIdCheck>("check");
    QTest::newRow("plain") << "ab-12"
                           << "AB-12" << CaseIdCheck::Ok;
    QTest::newRow("trimmed") << "  x7  "
                             << "X7" << CaseIdCheck::Ok;
    QTest::newRow("chinese") << QString::fromUtf8("张三01") << QString::fromUtf8("张三01") << CaseIdCheck::Ok;
    QTest::newRow("inner blank") << "a b"
                                 << "A B" << CaseIdCheck::Ok;
    // Exactly 30 characters is allowed. The 31-character row is the first one that gets TooLong.
    QTest::newRow("30 chars") << QString(30, QLatin1Char('a')) << QString(30, QLatin1Char('A')) << CaseIdCheck::Ok;
    QTest::newRow("empty") << ""
                           << "" << CaseIdCheck::Empty;
    QTest::newRow("blanks only") << "   "
                                 << "" << CaseIdCheck::Empty;
    QTest::newRow("31 chars") << QString(31, QLatin1Char('a')) << QString(31, QLatin1Char('A')) << CaseIdCheck::TooLong;
    QTest::newRow("dot") << "."
                         << "." << CaseIdCheck::Invalid;
    QTest::newRow("dot dot") << ".."
                             << ".." << CaseIdCheck::Invalid;
    QTest::newRow("up and out") << "../x"
                                << "../X" << CaseIdCheck::Invalid;
    QTest::newRow("slash") << "a/b"
                           << "A/B" << CaseIdCheck::Invalid;
    QTest::newRow("backslash") << "a\\b"
                               << "A\\B" << CaseIdCheck::Invalid;
    QTest::newRow("control") << QStringLiteral("a\x01"
                                               "b")
                             << QStringLiteral("A\x01"
                                               "B")
                             << CaseIdCheck::Invalid;
    QTest::newRow("tab") << "a\tb"
                         << "A\tB" << CaseIdCheck::Invalid;
    QTest::newRow("newline") << "a\nb"
                             << "A\nB" << CaseIdCheck::Invalid;
    // An invisible direction-override character counts as invalid, like the ASCII control
    // characters.
    QTest::newRow("direction override") << QStringLiteral("a\u202Eb") << QStringLiteral("A\u202EB")
                                        << CaseIdCheck::Invalid;
    QTest::newRow("colon") << "c:x"
                           << "C:X" << CaseIdCheck::Invalid;
    QTest::newRow("star") << "a*"
                          << "A*" << CaseIdCheck::Invalid;
    // A trailing dot, and names Windows reserves for devices, are refused even when an extension
    // follows. A longer word that only starts with such a name, like "console", is accepted.
    QTest::newRow("trailing dot") << "ab."
                                  << "AB." << CaseIdCheck::Invalid;
    QTest::newRow("device name") << "con"
                                 << "CON" << CaseIdCheck::Invalid;
    QTest::newRow("device name with extension") << "lpt1.txt"
                                                << "LPT1.TXT" << CaseIdCheck::Invalid;
    QTest::newRow("not a device name") << "console"
                                       << "CONSOLE" << CaseIdCheck::Ok;
}

void TstPatientLogic::caseIdRules()
{
    QFETCH(QString, typed);
    QFETCH(QString, normalized);
    QFETCH(CaseIdCheck, check);
    QCOMPARE(normalizedCaseId(typed), normalized);
    QCOMPARE(checkCaseId(normalized), check);

    // Through the saving rules of a new patient: refused IDs never reach the store.
    Fixture f;
    QVERIFY(f.start());
    PatientInput in;
    in.caseId = typed;
    in.name = QStringLiteral("Name");
    PatientProblem problem;
    const auto values = validatePatient(in, true, f.ctx->lang, &problem);
    QCOMPARE(values.has_value(), check == CaseIdCheck::Ok);
    if (check == CaseIdCheck::Ok) {
        QCOMPARE(values->caseId, normalized);
        const PatientStore::Result r = f.store().create(*values);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(QFileInfo(f.ctx->dir.patientDir(normalized)).isDir());
        // The patient directory's parent is ECGData itself, so no accepted ID can place it
        // anywhere else.
        QCOMPARE(QFileInfo(f.ctx->dir.patientDir(normalized)).absolutePath(), f.ctx->dir.ecgData());
    } else {
        QCOMPARE(problem.field, PatientField::CaseId);
        QCOMPARE(problem.caption, QStringLiteral("Warning"));
        // TooLong gives the textTooLong text followed by " 30". The other refusals use the plain
        // enterId or idInvalid text.
        const QString expected = check == CaseIdCheck::Empty ? f.ctx->lang.text(QStringLiteral("enterId"))
                                 : check == CaseIdCheck::TooLong
                                     ? f.ctx->lang.text(QStringLiteral("textTooLong")) + QStringLiteral(" 30")
                                     : f.ctx->lang.text(QStringLiteral("idInvalid"));
        // This keeps an empty language text from passing the comparison below by accident.
        QVERIFY(!expected.trimmed().isEmpty());
        QCOMPARE(problem.text, expected);
        // validatePatient is skipped here. The store has to refuse the bad ID on its own and add
        // no row.
        PatientValues forced;
        forced.caseId = normalized;
        forced.name = QStringLiteral("Name");
        QCOMPARE(f.store().create(forced).status, PatientStore::Status::InvalidId);
        QCOMPARE(f.store().count(), 0);
    }
}

void TstPatientLogic::numberRules_data()
{
    // text is what normalizeNumber leaves: a valid number rounded to one decimal, or the input
    // unchanged when it is refused.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << "45" << true << "45";
    QTest::newRow("whole with zero tenth") << "45.0" << true << "45";
    QTest::newRow("two decimals up") << "4.56" << true << "4.6";
    QTest::newRow("weight 72.46") << "72.46" << true << "72.5";
    QTest::newRow("two decimals down") << "72.44" << true << "72.4";
    // 0.25 and 2.25 are exact in binary, so these rows really are ties. They round away from zero:
    // 0.3 and 2.3.
    QTest::newRow("exact tie away from zero") << "0.25" << true << "0.3";
    QTest::newRow("another exact tie") << "2.25" << true << "2.3";
    QTest::newRow("blanks around") << " 170 " << true << "170";
    // A missing whole part is filled in: ".5" becomes "0.5".
    QTest::newRow("leading dot") << ".5" << true << "0.5";
    // Empty or blank input is valid, but it has no value.
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("blank") << "  " << true << "";
    QTest::newRow("two separators") << "1.2.3" << false << "1.2.3";
    QTest::newRow("letters") << "12a" << false << "12a";
    // A sign or an exponent makes the input invalid. Only digits and one dot are accepted.
    QTest::newRow("minus") << "-5" << false << "-5";
    QTest::newRow("exponent") << "1e3" << false << "1e3";
    QTest::newRow("plus") << "+5" << false << "+5";
}

void TstPatientLogic::numberRules()
{
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    const NumberField n = normalizeNumber(typed);
    QCOMPARE(n.ok, ok);
    QCOMPARE(n.text, text);
    // A value exists only for input that is valid and not empty.
    QCOMPARE(n.value.has_value(), ok && !text.isEmpty());
    if (n.value)
        QCOMPARE(*n.value, text.toDouble());
}

void TstPatientLogic::savingRules_data()
{
    QTest::addColumn<QString>("caseId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("age");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<QString>("caption");
    QTest::addColumn<PatientField>("field");
    // Missing fields, broken limits and control characters get the "Warning" caption. Malformed
    // numbers get "Information".
    const QString warn = QStringLiteral("Warning");
    const QString info = QStringLiteral("Information");
    QTest::newRow("all good") << "a1"
                              << "n"
                              << "45"
                              << "170"
                              << "65"
                              << ""
                              << "" << PatientField::CaseId;
    QTest::newRow("no id") << " "
                           << "n"
                           << ""
                           << ""
                           << ""
                           << "Please enter the patient ID." << warn << PatientField::CaseId;
    QTest::newRow("no name") << "a1"
                             << "  "
                             << ""
                             << ""
                             << ""
                             << "Please enter the patient name." << warn << PatientField::Name;
    // With both the ID and the name missing, only the ID is reported.
    QTest::newRow("id checked before name") << ""
                                            << ""
                                            << ""
                                            << ""
                                            << ""
                                            << "Please enter the patient ID." << warn << PatientField::CaseId;
    QTest::newRow("bad age") << "a1"
                             << "n"
                             << "4x"
                             << ""
                             << ""
                             << "The value entered is not a valid number." << info << PatientField::Age;
    QTest::newRow("bad height") << "a1"
                                << "n"
                                << ""
                                << "1.7.0"
                                << ""
                                << "The value entered is not a valid number." << info << PatientField::Height;
    QTest::newRow("bad weight") << "a1"
                                << "n"
                                << ""
                                << ""
                                << "6..5"
                                << "The value entered is not a valid number." << info << PatientField::Weight;
    // The height is over its limit and the weight is not a number. The weight's number error wins,
    // so every number is parsed before any limit is checked.
    QTest::newRow("numbers before limits")
        << "a1"
        << "n"
        << ""
        << "301"
        << "x"
        << "The value entered is not a valid number." << info << PatientField::Weight;
    QTest::newRow("height 300") << "a1"
                                << "n"
                                << ""
                                << "300"
                                << ""
                                << ""
                                << "" << PatientField::CaseId;
    // 300.04 rounds to 300.0, so it is still within the 300 cm limit.
    QTest::newRow("height 300.04 rounds to 300") << "a1"
                                                 << "n"
                                                 << ""
                                                 << "300.04"
                                                 << ""
                                                 << ""
                                                 << "" << PatientField::CaseId;
    QTest::newRow("height 300.1") << "a1"
                                  << "n"
                                  << ""
                                  << "300.1"
                                  << ""
                                  << "Height must not exceed 300 cm !" << warn << PatientField::Height;
    QTest::newRow("weight 500") << "a1"
                                << "n"
                                << ""
                                << ""
                                << "500"
                                << ""
                                << "" << PatientField::CaseId;
    QTest::newRow("weight 500.1") << "a1"
                                  << "n"
                                  << ""
                                  << ""
                                  << "500.1"
                                  << "Weight must not exceed 500 kg !" << warn << PatientField::Weight;
    QTest::newRow("long name") << "a1" << QString(31, QLatin1Char('n')) << ""
                               << ""
                               << ""
                               << "The text is too long. Maximum number of characters: 30" << warn
                               << PatientField::Name;
    // Control characters break every list and file the text goes into.
    const QString control = QStringLiteral("The text may not contain line breaks, tabs or other control characters.");
    QTest::newRow("newline in the name") << "a1" << "Ann\nBob" << "" << "" << "" << control << warn
                                         << PatientField::Name;
    QTest::newRow("tab in the name") << "a1" << "Ann\tBob" << "" << "" << "" << control << warn << PatientField::Name;
    QTest::newRow("escape in the name") << "a1" << "Ann\x1b[2J" << "" << "" << "" << control << warn
                                        << PatientField::Name;
    QTest::newRow("C1 control in the name") << "a1" << QStringLiteral("Ann\u0085Bob") << "" << "" << "" << control
                                            << warn << PatientField::Name;
    QTest::newRow("line separator in the name") << "a1" << QStringLiteral("Ann\u2028Bob") << "" << "" << ""
                                                << control << warn << PatientField::Name;
    QTest::newRow("tab in the age") << "a1" << "n" << "4\t5" << "" << "" << control << warn << PatientField::Age;
    QTest::newRow("newline in the weight") << "a1" << "n" << "" << "" << "6\n0" << control << warn
                                           << PatientField::Weight;
    QTest::newRow("accents and spaces are fine") << "a1" << QStringLiteral("Zoë Ann-Marie") << "" << "" << "" << ""
                                                 << "" << PatientField::CaseId;
}

void TstPatientLogic::savingRules()
{
    QFETCH(QString, caseId);
    QFETCH(QString, name);
    QFETCH(QString, age);
    QFETCH(QString, height);
    QFETCH(QString, weight);
    QFETCH(QString, message);
    QFETCH(QString, caption);
    QFETCH(PatientField, field);
    Fixture f;
    QVERIFY(f.start());
    PatientInput in;
    in.caseId = caseId;
    in.name = name;
    in.age = age;
    in.height = height;
    in.weight = weight;
    // Sex 2 is stored as "Male", which the accepted rows check.
    in.sex = 2;
    PatientProblem problem;
    const auto values = validatePatient(in, true, f.ctx->lang, &problem);
    if (message.isEmpty()) {
        QVERIFY(values);
        QCOMPARE(values->sexN, QStringLiteral("Male"));
        return;
    }
    QVERIFY(!values);
    QCOMPARE(problem.text, message);
    QCOMPARE(problem.caption, caption);
    QCOMPARE(problem.field, field);
}

void TstPatientLogic::memoCleaning_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    // Each CR LF or LF becomes one space, and the ends are trimmed. That is why an empty line in
    // the middle leaves two spaces.
    QTest::newRow("two lines") << "a\r\nb"
                               << "a b";
    QTest::newRow("line feeds") << "a\nb"
                                << "a b";
    QTest::newRow("blank line kept as two blanks") << "a\r\n\r\nb"
                                                   << "a  b";
    QTest::newRow("breaks at the ends") << "\r\n a \r\n"
                                        << "a";
    QTest::newRow("plain") << " memo "
                           << "memo";
}

void TstPatientLogic::memoCleaning()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(cleanMemo(typed), stored);
}

void TstPatientLogic::controlCharactersInOtherFields_data()
{
    QTest::addColumn<PatientField>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("blood tab") << PatientField::Blood << "A\t+";
    QTest::newRow("phone escape") << PatientField::Phone << "555\x1b";
    QTest::newRow("memo tab") << PatientField::Memo << "first\tvisit";
    QTest::newRow("memo escape") << PatientField::Memo << "\x1b]0;title\x07";
    // The empty row stands for a memo of "first\r\nvisit". That memo is accepted, and its line
    // break becomes a space.
    QTest::newRow("memo line break taken as a space") << PatientField::Memo << "";
}

void TstPatientLogic::controlCharactersInOtherFields()
{
    QFETCH(PatientField, field);
    QFETCH(QString, text);
    Fixture f;
    QVERIFY(f.start());
    PatientInput in;
    in.caseId = QStringLiteral("a1");
    in.name = QStringLiteral("n");
    // Each row sets only the field it tests. The ID and name are always valid, so the only
    // possible refusal is the tested field's.
    if (field == PatientField::Blood)
        in.blood = text;
    else if (field == PatientField::Phone)
        in.phone = text;
    else
        in.memo = text.isEmpty() ? QStringLiteral("first\r\nvisit") : text;
    PatientProblem problem;
    const auto values = validatePatient(in, true, f.ctx->lang, &problem);
    if (text.isEmpty()) {
        QVERIFY(values);
        QCOMPARE(values->memo, QStringLiteral("first visit"));
        return;
    }
    QVERIFY(!values);
    QCOMPARE(problem.field, field);
    QCOMPARE(problem.text, QStringLiteral("The text may not contain line breaks, tabs or other control characters."));
}

void TstPatientLogic::storedNumbersAsText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole real") << QVariant(170.0) << "170";
    QTest::newRow("fraction") << QVariant(170.5) << "170.5";
    QTest::newRow("tenth") << QVariant(0.1) << "0.1";
    QTest::newRow("negative whole") << QVariant(-3.0) << "-3";
    QTest::newRow("zero") << QVariant(0.0) << "0";
    // Negative zero comes out as "0", not "-0".
    QTest::newRow("negative zero") << QVariant(-0.0) << "0";
    // 15 digits is the most that is still written in plain form. 1e15 needs 16 digits, so it is
    // written with an exponent.
    QTest::newRow("largest plain") << QVariant(999999999999999.0) << "999999999999999";
    QTest::newRow("exponent") << QVariant(1e15) << "1e+15";
    QTest::newRow("large") << QVariant(1e20) << "1e+20";
    // Integers, text and null are not reformatted: 45 stays "45", text is passed through, and null
    // becomes "".
    QTest::newRow("integer") << QVariant(qint64(45)) << "45";
    QTest::newRow("text") << QVariant(QStringLiteral("45 kg")) << "45 kg";
    QTest::newRow("null") << QVariant() << "";
}

// Numbers as the database gives them are written as 'g' with 15 digits writes them.
void TstPatientLogic::storedNumbersAsText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(numberText(value), text);
    if (value.typeId() == QMetaType::Double)
        QCOMPARE(numberText(value), QString::number(value.toDouble(), 'g', 15));
}

void TstPatientLogic::bmi_data()
{
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("label");
    QTest::newRow("usual") << "170"
                           << "65"
                           << "BMI = 22.5";
    // The number is padded to a fixed width. 5 / 1.00² gives 5.0, and an extra blank is put in
    // front of the single digit.
    QTest::newRow("short field") << "100"
                                 << "5"
                                 << "BMI =  5.0";
    // A missing height, a zero weight or a height that is not a number all give an empty label.
    QTest::newRow("no height") << ""
                               << "65"
                               << "";
    QTest::newRow("zero weight") << "170"
                                 << "0"
                                 << "";
    QTest::newRow("not a number") << "1.7.0"
                                  << "65"
                                  << "";
}

void TstPatientLogic::bmi()
{
    QFETCH(QString, height);
    QFETCH(QString, weight);
    QFETCH(QString, label);
    QCOMPARE(bmiLabelText(height, weight), label);
    // Ties go to the even tenth: 0.25 * 100 / 1 = 25.0 exactly, 22.25 stays 22.2.
    QCOMPARE(*bodyMassIndex(100, 22.25), 22.2);
    // 22.35 goes up to 22.4, unlike the 22.25 tie above.
    QCOMPARE(*bodyMassIndex(100, 22.35), 22.4);
}

void TstPatientLogic::indexNumbers()
{
    Fixture f;
    QVERIFY(f.start());
    PatientStore store = f.store();
    // nextIndexNo is one more than the largest Indexno, or 1 in an empty table.
    QCOMPARE(store.nextIndexNo(), 1);
    QCOMPARE(f.add(QStringLiteral("p1"), QStringLiteral("a")), 1);
    QCOMPARE(f.add(QStringLiteral("p2"), QStringLiteral("b")), 2);
    PatientInput in;
    in.caseId = QStringLiteral("p5");
    in.name = QStringLiteral("c");
    const auto values = validatePatient(in, true, f.ctx->lang, nullptr);
    // create can be given an Indexno. After 1, 2 and 5 the next one is 6. Once 5 is removed it
    // falls back to 3, so gaps below the largest number are never filled.
    QCOMPARE(store.create(*values, 5).indexNo, 5);
    QCOMPARE(store.nextIndexNo(), 6);
    QVERIFY(store.remove(5).ok());
    QCOMPARE(store.nextIndexNo(), 3);
    // A key that is taken by now gives the next free one.
    in.caseId = QStringLiteral("p9");
    // Asking for 2, which is already taken, gives 3. That is the next free number, since 5 was
    // removed.
    QCOMPARE(store.create(*validatePatient(in, true, f.ctx->lang, nullptr), 2).indexNo, 3);
}

void TstPatientLogic::createUpperCasesAndMakesDirectory()
{
    Fixture f;
    QVERIFY(f.start());
    PatientInput in;
    in.sex = 1;
    in.age = QStringLiteral("45");
    in.blood = QStringLiteral("AB");
    in.phone = QStringLiteral(" 0123 ");
    in.height = QStringLiteral("170.46");
    in.weight = QStringLiteral("72.46");
    in.memo = QStringLiteral("a\r\nb");
    // The ID goes in lower-case and the name with blanks around it. The row must hold the
    // normalized forms.
    const int index = f.add(QStringLiteral("ab-12"), QStringLiteral("  Alice  "), in);
    QCOMPARE(index, 1);
    const auto row = f.store().byIndexNo(1);
    QVERIFY(row);
    QCOMPARE(row->value(QStringLiteral("CaseID")).toString(), QStringLiteral("AB-12"));
    QCOMPARE(row->value(QStringLiteral("Name")).toString(), QStringLiteral("Alice"));
    QCOMPARE(row->value(QStringLiteral("Sex")).toInt(), 1);
    QCOMPARE(row->value(QStringLiteral("SexN")).toString(), QStringLiteral("Female"));
    // Age, height and weight are stored as numbers, already rounded to one decimal.
    QCOMPARE(row->value(QStringLiteral("Age")).toDouble(), 45.0);
    QCOMPARE(row->value(QStringLiteral("Phone")).toString(), QStringLiteral("0123"));
    QCOMPARE(row->value(QStringLiteral("Height")).toDouble(), 170.5);
    QCOMPARE(row->value(QStringLiteral("Weight")).toDouble(), 72.5);
    QCOMPARE(row->value(QStringLiteral("Memo")).toString(), QStringLiteral("a b"));
    QVERIFY(QFileInfo(f.ctx->dir.patientDir(QStringLiteral("AB-12"))).isDir());

    // An empty optional field is NULL.
    QCOMPARE(f.add(QStringLiteral("cd"), QStringLiteral("Bob")), 2);
    const auto bob = f.store().byIndexNo(2);
    for (const char *field : {"SexN", "Age", "Blood", "Phone", "Height", "Weight", "Memo"})
        QVERIFY2(bob->value(QLatin1String(field)).isNull(), field);

    // The same ID in any case is refused.
    for (const char *again : {"AB-12", "ab-12", " Ab-12 "}) {
        PatientInput dup;
        dup.caseId = QLatin1String(again);
        // " Ab-12 " is trimmed and upper-cased too, so all three inputs collide with the stored
        // AB-12.
        dup.name = QStringLiteral("x");
        const auto values = validatePatient(dup, true, f.ctx->lang, nullptr);
        QCOMPARE(f.store().create(*values).status, PatientStore::Status::IdExists);
    }
    QCOMPARE(f.store().count(), 2);
    QCOMPARE(idExistsProblem(f.ctx->lang).text,
             QStringLiteral("This patient ID already exists. Please enter another ID."));
}

void TstPatientLogic::editChangesOnlyEditableFields()
{
    Fixture f;
    QVERIFY(f.start());
    QCOMPARE(f.add(QStringLiteral("e1"), QStringLiteral("Eve")), 1);
    PatientInput in;
    in.caseId = QStringLiteral("other");
    in.name = QStringLiteral("Other");
    in.sex = 2;
    in.weight = QStringLiteral("80");
    in.memo = QStringLiteral("x\ny");
    // isNew is false here. In the row checked below, ID and name keep their old values while sex,
    // weight and memo change.
    const auto values = validatePatient(in, false, f.ctx->lang, nullptr);
    QVERIFY(values);
    QVERIFY(f.store().update(1, *values).ok());
    const auto row = f.store().byIndexNo(1);
    QCOMPARE(row->value(QStringLiteral("CaseID")).toString(), QStringLiteral("E1"));
    QCOMPARE(row->value(QStringLiteral("Name")).toString(), QStringLiteral("Eve"));
    QCOMPARE(row->value(QStringLiteral("SexN")).toString(), QStringLiteral("Male"));
    QCOMPARE(row->value(QStringLiteral("Weight")).toDouble(), 80.0);
    QCOMPARE(row->value(QStringLiteral("Memo")).toString(), QStringLiteral("x y"));
    // Because the ID is not changed, no directory is made for the other ID.
    QVERIFY(!QFileInfo::exists(f.ctx->dir.patientDir(QStringLiteral("OTHER"))));
    // Updating an Indexno that does not exist gives NotFound, not a new row.
    QCOMPARE(f.store().update(7, *values).status, PatientStore::Status::NotFound);
}

void TstPatientLogic::deleteRemovesDirectoryAndRows()
{
    Fixture f;
    QVERIFY(f.start());
    const int a = f.add(QStringLiteral("a"), QStringLiteral("A"));
    const int b = f.add(QStringLiteral("b"), QStringLiteral("B"));
    // The arguments after the start time are: CLTime 30, mode 1, device type 13, filter 0, JH_reNo
    // 0, Hr 70, Spo2Idx 0 and RecordType 0.
    QVERIFY(f.addRecord(a, 1, QStringLiteral("2024-03-12 10:00:00"), 30, 1, 13, 0, 0, 70, 0, 0));
    QVERIFY(f.addRecord(b, 1, QStringLiteral("2024-03-12 10:00:00"), 30, 1, 13, 0, 0, 70, 0, 0));
    const QString dirA = f.ctx->dir.patientDir(QStringLiteral("A"));
    // A subdirectory and a file inside it mean the patient directory can only be removed as a
    // whole tree.
    QVERIFY(ensureDirectory(dirA + QStringLiteral("/sub")));
    QFile file(dirA + QStringLiteral("/20240312-1.dat"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const PatientStore::Result r = f.store().remove(a);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QVERIFY(r.warning.isEmpty());
    QVERIFY(!QFileInfo::exists(dirA));
    QVERIFY(!f.store().byIndexNo(a));
    // Only the deleted patient's record rows go. Patient B's row stays.
    QCOMPARE(f.ctx->db().scalar(QStringLiteral("select count(*) from CureInfo_Table where IndexNo=1")).toInt(), 0);
    QCOMPARE(f.ctx->db().scalar(QStringLiteral("select count(*) from CureInfo_Table")).toInt(), 1);
    QVERIFY(QFileInfo(f.ctx->dir.patientDir(QStringLiteral("B"))).isDir());
    // Nothing is left beside the remaining patient's directory and the database.
    const QStringList left = QDir(f.ctx->dir.ecgData()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(left, QStringList{QStringLiteral("B")});
    // A patient whose directory is already gone is deleted too.
    QVERIFY(removeTree(f.ctx->dir.patientDir(QStringLiteral("B"))));
    // If the patient's directory is already missing, deletion still succeeds.
    QVERIFY(f.store().remove(b).ok());
    QCOMPARE(f.store().count(), 0);
    // A second delete of the same patient gives NotFound.
    QCOMPARE(f.store().remove(b).status, PatientStore::Status::NotFound);
}

void TstPatientLogic::failedDirectoryLeavesNoRow()
{
    Fixture f;
    QVERIFY(f.start());
    // A file stands where the directory should go.
    QFile blocker(f.ctx->dir.patientDir(QStringLiteral("BLOCKED")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PatientInput in;
    in.caseId = QStringLiteral("blocked");
    in.name = QStringLiteral("B");
    const PatientStore::Result r = f.store().create(*validatePatient(in, true, f.ctx->lang, nullptr));
    QCOMPARE(r.status, PatientStore::Status::DirectoryFailed);
    // The error names the blocking path with the platform's native separators.
    QCOMPARE(r.error,
             QStringLiteral("Create ") + QDir::toNativeSeparators(blocker.fileName()) + QStringLiteral(" fail!"));
    QCOMPARE(f.store().count(), 0);
    // The failed create used up no Indexno. The next patient still gets 1.
    QCOMPARE(f.store().nextIndexNo(), 1);
    // An existing directory is taken over.
    QVERIFY(ensureDirectory(f.ctx->dir.patientDir(QStringLiteral("THERE"))));
    // A directory that already exists does not block the create. The patient is saved and uses it.
    QCOMPARE(f.add(QStringLiteral("there"), QStringLiteral("T")), 1);
}

void TstPatientLogic::failedRowDeleteKeepsDirectory()
{
    Fixture f;
    QVERIFY(f.start());
    const int a = f.add(QStringLiteral("keep"), QStringLiteral("K"));
    QVERIFY(f.addRecord(a, 1, QStringLiteral("2024-03-12 10:00:00"), 30, 1, 13, 0, 0, 70, 0, 0));
    // This trigger makes every delete from Patient_Table abort. remove then fails between its row
    // deletes and its directory removal.
    QVERIFY(f.ctx->db().exec(QStringLiteral(
        "CREATE TRIGGER no_delete BEFORE DELETE ON Patient_Table BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const PatientStore::Result r = f.store().remove(a);
    // The row delete failed, so the directory has to stay. Otherwise the row would remain with no
    // files.
    QCOMPARE(r.status, PatientStore::Status::DatabaseFailed);
    QVERIFY(QFileInfo(f.ctx->dir.patientDir(QStringLiteral("KEEP"))).isDir());
    QVERIFY(f.store().byIndexNo(a));
    // The record rows went back with the failed transaction.
    QCOMPARE(f.ctx->db().scalar(QStringLiteral("select count(*) from CureInfo_Table")).toInt(), 1);
    QCOMPARE(QDir(f.ctx->dir.ecgData()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

void TstPatientLogic::lastPatientResetsDataDirectory()
{
    Fixture f;
    QVERIFY(f.start());
    const int a = f.add(QStringLiteral("last"), QStringLiteral("L"));
    QVERIFY(f.addRecord(a, 1, QStringLiteral("2024-03-12 10:00:00"), 30, 1, 13, 0, 0, 70, 0, 0));
    // An EventInfo row is added so the reset is shown to empty that table too.
    QVERIFY(
        f.ctx->db().insert(schema::eventInfoTable(), {{QStringLiteral("IndexNo"), a}, {QStringLiteral("EventNo"), 1}}));
    // A directory with no patient row must also go when the data directory is reset.
    QVERIFY(ensureDirectory(f.ctx->dir.patientDir(QStringLiteral("STRAY"))));
    QVERIFY(f.store().remove(a).ok());
    QCOMPARE(f.store().count(), 0);
    QString error;
    // The reset is called only once the count is 0. resetRefusedWhilePatientsRemain covers calling
    // it earlier.
    QVERIFY2(PatientStore::resetDataDirectory(*f.ctx->data, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QVERIFY(f.ctx->db().isOpen());
    // A fresh, empty database with every table, and nothing else in ECGData.
    for (const TableDef *t : schema::allTables()) {
        QVERIFY2(f.ctx->db().tableExists(t->name), qPrintable(t->name));
        QCOMPARE(f.ctx->db().scalar(QStringLiteral("select count(*) from ") + t->name).toInt(), 0);
    }
    QCOMPARE(QDir(f.ctx->dir.ecgData()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // Apart from ECGData itself, no directory whose name starts with ECGData is left in the
    // program root.
    QVERIFY(QDir(f.ctx->dir.root()).entryList({QStringLiteral("ECGData*")}, QDir::Dirs) ==
            QStringList{QStringLiteral("ECGData")});
    // The fresh database gives Indexno 1 again.
    QCOMPARE(f.add(QStringLiteral("next"), QStringLiteral("N")), 1);
}

void TstPatientLogic::resetRefusedWhilePatientsRemain()
{
    Fixture f;
    QVERIFY(f.start());
    QCOMPARE(f.add(QStringLiteral("stay"), QStringLiteral("S")), 1);
    // These bytes are read before the reset attempts. The size check at the end compares the
    // database file against them.
    const QByteArray before = readAll(f.ctx->dir.patientDir(QStringLiteral("STAY")) + QStringLiteral("/../Info.abs"));
    QString error;
    QVERIFY(!PatientStore::resetDataDirectory(*f.ctx->data, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(f.store().count(), 1);
    QVERIFY(QFileInfo(f.ctx->dir.patientDir(QStringLiteral("STAY"))).isDir());
    // A database that cannot be read is not taken for an empty one.
    f.ctx->data->close();
    QVERIFY(!PatientStore::resetDataDirectory(*f.ctx->data, &error));
    QVERIFY(QFileInfo(f.ctx->dir.patientDir(QStringLiteral("STAY"))).isDir());
    // The database file is not replaced by a smaller one.
    QVERIFY(QFileInfo(f.ctx->dir.database()).size() >= before.size());
}

void TstPatientLogic::recordListConversions()
{
    Fixture f;
    QVERIFY(f.start());
    const int a = f.add(QStringLiteral("rec"), QStringLiteral("R"));
    const int b = f.add(QStringLiteral("other"), QStringLiteral("O"));
    // Type D, mode 1, with SpO2; type B, mode 3, enhanced filter, live; family 0, mode 4; family 12.
    QVERIFY(f.addRecord(a, 1, QStringLiteral("2024-03-12 10:00:00"), 600, 1, 13, 0, 5, 72, 1, 0));
    QVERIFY(f.addRecord(a, 2, QStringLiteral("2024-03-13 11:00:00"), 95, 3, 11, 1, 2, 66, 0, 1));
    QVERIFY(f.addRecord(a, 3, QStringLiteral("2024-03-14 12:00:00"), 30, 4, 0, 0, 0, 60, 0, 0));
    QVERIFY(f.addRecord(a, 4, QStringLiteral("2024-03-15 12:00:00"), 30, 0, 12, 0, 0, 60, 0, 0));
    QVERIFY(f.addRecord(b, 1, QStringLiteral("2024-03-12 10:00:00"), 30, 1, 13, 0, 0, 70, 0, 0));
    // The refill returns the number of records it copied. The second refill leaves only patient
    // a's four rows in CureInfo_tmp, with none left over from b.
    QCOMPARE(f.store().refillRecordList(b, f.ctx->lang), 1);
    QCOMPARE(f.store().refillRecordList(a, f.ctx->lang), 4);
    const QList<Row> rows = f.ctx->db().rows(QStringLiteral("select * from CureInfo_tmp order by CureNo"));
    QCOMPARE(rows.size(), 4);
    const LanguagePack &lang = f.ctx->lang;
    auto v = [&](int row, const char *field) { return rows.at(row).value(QLatin1String(field)); };
    QCOMPARE(v(0, "IndexNo").toInt(), a);
    QCOMPARE(v(0, "StarTime").toString(), QStringLiteral("2024-03-12 10:00:00"));
    QCOMPARE(v(0, "TFileName").toString(), QStringLiteral("f1"));
    QCOMPARE(v(0, "VersionType").toString(), QStringLiteral("1.2"));
    // CLTime is divided by 30 in the list: 600 gives 20, and 95 gives 3.
    QCOMPARE(v(0, "CLTime").toInt(), 20);
    QCOMPARE(v(0, "ModeName").toString(), lang.text(QStringLiteral("CZLMode1")));
    QCOMPARE(v(0, "DeviceTypeN").toString(), QStringLiteral("D"));
    // Filter 0 is shown as NULL, and filter 1 as the filterName1 text.
    QVERIFY(v(0, "FilterModeN").isNull());
    QCOMPARE(v(0, "Spo2Idx").toInt(), 1);
    QCOMPARE(v(0, "Hr").toInt(), 72);
    // JH_reNo 5 becomes the Vpc_Type_30sAll5 text, and RecordType 0 becomes NULL.
    QCOMPARE(v(0, "JH_re").toString(), lang.text(QStringLiteral("Vpc_Type_30sAll5")));
    QVERIFY(v(0, "RecordType").isNull());

    // Device type 11 is shown as B, and its mode name comes from the CZLModeB key. Hr 66 and JH_re
    // are blanked here, while JH_reNo 2 is kept.
    QCOMPARE(v(1, "CLTime").toInt(), 3);
    QCOMPARE(v(1, "ModeName").toString(), lang.text(QStringLiteral("CZLModeB3")));
    QCOMPARE(v(1, "DeviceTypeN").toString(), QStringLiteral("B"));
    QCOMPARE(v(1, "FilterModeN").toString(), lang.text(QStringLiteral("filterName1")));
    QVERIFY(v(1, "Spo2Idx").isNull());
    QVERIFY(v(1, "Hr").isNull());
    QVERIFY(v(1, "JH_re").isNull());
    QCOMPARE(v(1, "JH_reNo").toInt(), 2);
    QCOMPARE(v(1, "RecordType").toInt(), 1);

    // Device type 0 is shown as D, like 13. Its Hr of 60 is blanked.
    QCOMPARE(v(2, "ModeName").toString(), lang.text(QStringLiteral("CZLMode4")));
    QCOMPARE(v(2, "DeviceTypeN").toString(), QStringLiteral("D"));
    QVERIFY(v(2, "Hr").isNull());

    // Device type 12 with mode 0 gets neither a mode name nor a device letter.
    QVERIFY(v(3, "ModeName").isNull());
    QVERIFY(v(3, "DeviceTypeN").isNull());
    // This keeps an empty text from making the ModeName comparisons pass by accident.
    QVERIFY(!lang.text(QStringLiteral("CZLMode1")).isEmpty());
}

void TstPatientLogic::searches_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("byIndex"); // names, patient window order
    QTest::addColumn<QStringList>("byName");  // names, find-patient order
    // Field 0 is the name and field 1 the ID. Matching finds the value anywhere in the text,
    // ignoring case. The name order below is by character code, so "ABC" comes before "Abby".
    QTest::newRow("ab in any case") << 0 << "ab" << QStringList{"Abby", "cab", "ABC", "xAbx"}
                                    << QStringList{"ABC", "Abby", "cab", "xAbx"};
    QTest::newRow("upper AB") << 0 << "AB" << QStringList{"Abby", "cab", "ABC", "xAbx"}
                              << QStringList{"ABC", "Abby", "cab", "xAbx"};
    QTest::newRow("quote") << 0 << "'" << QStringList{"O'Brien"} << QStringList{"O'Brien"};
    QTest::newRow("double quote") << 0 << "\"" << QStringList{"Say \"hi\""} << QStringList{"Say \"hi\""};
    QTest::newRow("percent") << 0 << "%" << QStringList{"100% pure"} << QStringList{"100% pure"};
    // "%" and "_" match only themselves: "_" finds "a_b" but not "axb".
    QTest::newRow("underscore") << 0 << "_" << QStringList{"a_b"} << QStringList{"a_b"};
    QTest::newRow("backslash") << 0 << "\\" << QStringList{"back\\slash"} << QStringList{"back\\slash"};
    QTest::newRow("injection") << 0 << "' or '1'='1" << QStringList{} << QStringList{};
    QTest::newRow("no match") << 0 << "zzz" << QStringList{} << QStringList{};
    // "id-1" is found inside both ID-1 and ID-10, which are Abby and back\slash.
    QTest::newRow("by id") << 1 << "id-1" << QStringList{"Abby", "back\\slash"} << QStringList{"Abby", "back\\slash"};
    QTest::newRow("empty lists all") << 0 << "" << QStringList{"Abby", "cab", "ABC",  "O'Brien",    "100% pure",
                                                               "a_b",  "axb", "xAbx", "Say \"hi\"", "back\\slash"}
                                     << QStringList{"100% pure", "ABC", "Abby",        "O'Brien", "Say \"hi\"",
                                                    "a_b",       "axb", "back\\slash", "cab",     "xAbx"};
}

void TstPatientLogic::searches()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QStringList, byIndex);
    QFETCH(QStringList, byName);
    Fixture f;
    QVERIFY(f.start());
    const QStringList names{"Abby", "cab", "ABC",  "O'Brien",    "100% pure",
                            "a_b",  "axb", "xAbx", "Say \"hi\"", "back\\slash"};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(f.add(QStringLiteral("ID-%1").arg(i + 1), names.at(i)), i + 1);
    auto namesOf = [&](const SqlStatement &st) {
        QStringList out;
        for (const Row &r : f.ctx->db().rows(st.text(), st.params))
            out << r.value(QStringLiteral("Name")).toString();
        return out;
    };
    const SearchField sf = searchFieldOf(field);
    // The value travels as a bound parameter, never in the statement's text.
    QCOMPARE(patientWindowList(sf, value).params.isEmpty(), value.isEmpty());
    QVERIFY(!findPatientList(sf, value).text().contains(QLatin1Char('"')));
    QCOMPARE(namesOf(patientWindowList(sf, value)), byIndex);
    QCOMPARE(namesOf(findPatientList(sf, value)), byName);
    const SqlStatement c1 = patientWindowCount(sf, value);
    const SqlStatement c2 = findPatientCount(sf, value);
    // The count statements must agree with the number of rows in their lists.
    QCOMPARE(f.ctx->db().scalar(c1.text(), c1.params).toInt(), byIndex.size());
    QCOMPARE(f.ctx->db().scalar(c2.text(), c2.params).toInt(), byName.size());
}

void TstPatientLogic::titleClickSorting()
{
    const SqlStatement start = allPatientsList();
    // Clicking a title once sorts ascending. Clicking the same title again switches the order, and
    // a third click switches it back.
    const QString first = sortedByTitle(start, QStringLiteral("Name")).text();
    QVERIFY(first.endsWith(QLatin1String(" Order By Name Asc")));
    const SqlStatement second = sortedByTitle(sortedByTitle(start, QStringLiteral("Name")), QStringLiteral("Name"));
    QVERIFY(second.text().endsWith(QLatin1String(" Order By Name Desc")));
    const QString third = sortedByTitle(second, QStringLiteral("Name")).text();
    QVERIFY(third.endsWith(QLatin1String(" Order By Name Asc")));
    // Clicking a different title replaces the old order and starts ascending.
    QCOMPARE(sortedByTitle(second, QStringLiteral("Age")).text().section(QStringLiteral(" Order By "), 1),
             QStringLiteral("Age Asc"));
    // A statement with no order yet just gets " Order By <title> Asc" appended.
    QCOMPARE(sortedByTitle(SqlStatement{QStringLiteral("select * from x"), {}, {}, Qt::AscendingOrder},
                           QStringLiteral("Age"))
                 .text(),
             QStringLiteral("select * from x Order By Age Asc"));
    // The parameters of a search stay usable.
    Fixture f;
    QVERIFY(f.start());
    for (const char *n : {"ab2", "ab1", "zz", "ab3"})
        QVERIFY(f.add(QLatin1String(n), QLatin1String(n)) > 0);
    // "AB" matches ab1, ab2 and ab3. After two clicks on Name they come back in descending order,
    // which shows the bound parameter survives the rewriting.
    SqlStatement st = patientWindowList(SearchField::Name, QStringLiteral("AB"));
    st = sortedByTitle(sortedByTitle(st, QStringLiteral("Name")), QStringLiteral("Name"));
    QStringList names;
    for (const Row &r : f.ctx->db().rows(st.text(), st.params))
        names << r.value(QStringLiteral("Name")).toString();
    QCOMPARE(names, (QStringList{"ab3", "ab2", "ab1"}));
}

void TstPatientLogic::csvFileNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("file");
    // Any number of .csv endings, in any case, fold into one. A different extension is kept and
    // ".csv" is added after it.
    QTest::newRow("doubled") << "/tmp/report.CSV.csv"
                             << "/tmp/report.csv";
    QTest::newRow("bare") << "report"
                          << "report.csv";
    QTest::newRow("once") << "report.csv"
                          << "report.csv";
    QTest::newRow("thrice") << "a.csv.CSV.Csv"
                            << "a.csv";
    QTest::newRow("other extension") << "x.txt"
                                     << "x.txt.csv";
    // A name that is just "csv", with no dot, still gets ".csv" added.
    QTest::newRow("only the ending") << "csv"
                                     << "csv.csv";
}

void TstPatientLogic::csvFileNames()
{
    QFETCH(QString, chosen);
    QFETCH(QString, file);
    QCOMPARE(csvFileName(chosen), file);
}

void TstPatientLogic::twoPatientExport()
{
    Fixture f;
    QVERIFY(f.start());
    PatientInput alice;
    alice.sex = 1;
    alice.age = QStringLiteral("45");
    alice.blood = QStringLiteral("A");
    alice.phone = QStringLiteral("555");
    alice.height = QStringLiteral("170.5");
    alice.weight = QStringLiteral("60");
    alice.memo = QStringLiteral("first\r\nvisit");
    QCOMPARE(f.add(QStringLiteral("ab-12"), QStringLiteral("Alice"), alice), 1);
    QCOMPARE(f.add(QStringLiteral("cd"), QStringLiteral("Bob")), 2);
    // The table is the unfiltered patient-window list, with the patient table's field definitions.
    const CsvTable table =
        csvTableOf(f.ctx->db(), patientWindowList(SearchField::Name, QString()), &schema::patientTable());
    const QString path = f.home.filePath(QStringLiteral("report.CSV.csv"));
    QVERIFY(writeCsvFile(csvFileName(path), csvText(table, CsvStyle::PatientWindow, f.ctx->dates.display), nullptr));
    // Only the folded name is written. The path with the doubled ending never appears.
    QVERIFY(!QFileInfo::exists(path));
    // The patient-window style writes a header that starts with "# ", then an empty line. Every
    // line ends with a comma and CR LF. Bob's sex is 0 and his other fields are empty.
    QCOMPARE(readAll(f.home.filePath(QStringLiteral("report.csv"))),
             QByteArray("# Indexno,CaseID,Name,Sex,SexN,Age,Blood,Phone,Height,Weight,Memo,\r\n"
                        "\r\n"
                        "1,AB-12,Alice,1,Female,45,A,555,170.5,60,first visit,\r\n"
                        "2,CD,Bob,0,,,,,,,,\r\n"));
}

void TstPatientLogic::findPatientExportMultiLine()
{
    CsvTable table;
    table.titles = QStringList{"ID", "Name", "Remarks"};
    table.fieldNames = QStringList{"CaseID", "Name", "Memo"};
    table.dateFields = {false, false, false};
    // " A1" has a leading blank, the memo ends in a line break, and a name holds a comma. These
    // are the inputs the find-patient style has to handle.
    table.rows << QVariantList{QStringLiteral(" A1"), QStringLiteral("Ann"),
                               QStringLiteral("line one\r\nline two\r\n")};
    table.rows << QVariantList{QStringLiteral("B2"), QStringLiteral("Bo, Jr"), QVariant()};
    table.rows << QVariantList{QStringLiteral("C3"), 70.0, QStringLiteral("a\r\n\r\nc")};
    // The find-patient header has no "# " and no empty line. Each memo line after the first gets
    // its own row with empty leading fields and no closing comma. A trailing break adds no row, an
    // empty middle line does, and 70.0 is written as 70.
    QCOMPARE(csvText(table, CsvStyle::FindPatient, QStringLiteral("yyyy/MM/dd")), QStringLiteral("ID,Name,Remarks,\r\n"
                                                                                                 "A1,Ann,line one,\r\n"
                                                                                                 ",,line two\r\n"
                                                                                                 "B2,\"Bo, Jr\",,\r\n"
                                                                                                 "C3,70,a,\r\n"
                                                                                                 ",,\r\n"
                                                                                                 ",,c\r\n"));
    // Date fields: the find-patient export takes DOB and DateCreate, the patient window its date fields.
    CsvTable dates;
    dates.titles = QStringList{"Born", "Made"};
    dates.fieldNames = QStringList{"DOB", "Made"};
    dates.dateFields = {false, true};
    dates.rows << QVariantList{QStringLiteral("1980-05-06 00:00:00"), QStringLiteral("2024-01-02 03:04:05")};
    // A null DOB stays empty. The 1899-12-30 value is kept as it is in the find-patient style.
    dates.rows << QVariantList{QVariant(), QStringLiteral("1899-12-30 00:00:00")};
    QCOMPARE(csvText(dates, CsvStyle::FindPatient, QStringLiteral("dd.MM.yyyy")),
             QStringLiteral("Born,Made,\r\n06.05.1980,2024-01-02 03:04:05,\r\n,1899-12-30 00:00:00,\r\n"));
    const QString made = formatDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)), QStringLiteral("yyyy/MM/dd"));
    // In the patient-window style, DOB is written raw. Made is reformatted with a leading blank,
    // and the 1899-12-30 value comes out empty.
    QCOMPARE(csvText(dates, CsvStyle::PatientWindow, QStringLiteral("yyyy/MM/dd")),
             QStringLiteral("# Born,Made,\r\n\r\n1980-05-06 00:00:00, ") + made + QStringLiteral(",\r\n,,\r\n"));
}

void TstPatientLogic::lineBreaksAreQuoted_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    // Fields with a line break, a quote or a comma are put in quotes, and any quote inside is
    // doubled.
    QTest::newRow("line feed") << "Ann\nBob" << "\"Ann\nBob\"";
    QTest::newRow("carriage return") << "Ann\rBob" << "\"Ann\rBob\"";
    QTest::newRow("quote and comma") << "A \"B\", C" << "\"A \"\"B\"\", C\"";
    QTest::newRow("plain") << "Ann Bob" << "Ann Bob";
}

void TstPatientLogic::lineBreaksAreQuoted()
{
    // Names stored before control characters were refused still give one row each.
    QFETCH(QString, value);
    QFETCH(QString, written);
    CsvTable table;
    table.titles = QStringList{"ID", "Name"};
    table.fieldNames = QStringList{"CaseID", "Name"};
    table.dateFields = {false, false};
    table.rows << QVariantList{QStringLiteral("A1"), value};
    QCOMPARE(csvText(table, CsvStyle::PatientWindow, QStringLiteral("yyyy/MM/dd")),
             QStringLiteral("# ID,Name,\r\n\r\nA1,") + written + QStringLiteral(",\r\n"));
    // The find-patient export spreads the last column's lines over rows of their own; any other
    // column is quoted.
    table.titles << QStringLiteral("Remarks");
    table.fieldNames << QStringLiteral("Memo");
    table.dateFields << false;
    // Memo is now the last column, and the tested value moves to a middle column, where it is
    // quoted.
    table.rows.first() << QStringLiteral("m");
    // The find-patient header is one line, so taking everything from the second section on leaves
    // only the data row.
    QCOMPARE(csvText(table, CsvStyle::FindPatient, QStringLiteral("yyyy/MM/dd")).section(QStringLiteral("\r\n"), 1),
             QStringLiteral("A1,") + written + QStringLiteral(",m,\r\n"));
}

void TstPatientLogic::overwriteQuestions()
{
    // The file name and the text are joined by one blank in the patient-window style and by two in
    // the find-patient style.
    QCOMPARE(csvOverwriteQuestion(QStringLiteral("/tmp/r.csv"), CsvStyle::PatientWindow, QStringLiteral("exists")),
             QStringLiteral("/tmp/r.csv exists"));
    QCOMPARE(csvOverwriteQuestion(QStringLiteral("/tmp/r.csv"), CsvStyle::FindPatient, QStringLiteral("exists")),
             QStringLiteral("/tmp/r.csv  exists"));
}

void TstPatientLogic::unwritableFileIsReported()
{
    QTemporaryDir dir;
    QString error;
    // The parent directories do not exist. Writing fails, and the error names the file.
    QVERIFY(!writeCsvFile(dir.filePath(QStringLiteral("missing/dir/x.csv")), QStringLiteral("a,\r\n"), &error));
    QVERIFY(error.contains(QLatin1String("x.csv")));
    // A failed write creates none of the missing directories.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

QTEST_GUILESS_MAIN(TstPatientLogic)
#include "tst_patient_logic.moc"
