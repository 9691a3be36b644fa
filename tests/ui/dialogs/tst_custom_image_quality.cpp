// The custom image quality dialog: the starting values' clamps, the sliders' steps (set and
// dragged), the one-second debounce of the sliders (the debouncers are flushed in place of
// waiting out the second), "More" and its range, and Close against a session of the stand-in core
// sending the starting values, also when the peer's connection type is not known.

#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/peer_info_sink.h"
#include "support/session_harness.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/custom_image_quality_dialog.h"
#include "ui/dialogs/custom_image_quality_widget.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

using namespace lv;
using lvtest::PeerInfoSink;
using lvtest::q;

namespace {

// Routes the peer's information to the session, so that its version is known.
QList<int> intArgs(const QJsonArray &calls)
{
    // Takes element 1 of each recorded call, the value that was written, and keeps the order of
    // the calls. QJsonValue::toInt() gives 0 for anything that is not a whole number, so a 0 in a
    // failed comparison can mean an argument of another type.
    QList<int> out;
    for (const QJsonValue &call : calls)
        out << call.toArray()[1].toInt();
    return out;
}

} // namespace

// The slider, step and "More" tests build CustomImageQualityWidget alone and collect what its
// callbacks report. The later tests go through customImageQualityDialog with a live FFI session
// and read the simulator's call log. Those share one order: reset the simulator, configure the
// peer, create its shared states, start the session, wait for the peer information, open the
// dialog, act on it, close the session and remove the shared states.
class TestCustomImageQuality : public QObject
{
    Q_OBJECT

private:
    // One host serves every test and every data row, so each session test resets the simulator
    // first and removes its peer's shared states at the end. It has to exist before a widget is
    // built, because the widgets take its context.
    std::unique_ptr<lvtest::DialogHostFixture> m_host;

private slots:
    void initTestCase()
    {
        // Built here and not in a constructor, so that a fixture whose stores are not valid fails
        // the run through QVERIFY before any test uses it.
        m_host = std::make_unique<lvtest::DialogHostFixture>(
            lvtest::DialogHostFixture::Options{.freshStores = true});
        QVERIFY(m_host->storesValid());
    }

    void cleanupTestCase() { m_host.reset(); }

    // Each row: the starting values given, whether the wide range is offered, and what the
    // sliders start at.
    void startingValuesAreClamped_data()
    {
        // The columns run quality then fps, while the widget's constructor takes fps then quality.
        // Both are doubles, so swapping them would compile without complaint.
        QTest::addColumn<double>("quality");
        QTest::addColumn<double>("fps");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<double>("shownQuality");
        QTest::addColumn<double>("shownFps");
        QTest::addColumn<bool>("more");
        // An out of range starting value is replaced by 50, not cut to the nearest limit: 150
        // opens at 50 and not at 100. Unticking "More" later behaves differently and does cut to
        // 100.
        QTest::newRow("150 without the wide range opens at 50")
            << 150.0 << 30.0 << false << 50.0 << 30.0 << false;
        QTest::newRow("150 with the wide range keeps it, More ticked")
            << 150.0 << 30.0 << true << 150.0 << 30.0 << true;
        // 9 and 2001 lie just outside the wide range of 10 to 2000. Both fall back to 50, which
        // fits the narrow range, so "More" starts unticked although it is offered.
        QTest::newRow("below 10 opens at 50") << 9.0 << 30.0 << true << 50.0 << 30.0 << false;
        QTest::newRow("above 2000 opens at 50") << 2001.0 << 30.0 << true << 50.0 << 30.0 << false;
        QTest::newRow("100 is the top of the narrow range")
            << 100.0 << 30.0 << false << 100.0 << 30.0 << false;
        QTest::newRow("fps below 5 opens at 30") << 50.0 << 4.0 << true << 50.0 << 30.0 << false;
        QTest::newRow("fps above 120 opens at 30")
            << 50.0 << 121.0 << true << 50.0 << 30.0 << false;
        // The upper limit is inclusive: 120 stays while 121 in the row before falls back to 30.
        QTest::newRow("fps 120 is kept") << 50.0 << 120.0 << true << 50.0 << 120.0 << false;
    }
    void startingValuesAreClamped()
    {
        QFETCH(double, quality);
        QFETCH(double, fps);
        QFETCH(bool, wide);
        QFETCH(double, shownQuality);
        QFETCH(double, shownFps);
        QFETCH(bool, more);
        // The first callback belongs to the frame rate and the second to the quality. Then come
        // the flag for offering the frame rate, the flag for offering "More", and the starting fps
        // and quality.
        CustomImageQualityWidget widget(
            m_host->context(), [](double) {}, [](double) {}, true, wide, fps, quality);
        QCOMPARE(widget.quality().value(), shownQuality);
        QCOMPARE(widget.fps().value(), shownFps);
        QCOMPARE(widget.more().value(), more);
        QCOMPARE(widget.qualitySlider()->value(), int(shownQuality));
        // The slider's maximum follows whether "More" is ticked, not whether it is offered. With 9
        // and the wide range offered, the box exists but the maximum is still 100.
        QCOMPARE(widget.qualitySlider()->maximum(), more ? 2000 : 100);
        // Without the wide range there is no check box at all, so moreCheckBox() gives null and
        // callers must not use it unchecked.
        QCOMPARE(widget.moreCheckBox() != nullptr, wide);
    }

