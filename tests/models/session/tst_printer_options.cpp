// The printer choice of incoming print jobs: a stored "selected" whose printer is gone is repaired
// and written back; any other stored action is read as it is, and nothing is written.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/session/printer_options.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::run;

// Checks what PrinterOptions::load returns and what it writes back, one data row per mix of stored
// action, stored name and installed printers. The simulated core, the window and the configure
// function are set up once and shared by the rows. That is why load() first resets the simulator,
// then sets the printers, then stores the two options, and only then calls the code under test.
// The written column decides how it ends: by waiting for the repaired values, or by showing that
// no further write was made.
class TestPrinterOptions : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    // Looked up by name in the core's library and cast, so the compiler can't check the signature;
    // it has to match the exported function. A result of 0 means the configuration was taken.
    int (*m_configure)(const char *) = nullptr;

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_configure =
            reinterpret_cast<int (*)(const char *)>(m_core->lib.lookup("lvsim_configure"));
        QVERIFY(m_configure);
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        run(m_window->platformFFI().init(QStringLiteral("main")));
    }
    // Releases the window while m_core and m_facility, which it was built on, still exist.
    void cleanupTestCase() { m_window.reset(); }

    void load_data()
    {
        QTest::addColumn<QString>("storedAction");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QByteArray>("printers");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("written");
        QTest::newRow("selected printer installed") << "selected"
                                                    << "B" << QByteArray("['A', 'B']") << "selected"
                                                    << "B" << false;
        // "Gone" is not in A, B, so the name becomes the first entry, A, and the action becomes
        // empty; both are stored.
        QTest::newRow("selected printer gone: the first one, action reset")
            << "selected"
            << "Gone" << QByteArray("['A', 'B']") << ""
            << "A" << true;
        QTest::newRow("selected with no printers at all") << "selected"
                                                          << "Gone" << QByteArray("[]") << ""
                                                          << "" << true;
        QTest::newRow("dismiss keeps a missing name") << "dismiss"
                                                      << "Gone" << QByteArray("['A']") << "dismiss"
                                                      << "Gone" << false;
        QTest::newRow("an unknown action reads as none") << "print-all"
                                                         << "Gone" << QByteArray("['A']") << ""
                                                         << "Gone" << false;
    }
    void load()
    {
        QFETCH(QString, storedAction);
        QFETCH(QString, storedName);
        QFETCH(QByteArray, printers);
        QFETCH(QString, action);
        QFETCH(QString, name);
        QFETCH(bool, written);
        m_core->sim.reset();
        const QByteArray config =
            lvtest::q("{'machine': {'printers': ") + lvtest::q(printers.constData()) + "}}";
        QCOMPARE(m_configure(config.constData()), 0);
        auto &bind = m_window->platformFFI().ffiBind();
        lvtest::await(bind.mainSetLocalOption("printer-incomming-job-action", storedAction));
        lvtest::await(bind.mainSetLocalOption("printer-selected-name", storedName));
        // The two options stored just above are writes too, so the count is taken after them and
        // only a later write can change it.
        const int writesBefore = int(m_core->sim.allCalls("main_set_local_option").size());

        const PrinterOptions options = PrinterOptions::load(*m_window);
        QCOMPARE(options.action, action);
        QCOMPARE(options.printerName, name);
        if (written) {
            // The stored values are polled for up to ten seconds while events are processed, since
            // a write need not have reached the core when load() returns.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return bind.mainGetLocalOption("printer-selected-name") == name &&
                           bind.mainGetLocalOption("printer-incomming-job-action").isEmpty();
                },
                10000));
        } else {
            // The core is left to settle before counting, so that a late write would still be
            // seen.
            QVERIFY(m_core->sim.settle());
            QCOMPARE(int(m_core->sim.allCalls("main_set_local_option").size()), writesBefore);
        }
    }
};

LV_TEST_MAIN(TestPrinterOptions)
#include "tst_printer_options.moc"
