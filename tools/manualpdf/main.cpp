// Renders a user manual written in Markdown to an A4 PDF: mirvale-manualpdf IN.md OUT.pdf
// The PDF is written beside OUT and renamed into place once complete.
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextStream>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        err << "usage: mirvale-manualpdf IN.md OUT.pdf\n";
        return 2;
    }
    QFile in(args.at(1));
    if (!in.open(QIODevice::ReadOnly)) {
        err << "mirvale-manualpdf: cannot read " << args.at(1) << ": " << in.errorString() << "\n";
        return 1;
    }
    const QString markdown = QString::fromUtf8(in.readAll());

    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly)) {
        err << "mirvale-manualpdf: cannot write " << args.at(2) << ": " << out.errorString() << "\n";
        return 1;
    }
    {
        QPdfWriter pdf(&out);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setCreator(QStringLiteral("Mirvale"));
        const QString title = markdown.section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('#')).trimmed();
        pdf.setTitle(title);

        QTextDocument doc;
        // A sans-serif face that holds Chinese as well as Latin text.
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setStyleHint(QFont::SansSerif);
        font.setPointSizeF(10.5);
        doc.setDefaultFont(font);
        doc.setDefaultStyleSheet(QStringLiteral("h1 { color: #1d4f8c; } h2 { color: #1d4f8c; }"));
        doc.setMarkdown(markdown);
        // Code and examples in one named fixed-pitch face, not the system's choice of the day,
        // so that every build embeds the same fonts (the package's copyright file names them).
        QList<QPair<int, int>> fixedRuns; // position and length, gathered before any change
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().fontFixedPitch() || block.blockFormat().nonBreakableLines())
                    fixedRuns.append({fragment.position(), fragment.length()});
            }
        QTextCharFormat fixed;
        fixed.setFontFamilies(QStringList{QStringLiteral("DejaVu Sans Mono")});
        fixed.setFontFixedPitch(true);
        for (const auto &run : fixedRuns) {
            QTextCursor cursor(&doc);
            cursor.setPosition(run.first);
            cursor.setPosition(run.first + run.second, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(fixed);
        }
        doc.print(&pdf);
    }
    if (!out.commit()) {
        err << "mirvale-manualpdf: cannot write " << args.at(2) << ": " << out.errorString() << "\n";
        return 1;
    }
    return 0;
}
