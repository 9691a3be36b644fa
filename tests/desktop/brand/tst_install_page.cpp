// The install window's page against the real stand-in core: the extras and folder the core
// proposes, the install request it receives, a failed installation that brings the page back
// with the core's message, the folder picker, the licence link and the window's close.

#include "context/window_context.h"
#include "desktop/brand/install_page.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "models/brand/brand_settings.h"
#include "models/windows/multi_window_manager.h"
#include "platform/file_picker.h"
#include "platform/url_launcher.h"
#include "platform/window_controller.h"
#include "reactive/completer.h"
#include "reactive/registry.h"
#include "support/main_window_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace lv;

// One fixture serves the whole run, and its main window is opened and closed around each test. A
// test first configures the core, then builds the page, because the page takes over the core's
// proposals while it is built. Widgets are found by their object names, and the outcome of an
// installation is read from the installAnswered signal.
class TestInstallPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::MainWindowFixture> m_fx;
    // Set by the replaced quit action, so that a test can see the program's end without ending
    // itself.
    bool m_quit = false;
    QList<QUrl> m_opened;

    // Passes a scenario to the core, written with single quotes for readability. Gives false when
    // the core lacks the function or refuses the text, so callers check it before they go on.
    bool configure(const QByteArray &json)
    {
        using Configure = int (*)(const char *);
        const auto fn = reinterpret_cast<Configure>(m_fx->core().lib.lookup("lvsim_configure"));
        return fn && fn(lvtest::q(json.constData()).constData()) == 0;
    }

    InstallPage *makePage()
    {
        // The window is the page's parent and deletes it on closing; a test need not do so.
        auto *page = new InstallPage(m_fx->main(), m_fx->window());
        m_fx->window()->resize(800, 600);
        page->resize(800, 600);
        // Visibility checks on the page's widgets hold only once the window itself is shown.
        m_fx->window()->show();
        return page;
    }

    template <typename T> T *child(InstallPage *page, const char *name)
    {
        // Gives null when the name is unknown or belongs to a widget of another type.
        return page->findChild<T *>(QLatin1String(name));
    }

    QCheckBox *box(InstallPage *page, const char *name) { return child<QCheckBox>(page, name); }

    QPushButton *button(InstallPage *page, const char *name)
    {
        return child<QPushButton>(page, name);
    }

    // Waits for the core's answer to the page's install request.
    static bool answered(QSignalSpy &spy) { return spy.size() > 0 || spy.wait(10000); }