    void slidersReportOnlyTheirLastValueAfterTheDelay()
    {
        // Declared before the widget so that they outlive it: the callbacks hold references to
        // both lists.
        QList<double> qualities;
        QList<double> rates;
        CustomImageQualityWidget widget(
            m_host->context(), [&rates](double v) { rates << v; },
            [&qualities](double v) { qualities << v; }, true, false, 30, 50);
        // flush() skips the waiting, so nothing else in this test would notice a changed delay.
        // This comparison is what pins it to one second.
        QCOMPARE(CustomImageQualityWidget::kDebounceDelay, std::chrono::milliseconds(1000));
        widget.qualitySlider()->setValue(60);
        widget.qualitySlider()->setValue(75);
        widget.fpsSlider()->setValue(60);
        // The widget's own value follows the slider at once; only the report to the callback is
        // held back.
        QCOMPARE(widget.quality().value(), 75.0);
        // Nothing reaches the core while the sliders move.
        QVERIFY(qualities.isEmpty());
        QVERIFY(rates.isEmpty());
        QVERIFY(widget.qualityDebouncer().isPending());
        QVERIFY(widget.fpsDebouncer().isPending());
        // The second passes.
        widget.qualityDebouncer().flush();
        widget.fpsDebouncer().flush();
        // 60 and 75 were both set, yet only 75 arrives: a later move replaces the value that is
        // waiting. The two sliders have separate debouncers, so the frame rate's 60 neither
        // replaces nor delays the quality.
        QCOMPARE(qualities, QList<double>({75}));
        QCOMPARE(rates, QList<double>({60}));
        // Flushing also ends the wait, so the timer has nothing left to report a second time.
        QVERIFY(!widget.qualityDebouncer().isPending());
    }

