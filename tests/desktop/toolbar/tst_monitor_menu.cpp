// The toolbar's display chooser, the resolution submenu and the window fit against simulated
// peers with two and three displays: which buttons and entries each peer gets, switching to
// another display or to all of them, a display sent to a window of its own, resolution changes
// that the frames follow, custom sizes that are never empty, and the fit arithmetic.

#include "context/window_context.h"
#include "desktop/menus/popup_menu.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/session/image_paint.h"
#include "desktop/session/remote_page.h"
#include "desktop/toolbar/remote_toolbar.h"
#include "desktop/toolbar/toolbar_display_menu.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "desktop/toolbar/toolbar_monitor_menu.h"
#include "desktop/toolbar/toolbar_resolutions_menu.h"
#include "desktop/toolbar/toolbar_state.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/image_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/remote_page_fixture.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace lv;
using lvtest::q;
using lvtest::RemotePageFixture;

namespace {

// Three displays of different sizes side by side.
const QByteArray kThreeDisplays =
    "[{'width': 1920, 'height': 1080}, {'width': 1280, 'height': 720}, {'width': 1024, "
    "'height': 768}]";
const QByteArray kTwoDisplays =
    "[{'width': 1920, 'height': 1080}, {'width': 1920, 'height': 1080}]";
// The stand-in peer's background on its first and second display.
const QColor kDisplayBackground[] = {QColor(0x1d, 0x4e, 0x6e), QColor(0x2e, 0x5e, 0x3a)};

bool nearColour(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 &&
           std::abs(a.blue() - b.blue()) <= 10;
}

QByteArray monitorPeer(const QByteArray &displays, const QByteArray &version = "1.3.0")
{
    return q("{'platform': 'Windows', 'version': '" + version + "', 'displays': " + displays + "}");
}

void pressWidget(QWidget *widget)
{
    const QPoint centre = widget->rect().center();
    QTest::mouseMove(widget, centre);
    QTest::mouseClick(widget, Qt::LeftButton, {}, centre);
}

QString monitorEntryText(QWidget *item)
{
    if (!item)
        return {};
    const auto labels = item->findChildren<QLabel *>(QStringLiteral("ToolbarMenuLabel"));
    if (!labels.isEmpty())
        return labels.first()->text();
    if (item->findChild<QWidget *>(QStringLiteral("MonitorButtons")))
        return QStringLiteral("[monitors]");
    return QStringLiteral("---");
}

// The entries of the innermost open menu: labels, "---" for dividers.
QStringList monitorMenuTexts(PopupMenuRoute *route)
{
    QStringList texts;
    for (int i = 0; route && i < route->body()->itemCount(); ++i)
        texts << monitorEntryText(route->body()->itemWidget(i));
    return texts;
}

QWidget *monitorMenuItem(PopupMenuRoute *route, const QString &text)
{
    for (int i = 0; route && i < route->body()->itemCount(); ++i)
        if (monitorEntryText(route->body()->itemWidget(i)) == text)
            return route->body()->itemWidget(i);
    return nullptr;
}

} // namespace

class TestMonitorMenu : public QObject
{
    Q_OBJECT

    std::unique_ptr<RemotePageFixture> m_fx;
    // What the stand-in main window was asked, and the screen it answers with.
    QList<QPair<QString, QJsonValue>> m_mainCalls;
    QString m_screenReply;

    lvtest::SimControl &sim() { return m_fx->sim(); }
    bridge::LumivaneImpl &bind() { return m_fx->bind(); }
    WindowContext &context() { return m_fx->context(); }

    RemoteToolbar *openToolbar(const QByteArray &config)
    {
        const QString peer = m_fx->newPeer(config);
        RemotePage *page = m_fx->openPage(peer);
        if (!m_fx->waitForPicture(page) ||
            !lvtest::waitFor([&] { return page->toolbarState()->initialized().value(); }))
            return nullptr;
        return lvtest::processPostedEvents() ? page->toolbar() : nullptr;
    }
    FFI &ffi() { return *m_fx->page()->ffi(); }

    QWidget *monitorSlot(RemoteToolbar *toolbar)
    {
        return toolbar->menuRow()->findChild<QWidget *>(QStringLiteral("MonitorMenuSlot"));
    }

    // Opens a menu of the row and answers it once its entries show.
    PopupMenuRoute *openRowMenu(RemoteToolbar *toolbar, const char *name)
    {
        auto *button = toolbar->menuRow()->findChild<IconSubmenuButton *>(QLatin1String(name));
        if (!button)
            return nullptr;
        pressWidget(button);
        if (!lvtest::waitFor([&] { return button->openedMenu() != nullptr; }))
            return nullptr;
        return button->openedMenu();
    }

    // Opens the display menu's "Resolution" submenu; nullptr when there is none.
    PopupMenuRoute *openResolutions(RemoteToolbar *toolbar)
    {
        PopupMenuRoute *menu = openRowMenu(toolbar, "DisplayMenu");
        QWidget *entry = monitorMenuItem(menu, QStringLiteral("Resolution"));
        if (!entry)
            return nullptr;
        auto *opener = entry->findChild<QAbstractButton *>(QStringLiteral("SubmenuButton"));
        pressWidget(opener ? static_cast<QWidget *>(opener) : entry);
        PopupMenuRoute *inner = nullptr;
        lvtest::waitFor([&] {
            inner = PopupMenuRoute::openIn(m_fx->window());
            return inner && inner != menu;
        });
        return inner != menu ? inner : nullptr;
    }

