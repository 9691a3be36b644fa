// The restart confirmation: the peer's names shown as plain text, and the core asked to restart
// only on OK.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/session/session_records.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/restart_remote_device_dialog.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace lv;

// Drives the confirmation through a real overlay manager and counts the restart calls the
// simulated core recorded. One host serves both rows, so each row resets the simulator before it
// opens its dialog. The dialog is a task that ends only when it is answered, so the row spawns it,
// clicks the button with the row's label and waits for a flag before counting.
class TestRestartRemoteDevice : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::DialogHostFixture> m_host;

private slots:
    void initTestCase() { m_host = std::make_unique<lvtest::DialogHostFixture>(); }

    void cleanupTestCase() { m_host.reset(); }

    void onlyOkRestarts_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("restarts");
        QTest::newRow("OK") << "OK" << 1;
        QTest::newRow("Cancel") << "Cancel" << 0;
    }
    void onlyOkRestarts()
    {
        QFETCH(QString, button);
        QFETCH(int, restarts);
        m_host->sim().reset();
        const QUuid session = QUuid::createUuid();
        PeerInfo pi;
        pi.username = QStringLiteral("alice");
        // Markup in the host name makes the text format matter: read as rich text, the tags would
        // vanish from the label.
        pi.hostname = QStringLiteral("<b>desk</b>");
        OverlayDialogManager manager(m_host->context());
        // Shared with the spawned coroutine, which may still be running when a failed check
        // returns from here early.
        auto done = std::make_shared<bool>(false);
        // Task and flag are passed as parameters, not captured: parameters live in the coroutine's
        // frame, while captures would die with the temporary lambda at the end of this statement.
        reactive::spawn(
            [](QCoro::Task<void> task, std::shared_ptr<bool> flag) -> QCoro::Task<> {
                co_await std::move(task);
                *flag = true;
            }(showRestartRemoteDevice(pi, QStringLiteral("123456789"), session, manager), done),
            "restart dialog");
        // Read with no wait, so the dialog has to be in the manager by the time spawn() returns.
        QCOMPARE(manager.tags().size(), 1);
        OverlayDialogEntry *entry = manager.entryOf(manager.tags().first());
        auto *text = entry->findChild<QLabel *>(QStringLiteral("restartText"));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QCOMPARE(text->text(), QStringLiteral("Are you sure you want to restart \nalice@<b>desk</b>"
                                              "(123456789) ?"));
        for (auto *b : entry->findChildren<QPushButton *>()) {
            if (b->text() == button)
                b->click();
        }
        QTRY_VERIFY(*done);
        QCOMPARE(m_host->sim().allCalls("session_restart_remote_device").size(), restarts);
        QVERIFY(manager.tags().isEmpty());
    }
};

LV_TEST_MAIN(TestRestartRemoteDevice)
#include "tst_restart_remote_device.moc"