    // A slider only ever gives values on its steps: 5 apart from 10 to 100, 10 apart from 10 to
    // 2000 with "More", 5 apart from 5 to 120 for the frame rate. Each row: the slider, whether
    // "More" is ticked, the value it is moved to and the value that reaches the callback.
    void slidersKeepToTheirSteps_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<bool>("more");
        QTest::addColumn<int>("movedTo");
        QTest::addColumn<double>("reported");
        // Values go to the nearest step: 37 is 2 away from 35 and 3 away from 40, so it becomes
        // 35, while 38 becomes 40.
        QTest::newRow("quality 37 gives 35") << "quality" << false << 37 << 35.0;
        QTest::newRow("quality 38 gives 40") << "quality" << false << 38 << 40.0;
        QTest::newRow("quality 99 gives 100") << "quality" << false << 99 << 100.0;
        // The same 37 ends at 40 here, because with "More" the neighbouring steps are 30 and 40.
        QTest::newRow("wide quality 37 gives 40") << "quality" << true << 37 << 40.0;
        QTest::newRow("wide quality 1234 gives 1230") << "quality" << true << 1234 << 1230.0;
        // 1995 lies exactly between 1990 and 2000, and the tie goes upwards.
        QTest::newRow("wide quality 1995 gives 2000") << "quality" << true << 1995 << 2000.0;
        QTest::newRow("fps 37 gives 35") << "fps" << false << 37 << 35.0;
        QTest::newRow("fps 118 gives 120") << "fps" << false << 118 << 120.0;
        QTest::newRow("fps 7 gives 5") << "fps" << false << 7 << 5.0;
    }
    void slidersKeepToTheirSteps()
    {
        QFETCH(QString, slider);
        QFETCH(bool, more);
        QFETCH(int, movedTo);
        QFETCH(double, reported);
        QList<double> qualities;
        QList<double> rates;
        // The wide range is offered in every row; the starting quality decides whether "More" is
        // ticked. 500 is above 100 and ticks it, 50 leaves it unticked. QSlider signals only real
        // changes, so a new row needs a reported value other than the starting one (50 or 500 for
        // quality, 30 for fps), or the callback may get nothing.
        CustomImageQualityWidget widget(
            m_host->context(), [&rates](double v) { rates << v; },
            [&qualities](double v) { qualities << v; }, true, true, 30, more ? 500 : 50);
        const bool quality = slider == QLatin1String("quality");
        QSlider *moved = quality ? widget.qualitySlider() : widget.fpsSlider();
        moved->setValue(movedTo);
        // The slider itself must come to rest on the step. Rounding only the reported number would
        // leave the handle showing something else than what is sent.
        QCOMPARE(moved->value(), int(reported));
        QCOMPARE(quality ? widget.quality().value() : widget.fps().value(), reported);
        widget.qualityDebouncer().flush();
        widget.fpsDebouncer().flush();
        // A list with exactly one entry also shows that the raw value, such as 37, was not
        // reported beside the rounded one.
        QCOMPARE(quality ? qualities : rates, QList<double>({reported}));
    }

    // Dragging the quality handle along its groove with the mouse passes through steps only.
    void draggingTheQualityStaysOnSteps()
    {
        QList<double> qualities;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // Allocated with new because the layout hands it to the window, which deletes it. The
        // quality starts at 10, the minimum, so that the drag has the whole groove ahead of it.
        auto *widget = new CustomImageQualityWidget(
            m_host->context(), {}, [&qualities](double v) { qualities << v; }, false, false, 30,
            10);
        layout->addWidget(widget);
        window.resize(600, 80);
        window.show();
        // The geometry used below is only settled once the window is shown and laid out; before
        // that the handle's rectangle could be wrong.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSlider *slider = widget->qualitySlider();
        // QSlider's own initStyleOption() is protected, so the option is filled by hand.
        // initFrom() covers only what all widgets have in common; without the range and position
        // the style would place the handle for a different value.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                             QStyle::SC_SliderHandle, slider);
        // The press has to land on the handle. On the bare groove a slider would page or jump
        // instead of starting a drag.
        QPoint at = handle.center();
        QTest::mousePress(slider, Qt::LeftButton, {}, at);
        QSet<int> seen;
        // Moves of 3 pixels are far finer than the steps: 10 to 100 in fives makes 19 positions
        // over a groove several hundred pixels wide. Most moves therefore end between two steps,
        // where a missing rounding would show.
        for (int x = at.x() + 1; x < slider->width(); x += 3) {
            at.setX(x);
            // A move event names no button as its cause, but must list the left one as held for
            // this to be a drag. Sending it directly delivers it to the slider before the next
            // line reads the value.
            QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(slider, &move);
            seen << slider->value();
            // Steps are counted from the minimum of 10. The message gives the value and the x
            // position, since a bare failure inside the loop would not tell where it happened.
            QVERIFY2((slider->value() - 10) % 5 == 0,
                     qPrintable(QStringLiteral("%1 at x %2").arg(slider->value()).arg(x)));
            QCOMPARE(widget->quality().value(), double(slider->value()));
        }
        QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
        // The drag crossed the groove: many steps, up to the top.
        QVERIFY(seen.size() > 10);
        // The last x lies within 3 pixels of the slider's right edge, past the handle's final
        // position, so the value must have reached the maximum.
        QCOMPARE(slider->value(), 100);
        widget->qualityDebouncer().flush();
        QVERIFY(!qualities.isEmpty());
        // Only the last report is compared, so the test does not depend on how many the drag
        // produced.
        QCOMPARE(qualities.last(), 100.0);
    }

    void uncheckingMoreCapsTheQuality()
    {
        QList<double> qualities;
        // 1500 can only be a starting value with the wide range offered, and being above 100 it
        // opens with "More" ticked.
        CustomImageQualityWidget widget(
            m_host->context(), {}, [&qualities](double v) { qualities << v; }, true, true, 30,
            1500);
        QVERIFY(widget.more().value());
        QVERIFY(!widget.fpsSlider()->isEnabled());
        widget.moreCheckBox()->setChecked(false);
        // Unticking lowers the value to the new maximum, from 1500 to 100, rather than to the 50
        // used for an unsuitable starting value.
        QCOMPARE(widget.quality().value(), 100.0);
        QCOMPARE(widget.qualitySlider()->maximum(), 100);
        // The lowered value goes through the debouncer like a move of the slider, so it is
        // reported only after the flush.
        QVERIFY(qualities.isEmpty());
        widget.qualityDebouncer().flush();
        QCOMPARE(qualities, QList<double>({100}));
    }

    // Opening and closing without touching a slider still sends the starting values; a value
    // still waiting for its second when Close is pressed is sent, not lost.
    void closeSendsTheValues_data()
    {
        // A moveTo of 0 leaves the slider alone. An empty list of sent values means that the write
        // must not be made at all, not that a 0 is sent.
        QTest::addColumn<int>("moveTo");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QList<int>>("qualitiesSent");
        QTest::addColumn<QList<int>>("ratesSent");
        QTest::addColumn<bool>("typeKnown");
        QTest::newRow("untouched, direct")
            << 0 << true << QList<int>({70}) << QList<int>({24}) << true;
        // Only 90 is expected: the starting 70 must not be sent as well, and the value waiting in
        // the debouncer must not arrive twice.
        QTest::newRow("moved just before Close")
            << 90 << true << QList<int>({90}) << QList<int>({24}) << true;
        // Relayed through the public server the frame rate is not offered, nor sent.
        QTest::newRow("relayed through the public server")
            << 0 << false << QList<int>({70}) << QList<int>() << true;
        // A peer whose connection type is not known counts as not direct.
        QTest::newRow("connection type not known")
            << 0 << false << QList<int>({70}) << QList<int>() << false;
    }
    void closeSendsTheValues()
    {
        QFETCH(int, moveTo);
        QFETCH(bool, direct);
        QFETCH(QList<int>, qualitiesSent);
        QFETCH(QList<int>, ratesSent);
        QFETCH(bool, typeKnown);
        m_host->sim().reset();
        const QString peer = QStringLiteral("720000001");
        QCOMPARE(m_host->hooks().configure("{\"peers\": {\"720000001\": {}}}"), 0);
        initSharedStates(m_host->context().registry(), peer);
        ConnectionTypeState::init(m_host->context().registry(), peer);
        // find() is dereferenced without a check, so init() must have created the peer's state
        // first.
        ConnectionTypeState::find(m_host->context().registry(), peer)->setDirect(direct);
        FFI ffi(m_host->context());
        // The sink is set before start(), so that no event of the starting session can come before
        // it is in place. The wait below depends on the peer information that it passes on.
        ffi.setEventSink(std::make_shared<PeerInfoSink>(&ffi));
        ffi.start(peer);
        QVERIFY(QTest::qWaitFor([&] { return ffi.ffiModel->pi().isSet.value(); }, 20000));
        // 70 and 24 differ from the 50 and 30 the widget falls back to, so seeing them proves that
        // they were read. 24 is also off the slider's steps of 5: an untouched starting value must
        // be shown and sent as it is, not rounded to 25.
        lvtest::await(m_host->context().platformFFI().ffiBind().sessionSetCustomImageQuality(
            ffi.sessionId, 70));
        lvtest::await(
            m_host->context().platformFFI().ffiBind().sessionSetCustomFps(ffi.sessionId, 24));
        // Counted after the writes above, so that mid() drops them. With one earlier write of 70
        // and a Close that sends 90, the log holds 70 and 90, and mid(1) leaves just 90.
        const qsizetype qualitiesBefore =
            m_host->sim().allCalls("session_set_custom_image_quality").size();
        const qsizetype ratesBefore = m_host->sim().allCalls("session_set_custom_fps").size();

        // Removed only after the session is up and just before the dialog opens, so it is the
        // dialog that has to cope with the missing state.
        if (!typeKnown)
            ConnectionTypeState::remove(m_host->context().registry(), peer);
        OverlayDialogManager manager(m_host->context());
        // The call finishes once the dialog is open, not when it is dismissed, so the test can go
        // on to work with the open entry.
        lvtest::run(customImageQualityDialog(ffi.sessionId, peer, ffi, manager));
        QCOMPARE(manager.tags().size(), 1);
        auto *widget =
            manager.entryOf(manager.tags().first())->findChild<CustomImageQualityWidget *>();
        QVERIFY(widget);
        QCOMPARE(widget->quality().value(), 70.0);
        QCOMPARE(widget->fps().value(), 24.0);
        // Without a direct connection the slider is null, yet the widget still holds the frame
        // rate of 24 that was read.
        QCOMPARE(widget->fpsSlider() != nullptr, direct);
        // Everything was read: no line says otherwise.
        QVERIFY(!manager.entryOf(manager.tags().first())
                     ->findChild<QLabel *>(QStringLiteral("unreadValue")));
        // The debouncer is deliberately not flushed: Close is clicked within the second, while the
        // new value is still waiting.
        if (moveTo)
            widget->qualitySlider()->setValue(moveTo);
        // The button is found by its visible text, so this depends on the dialog being shown in
        // English.
        QPushButton *close = nullptr;
        for (auto *b : manager.entryOf(manager.tags().first())->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("Close"))
                close = b;
        }
        QVERIFY(close);
        close->click();
        // Close sends its values before the entry goes away, so the dismissal is waited for, and
        // the log is read only afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(manager.tags().isEmpty(), 10000);
        QCOMPARE(intArgs(m_host->sim().allCalls("session_set_custom_image_quality"))
                     .mid(qualitiesBefore),
                 qualitiesSent);
        QCOMPARE(intArgs(m_host->sim().allCalls("session_set_custom_fps")).mid(ratesBefore),
                 ratesSent);
        // The session is closed before the peer's shared states are removed. The deferred
        // deletions are then carried out at once, while ffi and manager still exist, so that no
        // widget waiting for deletion outlives them or reaches into the next row.
        lvtest::run(ffi.close());
        removeSharedStates(m_host->context().registry(), peer);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The core cannot give what the dialog starts from, in each way a call can fail: the dialog
    // opens all the same, the value that could not be read at its default, the others as
    // stored.
    void failedReadOpensWithDefaults_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<double>("quality");
        QTest::addColumn<double>("fps");
        // Each way of failing is tried on each of the three reads, which makes nine rows. Only the
        // value behind the failing read changes to its default.
        for (const char *form : {"error", "closed", "unsupported"}) {
            const QString failure = QString::fromLatin1(form);
            // This read supplies neither number, so both stay as stored. The test also requires
            // the frame rate slider, so a failure here must not hide it.
            QTest::addRow("main_is_using_public_server %s", form)
                << "main_is_using_public_server" << failure << 70.0 << 24.0;
            QTest::addRow("session_get_custom_image_quality %s", form)
                << "session_get_custom_image_quality" << failure << kDefaultCustomQuality << 24.0;
            // The frame rate is read through the general option call, so failing that call affects
            // the fps and leaves the quality at 70.
            QTest::addRow("session_get_option %s", form)
                << "session_get_option" << failure << 70.0 << kDefaultCustomFps;
        }
    }
    void failedReadOpensWithDefaults()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failure);
        QFETCH(double, quality);
        QFETCH(double, fps);
        m_host->sim().reset();
        const QString peer = QStringLiteral("720000003");
        QCOMPARE(m_host->hooks().configure("{\"peers\": {\"720000003\": {}}}"), 0);
        initSharedStates(m_host->context().registry(), peer);
        ConnectionTypeState::init(m_host->context().registry(), peer);
        FFI ffi(m_host->context());
        ffi.setEventSink(std::make_shared<PeerInfoSink>(&ffi));
        ffi.start(peer);
        QVERIFY(QTest::qWaitFor([&] { return ffi.ffiModel->pi().isSet.value(); }, 20000));
        lvtest::await(m_host->context().platformFFI().ffiBind().sessionSetCustomImageQuality(
            ffi.sessionId, 70));
        lvtest::await(
            m_host->context().platformFFI().ffiBind().sessionSetCustomFps(ffi.sessionId, 24));
        ConnectionTypeState::find(m_host->context().registry(), peer)->setDirect(true);
        // Set only after the session has started and the values are stored, so that the failure
        // meets the dialog's reads and not the preparation. For the frame rate row the text
        // becomes {"fail_operations": {"session_get_option": "error"}}.
        QVERIFY(m_host->configure("{\"fail_operations\": {\"" + operation.toUtf8() + "\": \"" +
                                  failure.toUtf8() + "\"}}"));

        OverlayDialogManager manager(m_host->context());
        lvtest::run(customImageQualityDialog(ffi.sessionId, peer, ffi, manager));
        QCOMPARE(manager.tags().size(), 1);
        auto *widget =
            manager.entryOf(manager.tags().first())->findChild<CustomImageQualityWidget *>();
        QVERIFY(widget);
        QCOMPARE(widget->quality().value(), quality);
        QVERIFY(widget->fpsSlider());
        QCOMPARE(widget->fps().value(), fps);
        // Dismissed directly instead of through Close, because this test is about the opening
        // values only and needs no writes.
        manager.dismissAll();
        // A null lifts the failure for this operation, since the host is shared with the rows that
        // follow.
        QVERIFY(m_host->configure("{\"fail_operations\": {\"" + operation.toUtf8() + "\": null}}"));
        lvtest::run(ffi.close());
        removeSharedStates(m_host->context().registry(), peer);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A stored value the core cannot give, in each way a call can fail: the dialog says so, and
    // Close sends only what the user moved, never the default shown in the value's place (nor
    // the other starting value, untouched).
    void refusedReadSendsOnlyWhatTheUserMoved_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("moved"); // "", "quality" or "fps"
        QTest::addColumn<QList<int>>("qualitiesSent");
        QTest::addColumn<QList<int>>("ratesSent");
        // Eight rows in which nothing is moved, so both lists are empty. The value that was read
        // correctly is not sent either, unlike a dialog that could read everything, which sends
        // its untouched starting values.
        for (const char *op : {"session_get_custom_image_quality", "session_get_option"})
            for (const char *form : {"error", "closed", "wrong_kind", "unsupported"})
                QTest::addRow("%s %s, untouched", op, form)
                    << QString::fromLatin1(op) << QString::fromLatin1(form) << QString()
                    << QList<int>() << QList<int>();
        // Only the moved slider's value is sent: 90 goes out for the quality, while the stored
        // frame rate of 24, read without trouble, stays unsent.
        QTest::newRow("quality unread, quality moved")
            << "session_get_custom_image_quality"
            << "error"
            << "quality" << QList<int>({90}) << QList<int>();
        QTest::newRow("frame rate unread, frame rate moved")
            << "session_get_option"
            << "error"
            << "fps" << QList<int>() << QList<int>({60});
    }
    void refusedReadSendsOnlyWhatTheUserMoved()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failure);
        QFETCH(QString, moved);
        QFETCH(QList<int>, qualitiesSent);
        QFETCH(QList<int>, ratesSent);
        m_host->sim().reset();
        const QString peer = QStringLiteral("720000004");
        QCOMPARE(m_host->hooks().configure("{\"peers\": {\"720000004\": {}}}"), 0);
        initSharedStates(m_host->context().registry(), peer);
        ConnectionTypeState::init(m_host->context().registry(), peer);
        ConnectionTypeState::find(m_host->context().registry(), peer)->setDirect(true);
        FFI ffi(m_host->context());
        ffi.setEventSink(std::make_shared<PeerInfoSink>(&ffi));
        ffi.start(peer);
        QVERIFY(QTest::qWaitFor([&] { return ffi.ffiModel->pi().isSet.value(); }, 20000));
        lvtest::await(m_host->context().platformFFI().ffiBind().sessionSetCustomImageQuality(
            ffi.sessionId, 70));
        lvtest::await(
            m_host->context().platformFFI().ffiBind().sessionSetCustomFps(ffi.sessionId, 24));
        const qsizetype qualitiesBefore =
            m_host->sim().allCalls("session_set_custom_image_quality").size();
        const qsizetype ratesBefore = m_host->sim().allCalls("session_set_custom_fps").size();
        QVERIFY(m_host->configure("{\"fail_operations\": {\"" + operation.toUtf8() + "\": \"" +
                                  failure.toUtf8() + "\"}}"));

        OverlayDialogManager manager(m_host->context());
        lvtest::run(customImageQualityDialog(ffi.sessionId, peer, ffi, manager));
        // Lifted as soon as the dialog is open. What Close sends must depend on what happened
        // while opening, not on whether the core could answer by now.
        QVERIFY(m_host->configure("{\"fail_operations\": {\"" + operation.toUtf8() + "\": null}}"));
        QCOMPARE(manager.tags().size(), 1);
        QWidget *entry = manager.entryOf(manager.tags().first());
        // Found by its object name; the test of a normal Close looks for the same name and
        // requires that it is absent.
        auto *unread = entry->findChild<QLabel *>(QStringLiteral("unreadValue"));
        QVERIFY(unread);
        QCOMPARE(unread->text(), QStringLiteral("The stored value could not be read"));
        auto *widget = entry->findChild<CustomImageQualityWidget *>();
        QVERIFY(widget);
        QVERIFY(widget->fpsSlider());
        // An empty moved value matches neither branch and leaves both sliders alone.
        if (moved == QLatin1String("quality"))
            widget->qualitySlider()->setValue(90);
        else if (moved == QLatin1String("fps"))
            widget->fpsSlider()->setValue(60);
        QPushButton *close = nullptr;
        for (auto *b : entry->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("Close"))
                close = b;
        }
        QVERIFY(close);
        close->click();
        QTRY_VERIFY_WITH_TIMEOUT(manager.tags().isEmpty(), 10000);
        // Most rows expect that nothing was sent, and that proves something only once the
        // simulator has settled and no late call can still be added to the log.
        QVERIFY(m_host->sim().settle());
        QCOMPARE(intArgs(m_host->sim().allCalls("session_set_custom_image_quality"))
                     .mid(qualitiesBefore),
                 qualitiesSent);
        QCOMPARE(intArgs(m_host->sim().allCalls("session_set_custom_fps")).mid(ratesBefore),
                 ratesSent);
        lvtest::run(ffi.close());
        removeSharedStates(m_host->context().registry(), peer);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Close dismisses the dialog whatever the core does with the values it is sent (a value of
    // another kind is no failure for these writes, which answer none), also when it never
    // answers: the write is waited for only so long.
    void closeWhenTheCoreRefuses_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failure");
        // Each of the two writes is made to fail in four ways, one at a time, so the other write
        // still works in every row.
        for (const char *op : {"session_set_custom_image_quality", "session_set_custom_fps"})
            for (const char *form : {"error", "closed", "unsupported", "never_answer"})
                QTest::addRow("%s %s", op, form)
                    << QString::fromLatin1(op) << QString::fromLatin1(form);
    }
    void closeWhenTheCoreRefuses()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failure);
        m_host->sim().reset();
        const QString peer = QStringLiteral("720000002");
        QCOMPARE(m_host->hooks().configure("{\"peers\": {\"720000002\": {}}}"), 0);
        initSharedStates(m_host->context().registry(), peer);
        ConnectionTypeState::init(m_host->context().registry(), peer);
        ConnectionTypeState::find(m_host->context().registry(), peer)->setDirect(true);
        FFI ffi(m_host->context());
        ffi.setEventSink(std::make_shared<PeerInfoSink>(&ffi));
        ffi.start(peer);
        QVERIFY(QTest::qWaitFor([&] { return ffi.ffiModel->pi().isSet.value(); }, 20000));
        // No values are stored beforehand in this test, so the writes that Close makes are the
        // first to meet the failure.
        QVERIFY(m_host->configure("{\"fail_operations\": {\"" + operation.toUtf8() + "\": \"" +
                                  failure.toUtf8() + "\"}}"));

        OverlayDialogManager manager(m_host->context());
        lvtest::run(customImageQualityDialog(ffi.sessionId, peer, ffi, manager));
        QCOMPARE(manager.tags().size(), 1);
        QPushButton *close = nullptr;
        for (auto *b : manager.entryOf(manager.tags().first())->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("Close"))
                close = b;
        }
        QVERIFY(close);
        close->click();
        // For "never_answer" this limit matters most: the dialog has to give up its own wait
        // within 10 seconds, or the row fails.
        QTRY_VERIFY_WITH_TIMEOUT(manager.tags().isEmpty(), 10000);
        // The failing write must have been tried exactly once: none would mean that Close skipped
        // it, two that it was repeated. The whole log can be counted because this test made no
        // such write itself.
        QCOMPARE(m_host->sim().allCalls(operation.toUtf8().constData()).size(), 1);
        lvtest::run(ffi.close());
        removeSharedStates(m_host->context().registry(), peer);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here, after the
// declaration, for the meta-object code that Q_OBJECT needs to be compiled.
LV_TEST_MAIN(TestCustomImageQuality)
#include "tst_custom_image_quality.moc"
