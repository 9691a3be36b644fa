// The port-forward window over the stand-in core: the port fields keep only ports and say why
// they refused one, the add row sends what its fields hold and lists the forward as the core
// stored it, a failing core call shows its reason and keeps the fields, a forward's row removes
// it, and the window's "new_port_forward" adds a tab per peer (RDP variant included) and none for
// a peer it already shows.

#include "context/native_model.h"
#include "context/window_context.h"
#include "context/window_identity.h"
#include "desktop/forward/port_forward_page.h"
#include "desktop/forward/port_forward_tab_page.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/tabs/desktop_tab_strip.h"
#include "generated_bridge.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace lv;
using lvtest::q;
using lvtest::run;

namespace {

// openWindow gives this peer to the first tab, and page() falls back to it, so field() and
// pressAdd() always act on this peer's page, even after a second tab was added.
const QString kPfPeer = QStringLiteral("603100100");

// A loopback port nothing listens on now: other programs on this machine may hold fixed ones.
QString freePortText()
{
    // listen() without a port number lets the system pick a free one. The probe closes its socket
    // when it goes out of scope, so the port is no longer held by the test when the caller hands
    // it to the page. An empty result means that not even the probe could listen.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return {};
    return QString::number(probe.serverPort());
}

} // namespace

// The core is loaded once, in initTestCase, and reset around each test. A test that needs the
// window calls openWindow itself, after it has configured the failures it wants, then drives the
// page through its named child widgets. It checks two sides: what the page shows and which calls
// the core logged. Qt Test runs init and cleanup for each data row, so a row never sees the window
// of the row before it.
class TestPortForwardPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    // Members are destroyed in reverse order of declaration: the window goes first, then its
    // context and the facility, then the hooks and the core, and the data directory last. Keep
    // that order when adding one.
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    std::unique_ptr<platform::MultiWindow> m_facility;
    std::unique_ptr<WindowContext> m_context;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window, whose layout makes it a child. It is null until openWindow runs and again
    // after cleanup, which relies on that for tests that open no window.
    PortForwardTabPage *m_tabs = nullptr;

    lvtest::SimControl &sim() { return m_core->sim; }

    // Builds the window in dependency order: the facility, the context made from it, the widget
    // attached to that context, and last the tab page, which takes the context and reads its first
    // peer from the params.
    void openWindow(bool rdp, bool dark = false)
    {
        m_facility = std::make_unique<platform::MultiWindow>();
        m_context =
            lvtest::startTabWindowContext(*m_facility, 1, DesktopType::portForward,
                                          WindowType::PortForward, QStringLiteral("port forward"));
        m_window = std::make_unique<QWidget>();
        m_context->attachWindow(m_window.get());
        // The theme is set before the tab page exists, so the page is built in it. The theme tests
        // need that to tell a page made in the dark from one switched to dark later.
        ThemeController::of(*m_context).changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light);
        const QJsonObject params{{"id", kPfPeer}, {"isRDP", rdp}, {"windowId", 1}};
        auto *layout = new QVBoxLayout(m_window.get());
        // Made without a parent: addWidget reparents it to m_window, which from then on deletes
        // it.
        m_tabs = new PortForwardTabPage(*m_context, params);
        layout->addWidget(m_tabs);
        m_window->resize(900, 500);
        m_window->show();
    }

    PortForwardPage *page(const QString &peer = kPfPeer) const
    {
        return qobject_cast<PortForwardPage *>(m_tabs->controller().widget(peer));
    }
    // Looks the field up by its object name on the first peer's page. A name that matches nothing
    // gives null, and callers use the result unchecked, so the names here must follow those set in
    // the page.
    QLineEdit *field(const char *name) const
    {
        return page()->findChild<QLineEdit *>(QLatin1String(name));
    }
    void pressAdd() { page()->findChild<QPushButton *>("addPortForward")->click(); }
    // Each entry is the argument array of one logged call. The tests read the local port at index
    // 1, the host at 2 and the remote port at 3.
    QJsonArray addCalls() const { return m_core->sim.allCalls("session_add_port_forward"); }

