#pragma once

#include "export/pacsjob.h"

#include <QObject>
#include <atomic>
#include <memory>

class QProgressDialog;
class QThread;
class QWidget;

namespace mirvale {

class LanguagePack;

// Sends records to a PACS on a worker thread while a progress dialog offers Cancel; when it
// ends it shows the result box (objects stored, and each failure with its reason) and deletes
// itself.
class PacsSendRunner : public QObject
{
    Q_OBJECT

public:
    static PacsSendRunner *start(QWidget *parent, std::vector<ExportSource> sources, const PacsAddress &address,
                                 const LanguagePack &lang);
    ~PacsSendRunner() override;

    static QString resultText(const PacsJobResult &result, const LanguagePack &lang);

signals:
    void finished(const mirvale::PacsJobResult &result);

private:
    PacsSendRunner(QWidget *parent, const LanguagePack &lang);
    void done();

    QWidget *m_parent = nullptr;
    const LanguagePack &m_lang;
    QProgressDialog *m_progress = nullptr;
    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::shared_ptr<PacsJobResult> m_result;
};

} // namespace mirvale