    QString checkedResolution(PopupMenuRoute *inner)
    {
        for (int i = 0; inner && i < inner->body()->itemCount(); ++i) {
            QWidget *item = inner->body()->itemWidget(i);
            for (auto *indicator : item->findChildren<QWidget *>(QStringLiteral("RadioIndicator")))
                if (indicator->property("checked").toBool())
                    return monitorEntryText(item);
        }
        return {};
    }

    // The painted colour of each shown display, read in its right half's middle (plain
    // background) from what the picture paints; empty when a display is not placed.
    QList<QColor> paintedDisplays()
    {
        QList<QColor> colours;
        ImagePaint *paint = m_fx->page()->imagePaint();
        const QImage shot = paint->grab().toImage();
        for (const auto &[display, rect] : paint->textureRects()) {
            const QPoint probe =
                (rect.topLeft() + QPointF(rect.width() * 0.8, rect.height() * 0.5)).toPoint();
            if (!shot.rect().contains(probe))
                return {};
            colours << shot.pixelColor(probe);
        }
        return colours;
    }
    QString describeColours(const QList<QColor> &colours)
    {
        QStringList names;
        for (const QColor &c : colours)
            names << c.name();
        return names.join(QLatin1Char(' '));
    }

    bool waitForDisplay(int display, QSize size)
    {
        return lvtest::waitFor([&] {
            const auto rect = ffi().ffiModel->rect();
            const QImage *image = ffi().imageModel->imageOf(std::max(display, 0));
            return ffi().ffiModel->pi().currentDisplay == display && rect &&
                   rect->size().toSize() == size && image && image->size() == size;
        });
    }

private slots:
    void initTestCase()
    {
        m_fx = std::make_unique<RemotePageFixture>();
        // A main window that records what it is asked and answers with the screen it lies on.
        m_fx->facility().addWindow(0);
        m_fx->facility().setMethodHandler(
            0, [this](QString method, QJsonValue argument, int) -> QCoro::Task<QJsonValue> {
                m_mainCalls.append({method, argument});
                if (method == QLatin1String("get_window_info"))
                    co_return QJsonValue(m_screenReply);
                co_return QJsonValue();
            });
    }

    void init()
    {
        sim().reset();
        m_mainCalls.clear();
        m_screenReply.clear();
        QVERIFY(m_fx->configure(q("{'frames': {'quality_interval_ms': 0}, 'machine': "
                                  "{'use_texture_render': false}, 'traits': "
                                  "{'multi_ui_session_from': '1.2.4'}}")));
    }

    void cleanup()
    {
        // A menu a failed case left open belongs to the window, which outlives the page.
        while (PopupMenuRoute *route = PopupMenuRoute::openIn(m_fx->window()))
            route->pop();
        QVERIFY(m_fx->closePage());
        QVERIFY(m_fx->sim().settle());
    }

    void cleanupTestCase() { m_fx.reset(); }

    // ---- The display chooser ----

    // Which buttons each peer gets, and where.
    void monitorButtons_data()
    {
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QStringList>("tooltips");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("one display: no chooser") << monitorPeer("[{'width': 1920, 'height': 1080}]")
                                                 << QByteArray() << QStringList() << QStringList();
        QTest::newRow("two displays, no shared view")
            << monitorPeer(kTwoDisplays, "1.2.0") << QByteArray()
            << QStringList{"#1 monitor", "#2 monitor"} << QStringList{"[monitors]"};
        QTest::newRow("two displays, shared view")
            << monitorPeer(kTwoDisplays) << QByteArray()
            << QStringList{"#1 monitor", "#2 monitor", "all monitors"}
            << QStringList{"[monitors]", "---", "Show displays as individual windows"};
        QTest::newRow("three displays, shared view")
            << monitorPeer(kThreeDisplays) << QByteArray()
            << QStringList{"#1 monitor", "#2 monitor", "#3 monitor", "all monitors"}
            << QStringList{"[monitors]", "---", "Show displays as individual windows"};
        QTest::newRow("three displays in the row")
            << monitorPeer(kThreeDisplays)
            << q("{'user_default_options': {'show_monitors_toolbar': 'Y'}}")
            << QStringList{"", "", "", ""} << QStringList();
    }
    void monitorButtons()
    {
        QFETCH(QByteArray, peer);
        QFETCH(QByteArray, options);
        QFETCH(QStringList, tooltips);
        QFETCH(QStringList, entries);
        if (!options.isEmpty())
            QVERIFY(m_fx->configure(options));
        RemoteToolbar *toolbar = openToolbar(peer);
        QVERIFY(toolbar);
        QWidget *slot = monitorSlot(toolbar);
        QVERIFY(slot);
        QCOMPARE(slot->isVisible(), !tooltips.isEmpty());
        if (tooltips.isEmpty())
            return;
        QWidget *buttons = nullptr;
        if (entries.isEmpty()) {
            // In the row itself, no submenu.
            QVERIFY(!slot->findChild<IconSubmenuButton *>(QStringLiteral("MonitorMenu")));
            buttons = slot->findChild<QWidget *>(QStringLiteral("MonitorRow"));
        } else {
            auto *menuButton = slot->findChild<IconSubmenuButton *>(QStringLiteral("MonitorMenu"));
            QVERIFY(menuButton);
            QCOMPARE(lvtest::shownToolTip(menuButton), QStringLiteral("Select Monitor"));
            QVERIFY(menuButton->findChild<MonitorLayoutPicture *>());
            PopupMenuRoute *menu = openRowMenu(toolbar, "MonitorMenu");
            QVERIFY(menu);
            QCOMPARE(monitorMenuTexts(menu), entries);
            buttons = menu->findChild<QWidget *>(QStringLiteral("MonitorButtons"));
        }
        QVERIFY(buttons);
        QStringList shown;
        for (auto *button : buttons->findChildren<IconMenuButton *>())
            shown << lvtest::shownToolTip(button);
        QCOMPARE(shown, tooltips);
        // "all monitors" pictures the layout.
        if (tooltips.last() == QLatin1String("all monitors") || entries.isEmpty()) {
            auto *all = buttons->findChild<IconMenuButton *>(QStringLiteral("AllMonitorsButton"));
            QVERIFY(all);
            QVERIFY(all->findChild<MonitorLayoutPicture *>());
        }
    }

