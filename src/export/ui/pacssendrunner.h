#pragma once

#include "export/pacsjob.h"

#include <QObject>

class QWidget;

namespace mirvale {

class LanguagePack;

// Sends records to a PACS on a background job while a progress dialog offers Cancel; when it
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
    void done(const PacsJobResult &result);

    QWidget *m_parent = nullptr;
    const LanguagePack &m_lang;
};

} // namespace mirvale
