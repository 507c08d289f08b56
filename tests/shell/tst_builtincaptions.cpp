// Without a language file every window keeps the captions it was built with, and every
// message text is empty.
#include "import/ui/tform_download.h"
#include "import/ui/tform_dqecg.h"
#include "patients/ui/tform_cxuser.h"
#include "patients/ui/tform_patient.h"
#include "settings/ui/messages.h"
#include "settings/ui/tform_about.h"
#include "settings/ui/tform_sysset.h"
#include "shell/ui/tform_main.h"

#include <QAction>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;

// The program directory is empty, so lang.load succeeds but finds no file, and each window is
// compared against its built-in captions.
class TstBuiltinCaptions : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    // Declared after m_home, so the context is destroyed before the directory it uses.
    std::unique_ptr<AppContext> m_ctx;

    // Shows the window (which applies its language section) and returns its title.
    QString shownTitle(QWidget &window)
    {
        window.show();
        // The marker matches no expected title, so a window that never appears fails the QCOMPARE
        // with a readable value.
        if (!QTest::qWaitForWindowExposed(&window))
            return QStringLiteral("<not shown>");
        const QString title = window.windowTitle();
        // Hidden again so the next window in the same test is shown alone.
        window.hide();
        return title;
    }

private slots:
    void initTestCase()
    {
        Messages::setUnattended(true);
        m_ctx = std::make_unique<AppContext>(ProgramDir(m_home.path()));
        QVERIFY(m_ctx->lang.load(m_ctx->dir));
        QVERIFY(!m_ctx->lang.hasFile());
        // A null error pointer is passed because only the status is compared.
        QCOMPARE(m_ctx->data->startUp(nullptr), DataModule::Status::Ok);
        m_ctx->databaseReady = true;
    }

    void mainWindow()
    {
        TForm_Main window(*m_ctx);
        // The trailing space is part of the expected caption; the comparison is exact.
        QCOMPARE(shownTitle(window), QStringLiteral("心电数据管理系统 "));
        QCOMPARE(window.action(QStringLiteral("N_exit"))->text(), QStringLiteral("退出系统"));
        QCOMPARE(window.action(QStringLiteral("N_readDisk"))->text(), QStringLiteral("从磁盘导入"));
        QCOMPARE(window.action(QStringLiteral("TB_readDiskInfo"))->toolTip(), QStringLiteral("Import"));
        QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("Panel3"))->text(), QStringLiteral("用户信息"));
        // With no language file loaded, a message lookup yields an empty text.
        QVERIFY(m_ctx->lang.text(QStringLiteral("exitWarn")).isEmpty());
    }

    void dialogs()
    {
        // One host serves both patient windows.
        PatientWindowHost patientHost;
        TForm_Patient patient(*m_ctx, patientHost);
        QCOMPARE(shownTitle(patient), QStringLiteral("用户信息"));
        TForm_CXUser finder(*m_ctx, patientHost);
        QCOMPARE(shownTitle(finder), QStringLiteral("查找用户"));
        TForm_sysset settings(*m_ctx);
        QCOMPARE(shownTitle(settings), QStringLiteral("系统配置"));
        TForm_About about(*m_ctx);
        QCOMPARE(shownTitle(about), QStringLiteral("关于系统 "));
        ImportWindowHost importHost;
        TForm_DQECG records(*m_ctx, importHost);
        // records is built before source and so outlives it; it is passed to source but never
        // shown itself.
        TForm_Download source(*m_ctx, importHost, &records);
        QCOMPARE(shownTitle(source), QStringLiteral("导入心电记录"));
    }
};

// QTEST_MAIN supplies main(), creates the application object and runs every private slot of the
// class in order.
QTEST_MAIN(TstBuiltinCaptions)
#include "tst_builtincaptions.moc"