private slots:
    void initTestCase()
    {
        QVERIFY(lvtest::loadSessionCore(m_data, m_core, m_hooks));
        m_hooks->useFreshStores(m_data.path());
    }
    void init()
    {
        // The tests compare exact call counts, such as no add call at all or exactly one close, so
        // nothing logged by an earlier test may remain.
        sim().reset();
        QCOMPARE(m_hooks->configure(q("{'frames': {'quality_interval_ms': 0}}").constData()), 0);
    }
    // Takes things down from the inside out: the tabs close while their window and context still
    // exist, the core gets to finish what that started, and only then do the window, the context
    // and the facility go. Changing this order would leave closing pages working on a destroyed
    // context.
    void cleanup()
    {
        if (m_tabs)
            m_tabs->controller().clear();
        QVERIFY(sim().settle());
        m_window.reset();
        // The window has just deleted the tab page. Without this a following test that opens no
        // window would make cleanup call into a dangling pointer.
        m_tabs = nullptr;
        m_context.reset();
        m_facility.reset();
        // Tasks that waited on the window end now that it is gone.
        reactive::finishPendingWork();
        sim().reset();
    }

    // The count does double duty: it is the expected size, and the test body uses it to choose
    // which forwards to compare. A new row with a count of 1 or 2 must therefore yield the same
    // forwards as the present ones.
    void peerRecordForwards_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("count");
        QTest::newRow("two, in the core's order")
            << R"({"port_forwards": [[8080, "a", 80], [22, "b", 2222]]})" << 2;
        QTest::newRow("no list") << R"({"info": {}})" << 0;
        QTest::newRow("not JSON") << "port_forwards" << 0;
        // Six entries, of which five are dropped one by one without spoiling the rest: one too
        // short, one with a fractional port, one with its port as text, one with a number for the
        // host, and one that is no array. Only [9, "ok", 10] is left.
        QTest::newRow("malformed entries skipped")
            << R"({"port_forwards": [[1, "a"], [1.5, "a", 2], ["1", "a", 2], [3, 4, 5], 7,)"
               R"( [9, "ok", 10]]})"
            << 1;
    }
    void peerRecordForwards()
    {
        QFETCH(QString, peer);
        QFETCH(int, count);
        // The parser is static and takes the record as text, so this test needs neither a window
        // nor a session.
        const QList<PortForwardPage::Forward> forwards = PortForwardPage::parsePeerForwards(peer);
        QCOMPARE(forwards.size(), count);
        if (count == 2) {
            QCOMPARE(forwards[0], (PortForwardPage::Forward{8080, "a", 80}));
            QCOMPARE(forwards[1], (PortForwardPage::Forward{22, "b", 2222}));
        } else if (count == 1) {
            QCOMPARE(forwards[0], (PortForwardPage::Forward{9, "ok", 10}));
        }
    }

    // The refused character comes last in each refused text. Emptying happens while typing, so a
    // further digit would start a new number in the emptied field and the expected text would no
    // longer be empty.
    void portFieldsKeepOnlyPorts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("65535 kept") << "65535"
                                    << "65535";
        QTest::newRow("0 kept") << "0"
                                << "0";
        QTest::newRow("65536 empties at the last digit") << "65536"
                                                         << "";
        QTest::newRow("a digit after a leading 0 empties") << "01"
                                                           << "";
        QTest::newRow("a letter empties") << "8a"
                                          << "";
    }
    void portFieldsKeepOnlyPorts()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        openWindow(false);
        for (const char *name : {"localPort", "remotePort"}) {
            QLineEdit *port = field(name);
            port->clear();
            // Typed key by key, so the field judges each partial text: 6, 65, 655 and 6553 pass,
            // and the fifth key makes 65536, which is above 65535 and empties the field.
            QTest::keyClicks(port, typed);
            QCOMPARE(port->text(), kept);
            QCOMPARE(page()->message().isEmpty(), !kept.isEmpty());
            // The message quotes the whole refused text, although the field no longer holds it:
            // for "8a" it must contain "8a", not just the letter.
            if (kept.isEmpty())
                QVERIFY2(page()->message().contains(typed), qPrintable(page()->message()));
        }
    }

    void addSendsWhatTheFieldsHold_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("sentHost"); // empty: nothing is sent
        // "port" only marks that a local port is wanted; the test body puts a free one in its
        // place. An empty host and a blank one differ: the empty one becomes localhost, while
        // three spaces send nothing.
        QTest::newRow("empty host forwards to localhost") << "port"
                                                          << ""
                                                          << "80"
                                                          << "localhost";
        QTest::newRow("host sent trimmed") << "port"
                                           << "  db.lan "
                                           << "5432"
                                           << "db.lan";
        QTest::newRow("blank host sends nothing") << "port"
                                                  << "   "
                                                  << "80"
                                                  << "";
        QTest::newRow("missing local port sends nothing") << ""
                                                          << "h"
                                                          << "80"
                                                          << "";
        QTest::newRow("missing remote port sends nothing") << "port"
                                                           << "h"
                                                           << ""
                                                           << "";
    }
    void addSendsWhatTheFieldsHold()
    {
        QFETCH(QString, local);
        QFETCH(QString, host);
        QFETCH(QString, remote);
        QFETCH(QString, sentHost);
        // Picked when the row runs, not when the table is built, so that little time passes
        // between finding the port free and using it.
        if (!local.isEmpty())
            local = freePortText();
        openWindow(false);
        field("localPort")->setText(local);
        field("remoteHost")->setText(host);
        field("remotePort")->setText(remote);
        pressAdd();
        // Nothing visible signals that no call was made, so the test lets the core settle first; a
        // call still on its way would then be counted. The host is compared untrimmed, which shows
        // that a refused add leaves the field as it was.
        if (sentHost.isEmpty()) {
            QVERIFY(sim().settle());
            QCOMPARE(addCalls().size(), 0);
            QCOMPARE(field("remoteHost")->text(), host);
            return;
        }
        // The forward is listed only after the core has answered, hence the wait. From here on the
        // add call is logged and can be read directly.
        QTRY_COMPARE(page()->forwards().size(), 1);
        const QJsonArray call = addCalls().first().toArray();
        QCOMPARE(call.at(1).toInt(), local.toInt());
        QCOMPARE(call.at(2).toString(), sentHost);
        QCOMPARE(call.at(3).toInt(), remote.toInt());
        const PortForwardPage::Forward listed{local.toInt(), sentHost, remote.toInt()};
        QCOMPARE(page()->forwards().first(), listed);
        // A successful add empties the three fields, ready for the next rule; a failed one keeps
        // them, as failingCoreCallsShowTheirReason checks.
        for (const char *name : {"localPort", "remoteHost", "remotePort"})
            QCOMPARE(field(name)->text(), QString());
        QVERIFY(page()->findChild<QWidget *>("listeningBand")->isVisible());

        // Its row's button removes it.
        page()->findChild<QToolButton *>("removePortForward")->click();
        QTRY_VERIFY(page()->forwards().isEmpty());
        // The removal names the forward by its local port, at the same index 1 as in the add call.
        // With the last forward gone the listening band hides again.
        QCOMPARE(sim().lastCall("session_remove_port_forward").at(1).toInt(), local.toInt());
        QVERIFY(!page()->findChild<QWidget *>("listeningBand")->isVisible());
    }

    // The table reads in either theme: the shaded rows (the add row, the first forward) set
    // their texts off as the plain ones do.
    void rowsReadInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void rowsReadInBothThemes()
    {
        QFETCH(bool, dark);
        openWindow(false, dark);
        const QString local = freePortText();
        field("localPort")->setText(local);
        field("remotePort")->setText(QStringLiteral("22"));
        pressAdd();
        QTRY_COMPARE(page()->forwards().size(), 1);
        // Lets pending layout and style work finish before the picture is taken; otherwise the new
        // row could be grabbed at a size or in colours it does not keep.
        QVERIFY(lvtest::processPostedEvents());
        QWidget *row = page()->findChild<QWidget *>(QStringLiteral("portForwardRow"));
        QVERIFY(row);
        const QImage shot = m_window->grab().toImage();
        int cells = 0;
        for (QLabel *label : row->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            // The picture is of the whole window, so the label's rectangle is mapped into window
            // coordinates before its pixels are measured.
            const QRect area(label->mapTo(m_window.get(), QPoint(0, 0)), label->size());
            const double contrast = lvtest::drawnContrast(shot, area);
            QVERIFY2(contrast >= 3.0, qPrintable(label->text() + ": " + QString::number(contrast)));
            ++cells;
        }
        // Guards the loop above: if the row had no visible texts, the loop would check nothing and
        // the test would pass.
        QCOMPARE(cells, 3);
        // The peer's record keeps its forwards: this one goes again.
        page()->findChild<QToolButton *>("removePortForward")->click();
        QTRY_VERIFY(page()->forwards().isEmpty());
    }

    // A rule reads in whatever theme it was added in and after the window's theme changed: its
    // texts and its remove mark stand off from the row.
    void rulesFollowTheTheme_data()
    {
        // The three flags are the theme at opening, at the moment the rule is added, and when the
        // picture is taken. Where the last two are equal, the final switch sets the theme already
        // in force.
        QTest::addColumn<bool>("openedDark");
        QTest::addColumn<bool>("addedDark");
        QTest::addColumn<bool>("shownDark");
        QTest::newRow("added after light to dark") << false << true << true;
        QTest::newRow("added in the dark, then light") << true << true << false;
        QTest::newRow("added in the light, then dark") << false << false << true;
        QTest::newRow("light to dark to light, added light") << false << false << false;
    }
    void rulesFollowTheTheme()
    {
        QFETCH(bool, openedDark);
        QFETCH(bool, addedDark);
        QFETCH(bool, shownDark);
        openWindow(false, openedDark);
        ThemeController &theme = ThemeController::of(*m_context);
        // True only for the rows that are opened and added in the light. They take a detour
        // through dark, and the next switch brings them back, so the rule is added in a light
        // theme that was returned to, not the one the page was built in. The row "added in the
        // light, then dark" thus runs light, dark, light, add, dark.
        if (!addedDark && openedDark == addedDark) {
            theme.changeDarkMode(ThemeMode::dark);
            QVERIFY(lvtest::processPostedEvents());
        }
        theme.changeDarkMode(addedDark ? ThemeMode::dark : ThemeMode::light);
        QVERIFY(lvtest::processPostedEvents());
        field("localPort")->setText(freePortText());
        field("remotePort")->setText(QStringLiteral("22"));
        pressAdd();
        QTRY_COMPARE(page()->forwards().size(), 1);
        theme.changeDarkMode(shownDark ? ThemeMode::dark : ThemeMode::light);
        QVERIFY(lvtest::processPostedEvents());
        QWidget *row = page()->findChild<QWidget *>(QStringLiteral("portForwardRow"));
        QVERIFY(row);
        const QImage shot = m_window->grab().toImage();
        QList<QWidget *> drawn;
        for (QLabel *label : row->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty())
                drawn << label;
        }
        // The labels are counted before the remove button joins the list, so a missing text cannot
        // be made up for by the button.
        QCOMPARE(drawn.size(), 3);
        drawn << page()->findChild<QToolButton *>("removePortForward");
        for (QWidget *widget : drawn) {
            const QRect area(widget->mapTo(m_window.get(), QPoint(0, 0)), widget->size());
            const double contrast = lvtest::drawnContrast(shot, area);
            QVERIFY2(contrast >= 3.0,
                     qPrintable(widget->objectName() + " " + QString::number(contrast)));
        }
        // Removed for the same reason as in rowsReadInBothThemes: the next data row uses the same
        // peer and expects exactly one forward after its own add.
        page()->findChild<QToolButton *>("removePortForward")->click();
        QTRY_VERIFY(page()->forwards().isEmpty());
    }

    void selectedTabHasItsLine_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void selectedTabHasItsLine()
    {
        QFETCH(bool, dark);
        openWindow(false, dark);
        DesktopTabStrip *strip = m_tabs->frame()->strip();
        QTRY_COMPARE(strip->entries().size(), 1);
        const QImage image = m_window->grab().toImage();
        const QRectF tab = strip->entries().at(0).rect;
        // A point on the lowest pixel row of the tab, halfway across. QRectF::bottom() is the top
        // plus the height, one past the last row: a tab from y 0 with height 40 has its line
        // looked for at y 39.
        const QPoint line =
            strip->mapTo(m_window.get(), QPoint(int(tab.center().x()), int(tab.bottom()) - 1));
        // The grabbed image is in device pixels while the point is in logical ones. At a ratio of
        // 2 the point (60, 39) is read at (120, 78). The line has the same colour in both themes.
        QCOMPARE(image.pixelColor(line * image.devicePixelRatio()).rgb(),
                 QColor::fromRgba(0xFFB8892A).rgb());
        // Pictures are saved only when LV_SCREENSHOT_DIR is set. The directory must already exist,
        // since QImage::save does not create it and the check would fail.
        const QString dir = qEnvironmentVariable("LV_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            QVERIFY(image.save(QDir(dir).filePath(
                QStringLiteral("port_forward_tabs_%1.png").arg(dark ? "dark" : "light"))));
    }

    void failingCoreCallsShowTheirReason()
    {
        // Each of the two operations fails once, then works. That lets the same test see an add
        // refused, the second add accepted, and the first removal refused.
        QCOMPARE(m_hooks->configure(q("{'failures': {'session_add_port_forward': 1, "
                                      "'session_remove_port_forward': 1}}")
                                        .constData()),
                 0);
        openWindow(false);
        const QString local = freePortText();
        field("localPort")->setText(local);
        field("remotePort")->setText(QStringLiteral("22"));
        pressAdd();
        QTRY_VERIFY(page()->message().contains("The peer refused the port forward"));
        QVERIFY(page()->message().startsWith("Failed to add the port forward"));
        // The fields keep their texts, which is why the second press below can send the same
        // forward without filling them in again.
        QCOMPARE(field("localPort")->text(), local);
        QVERIFY(page()->forwards().isEmpty());

        // Again: it goes through and the message goes.
        pressAdd();
        QTRY_COMPARE(page()->forwards().size(), 1);
        QCOMPARE(page()->message(), QString());

        page()->findChild<QToolButton *>("removePortForward")->click();
        QTRY_VERIFY(page()->message().contains("The port forward could not be removed"));
        // The row stays until the core confirms the removal, so the list never claims that a
        // forward still held by the core is gone.
        QCOMPARE(page()->forwards().size(), 1);
    }

    // A core that refuses the session's close does not stop the page's end: the session's
    // dialogs and its registry entry go all the same.
    void closedPageEndsWhenTheCoreRefusesTheClose_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("error reply") << QStringLiteral("error");
        QTest::newRow("reply closed unanswered") << QStringLiteral("closed");
        QTest::newRow("reply of an unknown kind") << QStringLiteral("unsupported");
    }
    void closedPageEndsWhenTheCoreRefusesTheClose()
    {
        QFETCH(QString, failure);
        // FORM is replaced by the row's text, so the three rows share one script and differ only
        // in the way session_close fails.
        QCOMPARE(m_hooks->configure(q("{'fail_operations': {'session_close': 'FORM'}}")
                                        .replace("FORM", failure.toUtf8())
                                        .constData()),
                 0);
        openWindow(false);
        const QString tag = PortForwardPage::registryTag(kPfPeer);
        // Holding the shared pointer keeps the session object alive after the registry has dropped
        // it, so its dialogs can still be examined below.
        const std::shared_ptr<FFI> ffi = m_context->registry().tryFind<FFI>(tag);
        QVERIFY(ffi);
        // A dialog is opened on purpose: only if one was there before the close does an empty list
        // afterwards prove that the page's end dismissed it.
        sessionDialogManager(*ffi).showLoading(QStringLiteral("Still open"));
        QVERIFY(!sessionDialogManager(*ffi).tags().isEmpty());

        // Closes the page as cleanup does. The session's end runs on after this returns, hence the
        // wait for the registry entry. Cleanup clears the then empty controller a second time.
        m_tabs->controller().clear();
        QTRY_VERIFY(!m_context->registry().tryFind<FFI>(tag));
        QVERIFY(sessionDialogManager(*ffi).tags().isEmpty());
        // One close call, although it failed: the page does not ask again.
        QCOMPARE(sim().allCalls("session_close").size(), 1);
    }

    void newPortForwardAddsOneTabPerPeer()
    {
        openWindow(false);
        QVERIFY(!page()->isRDP());
        // The arguments travel as JSON text inside a string value, not as a JSON object, so the
        // handler has to parse them itself.
        auto request = [](const QString &id, bool rdp) {
            return QJsonValue(
                QString::fromUtf8(QJsonDocument(QJsonObject{{"id", id}, {"isRDP", rdp}}).toJson()));
        };
        // The handler is a coroutine and gets a guarded pointer, which turns null if the tab page
        // is deleted while the handler is suspended.
        QPointer<PortForwardTabPage> tabs(m_tabs);
        // The same peer asking for the other variant adds nothing.
        run(PortForwardTabPage::handleMethod(tabs, "new_port_forward", request(kPfPeer, true), 0));
        QCOMPARE(m_tabs->controller().length(), 1);
        const QString rdpPeer = QStringLiteral("603100200");
        run(PortForwardTabPage::handleMethod(tabs, "new_port_forward", request(rdpPeer, true), 0));
        QCOMPARE(m_tabs->controller().length(), 2);
        PortForwardPage *rdp = page(rdpPeer);
        QVERIFY(rdp->isRDP());
        QVERIFY(m_context->registry().tryFind<FFI>(PortForwardPage::registryTag(rdpPeer)));
        // Its band shows with an empty list, it has no add row, and "New RDP" asks the core.
        QTRY_VERIFY(rdp->findChild<QWidget *>("listeningBand")->isVisibleTo(rdp));
        // No line edit of any name may exist on the RDP page, so field() would find nothing there.
        QVERIFY(!rdp->findChild<QLineEdit *>());
        rdp->findChild<QPushButton *>("newRdp")->click();
        QTRY_COMPARE(sim().allCalls("session_new_rdp").size(), 1);
        QCOMPARE(rdp->message(), QString());
    }
};

LV_TEST_MAIN(TestPortForwardPage)
#include "tst_port_forward_page.moc"
