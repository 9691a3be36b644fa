// Message boxes through a real dialog manager and the stand-in core's translations: buttons,
// icons and colours by type, Enter and Esc, the reconnect countdown, links and the text rules.

#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "platform/multi_window.h"
#include "platform/url_launcher.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/dialogs/count_down_button.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/msg_box_icon.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

using namespace lv;
using lvtest::FakeTabs;
using lvtest::run;

namespace {

// Fixed so that the expected tags, which begin with this id without its braces, can be written out
// in full.
const QUuid kMsgBoxSession =
    QUuid::fromString(QStringLiteral("{8f0c6a52-3d1e-4c1b-9a77-2b1f4e5d6c70}"));

} // namespace

// Each test opens a box through the manager, finds it again with shownBox(), then reads its
// widgets or drives it with key() and button(). The core, the window, the top-level widget and the
// fake tabs are built once in initTestCase() and shared. The manager is new for every test and
// data row, so no box survives from one to the next. Effects are read from two recorders:
// m_tabs->closed for tab closing and m_opened for links. Both are emptied in init().
class TestMsgBox : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it is destroyed last: m_sim points into it and m_configure is a function
    // of the library it holds.
    std::unique_ptr<lvtest::SimBridge> m_core;
    // Not owned; the address of the sim member inside m_core.
    lvtest::SimControl *m_sim = nullptr;
    // Takes JSON and returns 0 on success. Tests that need translations call it before building
    // any widget.
    int (*m_configure)(const char *) = nullptr;
    // Has to stay ahead of m_window, which is constructed from it and is therefore destroyed
    // before it.
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<QWidget> m_topLevel;
    std::unique_ptr<OverlayDialogManager> m_manager;
    // Shared with the window's registry; this copy lets the tests read what was closed.
    std::shared_ptr<FakeTabs> m_tabs;
    QList<QUrl> m_opened;
    // The opener that was in place before this class, put back in cleanupTestCase().
    platform::UrlLauncher::Opener m_previousOpener;

    // Returns null unless exactly one entry is open and its content is a CustomAlertDialog. With a
    // second entry, or with something else on show, a test therefore stops at its QVERIFY(box)
    // instead of inspecting the wrong dialog.
    CustomAlertDialog *shownBox() const
    {
        const QStringList tags = m_manager->tags();
        if (tags.size() != 1)
            return nullptr;
        return qobject_cast<CustomAlertDialog *>(m_manager->entryOf(tags.first())->content());
    }

    // Labels in the order of the actions, so comparisons cover order as well as presence. The
    // static_cast requires each action to be a QPushButton.
    static QStringList labels(CustomAlertDialog *box)
    {
        QStringList out;
        for (QWidget *action : box->actions())
            out << static_cast<QPushButton *>(action)->text();
        return out;
    }

    // Needs a box on show, and returns null when no label matches. The match is exact, so a
    // counting button would have to be asked for with its current suffix, such as "Reconnect
    // (5s)".
    QPushButton *button(const QString &label) const
    {
        for (QWidget *action : shownBox()->actions()) {
            auto *b = static_cast<QPushButton *>(action);
            if (b->text() == label)
                return b;
        }
        return nullptr;
    }

    // Sends the key to whichever widget has focus, as a user's key press would go. A failed
    // QTRY_VERIFY marks the test as failed but returns only from this helper, not from the calling
    // test.
    void key(int key)
    {
        QTRY_VERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
        // The lookup yields an untyped address, so the signature in the cast must agree with the
        // library's function.
        m_configure =
            reinterpret_cast<int (*)(const char *)>(m_core->lib.lookup("lvsim_configure"));
        QVERIFY(m_configure);
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_window->currentDesktopType = DesktopType::remote;
        run(m_window->platformFFI().init(QStringLiteral("remote")));
        m_topLevel = std::make_unique<QWidget>();
        m_topLevel->resize(900, 600);
        m_window->attachWindow(m_topLevel.get());
        MyTheme::applyTo(m_topLevel.get(), MyTheme::lightTheme());
        m_topLevel->show();
        m_topLevel->activateWindow();
        // Without an active window QApplication::focusWidget() stays null, and the tests that send
        // keys would time out.
        QVERIFY(QTest::qWaitForWindowActive(m_topLevel.get()));
        m_tabs = std::make_shared<FakeTabs>();
        m_window->registry().put<TabCloser>(QString(), m_tabs);
        // Replaces the opener for the whole process: links are recorded instead of launched, and
        // true reports success to the caller. The lambda captures this, so it has to be removed
        // before the object goes away.
        m_previousOpener = platform::UrlLauncher::setOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }

    void init()
    {
        // Runs before every data row too, so translations set by one test do not leak into the
        // labels another one expects.
        m_sim->reset();
        QCOMPARE(m_configure("{}"), 0);
        m_manager = std::make_unique<OverlayDialogManager>(*m_window);
        m_tabs->closed.clear();
        m_opened.clear();
        // keysAndButtons() may have switched this to portForward.
        m_window->currentDesktopType = DesktopType::remote;
    }

    // The manager was built on *m_window, so it goes while the window still exists.
    void cleanup() { m_manager.reset(); }

    void cleanupTestCase()
    {
        // Restored first, since the installed lambda writes to m_opened. The widgets and the
        // window follow, while m_core is still alive. m_manager is normally null by now, and
        // resetting it again does nothing.
        platform::UrlLauncher::setOpener(m_previousOpener);
        m_manager.reset();
        m_topLevel.reset();
        m_window.reset();
    }

    // Each row gives the inputs of msgBox() and the buttons, icon and colour that must result. The
    // type is a string whose parts combine: "nook" drops OK, "nocancel" drops Cancel and
    // "hasclose" adds Close.
    void boxByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("withReconnect");
        QTest::addColumn<int>("hasCancel"); // -1: left to the type
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QColor>("colour");
        // fromRgba() reads 0xAARRGGBB: 0xFFE04F5F is opaque with red 224, green 79 and blue 95.
        const QColor red = QColor::fromRgba(0xFFE04F5F);
        const QColor green = QColor::fromRgba(0xFF32BEA6);
        const QColor sand = QColor::fromRgba(0xFFB8892A);
        const int none = int(MsgBoxIconKind::none);
        QTest::newRow("connection error with reconnect")
            << "error"
            << "Connection Error"
            << "" << true << -1 << QStringList{"Reconnect (5s)", "OK"}
            << int(MsgBoxIconKind::cancel) << red;
        // Same type and same callback as the row above; only the title differs, which shows that a
        // callback alone does not bring up the reconnect button.
        QTest::newRow("error of another title has no reconnect")
            << "error"
            << "Error"
            << "" << true << -1 << QStringList{"OK"} << int(MsgBoxIconKind::cancel) << red;
        QTest::newRow("input-password")
            << "input-password"
            << "Password"
            << "" << false << -1 << QStringList{"Cancel", "OK"} << none << sand;
        QTest::newRow("wait-remote-accept-nook") << "wait-remote-accept-nook"
                                                 << "Prompt"
                                                 << "" << false << -1 << QStringList{"Cancel"}
                                                 << int(MsgBoxIconKind::hourglassTop) << sand;
        QTest::newRow("wait-uac") << "wait-uac"
                                  << "Wait"
                                  << "" << false << -1 << QStringList{"Cancel", "OK"}
                                  << int(MsgBoxIconKind::hourglassTop) << sand;
        // OK is missing here although the type has no "nook" part.
        QTest::newRow("success") << "success"
                                 << "Successful"
                                 << "" << false << -1 << QStringList{"Cancel"}
                                 << int(MsgBoxIconKind::checkCircle) << green;
        QTest::newRow("restarting") << "restarting"
                                    << "Restarting"
                                    << "" << false << -1 << QStringList{"OK"} << none << sand;
        QTest::newRow("only close") << "custom-nook-nocancel-hasclose"
                                    << "info"
                                    << "" << false << -1 << QStringList{"Close"} << none << sand;
        QTest::newRow("info") << "info"
                              << "Prompt"
                              << "" << false << -1 << QStringList{"Cancel", "OK"}
                              << int(MsgBoxIconKind::info) << sand;
        // Icon and colour are chosen separately: "info" decides the icon while "success" still
        // decides the colour.
        QTest::newRow("info overrides success icon, keeps its colour")
            << "success-info"
            << "Done"
            << "" << false << -1 << QStringList{"Cancel", "OK"} << int(MsgBoxIconKind::info)
            << green;
        QTest::newRow("on-uac") << "on-uac"
                                << "Prompt"
                                << "" << false << -1 << QStringList{"Cancel", "OK"}
                                << int(MsgBoxIconKind::adminPanelSettings) << sand;
        // Contains "input-password" as well, yet gets the red error look rather than the plain one
        // of that type.
        QTest::newRow("re-input-password") << "re-input-password"
                                           << "Password"
                                           << "" << false << -1 << QStringList{"Cancel", "OK"}
                                           << int(MsgBoxIconKind::cancel) << red;
        // Fixes the order of the buttons. There is no Cancel because an error type leaves it out
        // unless told otherwise, as the next row does.
        QTest::newRow("link first, then the rest")
            << "custom-error-hasclose"
            << "Error"
            << "https://example.com/help" << false << -1 << QStringList{"JumpLink", "Close", "OK"}
            << int(MsgBoxIconKind::cancel) << red;
        QTest::newRow("explicit cancel on an error")
            << "error"
            << "Error"
            << "" << false << 1 << QStringList{"Cancel", "OK"} << int(MsgBoxIconKind::cancel)
            << red;
        QTest::newRow("explicit no cancel")
            << "input-password"
            << "Password"
            << "" << false << 0 << QStringList{"OK"} << none << sand;
    }
    void boxByType()
    {
        QFETCH(QString, type);
        QFETCH(QString, title);
        QFETCH(QString, link);
        QFETCH(bool, withReconnect);
        QFETCH(int, hasCancel);
        QFETCH(QStringList, buttons);
        QFETCH(int, icon);
        QFETCH(QColor, colour);
        MsgBoxOptions options;
        // With -1 the option stays unset and the type decides; 0 and 1 override the type in either
        // direction.
        if (hasCancel >= 0)
            options.hasCancel = hasCancel == 1;
        if (withReconnect) {
            // An empty callback is enough, as this test only looks at whether the button appears.
            // The timeout of 5 gives the "(5s)" in its label.
            options.reconnect = [](OverlayDialogManager &, const QUuid &, bool) {
            };
            options.reconnectTimeout = 5;
        }
        msgBox(kMsgBoxSession, type, title, QStringLiteral("text"), link, *m_manager, options);
        CustomAlertDialog *box = shownBox();
        QVERIFY(box);
        QCOMPARE(labels(box), buttons);
        // The tag joins session, type, title, text and link with dashes. An empty link still
        // leaves its dash, so an info box here ends in "-info-Prompt-text-".
        QCOMPARE(m_manager->tags(), QStringList({kMsgBoxSession.toString(QUuid::WithoutBraces) +
                                                 "-" + type + "-" + title + "-text-" + link}));
        auto *drawn = box->findChild<MsgBoxIcon *>();
        // For none there must be no icon widget at all, not merely an empty one.
        if (icon == int(MsgBoxIconKind::none)) {
            QVERIFY(!drawn);
        } else {
            QVERIFY(drawn);
            QCOMPARE(int(drawn->kind()), icon);
            QCOMPARE(drawn->color(), colour);
            QCOMPARE(drawn->size(), QSize(50, 50));
        }
        // Outside the branch, so the colour is also checked for types that draw no icon.
        QCOMPARE(msgboxColor(type), colour);
    }

    // Opening a box clears everything the manager shows, whatever its kind: here an earlier box
    // and a loading dialog.
    void showingABoxClosesTheOthers()
    {
        msgBox(kMsgBoxSession, "info", "First", "one", "", *m_manager);
        auto loading = m_manager->showLoading(QStringLiteral("Connecting..."));
        msgBox(kMsgBoxSession, "info", "Second", "two", "", *m_manager);
        QCOMPARE(m_manager->tags().size(), 1);
        QVERIFY(m_manager->tags().first().endsWith("-info-Second-two-"));
        QVERIFY(!m_manager->existing(loading));
    }

    // dismissed says whether the box must be gone afterwards, tabClosed whether the fake tabs must
    // have been asked to close. Cancel, Esc and Close may dismiss the box but leave the tab, and a
    // key whose button is absent must do neither.
    void keysAndButtons_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("action"); // a key name or a button label
        QTest::addColumn<bool>("portForward");
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<bool>("tabClosed");
        QTest::newRow("Enter submits and closes the tab") << "input-password"
                                                          << "Enter" << false << true << true;
        QTest::newRow("OK submits and closes the tab") << "error"
                                                       << "OK" << false << true << true;
        // Differs from the rows above by the "custom" type, which dismisses on submit without
        // closing the tab.
        QTest::newRow("custom submit keeps the tab") << "custom-nocancel"
                                                     << "Enter" << false << true << false;
        // Same type as the first row; only the window's desktop type keeps the tab open.
        QTest::newRow("port forward submit keeps the tab") << "input-password"
                                                           << "OK" << true << true << false;
        QTest::newRow("Esc cancels without closing the tab") << "input-password"
                                                             << "Esc" << false << true << false;
        QTest::newRow("Cancel button") << "input-password"
                                       << "Cancel" << false << true << false;
        QTest::newRow("Close button") << "custom-nook-nocancel-hasclose"
                                      << "Close" << false << true << false;
        QTest::newRow("Enter without OK does nothing") << "custom-nook-nocancel-hasclose"
                                                       << "Enter" << false << false << false;
        QTest::newRow("Esc without Cancel does nothing") << "custom-nook-nocancel-hasclose"
                                                         << "Esc" << false << false << false;
        QTest::newRow("Esc without Cancel on an error") << "error"
                                                        << "Esc" << false << false << false;
    }
    void keysAndButtons()
    {
        QFETCH(QString, type);
        QFETCH(QString, action);
        QFETCH(bool, portForward);
        QFETCH(bool, dismissed);
        QFETCH(bool, tabClosed);
        // Set before the box is built, so it holds for both building and submitting.
        if (portForward)
            m_window->currentDesktopType = DesktopType::portForward;
        msgBox(kMsgBoxSession, type, "Title", "text", "", *m_manager);
        CustomAlertDialog *box = shownBox();
        QVERIFY(box);
        // Focus may arrive only after some events have run. A key sent earlier could reach another
        // widget and make the "does nothing" rows pass for the wrong reason.
        QTRY_VERIFY(QApplication::focusWidget() == box);
        // "Enter" and "Esc" are sent as keys; any other value is taken as a button label, so no
        // button under test may carry those two names.
        if (action == "Enter")
            key(Qt::Key_Return);
        else if (action == "Esc")
            key(Qt::Key_Escape);
        else
            button(action)->click();
        QCOMPARE(m_manager->tags().isEmpty(), dismissed);
        // A box closes the tab without naming an id, which is recorded as nullopt. Comparing whole
        // lists also catches a second close.
        QCOMPARE(m_tabs->closed, tabClosed ? QList<std::optional<QString>>{std::nullopt}
                                           : QList<std::optional<QString>>{});
    }

    // Follows a two-second countdown to its end, then clicks twice. The callback must run once,
    // with this manager, this session and relay false.
    void reconnectCountsDownAndCallsBackOnce()
    {
        QList<std::tuple<OverlayDialogManager *, QUuid, bool>> calls;
        MsgBoxOptions options;
        options.reconnect = [&](OverlayDialogManager &manager, const QUuid &id, bool relay) {
            calls.append({&manager, id, relay});
        };
        options.reconnectTimeout = 2;
        msgBox(kMsgBoxSession, "error", "Connection Error", "Timeout", "", *m_manager, options);
        auto *reconnect = shownBox()->findChild<CountDownButton *>();
        QVERIFY(reconnect);
        QCOMPARE(reconnect->text(), QStringLiteral("Reconnect (2s)"));
        // The long limit only allows for slow machines; the macro returns as soon as the text
        // matches. The steps are awaited in order, so 1s has to be seen before 0s.
        QTRY_COMPARE_WITH_TIMEOUT(reconnect->text(), QStringLiteral("Reconnect (1s)"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(reconnect->text(), QStringLiteral("Reconnect (0s)"), 10000);
        QVERIFY(!reconnect->isCounting());
        // Reaching 0 leaves the box and the button as they are.
        QVERIFY(reconnect->isEnabled());
        QCOMPARE(m_manager->tags().size(), 1);

        reconnect->click();
        // The first click disables the button, and QPushButton::click() does nothing on a disabled
        // one, so calls stays at one entry.
        reconnect->click();
        QVERIFY(!reconnect->isEnabled());
        QCOMPARE(calls.size(), 1);
        QCOMPARE(std::get<0>(calls.first()), m_manager.get());
        QCOMPARE(std::get<1>(calls.first()), kMsgBoxSession);
        QCOMPARE(std::get<2>(calls.first()), false);
    }

    void countdownStopsWithItsBox()
    {
        MsgBoxOptions options;
        options.reconnect = [](OverlayDialogManager &, const QUuid &, bool) {
        };
        // Long enough that the countdown cannot run out by itself during the test.
        options.reconnectTimeout = 30;
        msgBox(kMsgBoxSession, "error", "Connection Error", "Timeout", "", *m_manager, options);
        // A QPointer turns null when its object is deleted, where a raw pointer would dangle.
        // QTRY_VERIFY keeps events running until then, in case the deletion is deferred.
        QPointer<CountDownButton> reconnect = shownBox()->findChild<CountDownButton *>();
        QVERIFY(reconnect->isCounting());
        m_manager->dismissAll();
        QTRY_VERIFY(!reconnect);
    }

    // opened lists the URLs that must reach the opener; an empty list means the click is ignored.
    void jumpLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::newRow("https") << "https://example.com/help?x=1"
                               << QList<QUrl>{QUrl("https://example.com/help?x=1")};
        QTest::newRow("http") << "http://example.com/" << QList<QUrl>{QUrl("http://example.com/")};
        QTest::newRow("not a web address") << "file:///etc/passwd" << QList<QUrl>{};
        // A check for the prefix "http" alone would let this one through.
        QTest::newRow("begins with http but is not a web address")
            << "httpx://example.com/" << QList<QUrl>{};
    }
    void jumpLink()
    {
        QFETCH(QString, link);
        QFETCH(QList<QUrl>, opened);
        msgBox(kMsgBoxSession, "custom-nocancel", "Title", "text", link, *m_manager);
        button("JumpLink")->click();
        QCOMPARE(m_opened, opened);
        // The box stays open.
        QCOMPARE(m_manager->tags().size(), 1);
    }

    // A tip key in first place is translated by itself and the rest as one phrase. Text starting
    // with a failure is cut at ": " and translated piece by piece. Anything else is looked up
    // whole.
    void translateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tip key and further words")
            << "login_linux_tip Please sign in"
            << "[a very long translation of the tip] <sign in>";
        QTest::newRow("tip key alone") << "login_linux_tip"
                                       << "[a very long translation of the tip]";
        // Looked up as one phrase, which has no entry, so it comes back unchanged.
        QTest::newRow("tip key not first") << "Please login_linux_tip"
                                           << "Please login_linux_tip";
        // The pieces are "Failed to connect", "Timeout" and "relay"; the last has no entry and
        // stays as it is, and the separators are put back.
        QTest::newRow("failure split at every separator")
            << "Failed to connect: Timeout: relay"
            << "<failed to connect>: <timeout>: relay";
        QTest::newRow("Failed without a separator") << "Failed badly"
                                                    << "<failed badly>";
        QTest::newRow("whole text") << "Timeout"
                                    << "<timeout>";
    }
    void translateText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(m_configure(R"({"translations": {"*": {
            "login_linux_tip": "[a very long translation of the tip]",
            "Please sign in": "<sign in>",
            "Failed to connect": "<failed to connect>",
            "Failed badly": "<failed badly>",
            "Timeout": "<timeout>"}}})"),
                 0);
        // The qualifier is needed: inside this class the plain name finds the test slot, which
        // hides the free function.
        QCOMPARE(lv::translateText(*m_window, text), expected);
    }

    void contentShowsTranslatedTitleAndText()
    {
        QCOMPARE(m_configure(R"({"translations": {"*": {"Prompt": "Подсказка",
            "Timeout": "Время вышло"}}})"),
                 0);
        // The content has no dialog around it here, so the test owns and deletes it.
        std::unique_ptr<QWidget> content(msgboxContent(*m_window, "info", "Prompt", "Timeout"));
        auto *title = content->findChild<QLabel *>(QStringLiteral("msgBoxTitle"));
        auto *text = content->findChild<QLabel *>(QStringLiteral("msgBoxText"));
        QCOMPARE(title->text(), QStringLiteral("Подсказка"));
        // pixelSize() is -1 for a font sized in points, so this also requires the size to be set
        // in pixels.
        QCOMPARE(title->font().pixelSize(), 21);
        QCOMPARE(text->text(), QStringLiteral("Время вышло"));
        QCOMPARE(text->font().pixelSize(), 15);
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void linksInText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("opens");
        QTest::newRow("no link") << "Just <b>text</b>" << QStringList{};
        QTest::newRow("link followed by a full stop")
            << "See https://example.com/a. Then retry" << QStringList{"https://example.com/a"};
        QTest::newRow("two links, trailing punctuation run")
            << "http://a.example/x?!, or https://b.example/y"
            << QStringList{"http://a.example/x", "https://b.example/y"};
        // The link runs on to the end of the word, so "<b>" belongs to it, while "<img src=x>"
        // must be shown as typed.
        QTest::newRow("markup around a link stays text")
            << "<img src=x> https://example.com/<b>" << QStringList{"https://example.com/<b>"};
    }
    void linksInText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, opens);
        std::unique_ptr<QLabel> label(createDialogContent(*m_window, text));
        // Without links the label is set to plain text, so "<b>" shows as characters and needs no
        // escaping.
        if (opens.isEmpty()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), text);
            return;
        }
        // What is shown is the text itself: every character of it, nothing taken as markup.
        QTextDocument shown;
        // Rendering the label's HTML and reading it back as plain text gives the input only if
        // each special character was escaped.
        shown.setHtml(label->text());
        QCOMPARE(shown.toPlainText(), text);
        // Links are addressed by position, not by URL: "0" is the first, "1" the second. Emitting
        // the signal stands in for a mouse click.
        for (int i = 0; i < opens.size(); ++i)
            emit label->linkActivated(QString::number(i));
        QList<QUrl> expected;
        for (const QString &url : opens)
            expected << QUrl(url);
        QCOMPARE(m_opened, expected);
    }

    // Esc dismisses a common box directly, without going through its Close button, so the
    // handler's counter stays at 0.
    void commonBoxClosesOnEscape()
    {
        QCOMPARE(m_configure(R"({"translations": {"*": {"Trackpad speed": "Скорость"}}})"), 0);
        auto *content = new QLabel(QStringLiteral("slider"));
        int closes = 0;
        auto *close = new QPushButton(QStringLiteral("Close"));
        connect(close, &QPushButton::clicked, [&] { ++closes; });
        msgBoxCommon(*m_manager, QStringLiteral("Trackpad speed"), content, {close});
        CustomAlertDialog *box = shownBox();
        QVERIFY(box);
        // Unlike in msgBox(), the tag is not made from the texts; the first such entry of a fresh
        // manager gets "0".
        QCOMPARE(m_manager->tags(), QStringList({"0"}));
        // The title is passed in untranslated and translated on the way, while content and buttons
        // come back as the very widgets handed in.
        QCOMPARE(static_cast<QLabel *>(box->title())->text(), QStringLiteral("Скорость"));
        QCOMPARE(box->content(), content);
        QCOMPARE(box->actions(), QList<QWidget *>({close}));
        QTRY_VERIFY(QApplication::focusWidget() == box);
        key(Qt::Key_Escape);
        QVERIFY(m_manager->tags().isEmpty());
        QCOMPARE(closes, 0);
    }

    // With an id the close request carries it; without one it carries nullopt, the form the box
    // tests above expect.
    void closeConnectionById()
    {
        closeConnection(*m_window, QStringLiteral("123456789"));
        closeConnection(*m_window);
        // The extra parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        QCOMPARE(m_tabs->closed,
                 (QList<std::optional<QString>>{QStringLiteral("123456789"), std::nullopt}));
    }
};

// The moc include after this is needed because a class with Q_OBJECT is defined in a source file
// rather than a header.
LV_TEST_MAIN(TestMsgBox)
#include "tst_msg_box.moc"
