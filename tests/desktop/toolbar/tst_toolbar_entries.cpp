// The display and keyboard menus of the session toolbar against the stand-in core: which entries
// simulated peers of each platform and view style are offered, choices that reach the core and
// the stored options, the custom scale's slider mapping and debounced store, and the OS-password
// entry's edit mark, which belongs to one session and ends with its dialog.

#include "context/window_context.h"
#include "desktop/menus/popup_menu.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/session/remote_page.h"
#include "desktop/toolbar/remote_toolbar.h"
#include "desktop/toolbar/toolbar_display_menu.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "desktop/toolbar/toolbar_state.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/custom_scale.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/quality_monitor_model.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "reactive/completer.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/remote_page_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/toolbar/toggle_privacy_mode_time.h"
#include "ui/toolbar/toolbar_entries.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using namespace lv;
using lvtest::q;
using lvtest::RemotePageFixture;
using lvtest::run;

namespace {

// Takes a list of any record type whose child() gives its label for a window context, so the codec
// choices and the on/off switches share it. The labels keep the list's order, so comparing the
// result with QCOMPARE checks order and count as well as wording.
template <typename Record> QStringList entryTexts(const QList<Record> &records, WindowContext &c)
{
    QStringList texts;
    for (const Record &record : records)
        texts << record.child(c);
    return texts;
}

// What an entry of the open menu shows: its label, "---" for a divider, or the kind of control.
QString shownEntry(QWidget *item)
{
    // A missing widget gives an empty string instead of being skipped, so it still takes a place
    // in the list from shownEntries() and a comparison with the expected texts fails there.
    if (!item)
        return {};
    // The two control rows are recognised by widget type before the labels are read, so a label
    // inside such a row could not be taken for the text of an ordinary entry.
    if (item->findChild<CustomScaleMenuControls *>())
        return QStringLiteral("[custom scale]");
    if (item->findChild<EdgeThicknessControl *>())
        return QStringLiteral("[edge thickness]");
    // A divider has no mark of its own here: an item without a ToolbarMenuLabel inside it is
    // reported as "---". An entry with several such labels is known by its first one.
    const auto labels = item->findChildren<QLabel *>(QStringLiteral("ToolbarMenuLabel"));
    return labels.isEmpty() ? QStringLiteral("---") : labels.first()->text();
}

// Lists the menu open in the window from top to bottom, with each item put into words by
// shownEntry(). Without an open menu the loop ends at once and the list is empty, so callers wait
// for the menu first, as openRowMenu() does.
QStringList shownEntries(QWidget *window)
{
    QStringList texts;
    PopupMenuRoute *route = PopupMenuRoute::openIn(window);
    for (int i = 0; route && i < route->body()->itemCount(); ++i)
        texts << shownEntry(route->body()->itemWidget(i));
    return texts;
}

// Finds an item by the same wording shownEntries() reports. The first match wins, so asking for a
// text that occurs twice, such as "---", gives the upper one. The result is null when no menu is
// open or nothing matches. The widget belongs to the menu, so the pointer is for use while that
// menu is still open.
QWidget *shownItem(QWidget *window, const QString &text)
{
    PopupMenuRoute *route = PopupMenuRoute::openIn(window);
    for (int i = 0; route && i < route->body()->itemCount(); ++i)
        if (shownEntry(route->body()->itemWidget(i)) == text)
            return route->body()->itemWidget(i);
    return nullptr;
}

// Sends a move to the widget's centre before the click, as a real pointer arrives before it
// presses. The widget is dereferenced at once and must not be null; a lookup that may fail is
// checked by the caller.
void press(QWidget *widget)
{
    const QPoint centre = widget->rect().center();
    QTest::mouseMove(widget, centre);
    QTest::mouseClick(widget, Qt::LeftButton, {}, centre);
}

// The tap target of an entry: a control that takes its own presses, else the entry.
QWidget *pressTarget(QWidget *item)
{
    // Some entries hold a button of their own that handles the press: a choice that leaves the
    // menu open, or a button that opens a submenu. The search goes through all descendants by
    // object name, and the entry itself is the target when neither is found.
    if (auto *own = item->findChild<QAbstractButton *>(QStringLiteral("StayOpenChoice")))
        return own;
    if (auto *own = item->findChild<QAbstractButton *>(QStringLiteral("SubmenuButton")))
        return own;
    return item;
}

// A window's answer that comes once gate has finished.
QCoro::Task<QJsonValue> answerAfter(reactive::Future<void> gate, QJsonValue answer)
{
    // The gate and the answer are parameters taken by value, so they live in the coroutine's frame
    // while it is suspended. Captures of a lambda that is itself a coroutine would belong to the
    // lambda object and could be gone by the time the wait ends.
    co_await gate;
    co_return answer;
}

} // namespace

// One fixture serves the whole run: initTestCase() creates it, every case opens a page of its own
// in it, and cleanup() closes that page again. Qt Test pairs a slot with the slot of the same name
// plus "_data" and runs init() and cleanup() around each data row, not just around each function.
class TestToolbarEntries : public QObject
{
    Q_OBJECT

    std::unique_ptr<RemotePageFixture> m_fx;

    // These shortcuts dereference m_fx, which is set only between initTestCase() and
    // cleanupTestCase(). Nothing that runs outside that span, such as a constructor, may use them.
    lvtest::SimControl &sim() { return m_fx->sim(); }
    bridge::LumivaneImpl &bind() { return m_fx->bind(); }
    WindowContext &context() { return m_fx->context(); }

    // Registers a new simulated peer from a JSON description, opens its page and waits for the
    // picture. QVERIFY returns without a value and so cannot be used in a function with a result;
    // a failed wait is reported as null here and every case checks the pointer itself.
    RemotePage *openPeer(const QByteArray &config)
    {
        const QString peer = m_fx->newPeer(config);
        RemotePage *page = m_fx->openPage(peer);
        return m_fx->waitForPicture(page) ? page : nullptr;
    }

    // Goes one step beyond openPeer(): the toolbar's stored state must have been read, and the
    // events posted because of it handled, before the toolbar is handed out. A case that looked
    // for a button of the row earlier could find none. Null means that one of the steps did not
    // come about.
    RemoteToolbar *openToolbar(const QByteArray &config)
    {
        RemotePage *page = openPeer(config);
        if (!page || !lvtest::waitFor([&] { return page->toolbarState()->initialized().value(); }))
            return nullptr;
        return lvtest::processPostedEvents() ? page->toolbar() : nullptr;
    }

    // Opens a menu of the row and waits until its entries show.
    bool openRowMenu(RemoteToolbar *toolbar, const char *name)
    {
        // Buttons are found by object name, such as "DisplayMenu" or "KeyboardMenu". A button the
        // row does not offer makes the helper return false instead of pressing a null pointer.
        auto *button = toolbar->menuRow()->findChild<IconSubmenuButton *>(QLatin1String(name));
        if (!button)
            return false;
        press(button);
        // The press alone is not enough: the entries are fetched from the core before the menu
        // shows, so the opened menu is waited for. Reading shownEntries() straight after the press
        // could give an empty list.
        return lvtest::waitFor([&] { return button->openedMenu() != nullptr; });
    }

    // Counts every recorded call of the operation, including those a page makes while it opens.
    // Cases therefore take a count just before their action and compare with that, not with a
    // fixed number.
    int callCount(const char *op) { return int(sim().allCalls(op).size()); }

private slots:
    void initTestCase() { m_fx = std::make_unique<RemotePageFixture>(); }

    void init()
    {
        // The reset comes before configure(), so that settings and recorded calls of the previous
        // row do not reach this one and the values given here are the ones in force when the case
        // opens its page.
        sim().reset();
        QVERIFY(m_fx->configure(
            q("{'frames': {'quality_interval_ms': 0}, 'machine': {'use_texture_render': "
              "false}}")));
        // A layout type is known: sessions toward a Mac do not stop at its question.
        lvtest::await(
            bind().mainSetLocalOption(QStringLiteral("kb_layout_type"), QStringLiteral("ISO")));
    }

    void cleanup()
    {
        // A case may end with its menu still open, either by design or because a check failed half
        // way, and Qt Test calls cleanup() in both situations. The menu is popped first so that it
        // does not outlive the page whose session its entries use.
        if (PopupMenuRoute *route = PopupMenuRoute::openIn(m_fx->window()))
            route->pop();
        QVERIFY(m_fx->closePage());
        // What the closing session still sent is answered before the next case (or the exit).
        QVERIFY(m_fx->sim().settle());
    }

    // Ends the fixture at a fixed point, after the last cleanup() has closed its page and waited
    // for the outstanding calls.
    void cleanupTestCase() { m_fx.reset(); }

    // ---- Custom scale ----

    void customScaleMapping_data()
    {
        // The track has two straight parts that meet at 100 %. The first third covers 5 to 100, so
        // 50 % lies at (50 - 5) / 95 of that third, about 0.158. The other two thirds cover 100 to
        // 1000, so 550 %, half way through those 900, lies at 1/3 + 1/3 = 2/3.
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("position");
        QTest::newRow("smallest") << 5 << 0.0;
        QTest::newRow("half") << 50 << 45.0 / 95.0 / 3.0;
        QTest::newRow("same size") << 100 << 1.0 / 3.0;
        QTest::newRow("five and a half") << 550 << 2.0 / 3.0;
        QTest::newRow("largest") << 1000 << 1.0;
    }
    void customScaleMapping()
    {
        QFETCH(int, percent);
        QFETCH(double, position);
        // qFuzzyCompare() works with a tolerance relative to the smaller operand, which shrinks to
        // nothing at zero. Adding 1.0 to both sides keeps the row for 5 %, whose position is 0.0,
        // comparable with the same tolerance as the others.
        QVERIFY(qFuzzyCompare(1.0 + customScalePercentToPos(percent), 1.0 + position));
        // The way back must give the same whole percentage, so that a stored value put on the
        // slider and read again does not drift.
        QCOMPARE(customScalePosToPercent(position), percent);
    }

