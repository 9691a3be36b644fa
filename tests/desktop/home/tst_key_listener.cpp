// The main window's key listener: the left Shift key, pressed wherever the focus is in the
// window, sets the peer tabs' Shift flag and releasing it clears it; the right Shift key, other
// keys and other windows leave it alone.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/home/key_listener.h"
#include "models/peers/peer_tab_model.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace lv;

namespace {

// Delivers the event straight to the target, so the widget needs no focus and the window need not
// be shown. The fifth constructor argument is the native virtual key, which is where the keysym
// goes; the scan code and native modifiers stay 0. Because sendEvent returns only after handling
// is done, callers can check the flag at once.
void sendKeyTo(QWidget *target, QEvent::Type type, int key, quint32 keysym)
{
    QKeyEvent event(type, key, Qt::NoModifier, 0, keysym, 0);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestKeyListener : public QObject
{
    Q_OBJECT

private slots:
    void shiftFlag_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<bool>("inWindow");
        QTest::addColumn<bool>("held");
        // Both Shift keys carry the same Qt::Key_Shift, so the keysym alone tells this row from
        // the next one: 0xffe1 must set the flag, 0xffe2 must not.
        QTest::newRow("left shift") << int(Qt::Key_Shift) << quint32(0xffe1) << true << true;
        QTest::newRow("right shift") << int(Qt::Key_Shift) << quint32(0xffe2) << true << false;
        QTest::newRow("another key") << int(Qt::Key_A) << quint32(0x61) << true << false;
        QTest::newRow("left shift in another window")
            << int(Qt::Key_Shift) << quint32(0xffe1) << false << false;
    }
    void shiftFlag()
    {
        QFETCH(int, key);
        QFETCH(quint32, keysym);
        QFETCH(bool, inWindow);
        QFETCH(bool, held);
        // The core and the facility are declared before the context, so they are destroyed after
        // it.
        lvtest::SimBridge core;
        platform::MultiWindow facility;
        WindowContext context(facility, 0, QStringList());
        lvtest::run(context.platformFFI().init(QStringLiteral("main")));
        PeerTabModel &model = *context.globalFFI().peerTabModel;

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *edit = new QLineEdit;
        layout->addWidget(edit);
        KeyListener::install(&window, model);
        // No listener is installed on this second window, so a left Shift press sent to its edit
        // must leave the model's flag clear.
        QWidget other;
        auto *otherEdit = new QLineEdit(&other);
        QWidget *target = inWindow ? static_cast<QWidget *>(edit) : otherEdit;

        sendKeyTo(target, QEvent::KeyPress, key, keysym);
        QCOMPARE(model.shiftHeld(), held);
        sendKeyTo(target, QEvent::KeyRelease, key, keysym);
        QVERIFY(!model.shiftHeld());
    }
};

LV_TEST_MAIN(TestKeyListener)
#include "tst_key_listener.moc"