    // The chooser opens over the toolbar's show/hide bar and stays above it when the bar is
    // raised while the chooser is open: the page that holds the bar comes forward in its window
    // (as a tab window brings its selected page forward), and the toolbar lays itself out again,
    // raising the bar within it.
    void chooserStaysAboveTheShowHideBar()
    {
        RemoteToolbar *toolbar = openToolbar(monitorPeer(kThreeDisplays));
        QVERIFY(toolbar);
        PopupMenuRoute *menu = openRowMenu(toolbar, "MonitorMenu");
        QVERIFY(menu);
        QWidget *window = m_fx->window();
        QWidget *bar = toolbar->showHideBar();
        const QRect barArea(bar->mapTo(window, QPoint(0, 0)), bar->size());
        const QRect menuArea(menu->body()->mapTo(window, QPoint(0, 0)), menu->body()->size());
        const QRect both = barArea & menuArea;
        QVERIFY2(!both.isEmpty(), "the chooser does not lie over the bar");
        // The page holding the bar lies beside the chooser in the window: raised, it (and the bar
        // in it) would be drawn over the chooser.
        RemotePage *page = m_fx->page();
        QCOMPARE(page->parentWidget(), window);
        QVERIFY(page->isAncestorOf(bar));
        page->raise();
        toolbar->resize(toolbar->width() + 1, toolbar->height());
        toolbar->resize(toolbar->width() - 1, toolbar->height());
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(menu->isOpen());
        QWidget *top = window->childAt(both.center());
        QVERIFY(top);
        QVERIFY2(menu == top || menu->isAncestorOf(top), top->metaObject()->className());
        menu->pop();
        QVERIFY(lvtest::processPostedEvents());
    }

    // Choosing another display switches this session to it: the core is asked, the frames come
    // at that display's size, the choice shows as current; the display already shown asks
    // nothing. "All monitors" shows all three in the session.