    void customScaleSlider_data()
    {
        // Near the 100 % mark at 1/3 the position is pulled onto it: 0.338 is about 0.0047 away
        // and snaps, 0.34 is about 0.0067 away and does not. Left alone, 0.34 gives 100 + 0.00667
        // * 1350 = 109. At the low end 0.1 gives 5 + 0.3 * 95 = 33.5, which rounds to 34.
        QTest::addColumn<double>("slider");
        QTest::addColumn<double>("snapped");
        QTest::addColumn<int>("percent");
        QTest::newRow("near a third snaps") << 0.338 << 1.0 / 3.0 << 100;
        QTest::newRow("just beyond the snap") << 0.34 << 0.34 << 109;
        QTest::newRow("below the track") << -0.2 << 0.0 << 5;
        QTest::newRow("beyond the track") << 1.4 << 1.0 << 1000;
        QTest::newRow("low end") << 0.1 << 0.1 << 34;
    }
    void customScaleSlider()
    {
        QFETCH(double, slider);
        QFETCH(double, snapped);
        QFETCH(int, percent);
        // Snapping comes before the conversion, as the percentage has to follow from the position
        // that is shown. Converting the raw 0.338 would give about 106 instead of 100. The same
        // step brings positions outside the track back to 0.0 or 1.0.
        const double pos = customScaleSnapPos(slider);
        QCOMPARE(pos, snapped);
        QCOMPARE(customScalePosToPercent(pos), percent);
    }

    void storedScale_data()
    {
        // Text that is no whole number falls back to 100, while a whole number outside 5 to 1000
        // moves to the nearer limit: "12.5" becomes 100 and not 12 or 13, but "3" becomes 5 and
        // "5000" becomes 1000.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("percent");
        QTest::newRow("nothing stored") << QString() << false << 100;
        QTest::newRow("empty") << QString() << true << 100;
        QTest::newRow("not an integer") << QStringLiteral("12.5") << true << 100;
        QTest::newRow("too small") << QStringLiteral("3") << true << 5;
        QTest::newRow("too large") << QStringLiteral("5000") << true << 1000;
        QTest::newRow("in range") << QStringLiteral("250") << true << 250;
    }
    void storedScale()
    {
        QFETCH(QString, stored);
        QFETCH(bool, present);
        QFETCH(int, percent);
        // The present flag separates an option that was never stored, passed as nullopt, from one
        // stored as an empty string. Both end at 100, but they enter the parser by different ways,
        // so each has its row.
        QCOMPARE(parseCustomScalePercent(present ? std::optional<QString>(stored) : std::nullopt),
                 percent);
        // The canvas works with a factor instead of a percentage: 250 becomes 2.5 and 5 becomes
        // 0.05.
        QCOMPARE(percentToScale(percent), percent / 100.0);
    }

