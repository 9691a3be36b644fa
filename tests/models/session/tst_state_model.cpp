// The window's own state and the per-session shared values.

#include "context/window_context.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace lv;

// Checks the state one window keeps, against a real WindowContext and its controller, and then the
// reactive values that pages for one peer share through a registry. Each test builds its own
// facility and context, or its own registry, so nothing carries over between them. Within a test
// the steps form a chain: each assertion depends on the state the calls before it left, so they
// can't be reordered. The registry tests look values up again and compare the results, which tells
// an object that was reset from one that was replaced.
class TestStateModel : public QObject
{
    Q_OBJECT

private slots:
    void fullscreenAndMaximised()
    {
        platform::MultiWindow facility;
        WindowContext context(facility, 2, {});
        QWidget window;
        context.attachWindow(&window);
        window.show();
        StateGlobal &state = context.stateGlobal();
        QCOMPARE(state.windowId, 2);
        QCOMPARE(state.tabBarHeight(), 28.0);

        // Setting the current value touches nothing.
        QSignalSpy entered(&context.controller(), &platform::WindowController::enteredFullScreen);
        state.setFullscreen(false);
        QCOMPARE(entered.size(), 0);

        // One signal shows that the state drove the controller. The tab bar height falls from 28
        // to 0 with the bar hidden.
        state.setFullscreen(true);
        QCOMPARE(entered.size(), 1);
        QVERIFY(!state.showTabBar.value());
        QCOMPARE(state.resizeEdgeSize.value(), 0.0);
        QCOMPARE(state.tabBarHeight(), 0.0);

        // Maximising is ignored while full screen.
        state.setMaximized(true);
        QVERIFY(!state.isMaximized.value());

        // With false as the second argument only the state changes, so the controller still
        // reports full screen. The state itself has left it, which is why the maximise calls below
        // take effect and move the edge from 5 to 0 and back.
        state.setFullscreen(false, false); // the caller already changed the window
        QVERIFY(context.controller().isFullScreen());
        QCOMPARE(state.resizeEdgeSize.value(), 5.0);
        state.setMaximized(true);
        QCOMPARE(state.resizeEdgeSize.value(), 0.0);
        state.setMaximized(false);
        QCOMPARE(state.resizeEdgeSize.value(), 5.0);
    }

    void lastResolutionGroupValues()
    {
        platform::MultiWindow facility;
        WindowContext context(facility, 0, {});
        StateGlobal &state = context.stateGlobal();
        QCOMPARE(state.getLastResolutionGroupValue("123", 0), std::nullopt);
        // Values are kept by text and number together: storing under 1 leaves 0 empty, while the
        // reset takes the text alone.
        state.setLastResolutionGroupValue("123", 1, QStringLiteral("1920x1080"));
        QCOMPARE(state.getLastResolutionGroupValue("123", 1), std::optional<QString>("1920x1080"));
        QCOMPARE(state.getLastResolutionGroupValue("123", 0), std::nullopt);
        state.resetLastResolutionGroupValues("123");
        QCOMPARE(state.getLastResolutionGroupValue("123", 1), std::nullopt);
    }

    void sharedStatesResetExceptPrivacyMode()
    {
        reactive::Registry registry;
        const QString peer = QStringLiteral("987654321");
        initSharedStates(registry, peer);
        QCOMPARE(KeyboardEnabledState::find(registry, peer)->value(), true);
        QVERIFY(registry.isRegistered<reactive::Rx<bool>>(
            QStringLiteral("peer_{zoom-cursor}_987654321")));

        // Each value is moved off its starting one; otherwise the checks after the second init
        // would pass without any reset.
        PrivacyModeState::find(registry, peer)->set(QStringLiteral("privacy_mode_impl_mag"));
        BlockInputState::find(registry, peer)->set(true);
        CurrentDisplayState::find(registry, peer)->set(2);
        KeyboardEnabledState::find(registry, peer)->set(false);
        UnreadChatCountState::find(registry, peer)->set(4);
        auto display = CurrentDisplayState::find(registry, peer);

        // A second page for the same peer: same objects, reset, privacy mode kept.
        initSharedStates(registry, peer);
        QCOMPARE(CurrentDisplayState::find(registry, peer), display);
        QCOMPARE(PrivacyModeState::find(registry, peer)->value(),
                 QStringLiteral("privacy_mode_impl_mag"));
        QCOMPARE(BlockInputState::find(registry, peer)->value(), false);
        QCOMPARE(display->value(), 0);
        QCOMPARE(KeyboardEnabledState::find(registry, peer)->value(), true);
        QCOMPARE(UnreadChatCountState::find(registry, peer)->value(), 0);

        // One removal is enough although init ran twice, so these states are not counted by
        // reference.
        removeSharedStates(registry, peer);
        QVERIFY(!CurrentDisplayState::tryFind(registry, peer));
        const int left = registry.size();
        removeSharedStates(registry, peer); // a second time does nothing
        QCOMPARE(registry.size(), left);
        // For a missing state find throws, while tryFind above gives a result that tests false.
        QVERIFY_THROWS_EXCEPTION(reactive::RegistryLookupError,
                                 BlockInputState::find(registry, peer));
    }

    void connectionTypeAndRemoteCount()
    {
        reactive::Registry registry;
        ConnectionTypeState::init(registry, "1");
        auto type = ConnectionTypeState::find(registry, "1");
        QVERIFY(!type->isValid());
        type->setSecure(true);
        type->setDirect(false);
        // Secure and direct are both set by now, but the type stays invalid until the stream type
        // is known too.
        QVERIFY(!type->isValid());
        type->setStreamType(QStringLiteral("tcp"));
        QVERIFY(type->isValid());
        QCOMPARE(type->direct.value(), QStringLiteral("_relay"));
        ConnectionTypeState::init(registry, "1"); // keeps the existing one
        QCOMPARE(ConnectionTypeState::find(registry, "1"), type);

        RemoteCountState::init(registry);
        RemoteCountState::find(registry)->set(3);
        // Unlike the connection type, a second init here resets the value: 3 goes back to 1.
        RemoteCountState::init(registry);
        QCOMPARE(RemoteCountState::find(registry)->value(), 1);
    }
};

LV_TEST_MAIN(TestStateModel)
#include "tst_state_model.moc"
