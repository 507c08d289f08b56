#pragma once

#include "export/recordexport.h"

#include <QObject>
#include <QStringList>
#include <vector>

class QWidget;

namespace mirvale {

class LanguagePack;

// Runs the exports of a list of records on a background job while a progress dialog over the
// window shows the pages done and offers Cancel. The record rows are read beforehand on the
// window thread; the worker only reads record files and writes the exported ones. When the
// run ends the runner shows the result box, emits finished and deletes itself.
class ExportRunner : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        int records = 0;      // records exported
        QStringList files;    // files written
        QStringList failures; // one line per record that failed
        bool cancelled = false;
    };

    static ExportRunner *start(QWidget *parent, std::vector<ExportSource> sources, const QString &folder,
                               const ExportOptions &options, const LanguagePack &lang);
    ~ExportRunner() override;

    // The result box text: expDone ( n ), then the failures.
    static QString resultText(const Outcome &outcome, const LanguagePack &lang);

signals:
    void finished(const mirvale::ExportRunner::Outcome &outcome);

private:
    ExportRunner(QWidget *parent, const LanguagePack &lang);
    void done(const Outcome &outcome);

    QWidget *m_parent = nullptr;
    const LanguagePack &m_lang;
};

} // namespace mirvale

Q_DECLARE_METATYPE(mirvale::ExportRunner::Outcome)