    // A quick drag stores only its last percentage, after the wait; the session then shows the
    // "custom" style at that scale even when another style was in use.
    void dragStoresLastScaleOnly()
    {
        RemotePage *page = openPeer(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // Starts from "adaptive", so the switch to "custom" seen further down can only come from
        // the store and not from the state the page opened in.
        m_fx->applyStyles(page, QStringLiteral("adaptive"), QStringLiteral("scrollauto"));
        CustomScaleControls controls(&ffi);
        // Loading ends before the first change is made: with nothing stored it sets 100 % and the
        // slider at 1/3, and a load that ended later could overwrite the dragged value.
        run(controls.loadStored());
        QCOMPARE(controls.scaleValue(), 100);
        QCOMPARE(controls.sliderPos(), 1.0 / 3.0);
        QCOMPARE(controls.storeDelay(), std::chrono::milliseconds(300));
        // The operation is used for other options of the session too, so the count before the drag
        // is the base for the two comparisons below.
        const int stores = callCount("session_set_vellum_option");
        // The four positions stand for about 190, 325, 460 and 550 %. No event loop runs between
        // these calls, so the 300 ms wait cannot end among them, and each change replaces the one
        // still waiting.
        for (double pos : {0.4, 0.5, 0.6, 2.0 / 3.0})
            controls.onSliderChanged(pos);
        QCOMPARE(controls.scaleValue(), 550);
        QVERIFY(controls.storePending());
        QCOMPARE(callCount("session_set_vellum_option"), stores);
        // Runs the waiting store now instead of letting the case sit out the delay. The value it
        // hands over is the last one, 550.
        controls.flushStore();
        // The style change is the last step of a store, so once the canvas reports "custom" the
        // option has been written and the call count is final: one more than before, in spite of
        // four changes.
        QVERIFY(lvtest::waitFor(
            [&] { return ffi.canvasModel->viewStyle().style == QLatin1String("custom"); }));
        QCOMPARE(callCount("session_set_vellum_option"), stores + 1);
        QCOMPARE(lvtest::await(bind().sessionGetVellumOption(
                     ffi.sessionId, QStringLiteral("custom_scale_percent"))),
                 std::optional<QString>(QStringLiteral("550")));
        QCOMPARE(lvtest::await(bind().sessionGetViewStyle(ffi.sessionId)),
                 std::optional<QString>(QStringLiteral("custom")));
        // 550 % is a factor of 5.5 on the peer's pixels, and the canvas scale is per logical
        // pixel: on a screen with a device pixel ratio of 2 it comes to 2.75. The canvas takes up
        // the new percentage on its own time, hence the wait.
        QVERIFY(lvtest::waitFor([&] {
            return qFuzzyCompare(ffi.canvasModel->scale(),
                                 5.5 / ffi.canvasModel->devicePixelRatio());
        }));
    }

    // The nudge buttons step by one and stop at the limits; a repeat of the value last handed to
    // the store starts no store.
    void nudgeStopsAtLimits()
    {
        RemotePage *page = openPeer(q("{'platform': 'Linux', 'version': '1.3.0'}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // Written to the core before the controls exist, since loadStored() is where they learn
        // the percentage that counts as already stored.
        lvtest::await(bind().sessionSetVellumOption(
            ffi.sessionId, QStringLiteral("custom_scale_percent"), QStringLiteral("1000")));
        CustomScaleControls controls(&ffi);
        run(controls.loadStored());
        QCOMPARE(controls.scaleValue(), 1000);
        QCOMPARE(controls.sliderPos(), 1.0);
        controls.nudgeScale(1);
        QCOMPARE(controls.scaleValue(), 1000);
        // 1000 is what is stored already.
        QVERIFY(!controls.storePending());
        // Flushing with nothing waiting must not turn the unchanged 1000 into a store, so the next
        // nudge against the limit finds the same state as the first one.
        controls.flushStore();
        controls.nudgeScale(1);
        QVERIFY(!controls.storePending());
        // A nudge moves the percentage by one and places the slider from it. At this end of the
        // track one percent is only 1/1350 of its length, so stepping by slider position would
        // depend on rounding.
        controls.nudgeScale(-1);
        QCOMPARE(controls.scaleValue(), 999);
        QCOMPARE(controls.sliderPos(), customScalePercentToPos(999));
        QVERIFY(controls.storePending());
    }

    // The store starts from the stored percentage: a change to 100 % from another stored value
    // is stored, a repeat of the stored value is not.
    void changesFromTheStoredScale_data()
    {
        // "shown" is the percentage after the action and "stores" tells whether it differs from
        // the stored one. The rows that arrive at 100 guard the case where 100, the value used
        // when nothing is stored, would be taken for no change although 101, 99 or 250 is what the
        // core holds.
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("stores");
        QTest::newRow("101 %, minus") << 101 << QStringLiteral("minus") << 100 << true;
        QTest::newRow("99 %, plus") << 99 << QStringLiteral("plus") << 100 << true;
        QTest::newRow("101 %, plus") << 101 << QStringLiteral("plus") << 102 << true;
        QTest::newRow("250 %, slider onto 100 %")
            << 250 << QStringLiteral("slider to a third") << 100 << true;
        QTest::newRow("1000 %, plus: stays") << 1000 << QStringLiteral("plus") << 1000 << false;
        QTest::newRow("5 %, minus: stays") << 5 << QStringLiteral("minus") << 5 << false;
    }
    void changesFromTheStoredScale()
    {
        QFETCH(int, stored);
        QFETCH(QString, action);
        QFETCH(int, shown);
        QFETCH(bool, stores);
        RemotePage *page = openPeer(q("{'platform': 'Linux', 'version': '1.3.0'}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        m_fx->applyStyles(page, QStringLiteral("adaptive"), QStringLiteral("scrollauto"));
        const QString key = QStringLiteral("custom_scale_percent");
        // The stored value has to be in the core before loadStored() runs. Each row therefore
        // begins with controls that show exactly the percentage they would otherwise store again.
        lvtest::await(bind().sessionSetVellumOption(ffi.sessionId, key, QString::number(stored)));
        CustomScaleControls controls(&ffi);
        run(controls.loadStored());
        QCOMPARE(controls.scaleValue(), stored);
        if (action == QLatin1String("minus"))
            controls.nudgeScale(-1);
        else if (action == QLatin1String("plus"))
            controls.nudgeScale(1);
        else
            controls.onSliderChanged(1.0 / 3.0);
        QCOMPARE(controls.scaleValue(), shown);
        QCOMPARE(controls.storePending(), stores);
        // Taken after the row's own write of the percentage above, so that write is not counted as
        // one made by the controls.
        const int before = callCount("session_set_vellum_option");
        controls.flushStore();
        // A store ends by showing the session in the "custom" style.
        if (stores)
            QVERIFY(lvtest::waitFor(
                [&] { return ffi.canvasModel->viewStyle().style == QLatin1String("custom"); }));
        else
            QVERIFY(sim().settle());
        // When no store is expected there is no event to wait for. The settled core makes the
        // unchanged count meaningful, because a call that had been sent would have been recorded
        // by then. The bool adds 1 or 0 to the count.
        QCOMPARE(callCount("session_set_vellum_option"), before + int(stores));
        QCOMPARE(lvtest::await(bind().sessionGetVellumOption(ffi.sessionId, key)),
                 std::optional<QString>(QString::number(shown)));
    }

    // ---- The display menu ----

    // The menu's entries for each view style: scroll styles only where the picture can overflow,
    // the custom-scale row right below the styles while "custom" is in use.
    void displayMenuByViewStyle_data()
    {
        // "head" is everything above "Image Quality". "original" has three styles, a divider,
        // three scroll styles and a divider; "adaptive" fits the picture, so its scroll group is
        // missing. With "custom" the scale row stands where the first divider was, and edge
        // scrolling adds its thickness control below the scroll styles.
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("scroll");
        QTest::addColumn<QStringList>("head");
        const QStringList styles{QStringLiteral("Scale original"), QStringLiteral("Scale adaptive"),
                                 QStringLiteral("Scale custom")};
        const QStringList scrolls{QStringLiteral("Scroll automatically"),
                                  QStringLiteral("Scroll bars"),
                                  QStringLiteral("Scroll at the edges")};
        QTest::newRow("original") << QStringLiteral("original") << QStringLiteral("scrollauto")
                                  << styles + QStringList{QStringLiteral("---")} + scrolls +
                                         QStringList{QStringLiteral("---")};
        QTest::newRow("adaptive") << QStringLiteral("adaptive") << QStringLiteral("scrollbar")
                                  << styles + QStringList{QStringLiteral("---")};
        QTest::newRow("custom, edge scrolling")
            << QStringLiteral("custom") << QStringLiteral("scrolledge")
            << styles + QStringList{QStringLiteral("[custom scale]")} + scrolls +
                   QStringList{QStringLiteral("[edge thickness]"), QStringLiteral("---")};
    }
    void displayMenuByViewStyle()
    {
        QFETCH(QString, style);
        QFETCH(QString, scroll);
        QFETCH(QStringList, head);
        RemoteToolbar *toolbar =
            openToolbar(q("{'platform': 'Linux', 'version': '1.3.0', 'displays': [{'width': "
                          "1920, 'height': 1080}]}"));
        QVERIFY(toolbar);
        // The last argument is the custom percentage. At 200 % a picture of 1920 x 1080 is drawn
        // larger than its own size, so the scroll styles have a purpose in the "custom" row.
        m_fx->applyStyles(m_fx->page(), style, scroll, 200);
        QVERIFY(openRowMenu(toolbar, "DisplayMenu"));
        const QStringList shown = shownEntries(m_fx->window());
        QCOMPARE(shown.mid(0, head.size()), head);
        // The entry right after the head is checked as well. Comparing the head alone would accept
        // an extra entry at its end, for example a scroll style under "adaptive".
        QCOMPARE(shown.mid(head.size(), 1), QStringList{QStringLiteral("Image Quality")});
        QVERIFY(shown.contains(QStringLiteral("Show quality monitor")));
        if (scroll != QLatin1String("scrolledge"))
            return;
        // Every step of a drag of the thickness slider is stored at once, and the drag goes on.
        auto *edge = PopupMenuRoute::openIn(m_fx->window())->findChild<EdgeThicknessControl *>();
        QVERIFY(edge);
        // A QPointer turns null when its widget is deleted. If storing a step rebuilt the menu,
        // the slider under the pointer would vanish in the middle of the drag, and the check after
        // the second step would notice it.
        QPointer<RectValueSlider> slider = edge->slider();
        const QUuid sessionId = m_fx->page()->ffi()->sessionId;
        auto stored = [&] {
            return lvtest::await(bind().sessionGetEdgeScrollEdgeThickness(sessionId));
        };
        const int y = slider->height() / 2;
        // One pixel from the left end means the smallest thickness, 20, and one pixel from the
        // right end the largest, 150. The button stays down between the two, so the second value
        // has to come from the drag itself and not from a release.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(1, y));
        QVERIFY(lvtest::waitFor([&] { return stored() == std::optional<qint32>(20); }));
        // The event is built by hand to describe a drag as Qt does: no button changes with this
        // event, but the left one is held. The slider must take it for a continued press and not
        // for plain hovering.
        QMouseEvent move(QEvent::MouseMove, QPointF(slider->width() - 1, y),
                         slider->mapToGlobal(QPointF(slider->width() - 1, y)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(slider, &move);
        QVERIFY(lvtest::waitFor([&] { return stored() == std::optional<qint32>(150); }));
        QVERIFY(slider);
        QCOMPARE(slider->thumbText(), QStringLiteral("150px"));
        QCOMPARE(m_fx->page()->ffi()->canvasModel->edgeScrollEdgeThickness(), 150);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, y));
    }

    // The display menu's groups over the four peer platforms (view style "original").
    void displayMenuByPlatform_data()
    {
        // "tail" runs from "Image Quality" to the end of the menu. A single privacy implementation
        // appears under the general name "Privacy mode", not under its own. On Wayland the remote
        // cursor group is missing together with its divider, and a peer with nothing but VP9 has
        // no "Codec" entry.
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<QStringList>("tail");
        const QStringList cursor{QStringLiteral("---"), QStringLiteral("Show remote cursor")};
        QTest::newRow("Windows, one privacy implementation")
            << q("{'platform': 'Windows', 'version': '1.3.0', 'platform_additions': "
                 "{'supported_privacy_mode_impl': [['privacy_mode_impl_mag', 'Screen capture']]}}")
            << QStringList{QStringLiteral("Image Quality"), QStringLiteral("Codec"),
                           QStringLiteral("Resolution")} +
                   cursor +
                   QStringList{QStringLiteral("---"),
                               QStringLiteral("Show quality monitor"),
                               QStringLiteral("Mute"),
                               QStringLiteral("Disable clipboard"),
                               QStringLiteral("Lock after session end"),
                               QStringLiteral("Privacy mode")};
        QTest::newRow("Linux on Wayland, only VP9")
            << q("{'platform': 'Linux', 'version': '1.3.0', 'codecs': {'vp8': false}, "
                 "'platform_additions': {'is_wayland': true}}")
            << QStringList{QStringLiteral("Image Quality"),
                           QStringLiteral("Resolution"),
                           QStringLiteral("---"),
                           QStringLiteral("Show quality monitor"),
                           QStringLiteral("Mute"),
                           QStringLiteral("Disable clipboard"),
                           QStringLiteral("Lock after session end")};
        QTest::newRow("Mac OS without sound and clipboard")
            << q("{'platform': 'Mac OS', 'version': '1.3.0', 'permissions': {'audio': false, "
                 "'clipboard': false}}")
            << QStringList{QStringLiteral("Image Quality"), QStringLiteral("Codec"),
                           QStringLiteral("Resolution")} +
                   cursor +
                   QStringList{QStringLiteral("---"), QStringLiteral("Show quality monitor"),
                               QStringLiteral("Lock after session end")};
        QTest::newRow("Android") << q("{'platform': 'Android', 'version': '1.3.0'}")
                                 << QStringList{QStringLiteral("Image Quality"),
                                                QStringLiteral("Codec"),
                                                QStringLiteral("Resolution"),
                                                QStringLiteral("---"),
                                                QStringLiteral("Show quality monitor"),
                                                QStringLiteral("Mute"),
                                                QStringLiteral("Disable clipboard")};
    }
    void displayMenuByPlatform()
    {
        QFETCH(QByteArray, peer);
        QFETCH(QStringList, tail);
        RemoteToolbar *toolbar = openToolbar(peer);
        QVERIFY(toolbar);
        m_fx->applyStyles(m_fx->page(), QStringLiteral("original"), QStringLiteral("scrollauto"));
        QVERIFY(openRowMenu(toolbar, "DisplayMenu"));
        const QStringList shown = shownEntries(m_fx->window());
        // Everything above this entry depends on the view style and is covered by
        // displayMenuByViewStyle(). An index above 0 also rules out -1 for a missing entry, with
        // which the comparison below would be of no use.
        const qsizetype at = shown.indexOf(QStringLiteral("Image Quality"));
        QVERIFY(at > 0);
        // mid() without a length reaches to the end, so an entry too many at the bottom of the
        // menu fails the row just like a missing one.
        QCOMPARE(shown.mid(at), tail);
    }

    // Choosing "adaptive" in the menu stores the style and fits the picture into the view.
    void choosingAViewStyleReachesTheCore()
    {
        RemoteToolbar *toolbar =
            openToolbar(q("{'platform': 'Windows', 'version': '1.3.0', 'displays': [{'width': "
                          "1920, 'height': 1080}]}"));
        QVERIFY(toolbar);
        FFI &ffi = *m_fx->page()->ffi();
        m_fx->applyStyles(m_fx->page(), QStringLiteral("original"), QStringLiteral("scrollauto"));
        // Under "original" one pixel of the peer covers one pixel of the screen, so the logical
        // scale is 1 over the device pixel ratio. This is the starting point from which the choice
        // below has to move the canvas.
        QCOMPARE(ffi.canvasModel->scale(), 1.0 / ffi.canvasModel->devicePixelRatio());
        QVERIFY(openRowMenu(toolbar, "DisplayMenu"));
        QWidget *adaptive = shownItem(m_fx->window(), QStringLiteral("Scale adaptive"));
        QVERIFY(adaptive);
        press(pressTarget(adaptive));
        // An ordinary choice closes the menu, in contrast to "Scale custom". The stored style and
        // the canvas follow asynchronously, so each has a check of its own afterwards.
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));
        // With a device pixel ratio of 1 the scale starts at 1.0. A value under 0.6 means that the
        // view offers less than 1152 of the 1920 pixels across, or less than 648 of the 1080 down.
        QVERIFY(lvtest::waitFor([&] { return ffi.canvasModel->scale() < 0.6; }));
        QCOMPARE(sim().lastCall("session_set_view_style").at(1).toString(),
                 QStringLiteral("adaptive"));
        QCOMPARE(lvtest::await(bind().sessionGetViewStyle(ffi.sessionId)),
                 std::optional<QString>(QStringLiteral("adaptive")));
    }

    // "Scale custom" keeps the menu open and brings in the scale row; a change on it that is
    // still waiting when the menu closes is stored all the same.
    void pendingScaleIsStoredWhenTheMenuCloses()
    {
        RemoteToolbar *toolbar = openToolbar(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(toolbar);
        FFI &ffi = *m_fx->page()->ffi();
        // 120 is put into the core as the custom percentage while "adaptive" is in use, so the row
        // that appears later has a stored value to load that differs from the fallback of 100.
        m_fx->applyStyles(m_fx->page(), QStringLiteral("adaptive"), QStringLiteral("scrollauto"),
                          120);
        QVERIFY(openRowMenu(toolbar, "DisplayMenu"));
        QWidget *window = m_fx->window();
        QWidget *custom = shownItem(window, QStringLiteral("Scale custom"));
        QVERIFY(custom);
        press(pressTarget(custom));
        CustomScaleMenuControls *row = nullptr;
        // The row is looked up anew on every pass, since it is created only after the choice and
        // loads its percentage afterwards. Pressing plus before the 120 has arrived would count
        // from another value and end at something other than 121.
        QVERIFY(lvtest::waitFor([&] {
            PopupMenuRoute *route = PopupMenuRoute::openIn(window);
            row = route ? route->findChild<CustomScaleMenuControls *>() : nullptr;
            return row && row->controls().scaleValue() == 120;
        }));
        QCOMPARE(row->slider()->thumbText(), QStringLiteral("120%"));
        press(row->findChild<QToolButton *>(QStringLiteral("CustomScaleIncrease")));
        QCOMPARE(row->controls().scaleValue(), 121);
        QVERIFY(row->controls().storePending());
        // Closing the menu destroys the row while 121 is still waiting for its delay. From here on
        // the row pointer must not be used; the result is read from the core instead.
        PopupMenuRoute::openIn(window)->pop();
        QVERIFY(lvtest::waitFor([&] {
            return lvtest::await(bind().sessionGetVellumOption(
                       ffi.sessionId, QStringLiteral("custom_scale_percent"))) ==
                   std::optional<QString>(QStringLiteral("121"));
        }));
        QCOMPARE(lvtest::await(bind().sessionGetViewStyle(ffi.sessionId)),
                 std::optional<QString>(QStringLiteral("custom")));
    }

    // ---- Entry builders ----

    void codecEntries_data()
    {
        // A codec left out of the peer's description counts as not offered, so 'h265' alone gives
        // neither VP8 nor AV1. VP9 is present in every list, and when it is the only codec there
        // is nothing to choose and no entry at all, not even "Auto".
        QTest::addColumn<QByteArray>("codecs");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("only VP9") << q("{'vp8': false, 'av1': false}") << QString()
                                  << QStringList();
        QTest::newRow("all, auto while H264 runs")
            << q("{'vp8': true, 'av1': true, 'h264': true, 'h265': true}") << QStringLiteral("auto")
            << QStringList{QStringLiteral("Auto (H264)"), QStringLiteral("VP8"),
                           QStringLiteral("VP9"),         QStringLiteral("AV1"),
                           QStringLiteral("H264"),        QStringLiteral("H265")};
        QTest::newRow("H265 only, a chosen codec")
            << q("{'h265': true}") << QStringLiteral("vp9")
            << QStringList{QStringLiteral("Auto"), QStringLiteral("VP9"), QStringLiteral("H265")};
    }
    void codecEntries()
    {
        QFETCH(QByteArray, codecs);
        QFETCH(QString, preference);
        QFETCH(QStringList, texts);
        // The row's codecs have already been through q(), so the text around them is written with
        // JSON's double quotes and the pieces are simply joined.
        RemotePage *page = openPeer("{\"platform\": \"Windows\", \"version\": \"1.3.0\", "
                                    "\"codecs\": " +
                                    codecs + "}");
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // The running codec is fed to the quality monitor directly, without waiting for a report.
        // "Auto" names it in brackets only while the preference is "auto"; with "vp9" chosen the
        // label is plain "Auto" although H264 is reported here too.
        ffi.qualityMonitorModel->updateQualityStatus(
            QJsonObject{{QStringLiteral("codec_format"), QStringLiteral("H264")}});
        lvtest::await(bind().sessionPeerOption(ffi.sessionId, QStringLiteral("codec-preference"),
                                               preference));
        const auto entries = run(toolbarCodec(&ffi));
        QCOMPARE(entryTexts(entries, context()), texts);
        if (entries.isEmpty())
            return;
        // All entries of a choice group carry the value in use, and the one whose own value equals
        // it shows as chosen. A different groupValue in a single entry could show two choices or
        // none.
        for (const auto &entry : entries)
            QCOMPARE(entry.groupValue, preference);
        // Choosing a codec stores it as the peer's preference and tells the session.
        const int changes = callCount("session_change_prefer_codec");
        // The last entry is H265 in both rows that get this far, and neither has it as its
        // preference, so choosing it is a real change.
        entries.last().onChanged(entries.last().value);
        QVERIFY(
            lvtest::waitFor([&] { return callCount("session_change_prefer_codec") > changes; }));
        QCOMPARE(lvtest::await(
                     bind().sessionGetOption(ffi.sessionId, QStringLiteral("codec-preference"))),
                 std::optional<QString>(entries.last().value));
    }

    // The cursor switches: following needs several displays of which one is shown.
    void cursorEntries_data()
    {
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QStringList>("texts");
        // Written in single quotes because it is joined into a peer's description before q() is
        // applied to the whole.
        const QByteArray two = "'displays': [{'width': 800, 'height': 600}, {'x': 800, "
                               "'width': 800, 'height': 600}]";
        // The view style matters for "Zoom cursor", which is expected with "adaptive" and "custom"
        // but not with "original". The older Windows peer shows that two displays are not enough
        // for the two follow switches: its version 1.2.3 does not offer them. On Wayland the
        // remote cursor switch itself is missing.
        QTest::newRow("Windows, two displays")
            << q("{'platform': 'Windows', 'version': '1.3.0', " + two + "}")
            << QStringLiteral("adaptive")
            << QStringList{
                   QStringLiteral("Show remote cursor"), QStringLiteral("Follow remote cursor"),
                   QStringLiteral("Follow remote window focus"), QStringLiteral("Zoom cursor")};
        QTest::newRow("Windows, two displays, older")
            << q("{'platform': 'Windows', 'version': '1.2.3', " + two + "}")
            << QStringLiteral("original") << QStringList{QStringLiteral("Show remote cursor")};
        QTest::newRow("Linux on Wayland")
            << q("{'platform': 'Linux', 'version': '1.3.0', "
                 "'platform_additions': {'is_wayland': true}}")
            << QStringLiteral("custom") << QStringList{QStringLiteral("Zoom cursor")};
        QTest::newRow("Mac OS, one display")
            << q("{'platform': 'Mac OS', 'version': '1.3.0'}") << QStringLiteral("adaptive")
            << QStringList{QStringLiteral("Show remote cursor"), QStringLiteral("Zoom cursor")};
        QTest::newRow("Android") << q("{'platform': 'Android', 'version': '1.3.0'}")
                                 << QStringLiteral("adaptive") << QStringList();
    }
    void cursorEntries()
    {
        QFETCH(QByteArray, peer);
        QFETCH(QString, style);
        QFETCH(QStringList, texts);
        RemotePage *page = openPeer(peer);
        QVERIFY(page);
        m_fx->applyStyles(page, style, QStringLiteral("scrollauto"));
        QCOMPARE(entryTexts(run(toolbarCursor(page->id(), page->ffi())), context()), texts);
    }

    // Following the remote cursor forces it on and locks its switch, already while building.
    void followingForcesTheRemoteCursor()
    {
        RemotePage *page =
            openPeer(q("{'platform': 'Windows', 'version': '1.3.0', 'displays': [{'width': 800, "
                       "'height': 600}, {'x': 800, 'width': 800, 'height': 600}]}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        lvtest::await(
            bind().sessionToggleOption(ffi.sessionId, QStringLiteral("follow-remote-cursor")));
        // Building the list has an effect besides its result: with following already on, it
        // switches the remote cursor on in the core and in the window's state. No entry is pressed
        // in this case, so the checks below see only what the building did.
        const auto entries = run(toolbarCursor(page->id(), &ffi));
        QCOMPARE(entries.size(), 3);
        QVERIFY(
            bind().sessionGetToggleOptionSync(ffi.sessionId, QStringLiteral("show-remote-cursor")));
        QVERIFY(ShowRemoteCursorState::find(context().registry(), page->id())->value());
        QVERIFY(ShowRemoteCursorLockState::find(context().registry(), page->id())->value());
        QVERIFY(entries.at(0).value);
        // A switch without an onChanged handler is shown disabled. The cursor stays visible for as
        // long as it is followed, and the user has to end the following first; entry 1, which is
        // on, is the switch for that.
        QVERIFY(!entries.at(0).onChanged);
        QVERIFY(entries.at(1).value);
    }

    // The display switches beyond the defaults: the file clipboard, the displays of this
    // computer and the colour depth of a codec that offers it; a view-only session shows the
    // clipboard disabled and checked.
    void displayToggleEntries_data()
    {
        // Copying files depends on both ends. The older Windows peer offers it without the local
        // setting, while the Linux peer must announce has_file_clipboard and this side must have
        // its file clipboard too. "True color (4:4:4)" needs a fitting codec and version: AV1 on
        // 1.2.4 has it, but H264 on 1.2.4 and VP9 on 1.2.3 do not.
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<bool>("fileClipboard");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("older Windows peer copies files")
            << q("{'platform': 'Windows', 'version': '1.2.3'}") << false << QStringLiteral("VP9")
            << false
            << QStringList{QStringLiteral("Show quality monitor"), QStringLiteral("Mute"),
                           QStringLiteral("Enable file copy and paste"),
                           QStringLiteral("Disable clipboard"),
                           QStringLiteral("Lock after session end")};
        QTest::newRow("Linux with the file clipboard, AV1")
            << q("{'platform': 'Linux', 'version': '1.2.4', 'platform_additions': "
                 "{'has_file_clipboard': true}}")
            << true << QStringLiteral("AV1") << false
            << QStringList{QStringLiteral("Show quality monitor"),
                           QStringLiteral("Mute"),
                           QStringLiteral("Enable file copy and paste"),
                           QStringLiteral("Disable clipboard"),
                           QStringLiteral("Lock after session end"),
                           QStringLiteral("True color (4:4:4)")};
        QTest::newRow("Linux without this side's file clipboard")
            << q("{'platform': 'Linux', 'version': '1.2.4', 'platform_additions': "
                 "{'has_file_clipboard': true}}")
            << false << QStringLiteral("H264") << false
            << QStringList{QStringLiteral("Show quality monitor"), QStringLiteral("Mute"),
                           QStringLiteral("Disable clipboard"),
                           QStringLiteral("Lock after session end")};
        QTest::newRow("Android, view only")
            << q("{'platform': 'Android', 'version': '1.3.0'}") << false << QString() << true
            << QStringList{QStringLiteral("Show quality monitor"), QStringLiteral("Mute"),
                           QStringLiteral("Disable clipboard")};
    }
    void displayToggleEntries()
    {
        QFETCH(QByteArray, peer);
        QFETCH(bool, fileClipboard);
        QFETCH(QString, codec);
        QFETCH(bool, viewOnly);
        QFETCH(QStringList, texts);
        QVERIFY(m_fx->configure(fileClipboard ? q("{'machine': {'file_clipboard': true}}")
                                              : q("{'machine': {'file_clipboard': false}}")));
        RemotePage *page = openPeer(peer);
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        if (!codec.isEmpty())
            ffi.qualityMonitorModel->updateQualityStatus(
                QJsonObject{{QStringLiteral("codec_format"), codec}});
        // Set before the entries are built, because value and handler of each entry are fixed at
        // that moment. A list built earlier would still offer the clipboard switch as usable.
        ffi.ffiModel->setViewOnly(viewOnly);
        const auto entries = run(toolbarDisplayToggle(page->id(), &ffi));
        QCOMPARE(entryTexts(entries, context()), texts);
        const auto clipboard = std::find_if(entries.begin(), entries.end(), [&](const auto &e) {
            return e.child(context()) == QLatin1String("Disable clipboard");
        });
        QVERIFY(clipboard != entries.end());
        // In a view-only session the clipboard counts as disabled: the switch is checked without
        // being stored so, and having no handler it cannot be changed. In the other rows it is
        // unchecked and usable.
        QCOMPARE(clipboard->value, viewOnly);
        QCOMPARE(bool(clipboard->onChanged), !viewOnly);
    }

    // The display switches flip the session's options in the core.
    void displayTogglesReachTheCore_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("option");
        QTest::newRow("mute") << QStringLiteral("Mute") << QStringLiteral("disable-audio");
        QTest::newRow("clipboard")
            << QStringLiteral("Disable clipboard") << QStringLiteral("disable-clipboard");
        QTest::newRow("lock") << QStringLiteral("Lock after session end")
                              << QStringLiteral("lock-after-session-end");
        QTest::newRow("quality monitor")
            << QStringLiteral("Show quality monitor") << QStringLiteral("show-quality-monitor");
    }
    void displayTogglesReachTheCore()
    {
        QFETCH(QString, text);
        QFETCH(QString, option);
        RemotePage *page = openPeer(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        const auto entries = run(toolbarDisplayToggle(page->id(), &ffi));
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto &e) { return e.child(context()) == text; });
        QVERIFY(entry != entries.end());
        // All four options start switched off, so turning one on is a change that can be seen in
        // the core.
        QVERIFY(!entry->value);
        entry->onChanged(true);
        QVERIFY(lvtest::waitFor(
            [&] { return bind().sessionGetToggleOptionSync(ffi.sessionId, option); }));
        // An entry keeps the value it was built with and does not follow the option, so the list
        // is built a second time to see the new state. The switches offered are the same, which
        // lets the position in the first list serve for the second.
        QCOMPARE(run(toolbarDisplayToggle(page->id(), &ffi))
                     .at(int(std::distance(entries.begin(), entry)))
                     .value,
                 true);
    }

    // The switches read the peer information as it is after the wait for this computer's
    // screens (on Wayland the main window answers that), when a closed tab or a new sign-in
    // has replaced it meanwhile: the colour depth is offered by the peer's version as it is now.
    void displayTogglesReadThePeerAfterTheScreenWait_data()
    {
        // In the last two rows the versions before and after the wait call for different answers.
        // A list built from the version seen before it would lack the colour depth for 1.2.3
        // followed by 1.3.0, and would wrongly offer it for 1.3.0 followed by 1.2.3.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("trueColour");
        QTest::newRow("tab closed: no peer information")
            << QStringLiteral("1.3.0") << QString() << false;
        QTest::newRow("a newer peer") << QStringLiteral("1.2.3") << QStringLiteral("1.3.0") << true;
        QTest::newRow("an older peer")
            << QStringLiteral("1.3.0") << QStringLiteral("1.2.3") << false;
    }
    void displayTogglesReadThePeerAfterTheScreenWait()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, trueColour);
        RemotePage *page =
            openPeer(q("{'platform': 'Linux', 'version': '" + before.toUtf8() + "'}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // The entry for using all local displays is considered only for a peer with this ability,
        // and only then does the building stop to ask for the screens. Without that stop there
        // would be no moment at which to replace the peer information.
        ffi.ffiModel->pi().isSupportMultiUiSession = true;
        ffi.qualityMonitorModel->updateQualityStatus(
            QJsonObject{{QStringLiteral("codec_format"), QStringLiteral("AV1")}});
        QVERIFY(m_fx->configure(q("{'machine': {'wayland': true}}")));
        // Two screens side by side, each 1920 x 1080. The entry that uses all displays has a
        // purpose only when this computer has more than one.
        const QJsonValue screens(
            QStringLiteral("[{\"frame\": {\"l\": 0, \"t\": 0, \"r\": 1920, \"b\": 1080}}, "
                           "{\"frame\": {\"l\": 1920, \"t\": 0, \"r\": 3840, \"b\": 1080}}]"));
        // The completer holds the main window's answer back until the peer information has been
        // replaced. This fixes the order of events without relying on any timing.
        reactive::Completer<void> answered;
        QStringList asked;
        m_fx->facility().addWindow(0);
        // The handler writes to "asked" through a reference. The guard is declared after "asked"
        // and "answered" and so runs before they are destroyed, also when a check returns early,
        // and the window with its handler is gone by then.
        const auto removeMain = qScopeGuard([&] { m_fx->facility().removeWindow(0); });
        m_fx->facility().setMethodHandler(
            0, [&asked, gate = answered.future(), screens](QString method, QJsonValue, int) {
                asked << method;
                return answerAfter(gate, screens);
            });
        // A QCoro task starts running when it is called and goes on to its first real wait. It is
        // kept here unfinished, and the loop below waits until it has asked for the screens and so
        // is known to be suspended there.
        QCoro::Task<QList<TToggleMenu>> toggles = toolbarDisplayToggle(page->id(), &ffi);
        QVERIFY(lvtest::waitFor([&] { return asked.contains(QStringLiteral("get_screen_list")); }));
        // What closing the tab does to the session's peer information; a new sign-in then fills
        // the new one.
        ffi.ffiModel->clear();
        if (!after.isEmpty())
            ffi.ffiModel->pi().version = after;
        answered.complete();
        // The task is moved because it has a single owner; run() then drives it to its end now
        // that the answer is released.
        const QStringList texts = entryTexts(run(std::move(toggles)), context());
        // Expected in every row, even where clear() has left no version behind: the two screens in
        // the answer did arrive, and a closed tab must not break the rest of the list.
        QVERIFY(texts.contains(QStringLiteral("Use all my displays for the remote session")));
        QCOMPARE(texts.contains(QStringLiteral("True color (4:4:4)")), trueColour);
    }

    // Privacy mode: one default switch, none, or one switch per implementation.
    void privacyEntries_data()
    {
        // No list at all stands for a peer with one unnamed implementation, while an empty list
        // means that it supports none. These two rows must not be treated alike: the first gives a
        // switch, the second gives no entry. "operation" is the core call expected from pressing
        // the first entry.
        QTest::addColumn<QByteArray>("additions");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<bool>>("values");
        QTest::addColumn<QString>("operation");
        QTest::newRow("no list") << q("{}") << QString()
                                 << QStringList{QStringLiteral("Privacy mode")}
                                 << QList<bool>{false} << QStringLiteral("session_toggle_option");
        QTest::newRow("empty list") << q("{'supported_privacy_mode_impl': []}") << QString()
                                    << QStringList() << QList<bool>() << QString();
        QTest::newRow("one implementation")
            << q("{'supported_privacy_mode_impl': [['impl_a', 'Screen A']]}") << QString()
            << QStringList{QStringLiteral("Privacy mode")} << QList<bool>{false}
            << QStringLiteral("session_toggle_privacy_mode");
        QTest::newRow("two implementations, second on")
            << q("{'supported_privacy_mode_impl': [['impl_a', 'Screen A'], ['impl_b', 'Screen "
                 "B']]}")
            << QStringLiteral("impl_b")
            << QStringList{QStringLiteral("Screen A"), QStringLiteral("Screen B")}
            << QList<bool>{false, true} << QStringLiteral("session_toggle_privacy_mode");
    }
    void privacyEntries()
    {
        QFETCH(QByteArray, additions);
        QFETCH(QString, active);
        QFETCH(QStringList, texts);
        QFETCH(QList<bool>, values);
        QFETCH(QString, operation);
        RemotePage *page = openPeer("{\"platform\": \"Windows\", \"version\": \"1.3.0\", "
                                    "\"platform_additions\": " +
                                    additions + "}");
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        auto state = PrivacyModeState::find(context().registry(), page->id());
        // The state holds the key of the active implementation, or an empty string when privacy
        // mode is off. With impl_b active only the second of two switches is on, which the list of
        // values below compares entry by entry.
        state->set(active);
        const auto entries = toolbarPrivacyMode(state, ffi);
        QCOMPARE(entryTexts(entries, context()), texts);
        QList<bool> shown;
        for (const auto &entry : entries)
            shown << entry.value;
        QCOMPARE(shown, values);
        if (entries.isEmpty())
            return;
        const QByteArray op = operation.toUtf8();
        const int before = callCount(op.constData());
        const qint64 toggled = TogglePrivacyModeTime::of(context()).value();
        // The first entry is off in every row that gets here, so negating its value always
        // switches it on. That is why the named operation is expected with "true" and with the key
        // of the first implementation.
        entries.first().onChanged(!entries.first().value);
        QVERIFY(lvtest::waitFor([&] { return callCount(op.constData()) > before; }));
        // The two operations carry different arguments: the call for a named implementation has
        // its key and the wanted state, while the general toggle has only the option's name and
        // leaves the flip to the core.
        const QJsonArray call = sim().lastCall(op.constData());
        if (operation == QLatin1String("session_toggle_privacy_mode")) {
            QCOMPARE(call.at(1).toString(), QStringLiteral("impl_a"));
            QCOMPARE(call.at(2).toBool(), true);
        } else {
            QCOMPARE(call.at(1).toString(), QStringLiteral("privacy-mode"));
        }
        // Each toggle also records its time in the window's context. Comparing with the value read
        // before the press shows that this one did.
        QVERIFY(TogglePrivacyModeTime::of(context()).value() > toggled);
    }

    // The single switch asks for the first display first; a view-only session cannot use it.
    void privacyNeedsTheFirstDisplay()
    {
        RemotePage *page = openPeer(
            q("{'platform': 'Windows', 'version': '1.3.0', 'current_display': 1, 'displays': "
              "[{'width': 800, 'height': 600}, {'x': 800, 'width': 800, 'height': 600}]}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // Displays are counted from 0 in the peer information but from 1 in texts, so index 1 is
        // the second display and the message below asks for "Display 1", which is index 0.
        QCOMPARE(ffi.ffiModel->pi().currentDisplay, 1);
        auto state = PrivacyModeState::find(context().registry(), page->id());
        const int before = callCount("session_toggle_option");
        toolbarPrivacyMode(state, ffi).first().onChanged(true);
        // The check after this expects that nothing was sent, and there is no event for that.
        // Posted work is run and the core settled first, so a toggle that was merely late would
        // still be counted.
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(sim().settle());
        QCOMPARE(callCount("session_toggle_option"), before);
        QVERIFY(lvtest::visibleTexts(m_fx->window())
                    .contains(QStringLiteral("Please switch to Display 1 first")));
        ffi.ffiModel->setViewOnly(true);
        // The list is built again because handlers are decided while building. In a view-only
        // session the switch stays visible but has none, so there is nothing left that could show
        // the message either.
        QVERIFY(!toolbarPrivacyMode(state, ffi).first().onChanged);
    }

    // Virtual displays, for both drivers: four numbered switches, or a count held within 0 .. 4.
    void virtualDisplayEntries_data()
    {
        // plusEnabled and minusEnabled matter only for the counted driver, whose control has the
        // two buttons; the numbered rows leave them false. The count is limited at both ends: with
        // 0 displays only plus works, with 4 only minus.
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<int>("plugs");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("plusEnabled");
        QTest::addColumn<bool>("minusEnabled");
        QTest::newRow("not installed")
            << q("{'platform': 'Windows', 'version': '1.3.0', 'virtual_displays': 'numbered', "
                 "'platform_additions': {'is_installed': false}}")
            << 0 << QStringList() << false << false;
        QTest::newRow("own driver")
            << q("{'platform': 'Windows', 'version': '1.3.0', 'virtual_displays': 'numbered', "
                 "'platform_additions': {'is_installed': true}}")
            << 0
            << QStringList{QStringLiteral("Virtual display 1"),
                           QStringLiteral("Virtual display 2"),
                           QStringLiteral("Virtual display 3"),
                           QStringLiteral("Virtual display 4"),
                           QStringLiteral("---"),
                           QStringLiteral("Plug out all")}
            << false << false;
        QTest::newRow("counted, none")
            << q("{'platform': 'Windows', 'version': '1.3.0', 'virtual_displays': 'counted', "
                 "'platform_additions': {'is_installed': true}}")
            << 0
            << QStringList{QStringLiteral("[count]"), QStringLiteral("---"),
                           QStringLiteral("Plug out all")}
            << true << false;
        QTest::newRow("counted, four")
            << q("{'platform': 'Windows', 'version': '1.3.0', 'virtual_displays': 'counted', "
                 "'platform_additions': {'is_installed': true}}")
            << 4
            << QStringList{QStringLiteral("[count]"), QStringLiteral("---"),
                           QStringLiteral("Plug out all")}
            << false << true;
    }
    void virtualDisplayEntries()
    {
        QFETCH(QByteArray, peer);
        QFETCH(int, plugs);
        QFETCH(QStringList, texts);
        QFETCH(bool, plusEnabled);
        QFETCH(bool, minusEnabled);
        RemotePage *page = openPeer(peer);
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // Displays are plugged in one by one, each waiting until the peer has reported the higher
        // count. Sending all four at once would leave open which count the menu is built with.
        for (int i = 0; i < plugs; ++i) {
            const int seen = ffi.ffiModel->pi().amyuniVirtualDisplayCount();
            lvtest::await(bind().sessionToggleVirtualDisplay(ffi.sessionId, 0, true));
            QVERIFY(lvtest::waitFor(
                [&] { return ffi.ffiModel->pi().amyuniVirtualDisplayCount() == seen + 1; }));
        }
        const QList<PopupMenuItem> items = getVirtualDisplayMenuChildren(ffi, page->id(), {});
        // The entry that leads to this submenu must be hidden exactly when the submenu would be
        // empty, as it is for a Windows peer without an installed service.
        QCOMPARE(showVirtualDisplayMenu(ffi), !texts.isEmpty());
        // The host is declared before the menu, so the menu is destroyed first and removes itself
        // from its parent. In the opposite order the host would delete a child that lives on the
        // stack.
        QWidget host;
        PopupMenu menu(items, nullptr, &host);
        QStringList shown;
        for (int i = 0; i < menu.itemCount(); ++i) {
            QWidget *item = menu.itemWidget(i);
            // The count control is looked for before shownEntry() is asked, which does not know it
            // and would report it by its label or as a divider.
            shown << (item->findChild<QWidget *>(QStringLiteral("AmyuniDisplayCount"))
                          ? QStringLiteral("[count]")
                          : shownEntry(item));
        }
        QCOMPARE(shown, texts);
        if (auto *plus = menu.findChild<QToolButton *>(QStringLiteral("VirtualDisplayPlus"))) {
            QCOMPARE(plus->isEnabled(), plusEnabled);
            QCOMPARE(
                menu.findChild<QToolButton *>(QStringLiteral("VirtualDisplayMinus"))->isEnabled(),
                minusEnabled);
            // Privacy mode switched on disables the open items at once.
            PrivacyModeState::find(context().registry(), page->id())->set(QStringLiteral("x"));
            QVERIFY(!plus->isEnabled());
            // Set back to off, so that plugging out all displays below is tried without privacy
            // mode.
            PrivacyModeState::find(context().registry(), page->id())->set(QString());
        }
        if (texts.isEmpty())
            return;
        // Plugging out every display reaches the core; with none plugged there is nothing to do.
        const PopupMenuItem all = items.last();
        // The four numbered switches always come with a usable "Plug out all", even though that
        // row plugs in nothing. For the counted driver it is usable only with a count above 0,
        // which is the same condition as for the minus button.
        const bool anyPlugged = !shown.contains(QStringLiteral("[count]")) || minusEnabled;
        QCOMPARE(bool(all.onTap), anyPlugged);
        if (!anyPlugged)
            return;
        const int before = callCount("session_toggle_virtual_display");
        all.onTap();
        QVERIFY(
            lvtest::waitFor([&] { return callCount("session_toggle_virtual_display") > before; }));
        const QJsonArray call = sim().lastCall("session_toggle_virtual_display");
        // Index -1 addresses all virtual displays at once, and false asks for them to be removed.
        QCOMPARE(call.at(1).toInt(), -1);
        QCOMPARE(call.at(2).toBool(), false);
    }

    // ---- The OS password ----

    // The edit button's mark (the entry that gets the same press types nothing) belongs to its
    // own session and goes with its dialog however that ends: afterwards the entry types the
    // stored password. Each row: where the edit dialog opens and how it ends.
    void osPasswordEditMarkStaysWithItsDialog_data()
    {
        QTest::addColumn<bool>("otherWindow");
        QTest::addColumn<bool>("dismissed");
        QTest::newRow("dismissed with the session's dialogs") << false << true;
        QTest::newRow("open in another window") << true << false;
        QTest::newRow("dismissed in another window") << true << true;
    }
    void osPasswordEditMarkStaysWithItsDialog()
    {
        QFETCH(bool, otherWindow);
        QFETCH(bool, dismissed);
        RemotePage *page = openPeer(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(page);
        const QUuid sessionId = page->ffi()->sessionId;
        // The session's own dialog manager is held by a QPointer because it belongs to the page,
        // as is the one in which the edit dialog opens. Both pointers are the same in the row
        // without another window.
        const QPointer<OverlayDialogManager> dialogs(&page->dialogManager());
        lvtest::await(bind().sessionPeerOption(sessionId, QStringLiteral("os-password"),
                                               QStringLiteral("secret")));
        // Stands in for the dialogs of a second window. It is a local object, so a dialog still
        // open in it has to be dismissed before the case ends.
        OverlayDialogManager other(context());
        const QPointer<OverlayDialogManager> editIn(otherWindow ? &other : dialogs.data());
        const qsizetype shownBefore = editIn->tags().size();
        // The press on the edit button sets the mark and opens the dialog asynchronously. Waiting
        // for one more tag than before shows that the dialog really is open, also if the session
        // had dialogs of its own already.
        handleOsPasswordEditIcon(sessionId, editIn);
        QVERIFY(lvtest::waitFor([&] { return editIn->tags().size() > shownBefore; }));
        if (dismissed) {
            // As a reconnect or the session's end does it.
            editIn->dismissAll();
            QVERIFY(lvtest::processPostedEvents());
        }
        // Everything the edit button started has been answered before the count is taken, so a
        // password typed by mistake on behalf of the edit press would not be mistaken for the one
        // expected from the entry.
        QVERIFY(sim().settle());
        const int typedBefore = callCount("session_input_os_password");
        // Plays the entry itself in the session's own window. In the row where the edit dialog is
        // still open elsewhere, the mark must not reach over to this window, or the wait for a
        // typed password would run out.
        run(handleOsPasswordAction(sessionId, dialogs));
        QVERIFY(
            lvtest::waitFor([&] { return callCount("session_input_os_password") > typedBefore; }));
        // Closes the dialog that one row leaves open on purpose, and lets the events of its end
        // run while the manager still exists.
        other.dismissAll();
        QVERIFY(lvtest::processPostedEvents());
    }

    // ---- The keyboard menu ----

    void keyboardToggles_data()
    {
        // The lists leave out "Relative mouse mode", since whether it is offered depends on the
        // machine the test runs on. Swapping control and command is for a Mac peer only, and an
        // Android peer without keyboard permission has no switches at all.
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("Mac OS") << q("{'platform': 'Mac OS', 'version': '1.3.0'}") << false
                                << QStringList{QStringLiteral("Swap control-command key"),
                                               QStringLiteral("Reverse mouse wheel"),
                                               QStringLiteral("Swap left and right mouse buttons")};
        QTest::newRow("Windows") << q("{'platform': 'Windows', 'version': '1.3.0'}") << false
                                 << QStringList{
                                        QStringLiteral("Reverse mouse wheel"),
                                        QStringLiteral("Swap left and right mouse buttons")};
        QTest::newRow("Linux, view only")
            << q("{'platform': 'Linux', 'version': '1.3.0'}") << true
            << QStringList{QStringLiteral("Reverse mouse wheel"),
                           QStringLiteral("Swap left and right mouse buttons")};
        QTest::newRow("Android without keyboard")
            << q("{'platform': 'Android', 'version': '1.3.0', 'permissions': {'keyboard': false}}")
            << false << QStringList();
    }
    void keyboardToggles()
    {
        QFETCH(QByteArray, peer);
        QFETCH(bool, viewOnly);
        QFETCH(QStringList, texts);
        RemotePage *page = openPeer(peer);
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        ffi.ffiModel->setViewOnly(viewOnly);
        // The place of the added entry depends on the platform. For a Mac the list begins with
        // "Swap control-command key" and the entry goes to index 1, behind it; for Windows it
        // begins with "Reverse mouse wheel" and the entry goes to index 0, in front of it.
        QStringList expected = texts;
        // Relative mouse mode comes second where this side supports it and input is sent.
        if (ffi.inputModel->isRelativeMouseModeSupported() && !viewOnly && !texts.isEmpty())
            expected.insert(texts.first().startsWith(QLatin1String("Swap")) ? 1 : 0,
                            QStringLiteral("Relative mouse mode"));
        const auto entries = toolbarKeyboardToggles(ffi);
        QCOMPARE(entryTexts(entries, context()), expected);
        // A view-only session still lists its switches but takes their handlers away. The relative
        // mode is passed over because its handler is not part of what this case settles.
        for (const auto &entry : entries)
            if (entry.child(context()) != QLatin1String("Relative mouse mode"))
                QCOMPARE(bool(entry.onChanged), !viewOnly);
    }

    // The reverse wheel follows the user default until the peer has its own value, and a change
    // is stored for the peer.
    void reverseWheelFollowsTheDefault()
    {
        RemotePage *page = openPeer(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        QVERIFY(m_fx->configure(q("{'user_default_options': {'reverse_mouse_wheel': 'Y'}}")));
        // Builds the switches anew on each call, as an entry keeps the value it was built with.
        // The entry is returned by value: the loop variable refers into a temporary list that is
        // gone once the lambda returns.
        auto wheel = [&] {
            for (const auto &entry : toolbarKeyboardToggles(ffi))
                if (entry.child(context()) == QLatin1String("Reverse mouse wheel"))
                    return entry;
            return TToggleMenu();
        };
        QVERIFY(wheel().value);
        wheel().onChanged(false);
        // "N" is an explicit choice for this peer and so wins over the default "Y". Were the
        // change stored as a missing value, the rebuilt switch would fall back to the default and
        // show as on again.
        QVERIFY(lvtest::waitFor([&] {
            return bind().sessionGetReverseMouseWheelSync(ffi.sessionId) ==
                   std::optional<QString>(QStringLiteral("N"));
        }));
        QVERIFY(!wheel().value);
    }

    // The keyboard menu: modes, the layout type toward a Mac, the input sources, view mode; in
    // view mode the input choices are disabled but view mode itself stays usable.
    void keyboardMenu_data()
    {
        // The Mac row shows the layout type that init() stores, in a group of its own between
        // modes and input sources. A Wayland peer has no legacy mode, and at version 1.4.5 no
        // translate mode either, which leaves "Map mode" alone.
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<QStringList>("head");
        const QStringList modes{QStringLiteral("Legacy mode"), QStringLiteral("Map mode"),
                                QStringLiteral("Translate mode beta")};
        const QStringList sources{QStringLiteral("---"),
                                  QStringLiteral("Input source 1"),
                                  QStringLiteral("Input source 2"),
                                  QStringLiteral("---"),
                                  QStringLiteral("View Mode"),
                                  QStringLiteral("Show my cursor")};
        QTest::newRow("Windows") << q("{'platform': 'Windows', 'version': '1.3.0'}") << false
                                 << modes + sources;
        QTest::newRow("Mac OS, view only")
            << q("{'platform': 'Mac OS', 'version': '1.3.0'}") << true
            << modes +
                   QStringList{QStringLiteral("---"), QStringLiteral("Local keyboard type: ISO")} +
                   sources;
        QTest::newRow("Wayland, older")
            << q("{'platform': 'Linux', 'version': '1.4.5', 'platform_additions': "
                 "{'is_wayland': true}}")
            << false << QStringList{QStringLiteral("Map mode")} + sources;
    }
    void keyboardMenu()
    {
        QFETCH(QByteArray, peer);
        QFETCH(bool, viewOnly);
        QFETCH(QStringList, head);
        RemoteToolbar *toolbar = openToolbar(peer);
        QVERIFY(toolbar);
        FFI &ffi = *m_fx->page()->ffi();
        // The mode is set before the menu is opened, so the entries are built for it from the
        // start.
        ffi.ffiModel->setViewOnly(viewOnly);
        QVERIFY(openRowMenu(toolbar, "KeyboardMenu"));
        QWidget *window = m_fx->window();
        const QStringList shown = shownEntries(window);
        QCOMPARE(shown.mid(0, head.size()), head);
        QVERIFY(shown.contains(QStringLiteral("Trackpad speed")));
        // The label's enabled state stands for the whole entry. "View Mode" is checked without
        // regard to the row, because a disabled one would leave the user no way back out of
        // viewing from this menu.
        QCOMPARE(shownItem(window, QStringLiteral("Map mode"))
                     ->findChild<QLabel *>(QStringLiteral("ToolbarMenuLabel"))
                     ->isEnabled(),
                 !viewOnly);
        QVERIFY(shownItem(window, QStringLiteral("View Mode"))
                    ->findChild<QLabel *>(QStringLiteral("ToolbarMenuLabel"))
                    ->isEnabled());
        if (viewOnly)
            return;
        // Choosing a mode reaches the core.
        press(pressTarget(shownItem(window, QStringLiteral("Map mode"))));
        // The choice is stored asynchronously, so the value is read from the core until it says
        // "map".
        QVERIFY(lvtest::waitFor([&] {
            return lvtest::await(bind().sessionGetKeyboardMode(ffi.sessionId)) ==
                   std::optional<QString>(QStringLiteral("map"));
        }));
    }

    // A Wayland peer's modes when the core cannot compare versions: they are compared here, as
    // every feature check does, and the modes stay.
    void keyboardModesWithoutTheCoresVersions_data()
    {
        // 1.4.5 is older than 1.4.10 only when the parts are compared as numbers; as text,
        // "1.4.10" would come first. The divider in the first row shows that no further mode
        // follows "Map mode", while the second row expects the translate mode right behind it.
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<QStringList>("modes");
        QTest::newRow("Wayland, older")
            << q("{'platform': 'Linux', 'version': '1.4.5', 'platform_additions': "
                 "{'is_wayland': true}}")
            << QStringList{QStringLiteral("Map mode"), QStringLiteral("---")};
        QTest::newRow("Wayland, newer")
            << q("{'platform': 'Linux', 'version': '1.4.10', 'platform_additions': "
                 "{'is_wayland': true}}")
            << QStringList{QStringLiteral("Map mode"), QStringLiteral("Translate mode beta")};
    }
    void keyboardModesWithoutTheCoresVersions()
    {
        QFETCH(QByteArray, peer);
        QFETCH(QStringList, modes);
        // The failure is set before the page opens, so no version number obtained from the core
        // earlier in this session can help out.
        QVERIFY(m_fx->configure(q("{'fail_operations': {'version_to_number': 'error'}}")));
        RemoteToolbar *toolbar = openToolbar(peer);
        QVERIFY(toolbar);
        QVERIFY(openRowMenu(toolbar, "KeyboardMenu"));
        QCOMPARE(shownEntries(m_fx->window()).mid(0, modes.size()), modes);
    }

    // A failing read leaves only its own group of the keyboard menu out; the rest opens.
    void keyboardMenuGroupFails_data()
    {
        // Two different reads feed the group of modes, the mode in use and the modes supported,
        // and the loss of either removes the whole group. A failing list of input sources takes
        // the divider above it along.
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<QStringList>("missing");
        const QStringList modes{QStringLiteral("Legacy mode"), QStringLiteral("Map mode"),
                                QStringLiteral("Translate mode beta")};
        QTest::newRow("the mode") << QByteArray("session_get_keyboard_mode") << modes;
        QTest::newRow("the modes offered")
            << QByteArray("session_is_keyboard_mode_supported") << modes;
        QTest::newRow("the input sources")
            << QByteArray("main_supported_input_source")
            << QStringList{QStringLiteral("---"), QStringLiteral("Input source 1"),
                           QStringLiteral("Input source 2")};
    }
    void keyboardMenuGroupFails()
    {
        QFETCH(QByteArray, operation);
        QFETCH(QStringList, missing);
        RemoteToolbar *toolbar = openToolbar(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(toolbar);
        QVERIFY(openRowMenu(toolbar, "KeyboardMenu"));
        // The expected list is taken from the same menu opened without a failure, so this case
        // depends only on the entries named in "missing" and not on the rest of the menu.
        QStringList expected = shownEntries(m_fx->window());
        // removeOne() takes out the first equal text and reports whether there was one. For the
        // input sources the first "---" is the one right under the modes, which is their own
        // divider. The check also catches a name that was not in the menu to begin with.
        for (const QString &entry : missing)
            QVERIFY(expected.removeOne(entry));
        PopupMenuRoute::openIn(m_fx->window())->pop();
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));
        // The failure begins only after the first menu has closed. Session and toolbar were thus
        // set up normally, and the second opening is what meets it.
        QVERIFY(m_fx->configure("{\"fail_operations\": {\"" + operation + "\": \"error\"}}"));
        QVERIFY(openRowMenu(toolbar, "KeyboardMenu"));
        QCOMPARE(shownEntries(m_fx->window()), expected);
    }

    // The menus ask the core to order the peer's version against the versions that brought
    // their entries. When it cannot, the versions are ordered here: every menu lists what it
    // lists otherwise.
    void menusWhenVersionsCannotBeOrdered_data()
    {
        // Two menus and four forms of failure make eight rows, named for instance "KeyboardMenu
        // closed". The form is the way in which the call goes wrong, and each has to lead to the
        // same comparison on this side.
        QTest::addColumn<QByteArray>("menu");
        QTest::addColumn<QByteArray>("form");
        for (const char *menu : {"KeyboardMenu", "DisplayMenu"}) {
            for (const char *form : {"error", "closed", "wrong_kind", "unsupported"})
                QTest::addRow("%s %s", menu, form) << QByteArray(menu) << QByteArray(form);
        }
    }
    void menusWhenVersionsCannotBeOrdered()
    {
        QFETCH(QByteArray, menu);
        QFETCH(QByteArray, form);
        RemoteToolbar *toolbar = openToolbar(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(toolbar);
        QVERIFY(openRowMenu(toolbar, menu.constData()));
        // The same session supplies both lists, first with a working comparison and then without
        // it, so any difference comes from the failing operation alone.
        const QStringList expected = shownEntries(m_fx->window());
        PopupMenuRoute::openIn(m_fx->window())->pop();
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));
        QVERIFY(
            m_fx->configure("{\"fail_operations\": {\"version_to_number\": \"" + form + "\"}}"));
        QVERIFY(openRowMenu(toolbar, menu.constData()));
        QCOMPARE(shownEntries(m_fx->window()), expected);
        // Without this check the case would also pass if the menus never asked the core for a
        // version number, and equal lists would then say nothing about the failure.
        QVERIFY(!m_fx->sim().allCalls("version_to_number").isEmpty());
    }

    // Without the keyboard there is no keyboard menu; a camera session has none either.
    void keyboardMenuNeedsTheKeyboard()
    {
        RemoteToolbar *toolbar = openToolbar(
            q("{'platform': 'Windows', 'version': '1.3.0', 'permissions': {'keyboard': false}}"));
        QVERIFY(toolbar);
        QVERIFY(
            !toolbar->menuRow()->findChild<IconSubmenuButton *>(QStringLiteral("KeyboardMenu")));
        // The display menu's button proves that the row has been built, so the missing keyboard
        // button is not just a matter of looking too early.
        QVERIFY(toolbar->menuRow()->findChild<IconSubmenuButton *>(QStringLiteral("DisplayMenu")));
    }

    // "View Mode" switches the session to viewing; "Show my cursor" switches it on as well.
    void viewModeAndShowMyCursor()
    {
        RemoteToolbar *toolbar = openToolbar(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(toolbar);
        FFI &ffi = *m_fx->page()->ffi();
        QVERIFY(openRowMenu(toolbar, "KeyboardMenu"));
        // Only "Show my cursor" is pressed. View mode must come on as a consequence, in the model
        // as well as in the core's "view-only" option.
        press(pressTarget(shownItem(m_fx->window(), QStringLiteral("Show my cursor"))));
        QVERIFY(lvtest::waitFor([&] { return ffi.ffiModel->viewOnly(); }));
        QVERIFY(ffi.ffiModel->showMyCursor());
        QVERIFY(bind().sessionGetToggleOptionSync(ffi.sessionId, QStringLiteral("view-only")));
        // Waits for the first menu to close before the row is used again. Otherwise the next press
        // could meet the old menu, whose entries still show the state from before the change.
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));
        QVERIFY(openRowMenu(toolbar, "KeyboardMenu"));
        // Pressed while view mode is on, so this switches it off. It also shows that the entry is
        // usable in view mode, when the input choices are not.
        press(pressTarget(shownItem(m_fx->window(), QStringLiteral("View Mode"))));
        QVERIFY(lvtest::waitFor([&] { return !ffi.ffiModel->viewOnly(); }));
    }
};

// The class carries Q_OBJECT inside a .cpp file, so the code moc generates for it has to be
// included here, after the class. Without that include the class's meta object would be missing
// when the test is linked.
LV_TEST_MAIN(TestToolbarEntries)
#include "tst_toolbar_entries.moc"