private slots:
    void initTestCase() { m_fx = std::make_unique<lvtest::MainWindowFixture>(); }

    void init()
    {
        m_quit = false;
        m_opened.clear();
        // The core is reset before the window opens, so that the window starts from a core without
        // the last test's scenario.
        m_fx->sim().reset();
        m_fx->open();
        // Set after open(), because the manager is reached through the main window that open()
        // provides.
        m_fx->main().lumiVaneWinManager().setQuitApplication([this] { m_quit = true; });
        // Notes the address and reports success, so no browser starts.
        platform::UrlLauncher::setOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }

    void cleanup()
    {
        // Both hooks are static and outlive the test, while their lambdas refer to this object or
        // to a test's local variables. cleanup() also runs after a failed test, so they are
        // cleared then too.
        platform::UrlLauncher::setOpener({});
        platform::FilePicker::setDirectoryChooser({});
        m_fx->close();
    }

    void whatTheCoreProposes_data()
    {
        QTest::addColumn<QByteArray>("options");
        // The order is start menu, desktop icon, printer. An extra is ticked unless the core says
        // '0': with no options at all, all three are on.
        QTest::addColumn<QList<bool>>("checked");
        QTest::newRow("printer off")
            << QByteArray("{'PRINTER': '0'}") << QList<bool>{true, true, false};
        QTest::newRow("nothing said") << QByteArray("{}") << QList<bool>{true, true, true};
        QTest::newRow("shortcuts off")
            << QByteArray("{'STARTMENUSHORTCUTS': '0', 'DESKTOPSHORTCUTS': '0', 'PRINTER': '1'}")
            << QList<bool>{false, false, true};
    }
    void whatTheCoreProposes()
    {
        QFETCH(QByteArray, options);
        QFETCH(QList<bool>, checked);
        // Backslashes are escaped twice, for C++ and for JSON: four in the source are two in the
        // JSON text and one in the path.
        QVERIFY(configure("{'install': {'path': 'C:\\\\Program Files\\\\QuillMark', 'options': " +
                          options + "}}"));
        InstallPage *page = makePage();
        QCOMPARE(child<QLineEdit>(page, "installPath")->text(),
                 QStringLiteral("C:\\Program Files\\QuillMark"));
        QCOMPARE(box(page, "startMenuShortcuts")->isChecked(), checked[0]);
        QCOMPARE(box(page, "desktopIcon")->isChecked(), checked[1]);
        QCOMPARE(box(page, "printer")->isChecked(), checked[2]);
        // The printer's text names the application, translated as one text.
        const QString name = lvtest::await(m_fx->core().bridge->mainGetAppName());
        // The box itself carries no text. Its label is a neighbour in the same row, so it is found
        // through the parent.
        QCOMPARE(box(page, "printer")->parentWidget()->findChild<QLabel *>()->text(),
                 QStringLiteral("Install ") + name + QStringLiteral(" Printer"));
        // One tab, "install", in a controller of the window's own, registered while it lives.
        QCOMPARE(page->controller().tabs().size(), 1);
        QCOMPARE(page->controller().tabs().first().key, QStringLiteral("install"));
        QCOMPARE(page->controller().tabs().first().closable, false);
        QCOMPARE(m_fx->main().registry().tryFind<DesktopTabController>().get(),
                 &page->controller());
        // Deleted by hand to show that the registration ends with the page and not with the
        // window. Qt takes the page off the window's children, so it is not deleted again.
        delete page;
        QVERIFY(!m_fx->main().registry().tryFind<DesktopTabController>());
    }

    // Each chosen extra adds a space and its word, so the text starts with a space: the desktop
    // icon alone gives " desktopicon". With nothing chosen the text is empty.
    void installSendsTheChosenExtras_data()
    {
        QTest::addColumn<QStringList>("turnOff");
        QTest::addColumn<QString>("options");
        QTest::newRow("all on") << QStringList()
                                << QStringLiteral(" startmenu desktopicon printer");
        QTest::newRow("all off") << QStringList{"startMenuShortcuts", "desktopIcon", "printer"}
                                 << QString();
        QTest::newRow("only the desktop icon")
            << QStringList{"startMenuShortcuts", "printer"} << QStringLiteral(" desktopicon");
    }
    void installSendsTheChosenExtras()
    {
        QFETCH(QStringList, turnOff);
        QFETCH(QString, options);
        QVERIFY(configure("{'install': {'path': '/opt/quillmark'}}"));
        InstallPage *page = makePage();
        // A click on a row's text flips it as a click on its box does.
        for (const QString &name : turnOff) {
            QCheckBox *check = box(page, name.toLatin1().constData());
            QWidget *row = check->parentWidget();
            // The middle of the row is away from the box, so the click tests the row's own
            // handling.
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
            QVERIFY(!check->isChecked());
        }
        // Set up before the click, so that a quick answer is not missed.
        QSignalSpy spy(page->body(), &InstallPageBody::installAnswered);
        QTest::mouseClick(button(page, "installButton"), Qt::LeftButton);
        // Installing: nothing can be pressed or flipped, the bar shows that it works.
        QVERIFY(!page->body()->buttonsEnabled());
        // Checked before any waiting: the page has to lock itself within the click, or a second
        // press could send a second request.
        QVERIFY(page->body()->showProgress());
        // The answer may already have been recorded. Waiting alone counts only new signals, so the
        // helper looks at the spy's size first.
        QVERIFY(answered(spy));
        QCOMPARE(spy.first().first().toBool(), true);
        // The request carries the extras first and the folder second.
        const QJsonArray call = m_fx->sim().lastCall("install_install_me");
        QCOMPARE(call.at(0).toString(), options);
        QCOMPARE(call.at(1).toString(), QStringLiteral("/opt/quillmark"));
        // After a successful answer the page stays as it is: the core takes over.
        QVERIFY(!button(page, "installButton")->isEnabled());
        QVERIFY(!button(page, "cancelButton")->isEnabled());
        QVERIFY(child<QProgressBar>(page, "installProgress")->isVisible());
        QVERIFY(page->body()->failure().isEmpty());
        QVERIFY(!child<QWidget>(page, "installFailure")->isVisible());
        QCheckBox *printer = box(page, "printer");
        // The state is remembered rather than assumed, as the printer is off in two of the rows.
        const bool before = printer->isChecked();
        QTest::mouseClick(printer->parentWidget(), Qt::LeftButton);
        QTest::mouseClick(printer, Qt::LeftButton);
        QCOMPARE(printer->isChecked(), before);
        // The clicks after the answer started no further installation.
        QCOMPARE(m_fx->sim().allCalls("install_install_me").size(), 1);
    }

    // The three rows fail in different ways: the core refuses until it is configured anew, the
    // proposed folder is unusable, or the failure is used up by one attempt.
    void aFailureBringsThePageBackWithTheMessage_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("message");
        // Whether the same page succeeds on the second attempt (the path field is read-only:
        // a wrong folder stays wrong until the user picks another).
        QTest::addColumn<bool>("retrySucceeds");
        QTest::newRow("the core refuses")
            << QByteArray("{'install': {'path': '/opt/quillmark', 'failure': 'Access is denied'}}")
            << QStringLiteral("Access is denied") << true;
        QTest::newRow("not a folder of the machine")
            << QByteArray("{'install': {'path': 'relative/folder'}}")
            << QStringLiteral("Invalid installation path: relative/folder") << false;
        QTest::newRow("a passing failure")
            << QByteArray("{'install': {'path': '/opt/quillmark'}, 'failures': {'install': 1}}")
            << QStringLiteral("Failed to install: access denied") << true;
    }
    void aFailureBringsThePageBackWithTheMessage()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, message);
        QFETCH(bool, retrySucceeds);
        QVERIFY(configure(scenario));
        InstallPage *page = makePage();
        QSignalSpy spy(page->body(), &InstallPageBody::installAnswered);
        QTest::mouseClick(button(page, "installButton"), Qt::LeftButton);
        QVERIFY(answered(spy));
        QCOMPARE(spy.first().first().toBool(), false);
        QCOMPARE(page->body()->failure(), message);
        auto *shown = child<QLabel>(page, "installFailureText");
        QVERIFY(shown->isVisible());
        // The label may hold more than the core's message, so containing it is enough; the full
        // text is printed on failure.
        QVERIFY2(shown->text().contains(message), qPrintable(shown->text()));
        QVERIFY(!child<QProgressBar>(page, "installProgress")->isVisible());
        // All three buttons have to work again, or the user could neither retry, leave nor pick
        // another folder.
        for (const char *name : {"installButton", "cancelButton", "changePathButton"})
            QVERIFY2(button(page, name)->isEnabled(), name);
        QVERIFY(box(page, "printer")->isEnabled());

        // The user tries again once the cause is gone; the message goes with the new attempt.
        QVERIFY(configure("{'install': {'path': '/opt/quillmark', 'failure': null}}"));
        // The new scenario does not reach the page's path field. In the second row
        // "relative/folder" is therefore sent again and refused again.
        page->body()->install();
        // Checked before the new answer arrives: starting the attempt is what clears the old
        // message, not its success.
        QVERIFY(page->body()->failure().isEmpty());
        QVERIFY(!shown->isVisible());
        // The spy still holds the first answer, so the helper that looks at its size would return
        // at once. Only waiting for a new signal sees the second one.
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.last().first().toBool(), retrySucceeds);
        // The message is empty exactly when the second attempt succeeded.
        QCOMPARE(page->body()->failure().isEmpty(), retrySucceeds);
    }

    void choosingTheFolder()
    {
        QVERIFY(configure("{'install': {'path': '/opt/quillmark'}}"));
        InstallPage *page = makePage();
        // Empty stands for a cancelled dialog.
        std::optional<QString> answer;
        int asked = 0;
        // Captures by reference, so the value that answer has when the dialog is asked for counts.
        // The same chooser first cancels and later picks a folder.
        platform::FilePicker::setDirectoryChooser([&](QWidget *, const QString &) {
            ++asked;
            reactive::Completer<std::optional<QString>> done;
            // Completed before it is returned, so the page gets a future that already has its
            // result.
            done.complete(answer);
            return done.future();
        });
        auto *path = child<QLineEdit>(page, "installPath");
        // Cancelled: the path stays.
        QTest::mouseClick(button(page, "changePathButton"), Qt::LeftButton);
        QTRY_COMPARE(asked, 1);
        // Gives a wrong change of the path time to show before the text is compared.
        QVERIFY(m_fx->sim().settle());
        QCOMPARE(path->text(), QStringLiteral("/opt/quillmark"));
        // Chosen: the folder with the application's name in it.
        answer = QStringLiteral("/srv/apps");
        QTest::mouseClick(button(page, "changePathButton"), Qt::LeftButton);
        const QString name = lvtest::await(m_fx->core().bridge->mainGetAppName());
        // The picked folder is only the parent: "/srv/apps" becomes "/srv/apps/" followed by the
        // application's name.
        QTRY_COMPARE(path->text(), QStringLiteral("/srv/apps/") + name);
        QSignalSpy spy(page->body(), &InstallPageBody::installAnswered);
        page->body()->install();
        QVERIFY(spy.wait(10000));
        // The request has to follow the field, not the folder the core proposed at the start.
        QCOMPARE(m_fx->sim().lastCall("install_install_me").at(1).toString(),
                 QStringLiteral("/srv/apps/") + name);
    }

    void runWithoutInstall_data()
    {
        QTest::addColumn<bool>("coreSays");
        QTest::newRow("the core hides it") << true;
        QTest::newRow("the core shows it") << false;
    }
    void runWithoutInstall()
    {
        QFETCH(bool, coreSays);
        // The value works in reverse: true hides the button and false shows it.
        QVERIFY(configure(QByteArray("{'install': {'show_run_without_install': ") +
                          (coreSays ? "true" : "false") + "}}"));
        // While the page is built, no part of it shows as a window of its own (it would flash
        // on the screen before it joins the page).
        struct WindowShows : QObject
        {
            // The one window that is allowed to show.
            QWidget *expected = nullptr;
            QStringList others;
            bool eventFilter(QObject *object, QEvent *event) override
            {
                auto *widget = qobject_cast<QWidget *>(object);
                // A widget without a parent counts as a window, so a part shown before it joins
                // the page is caught here with its class and object name.
                if (event->type() == QEvent::Show && widget && widget->isWindow() &&
                    widget != expected)
                    others << QString::fromLatin1(widget->metaObject()->className()) + ' ' +
                                  widget->objectName();
                // The filter only watches; returning true would swallow the event and change what
                // is tested.
                return false;
            }
        } shows;
        shows.expected = m_fx->window();
        // On the application object the filter sees the events of all widgets, including those
        // that do not exist yet. It is taken off again as soon as the page is built.
        qApp->installEventFilter(&shows);
        InstallPage *page = makePage();
        qApp->removeEventFilter(&shows);
        QVERIFY2(shows.others.isEmpty(), qPrintable(shows.others.join(QLatin1String(", "))));
        QPushButton *run = button(page, "runWithoutInstallButton");
        QCOMPARE(run->isVisible(), !coreSays);
        // A hidden button cannot be clicked, so this row ends here.
        if (coreSays)
            return;
        QTest::mouseClick(run, Qt::LeftButton);
        // The request reaches the core some time after the click, hence the retrying comparison.
        QTRY_COMPARE(m_fx->sim().allCalls("install_run_without_install").size(), 1);
    }

    void theLicenceOpensInTheBrowser()
    {
        InstallPage *page = makePage();
        QPushButton *link = button(page, "licenseLink");
        // Built with the function for brand addresses, so the test does not fix the host.
        const QUrl terms = brandUrl(QStringLiteral("/terms"));
        QCOMPARE(lvtest::shownToolTip(link), terms.toString());
        QTest::mouseClick(link, Qt::LeftButton);
        // Comparing the whole list shows that one click opens the page once.
        QCOMPARE(m_opened, QList<QUrl>{terms});
    }

    void cancelClosesTheWindowAndEndsTheProgram()
    {
        InstallPage *page = makePage();
        // The window's controller goes with the window, which may close before the quit.
        QPointer<platform::WindowController> controller = &m_fx->main().controller();
        // Closing is held back at first; otherwise the last check on the controller would prove
        // nothing.
        QVERIFY(controller->isPreventClose());
        QTest::mouseClick(button(page, "cancelButton"), Qt::LeftButton);
        // Gone at once: the window's session closes out of sight, and the program ends after it.
        QVERIFY(!m_fx->window()->isVisible());
        // The quit must not come within the click, because the session still has to close.
        QVERIFY(!m_quit);
        QTRY_VERIFY(m_quit);
        // By now the controller is either gone, which empties the guarded pointer, or has stopped
        // holding the close back.
        QVERIFY(!controller || !controller->isPreventClose());
        // The window must not have come back into sight while its session was closing.
        QVERIFY(!m_fx->window()->isVisible());
    }
};

LV_TEST_MAIN(TestInstallPage)
#include "tst_install_page.moc"
