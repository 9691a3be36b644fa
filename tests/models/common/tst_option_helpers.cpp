// The read and write rules of boolean options, the helpers that use them through the real core,
// and the block of the controlled side's interface.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/option_helpers.h"
#include "platform/multi_window.h"
#include "reactive/rx.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/overlays/remote_block.h"

#include <QTest>

using namespace lv;
using lvtest::run;

namespace {

// Runs the block check to its end, then notes that it ended.
QCoro::Task<> checkBlockedThenNote(WindowContext *window, reactive::Rx<bool> *flag, bool *ended)
{
    co_await lv::shouldBeBlocked(*window, flag, {});
    *ended = true;
}

} // namespace

class TestOptionHelpers : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    lvtest::SimControl *m_sim = nullptr;
    int (*m_configure)(const char *) = nullptr;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;

    void script(const char *op, const char *json)
    {
        m_sim->script(op, lvtest::q(json).constData());
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
        m_configure =
            reinterpret_cast<int (*)(const char *)>(m_core->lib.lookup("lvsim_configure"));
        QVERIFY(m_configure);
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_window->currentDesktopType = DesktopType::main;
        run(m_window->platformFFI().init(QStringLiteral("main")));
    }

    void init() { m_sim->reset(); }

    void readRule_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("enable- empty") << "enable-confirm-closing-tabs"
                                       << "" << true;
        QTest::newRow("enable- N") << "enable-confirm-closing-tabs"
                                   << "N" << false;
        QTest::newRow("enable- Y") << "enable-confirm-closing-tabs"
                                   << "Y" << true;
        QTest::newRow("enable- other") << "enable-vellum-http-on-core"
                                       << "x" << true;
        QTest::newRow("enable-udp-punch empty") << "enable-udp-punch"
                                                << "" << true;
        QTest::newRow("allow- empty") << "allow-ask-for-note"
                                      << "" << false;
        QTest::newRow("allow- Y") << "allow-ask-for-note"
                                  << "Y" << true;
        QTest::newRow("allow- y lower case") << "allow-ask-for-note"
                                             << "y" << false;
        QTest::newRow("stop-service empty") << "stop-service"
                                            << "" << false;
        QTest::newRow("direct-server Y") << "direct-server"
                                         << "Y" << true;
        QTest::newRow("force-always-relay N") << "force-always-relay"
                                              << "N" << false;
        QTest::newRow("ordinary empty") << "keep-awake-during-outgoing-sessions"
                                        << "" << true;
        QTest::newRow("ordinary N") << "keep-awake-during-outgoing-sessions"
                                    << "N" << false;
    }

    void readRule()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, on);
        QCOMPARE(option2bool(key, value), on);
    }

    void writeRule_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("customClient");
        QTest::addColumn<QString>("writtenOn");
        QTest::addColumn<QString>("writtenOff");
        const QStringList keys{"enable-confirm-closing-tabs",
                               "enable-udp-punch",
                               "enable-ipv6-punch",
                               "allow-ask-for-note",
                               "stop-service",
                               "direct-server",
                               "force-always-relay",
                               "keep-awake-during-outgoing-sessions"};
        const QStringList ordinaryOn{"", "Y", "Y", "Y", "Y", "Y", "Y", "Y"};
        const QStringList ordinaryOff{"N", "N", "N", "", "", "", "", "N"};
        const QStringList customOn{"Y", "Y", "Y", "Y", "Y", "Y", "Y", "Y"};
        const QStringList customOff{"N", "N", "N", "N", "N", "N", "N", "N"};
        for (int i = 0; i < keys.size(); ++i) {
            QTest::addRow("%s, ordinary build", qPrintable(keys[i]))
                << keys[i] << false << ordinaryOn[i] << ordinaryOff[i];
            QTest::addRow("%s, custom client", qPrintable(keys[i]))
                << keys[i] << true << customOn[i] << customOff[i];
        }
    }

    void writeRule()
    {
        QFETCH(QString, key);
        QFETCH(bool, customClient);
        QFETCH(QString, writtenOn);
        QFETCH(QString, writtenOff);
        QCOMPARE(bool2option(key, true, customClient), writtenOn);
        QCOMPARE(bool2option(key, false, customClient), writtenOff);
        // What was written reads back as the state it was written for.
        QCOMPARE(option2bool(key, writtenOn), true);
        QCOMPARE(option2bool(key, writtenOff), false);
    }

    void customClientIsAskedOncePerWindow()
    {
        script("is_custom_client", "{'value': true}");
        WindowContext window(m_facility, 7, {});
        window.currentDesktopType = DesktopType::remote;
        window.currentWindowId = 7;
        run(window.platformFFI().init(QStringLiteral("remote")));
        QCOMPARE(defaultOptionYes(window), QStringLiteral("Y"));
        QCOMPARE(defaultOptionNo(window), QStringLiteral("N"));
        script("is_custom_client", "{'value': false}");
        QVERIFY(isCustomClient(window));
        QCOMPARE(m_sim->allCalls("is_custom_client").size(), 1);
    }

    // A build kind or a fixed mark the core cannot give counts as the product's default: not a
    // custom client (and asked again next time), not fixed.
    void unreadableTraitsAreTheDefault_data()
    {
        QTest::addColumn<QByteArray>("form");
        for (const char *form : {"error", "closed", "wrong_kind", "unsupported"})
            QTest::newRow(form) << QByteArray(form);
    }
    void unreadableTraitsAreTheDefault()
    {
        QFETCH(QByteArray, form);
        const QByteArray config = "{\"fail_operations\": {\"is_custom_client\": \"" + form +
                                  "\", \"main_is_option_fixed\": \"" + form + "\"}}";
        QCOMPARE(m_configure(config.constData()), 0);
        WindowContext window(m_facility, 8, {});
        window.currentDesktopType = DesktopType::remote;
        window.currentWindowId = 8;
        run(window.platformFFI().init(QStringLiteral("remote")));
        QVERIFY(!isCustomClient(window));
        QCOMPARE(bool2option(window, QStringLiteral("enable-file-transfer"), true), QString());
        QCOMPARE(defaultOptionNo(window), QString());
        QVERIFY(!isOptionFixed(window, QStringLiteral("allow-ask-for-note")));
        QVERIFY(m_sim->allCalls("is_custom_client").size() >= 2);
        QCOMPARE(m_configure("{\"fail_operations\": null}"), 0);
        script("is_custom_client", "{'value': true}");
        QVERIFY(isCustomClient(window));
    }

    void helpersGoThroughTheCore()
    {
        m_window->customClientFlag = false;
        run(mainSetBoolOption(*m_window, QStringLiteral("allow-remote-config-modification"),
                              false));
        QCOMPARE(m_sim->lastCall("main_set_option"),
                 (QJsonArray{"allow-remote-config-modification", ""}));
        run(mainSetLocalBoolOption(*m_window, QStringLiteral("enable-confirm-closing-tabs"),
                                   false));
        QCOMPARE(m_sim->lastCall("main_set_local_option"),
                 (QJsonArray{"enable-confirm-closing-tabs", "N"}));

        run(startService(*m_window, true));
        QCOMPARE(m_sim->lastCall("main_set_option"), (QJsonArray{"stop-service", ""}));
        run(startService(*m_window, false));
        QCOMPARE(m_sim->lastCall("main_set_option"), (QJsonArray{"stop-service", "Y"}));

        script("main_get_option", "{'value': 'N'}");
        QCOMPARE(run(mainGetBoolOption(*m_window, QStringLiteral("enable-udp-punch"))), false);
        script("main_get_local_option", "{'value': 'Y'}");
        QVERIFY(mainGetLocalBoolOptionSync(*m_window, QStringLiteral("allow-ask-for-note")));
        script("main_is_option_fixed", "{'value': true}");
        QVERIFY(isOptionFixed(*m_window, QStringLiteral("enable-udp-punch")));
        QCOMPARE(m_sim->lastCall("main_is_option_fixed"), QJsonArray{"enable-udp-punch"});
    }

    void canBeBlocked_data()
    {
        QTest::addColumn<QString>("common");
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("blockable");
        QTest::addColumn<int>("optionReads");
        QTest::newRow("control permissions decide") << "true"
                                                    << "" << false << 0;
        QTest::newRow("control permissions do not decide") << "false"
                                                           << "" << true << 0;
        QTest::newRow("view access") << ""
                                     << "view" << true << 1;
        QTest::newRow("full access") << ""
                                     << "full" << false << 1;
        QTest::newRow("remote config allowed") << ""
                                               << "Y" << false << 2;
        QTest::newRow("remote config not allowed") << ""
                                                   << "" << true << 2;
    }

    void canBeBlocked()
    {
        QFETCH(QString, common);
        QFETCH(QString, option);
        QFETCH(bool, blockable);
        QFETCH(int, optionReads);
        m_sim->script("main_get_common",
                      QJsonDocument(QJsonObject{{"value", common}}).toJson().constData());
        // One answer for every option read: "access-mode" and then the permission.
        m_sim->script("main_get_option",
                      QJsonDocument(QJsonObject{{"value", option}}).toJson().constData());
        QCOMPARE(run(lv::canBeBlocked(*m_window)), blockable);
        QCOMPARE(m_sim->lastCall("main_get_common"),
                 QJsonArray{"is-remote-modify-enabled-by-control-permissions"});
        QCOMPARE(m_sim->allCalls("main_get_option").size(), optionReads);
    }

    void shouldBeBlocked()
    {
        reactive::Rx<bool> flag(true);
        // A gate that says no clears the flag without asking the core.
        run(lv::shouldBeBlocked(*m_window, &flag, []() -> QCoro::Task<bool> { co_return false; }));
        QCOMPARE(flag.value(), false);
        QVERIFY(m_sim->allCalls("main_check_mouse_time").isEmpty());

        // A remote mouse input just now blocks; one long ago does not.
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        m_sim->script("main_get_mouse_time",
                      QJsonDocument(QJsonObject{{"value", now}}).toJson().constData());
        run(lv::shouldBeBlocked(*m_window, &flag, {}));
        QCOMPARE(flag.value(), true);
        QCOMPARE(m_sim->allCalls("main_check_mouse_time").size(), 1);
        script("main_get_mouse_time", "{'value': 0.0}");
        run(lv::shouldBeBlocked(*m_window, &flag, {}));
        QCOMPARE(flag.value(), false);
    }

    // A check whose window goes while it waits to ask for the mouse time ends then, without
    // asking and without touching the flag.
    void checkEndsWhenItsWindowGoes()
    {
        auto window = std::make_unique<WindowContext>(m_facility, 5, QStringList());
        window->currentDesktopType = DesktopType::main;
        run(window->platformFFI().init(QStringLiteral("main")));
        reactive::Rx<bool> flag(true);
        bool ended = false;
        reactive::spawn(checkBlockedThenNote(window.get(), &flag, &ended), "block check");
        QCOMPARE(m_sim->allCalls("main_check_mouse_time").size(), 1);
        // The core's answer arrives; no timer runs from here on, so the check is in its wait.
        QVERIFY(m_sim->settle());
        QVERIFY(!ended);
        window.reset();
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(ended);
        QVERIFY(m_sim->allCalls("main_get_mouse_time").isEmpty());
        QCOMPARE(flag.value(), true);
    }

    void blockedRegion()
    {
        reactive::Rx<bool> flag(false);
        auto *button = new QWidget;
        RemoteBlock block(*m_window, &flag, button, true);
        block.resize(200, 100);
        QVERIFY(!block.isMaskShown());
        flag.set(true);
        QVERIFY(block.isMaskShown());
        // Leaving the region clears the block at once, without asking the core.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&block, &leave);
        QCOMPARE(flag.value(), false);
        QVERIFY(!block.isMaskShown());
        QVERIFY(m_sim->allCalls("main_check_mouse_time").isEmpty());
    }
};

LV_TEST_MAIN(TestOptionHelpers)
#include "tst_option_helpers.moc"