    void switchingDisplays()
    {
        RemoteToolbar *toolbar = openToolbar(monitorPeer(kThreeDisplays));
        QVERIFY(toolbar);
        QVERIFY(waitForDisplay(0, QSize(1920, 1080)));

        PopupMenuRoute *menu = openRowMenu(toolbar, "MonitorMenu");
        QVERIFY(menu);
        auto *second = menu->findChild<IconMenuButton *>(QStringLiteral("MonitorButton2"));
        QVERIFY(second);
        pressWidget(second);
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));
        QVERIFY(waitForDisplay(1, QSize(1280, 720)));
        QCOMPARE(sim().lastCall("session_switch_display").at(2).toArray(), QJsonArray{1});
        // What the peer then reports of the chosen display is taken as the current display's:
        // its one size replaces the four of the first display.
        QVERIFY(lvtest::waitFor([&] {
            return ffi().ffiModel->pi().resolutions == QList<Resolution>{{1280, 720}};
        }));
        QCOMPARE(CurrentDisplayState::find(context().registry(), m_fx->page()->id())->value(), 1);

        // The chooser was made anew: the second display is the current one now.
        QVERIFY(lvtest::processPostedEvents());
        const int switches = int(sim().allCalls("session_switch_display").size());
        menu = openRowMenu(toolbar, "MonitorMenu");
        QVERIFY(menu);
        auto *current = menu->findChild<IconMenuButton *>(QStringLiteral("MonitorButton2"));
        QVERIFY(current);
        QCOMPARE(current->currentBackground(), QColor::fromRgba(ToolbarTheme::kAccent));
        pressWidget(current);
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));
        QVERIFY(sim().settle());
        QCOMPARE(int(sim().allCalls("session_switch_display").size()), switches);

        // All of them at once: one session showing the three displays.
        QVERIFY(lvtest::processPostedEvents());
        menu = openRowMenu(toolbar, "MonitorMenu");
        QVERIFY(menu);
        auto *all = menu->findChild<IconMenuButton *>(QStringLiteral("AllMonitorsButton"));
        QVERIFY(all);
        pressWidget(all);
        QVERIFY(lvtest::waitFor([&] {
            return ffi().ffiModel->pi().currentDisplay == -1 && ffi().imageModel->imageOf(2) &&
                   ffi().imageModel->imageOf(2)->size() == QSize(1024, 768);
        }));
        QCOMPARE(sim().lastCall("session_switch_display").at(2).toArray(), (QJsonArray{0, 1, 2}));
        QCOMPARE(ffi().ffiModel->rect(),
                 std::optional<QRectF>(QRectF(0, 0, 1920 + 1280 + 1024, 1080)));
        QCOMPARE(ffi().imageModel->imageOf(1)->size(), QSize(1280, 720));
    }

    // "All monitors" paints every display at its place in the combined picture, whether the
    // session renders frames or textures, also after the session switched its rendering while
    // every display is shown.
    void allMonitorsPaintsEveryDisplay_data()
    {
        QTest::addColumn<bool>("textures");
        QTest::addColumn<QString>("switchTo"); // the rendering notice's value, none: no notice
        QTest::newRow("frames") << false << QString();
        QTest::newRow("textures") << true << QString();
        QTest::newRow("frames, then textures") << false << QStringLiteral("Y");
        QTest::newRow("textures, then frames") << true << QStringLiteral("N");
    }
    void allMonitorsPaintsEveryDisplay()
    {
        QFETCH(bool, textures);
        QFETCH(QString, switchTo);
        QVERIFY(m_fx->configure(textures ? q("{'machine': {'use_texture_render': true}}")
                                         : q("{'machine': {'use_texture_render': false}}")));
        // Two displays of different sizes side by side: the second ends above the picture's
        // bottom, which stays black below it.
        const QString peer =
            m_fx->newPeer(monitorPeer("[{'width': 1920, 'height': 1080}, {'width': 1280, "
                                      "'height': 720}]"));
        RemotePage *page = m_fx->openPage(peer);
        QVERIFY(lvtest::waitFor([&] {
            return ffi().ffiModel->pi().isSet.value() &&
                   !ffi().ffiModel->waitForFirstImage().value() &&
                   page->dialogManager().tags().isEmpty() &&
                   page->toolbarState()->initialized().value();
        }));
        // The whole combined picture scaled into the view.
        m_fx->applyStyles(page, QStringLiteral("adaptive"), QStringLiteral("scrollauto"));
        QVERIFY(lvtest::processPostedEvents());
        ImagePaint *paint = page->imagePaint();
        QCOMPARE(paint->usesTexturePicture(), textures);

        PopupMenuRoute *menu = openRowMenu(page->toolbar(), "MonitorMenu");
        QVERIFY(menu);
        auto *all = menu->findChild<IconMenuButton *>(QStringLiteral("AllMonitorsButton"));
        QVERIFY(all);
        pressWidget(all);
        QVERIFY(lvtest::waitFor([&] {
            return ffi().ffiModel->pi().currentDisplay == -1 &&
                   ffi().ffiModel->rect() == std::optional<QRectF>(QRectF(0, 0, 3200, 1080));
        }));

        bool nowTextures = textures;
        if (!switchTo.isEmpty()) {
            nowTextures = switchTo == QLatin1String("Y");
            const QByteArray notice =
                "{\"name\": \"use_texture_render\", \"v\": \"" + switchTo.toUtf8() + "\"}";
            QCOMPARE(m_fx->hooks().event(lvtest::SessionHooks::text(ffi().sessionId).constData(),
                                         notice.constData()),
                     1);
            QVERIFY(lvtest::waitFor([&] {
                return paint->usesTexturePicture() == nowTextures &&
                       !ffi().ffiModel->waitForFirstImage().value();
            }));
        }

        QList<QColor> colours;
        const bool painted = lvtest::waitFor([&] {
            colours = paintedDisplays();
            return colours.size() == 2 && nearColour(colours[0], kDisplayBackground[0]) &&
                   nearColour(colours[1], kDisplayBackground[1]);
        });
        lvtest::writeScreenshot(paint, QStringLiteral("monitor_menu_all_displays_") +
                                           QString(QTest::currentDataTag())
                                               .remove(QLatin1Char(','))
                                               .replace(QLatin1Char(' '), QLatin1Char('_')));
        QVERIFY2(painted, qPrintable(describeColours(colours)));
        QCOMPARE(paint->usesTexturePicture(), nowTextures);

        // Side by side at one scale, tops aligned, within the view.
        const auto rects = paint->textureRects();
        QCOMPARE(rects.size(), 2);
        QCOMPARE(rects[0].first, 0);
        QCOMPARE(rects[1].first, 1);
        const QRectF first = rects[0].second;
        const QRectF second = rects[1].second;
        QVERIFY(std::abs(second.left() - first.right()) < 0.01);
        QCOMPARE(second.top(), first.top());
        QVERIFY(std::abs(second.width() / first.width() - 1280.0 / 1920) < 0.001);
        QVERIFY(QRectF(paint->rect()).contains(first.united(second)));
        // Below the shorter second display nothing is painted.
        const QPoint below =
            QPointF(second.center().x(), (second.bottom() + first.bottom()) / 2).toPoint();
        QCOMPARE(paint->grab().toImage().pixelColor(below), QColor(Qt::black));
    }

    // With "Show displays as individual windows" checked, another display opens in a window of
    // its own (the main window is asked to open it) and this session stays on its display.
    void displayInItsOwnWindow()
    {
        RemoteToolbar *toolbar = openToolbar(monitorPeer(kThreeDisplays));
        QVERIFY(toolbar);
        PopupMenuRoute *menu = openRowMenu(toolbar, "MonitorMenu");
        QWidget *individual =
            monitorMenuItem(menu, QStringLiteral("Show displays as individual windows"));
        QVERIFY(individual);
        pressWidget(individual);
        QVERIFY(lvtest::waitFor([&] {
            return bind().sessionGetDisplaysAsIndividualWindows(ffi().sessionId) ==
                   std::optional<QString>(QStringLiteral("Y"));
        }));
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));
        const int switches = int(sim().allCalls("session_switch_display").size());

        menu = openRowMenu(toolbar, "MonitorMenu");
        QVERIFY(menu);
        QVERIFY(monitorMenuItem(menu, QStringLiteral("Show displays as individual windows")));
        pressWidget(menu->findChild<IconMenuButton *>(QStringLiteral("MonitorButton3")));
        QVERIFY(lvtest::waitFor([&] {
            for (const auto &call : m_mainCalls)
                if (call.first == QLatin1String("open_monitor_session"))
                    return true;
            return false;
        }));
        QJsonObject request;
        for (const auto &call : m_mainCalls)
            if (call.first == QLatin1String("open_monitor_session"))
                request = QJsonDocument::fromJson(call.second.toString().toUtf8()).object();
        QCOMPARE(request.value("peer_id").toString(), m_fx->page()->id());
        QCOMPARE(request.value("display").toInt(), 2);
        QCOMPARE(request.value("display_count").toInt(), 3);
        QCOMPARE(request.value("window_id").toInt(), context().stateGlobal().windowId);
        QVERIFY(sim().settle());
        QCOMPARE(int(sim().allCalls("session_switch_display").size()), switches);
        QCOMPARE(ffi().ffiModel->pi().currentDisplay, 0);
    }

    // The chooser reads whether displays open in windows of their own, and whether it sits in
    // the row, as it is built and on a press. A read the core fails counts as unset: the
    // chooser is a submenu, its switch is off, and a display chosen opens in the same tab.
    void chooserWhenItsReadsFail_data()
    {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<QByteArray>("form");
        for (const char *operation :
             {"session_get_displays_as_individual_windows", "main_get_user_default_option"}) {
            for (const char *form : {"error", "closed", "wrong_kind", "unsupported"})
                QTest::addRow("%s %s", operation, form)
                    << QByteArray(operation) << QByteArray(form);
        }
    }
    void chooserWhenItsReadsFail()
    {
        QFETCH(QByteArray, operation);
        QFETCH(QByteArray, form);
        QVERIFY(
            m_fx->configure("{\"fail_operations\": {\"" + operation + "\": \"" + form +
                            "\"}, \"user_default_options\": {\"show_monitors_toolbar\": \"N\"}}"));
        RemoteToolbar *toolbar = openToolbar(monitorPeer(kThreeDisplays));
        QVERIFY(toolbar);
        QVERIFY(waitForDisplay(0, QSize(1920, 1080)));
        QVERIFY(!toolbar->grab().isNull());
        PopupMenuRoute *menu = openRowMenu(toolbar, "MonitorMenu");
        QVERIFY(menu);
        QCOMPARE(monitorMenuTexts(menu),
                 (QStringList{"[monitors]", "---", "Show displays as individual windows"}));
        pressWidget(menu->findChild<IconMenuButton *>(QStringLiteral("MonitorButton2")));
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));
        QVERIFY(waitForDisplay(1, QSize(1280, 720)));
        QVERIFY(!sim().allCalls(operation.constData()).isEmpty());
        for (const auto &call : m_mainCalls)
            QVERIFY(call.first != QLatin1String("open_monitor_session"));
    }

    // Privacy mode takes the chooser away; a display reported later brings it back.
    void chooserFollowsPrivacyAndDisplays()
    {
        RemoteToolbar *toolbar = openToolbar(monitorPeer(kTwoDisplays));
        QVERIFY(toolbar);
        QWidget *slot = monitorSlot(toolbar);
        QVERIFY(slot->isVisible());
        PrivacyModeState::find(context().registry(), m_fx->page()->id())->set(QStringLiteral("x"));
        QVERIFY(lvtest::waitFor([&] { return !slot->isVisible(); }));
        PrivacyModeState::find(context().registry(), m_fx->page()->id())->set(QString());
        QVERIFY(lvtest::waitFor([&] {
            auto *button = slot->findChild<IconSubmenuButton *>(QStringLiteral("MonitorMenu"));
            return slot->isVisible() && button && button->isVisible();
        }));
    }

    // The layout picture: 32 high, displays scaled by the bounding height, 4 of margin.
    void layoutPicture()
    {
        lv::Display left;
        left.x = 0;
        left.width = 1920;
        left.height = 1080;
        lv::Display right = left;
        right.x = 1920;
        const QList<lv::Display> displays{left, right};
        const double width = MonitorLayoutPicture::widthFor(displays).value_or(0);
        QVERIFY(std::abs(width - (8 + 2 * 1920 * 24.0 / 1080)) < 1e-9);
        MonitorLayoutPicture picture(displays, 1, Qt::black);
        QCOMPARE(picture.height(), 32);
        QCOMPARE(picture.boxOf(0), QRectF(4, 4, 1920 * 24.0 / 1080, 24));
        QCOMPARE(picture.boxOf(1).left(), 4 + 1920 * 24.0 / 1080);
        QVERIFY(!MonitorLayoutPicture::widthFor({}));
    }

    // ---- Fitting the window ----

    void fitWindowFrame_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSizeF>("content");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QRectF>("expected");
        // A frame 16 wider and 39 higher than its view at 1.5: the new one keeps that.
        const QSizeF content(1920 + 2, 1080 + 30);
        const double w = content.width() * 1.5 + 16;
        const double h = content.height() * 1.5 + 39;
        QTest::newRow("scaled screen, centred")
            << QRectF(1000, 600, 800 * 1.5 + 16, 600 * 1.5 + 39) << QSizeF(800, 600) << 1.5
            << content << QRectF(0, 0, 6000, 4000)
            << QRectF(1000 + (800 * 1.5 + 16 - w) / 2, 600 + (600 * 1.5 + 39 - h) / 2, w, h);
        QTest::newRow("kept inside the visible frame's left and top")
            << QRectF(10, 10, 400, 300) << QSizeF(400, 300) << 1.0 << QSizeF(800, 600)
            << QRectF(0, 40, 1920, 1040) << QRectF(0, 40, 800, 600);
        QTest::newRow("larger than the visible frame: right and bottom aligned")
            << QRectF(100, 100, 400, 300) << QSizeF(400, 300) << 1.0 << QSizeF(2000, 1200)
            << QRectF(0, 0, 1920, 1040) << QRectF(-80, -160, 2000, 1200);
    }
    void fitWindowFrame()
    {
        QFETCH(QRectF, frame);
        QFETCH(QSizeF, view);
        QFETCH(double, scale);
        QFETCH(QSizeF, content);
        QFETCH(QRectF, visible);
        QFETCH(QRectF, expected);
        QCOMPARE(lv::fitWindowFrame(frame, view, scale, content, visible), expected);
    }

    void decodeScreen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("known");
        QTest::newRow("empty: unknown") << QString() << false << false;
        QTest::newRow("a screen")
            << QStringLiteral(
                   "{\"frame\":{\"l\":0,\"t\":0,\"r\":1920,\"b\":1080},\"visibleFrame\":{\"l\":0,"
                   "\"t\":0,\"r\":1920,\"b\":1040},\"scaleFactor\":1.25}")
            << false << true;
        QTest::newRow("not JSON") << QStringLiteral("{frame") << true << false;
        QTest::newRow("no visible frame")
            << QStringLiteral("{\"frame\":{\"l\":0,\"t\":0,\"r\":1,\"b\":1},\"scaleFactor\":1}")
            << true << false;
    }
    void decodeScreen()
    {
        QFETCH(QString, text);
        QFETCH(bool, fails);
        QFETCH(bool, known);
        try {
            const std::optional<ScreenInfo> info = decodeScreenInfo(text);
            QVERIFY(!fails);
            QCOMPARE(info.has_value(), known);
            if (info) {
                QCOMPARE(info->visibleFrame, QRectF(0, 0, 1920, 1040));
                QCOMPARE(info->scaleFactor, 1.25);
            }
        } catch (const std::runtime_error &) {
            QVERIFY(fails);
        }
    }

    // "Adjust Window" leads the display menu while the view is 1:1, this window holds one
    // session and the screen can hold the display; it makes the window's view just hold it.
    void adjustWindow_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<bool>("offered");
        QTest::newRow("original, one session") << QStringLiteral("original") << 1 << true;
        QTest::newRow("adaptive") << QStringLiteral("adaptive") << 1 << false;
        QTest::newRow("a second session") << QStringLiteral("original") << 2 << false;
    }
    void adjustWindow()
    {
        QFETCH(QString, style);
        QFETCH(int, sessions);
        QFETCH(bool, offered);
        RemoteCountState::init(context().registry());
        RemoteCountState::find(context().registry())->set(sessions);
        m_screenReply = QStringLiteral(
            "{\"frame\":{\"l\":0,\"t\":0,\"r\":3000,\"b\":2000},\"visibleFrame\":{\"l\":0,"
            "\"t\":0,\"r\":3000,\"b\":1960},\"scaleFactor\":1}");
        RemoteToolbar *toolbar = openToolbar(monitorPeer("[{'width': 1280, 'height': 720}]"));
        QVERIFY(toolbar);
        m_fx->applyStyles(m_fx->page(), style, QStringLiteral("scrollauto"));
        PopupMenuRoute *menu = openRowMenu(toolbar, "DisplayMenu");
        QVERIFY(menu);
        const QStringList texts = monitorMenuTexts(menu);
        QCOMPARE(texts.first() == QLatin1String("Adjust Window"), offered);
        if (offered)
            QCOMPARE(texts.at(1), QStringLiteral("---"));
        RemoteCountState::find(context().registry())->set(1);
        if (!offered)
            return;
        const QRect before = context().controller().frame();
        pressWidget(monitorMenuItem(menu, QStringLiteral("Adjust Window")));
        // The view now holds the display at the canvas scale with the edges around it.
        const CanvasModel &canvas = *ffi().canvasModel;
        const QSize wanted(
            int(std::round(1280 * canvas.scale() + canvas.leftToEdge() + canvas.rightToEdge())),
            int(std::round(720 * canvas.scale() + canvas.topToEdge() + canvas.bottomToEdge())));
        QVERIFY(lvtest::waitFor([&] { return context().controller().frame().size() == wanted; }));
        const QRect after = context().controller().frame();
        QVERIFY(std::abs(after.center().x() - before.center().x()) <= 1 || after.left() == 0);
        QVERIFY(!context().stateGlobal().isMaximized.value());
        m_fx->window()->resize(RemotePageFixture::kWindowWidth, RemotePageFixture::kWindowHeight);
    }

    // ---- Resolutions ----

    // When the submenu shows and what it offers.
    void resolutionEntries_data()
    {
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("checked");
        QTest::newRow("a display at its own size, the local size listed")
            << monitorPeer("[{'width': 1920, 'height': 1080}]")
            << QStringList{"1920x1080", "1600x900", "1366x768", "1280x720"}
            << QStringLiteral("1920x1080");
        QTest::newRow("a display scaled by 2 counts at its desktop size")
            << monitorPeer("[{'width': 3840, 'height': 2160, 'scale': 2}]")
            << QStringList{"3840x2160", "2560x1440", "1920x1080",
                           "1600x900",  "1366x768",  "1280x720"}
            << QStringLiteral("1920x1080");
        QTest::newRow("a virtual display: custom size and fit to the local screen")
            << monitorPeer("[{'width': 1280, 'height': 720, 'virtual': true}]")
            << QStringList{"Fit local resolution 1920x1080", "Custom resolution", "---", "1280x720"}
            << QStringLiteral("1280x720");
        QTest::newRow("only one size and not virtual: no submenu")
            << monitorPeer("[{'width': 1280, 'height': 720}]") << QStringList() << QString();
        QTest::newRow("no keyboard: no submenu")
            << q("{'platform': 'Windows', 'version': '1.3.0', 'permissions': {'keyboard': "
                 "false}}")
            << QStringList() << QString();
    }
    void resolutionEntries()
    {
        QFETCH(QByteArray, peer);
        QFETCH(QStringList, entries);
        QFETCH(QString, checked);
        RemoteToolbar *toolbar = openToolbar(peer);
        QVERIFY(toolbar);
        PopupMenuRoute *inner = openResolutions(toolbar);
        QCOMPARE(inner != nullptr, !entries.isEmpty());
        if (!inner)
            return;
        QCOMPARE(monitorMenuTexts(inner).join(QLatin1Char('|')), entries.join(QLatin1Char('|')));
        QCOMPARE(checkedResolution(inner), checked);
    }

    // A listed size reaches the core and the frames come at that size; the size the display
    // has already asks nothing; with all displays shown there is no submenu.
    void choosingAResolution()
    {
        RemoteToolbar *toolbar = openToolbar(monitorPeer(kTwoDisplays));
        QVERIFY(toolbar);
        PopupMenuRoute *inner = openResolutions(toolbar);
        QVERIFY(inner);
        pressWidget(monitorMenuItem(inner, QStringLiteral("1600x900")));
        QVERIFY(waitForDisplay(0, QSize(1600, 900)));
        const QJsonArray change = sim().lastCall("session_change_resolution");
        QCOMPARE(change.size(), 4);
        QCOMPARE(change.at(1).toInt(), 0);
        QCOMPARE(change.at(2).toInt(), 1600);
        QCOMPARE(change.at(3).toInt(), 900);
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));

        inner = openResolutions(toolbar);
        QVERIFY(inner);
        QCOMPARE(checkedResolution(inner), QStringLiteral("1600x900"));
        const int changes = int(sim().allCalls("session_change_resolution").size());
        pressWidget(monitorMenuItem(inner, QStringLiteral("1600x900")));
        QVERIFY(sim().settle());
        QCOMPARE(int(sim().allCalls("session_change_resolution").size()), changes);
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));

        context().lumiVaneWinManager().openMonitorInTheSameTab(-1, ffi(), ffi().ffiModel->pi());
        QVERIFY(lvtest::waitFor([&] { return ffi().ffiModel->pi().currentDisplay == -1; }));
        QVERIFY(lvtest::processPostedEvents());
        PopupMenuRoute *menu = openRowMenu(toolbar, "DisplayMenu");
        QVERIFY(menu);
        QVERIFY(!monitorMenuItem(menu, QStringLiteral("Resolution")));
    }

    // On a virtual display the custom fields take digits only, four at most; a custom size is
    // requested as typed, an empty or zero size never, and "custom" stays chosen.
    void customResolution_data()
    {
        QTest::addColumn<QString>("typedWidth");
        QTest::addColumn<QString>("typedHeight");
        QTest::addColumn<QString>("shownWidth");
        QTest::addColumn<QSize>("requested");
        QTest::newRow("1600 x 900") << "1600"
                                    << "900"
                                    << "1600" << QSize(1600, 900);
        QTest::newRow("letters and a fifth digit dropped") << "1a6b0c0d5"
                                                           << "900"
                                                           << "1600" << QSize(1600, 900);
        QTest::newRow("zero wide: nothing") << "0"
                                            << "900"
                                            << "0" << QSize();
        QTest::newRow("empty: nothing") << ""
                                        << ""
                                        << "" << QSize();
    }
    void customResolution()
    {
        QFETCH(QString, typedWidth);
        QFETCH(QString, typedHeight);
        QFETCH(QString, shownWidth);
        QFETCH(QSize, requested);
        RemoteToolbar *toolbar =
            openToolbar(monitorPeer("[{'width': 1280, 'height': 720, 'virtual': true}]"));
        QVERIFY(toolbar);
        PopupMenuRoute *inner = openResolutions(toolbar);
        QVERIFY(inner);
        auto *width = inner->findChild<QLineEdit *>(QStringLiteral("CustomResolutionWidth"));
        auto *height = inner->findChild<QLineEdit *>(QStringLiteral("CustomResolutionHeight"));
        QVERIFY(width && height);
        QCOMPARE(width->text(), QStringLiteral("1280"));
        QCOMPARE(height->text(), QStringLiteral("720"));
        width->clear();
        height->clear();
        QTest::keyClicks(width, typedWidth);
        QTest::keyClicks(height, typedHeight);
        QCOMPARE(width->text(), shownWidth);
        const int changes = int(sim().allCalls("session_change_resolution").size());
        QWidget *custom = monitorMenuItem(inner, QStringLiteral("Custom resolution"));
        QVERIFY(custom);
        QTest::mouseClick(custom, Qt::LeftButton, {}, QPoint(4, custom->height() / 2));
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));
        if (!requested.isValid()) {
            QVERIFY(sim().settle());
            QCOMPARE(int(sim().allCalls("session_change_resolution").size()), changes);
        } else {
            QVERIFY(waitForDisplay(0, requested));
            QCOMPARE(sim().lastCall("session_change_resolution").at(2).toInt(), requested.width());
        }
        // "custom" stays chosen, though the size may now be a listed one.
        QVERIFY(lvtest::processPostedEvents());
        inner = openResolutions(toolbar);
        QVERIFY(inner);
        QCOMPARE(checkedResolution(inner), QStringLiteral("Custom resolution"));
    }
    // A failing read of this computer's screen leaves only the "Resolution" submenu out: the
    // rest of the display menu opens as it does otherwise.
    void resolutionsLeftOutWhenTheScreenReadFails_data()
    {
        QTest::addColumn<QByteArray>("form");
        for (const char *form : {"error", "closed", "wrong_kind", "unsupported"})
            QTest::newRow(form) << QByteArray(form);
    }
    void resolutionsLeftOutWhenTheScreenReadFails()
    {
        QFETCH(QByteArray, form);
        RemoteToolbar *toolbar = openToolbar(monitorPeer(kTwoDisplays));
        QVERIFY(toolbar);
        PopupMenuRoute *menu = openRowMenu(toolbar, "DisplayMenu");
        QVERIFY(menu);
        QStringList expected = monitorMenuTexts(menu);
        QCOMPARE(expected.removeAll(QStringLiteral("Resolution")), 1);
        menu->pop();
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));
        QVERIFY(m_fx->configure("{\"fail_operations\": {\"main_get_main_display\": \"" + form +
                                "\"}}"));
        menu = openRowMenu(toolbar, "DisplayMenu");
        QVERIFY(menu);
        QCOMPARE(monitorMenuTexts(menu).join(QLatin1Char('|')), expected.join(QLatin1Char('|')));
    }

    // A display menu whose button went while it was being made is never shown, so it makes no
    // resolution state, which nothing would own. Making one reads this computer's screen.
    void noResolutionStateWithoutTheButton()
    {
        RemoteToolbar *toolbar = openToolbar(monitorPeer(kTwoDisplays));
        QVERIFY(toolbar);
        const auto reads = [&] {
            return int(sim().allCalls("main_get_main_display").size());
        };
        const int before = reads();
        QVERIFY(openRowMenu(toolbar, "DisplayMenu"));
        QCOMPARE(reads(), before + 1);
        PopupMenuRoute::openIn(m_fx->window())->pop();
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(m_fx->window()); }));
        const QList<PopupMenuItem> items = lvtest::run(displayMenuChildren(
            m_fx->page()->id(), &ffi(), QPointer<IconSubmenuButton>(), QPointer<ScreenAdjustor>()));
        QVERIFY(!items.isEmpty());
        QCOMPARE(reads(), before + 1);
    }
};

LV_TEST_MAIN(TestMonitorMenu)
#include "tst_monitor_menu.moc"
