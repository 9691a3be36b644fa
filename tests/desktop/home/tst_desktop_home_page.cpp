// The home page against the real core: the password board's modes, the sections of incoming- and
// outgoing-only installations, the stop-service flag, and the methods other windows call on the
// main window, with the shutdown once no window is shown.

#include "app/start_modes.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/home/account_peer_views.h"
#include "desktop/home/animated_rotation_widget.h"
#include "desktop/home/connection_page.h"
#include "desktop/home/desktop_home_page.h"
#include "desktop/home/main_window_methods.h"
#include "desktop/home/online_status_widget.h"
#include "models/accounts/ab_model.h"
#include "models/accounts/group_model.h"
#include "models/accounts/user_model.h"
#include "models/cm/server_model.h"
#include "models/peers/peer_list_model.h"
#include "models/peers/peer_model.h"
#include "models/session/ffi.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/main_window_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/overlays/remote_block.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

using namespace lv;
using lvtest::run;

// Drives one home page per test, built in a main window whose core is simulated, and compares what
// its widgets show with what the core, the models or another window were told. Each test runs
// between init(), which resets the simulator, opens the window and blanks the stored options, and
// cleanup(), which closes it. Answers the page reads while it is built must be scripted before
// makePage(); later changes go through options, models, events or calls sent as if from another
// window. Checks that depend on the core's answer or the page's poll retry, while those on direct
// signal connections compare at once. Most tests are table driven, a _data() slot giving the rows.
class TestDesktopHomePage : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::MainWindowFixture> m_fx;
    QList<int> m_closedSessions;
    // Set by the quit callback that init() installs, so a test can see the shutdown without the
    // test process ending.
    bool m_quit = false;

    // Sets the core's answer to one operation. The text may use single quotes, which lvtest::q()
    // turns into JSON. An answer the page needs while it is built has to be scripted before
    // makePage().
    void script(const char *op, const char *json)
    {
        m_fx->sim().script(op, lvtest::q(json).constData());
    }

    // Merges a JSON text (single quotes allowed) into the core's configuration.
    bool configure(const char *json)
    {
        using Configure = int (*)(const char *);
        // The function is looked up by name in the loaded core library. A missing symbol gives
        // false just as a refused configuration does, so callers wrap the call in QVERIFY.
        const auto fn = reinterpret_cast<Configure>(m_fx->core().lib.lookup("lvsim_configure"));
        return fn && fn(lvtest::q(json).constData()) == 0;
    }

    // Waits for the core's answer, so the option is stored before the next statement, for example
    // before a page that reads it is built. An empty value serves as the reset in init().
    void setOption(const QString &key, const QString &value)
    {
        lvtest::await(m_fx->core().bridge->mainSetOption(key, value));
    }

    // Builds the page as a child of the window and then shows the window, which shows the page
    // with it. The page's size is set by hand to match the window's, so a test that resizes one
    // has to resize both.
    DesktopHomePage *makePage()
    {
        auto *page = new DesktopHomePage(m_fx->main(), m_fx->window());
        m_fx->window()->resize(900, 800);
        page->resize(900, 800);
        m_fx->window()->show();
        return page;
    }

    // Calls a method on the main window, id 0, as if from window `from`. The default 3 is the
    // number the log test expects in its line. A failure in the handler comes out of await() as an
    // exception, which badArgumentsFailTheCall() relies on.
    QJsonValue call(const QString &method, const QJsonValue &argument, int from = 3)
    {
        return lvtest::await(m_fx->facility().invokeMethod(from, 0, method, argument));
    }

private slots:
    // One fixture, and so one loaded core, serves all tests. That is why init() has to undo what
    // an earlier test left in it.
    void initTestCase() { m_fx = std::make_unique<lvtest::MainWindowFixture>(); }

    // The simulator is reset before the window opens, so that answers scripted by the previous
    // test do not reach the new window. The options come last because setting them needs the
    // opened window's bridge.
    void init()
    {
        m_closedSessions.clear();
        m_quit = false;
        m_fx->sim().reset();
        m_fx->open();
        // Replaces the real quit action. Without this, a test that leaves no window shown would
        // end the whole test run instead of setting the flag.
        m_fx->main().lumiVaneWinManager().setQuitApplication([this] { m_quit = true; });
        // Signs the user out, since tests such as brandTraits() sign in as "ann" and the account
        // lists show only for a signed-in user.
        m_fx->main().globalFFI().userModel->accountName.set(QString());
        // Options persist in the core's store between tests.
        for (const char *key : {"stop-service", "approve-mode", "verification-method"})
            setOption(QLatin1String(key), QString());
    }

    void cleanup() { m_fx->close(); }

    // The rows cover both options that decide the board. With click approval there is no password
    // to show whatever the method is; otherwise the method decides, and only the methods that
    // include a temporary password bring the refresh button and a readable password.
    void passwordBoard_data()
    {
        QTest::addColumn<QString>("approveMode");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("refreshShown");
        QTest::addColumn<bool>("passwordShown");
        QTest::newRow("click approval") << "click"
                                        << ""
                                        << "Password" << false << false;
        QTest::newRow("temporary password") << "password"
                                            << "use-temporary-password"
                                            << "Пароль доступа" << true << true;
        QTest::newRow("permanent password only") << ""
                                                 << "use-permanent-password"
                                                 << "Password" << false << false;
        QTest::newRow("both passwords") << ""
                                        << "use-both-passwords"
                                        << "Пароль доступа" << true << true;
    }

    void passwordBoard()
    {
        QFETCH(QString, approveMode);
        QFETCH(QString, method);
        QFETCH(QString, label);
        QFETCH(bool, refreshShown);
        QFETCH(bool, passwordShown);
        setOption(QStringLiteral("approve-mode"), approveMode);
        setOption(QStringLiteral("verification-method"), method);
        DesktopHomePage *page = makePage();
        // The options reach the page through the core's answers, so the label is waited for. Once
        // it is right, the button's state belongs to the same update and is compared without
        // waiting.
        QTRY_COMPARE(page->passwordLabel()->text(), label);
        QCOMPARE(page->refreshPasswordButton()->isVisible(), refreshShown);
        // The field starts with a placeholder. Only when that is gone does its text tell the two
        // cases apart: "-" where no temporary password applies, the password itself otherwise.
        QTRY_VERIFY(page->passwordField()->text() != QLatin1String("Generating ..."));
        QCOMPARE(page->passwordField()->text() != QLatin1String("-"), passwordShown);

        // Copying by double click only for the temporary password.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseDClick(page->passwordField(), Qt::LeftButton);
        // The clipboard was filled with a known text first, so text that is still "before" proves
        // that the double click copied nothing. In the click approval row it has to stay; in the
        // temporary password row it has to be replaced.
        QCOMPARE(QApplication::clipboard()->text() != QLatin1String("before"), passwordShown);
    }

    // The field shows the core's ID with spaces put in for reading. Taking the spaces out has to
    // give the plain ID back, and at least one space has to be there.
    void ownIdIsShownGrouped()
    {
        DesktopHomePage *page = makePage();
        const QString id = lvtest::await(m_fx->core().bridge->mainGetMyId());
        QTRY_COMPARE(page->idField()->text().remove(' '), id);
        QVERIFY(page->idField()->text().contains(' '));
    }

    // The ID and password board show what the window's local service model holds, as soon as
    // it changes; the page's tick is what has the model fetch the own ID.
    void followsTheLocalServiceModel()
    {
        ServerModel &server = *m_fx->main().globalFFI().serverModel();
        DesktopHomePage *page = makePage();
        const QString id = lvtest::await(m_fx->core().bridge->mainGetMyId());
        // Waits until the model holds the fetched ID and the board has its normal label, then lets
        // the core settle. An answer still on its way could otherwise overwrite the texts set by
        // hand below.
        QTRY_COMPARE(QString(server.serverId().text()).remove(' '), id);
        QTRY_COMPARE(page->passwordLabel()->text(), QStringLiteral("Пароль доступа"));
        QVERIFY(m_fx->sim().settle());

        // The comparison follows at once, without a retry: the page has to copy the text through a
        // direct signal from the model, not at its next tick.
        server.serverId().setText(QStringLiteral("123 456 789"));
        QCOMPARE(page->idField()->text(), QStringLiteral("123 456 789"));
        server.passwordField().setText(QStringLiteral("pw4711"));
        QCOMPARE(page->passwordField()->text(), QStringLiteral("pw4711"));

        // approveMode is a plain member that tells nobody when it is assigned. The page learns of
        // it only through changed(), which therefore has to be emitted after the assignment.
        server.approveMode = QStringLiteral("click");
        emit server.changed();
        QCOMPARE(page->passwordLabel()->text(), QStringLiteral("Password"));
        QVERIFY(!page->isTemporaryPassword());
        QVERIFY(!page->refreshPasswordButton()->isVisible());
        // An empty mode stands for the default, under which the temporary password applies again.
        // This checks that the board comes back as well as goes away.
        server.approveMode = QString();
        emit server.changed();
        QCOMPARE(page->passwordLabel()->text(), QStringLiteral("Пароль доступа"));
        QVERIFY(page->refreshPasswordButton()->isVisible());
    }

    // The two flags are independent answers of the core. An ordinary installation has both off and
    // shows both halves of the page; each of the other rows takes one half away.
    void installationKinds_data()
    {
        QTest::addColumn<bool>("incomingOnly");
        QTest::addColumn<bool>("outgoingOnly");
        QTest::newRow("ordinary") << false << false;
        QTest::newRow("incoming only") << true << false;
        QTest::newRow("outgoing only") << false << true;
    }

    void installationKinds()
    {
        QFETCH(bool, incomingOnly);
        QFETCH(bool, outgoingOnly);
        // The answers are scripted before the page is built, because it decides during
        // construction which sections to create.
        script("is_incoming_only", incomingOnly ? "{'value': true}" : "{'value': false}");
        script("is_outgoing_only", outgoingOnly ? "{'value': true}" : "{'value': false}");
        DesktopHomePage *page = makePage();
        // A section that does not apply is not created at all, so its accessor returns null. With
        // incoming only, thisPcSection() exists and connectionSection() is null; with outgoing
        // only it is the other way round.
        QCOMPARE(page->thisPcSection() != nullptr, !outgoingOnly);
        QCOMPARE(page->statusLine() != nullptr, !outgoingOnly);
        QCOMPARE(page->connectionSection() != nullptr, !incomingOnly);
        QCOMPARE(page->connectionPage() != nullptr, !incomingOnly);
        // The first tick of the poll runs to its end over what the page has built: it reads the
        // stop-service option last.
        QVERIFY(m_fx->sim().settle());
        // The recorded read of an option proves that the tick got that far. The second settle lets
        // its answer arrive, so that a tick touching a section that was not built would show here.
        QTRY_VERIFY(!m_fx->sim().allCalls("main_get_option").isEmpty());
        QVERIFY(m_fx->sim().settle());
        // The model's changes reach no password board where there is none.
        ServerModel &server = *m_fx->main().globalFFI().serverModel();
        // In the outgoing-only row passwordField() is null. Changing the model has to be harmless
        // there, so the test sends both kinds of change, a new text and changed(), before it
        // checks the pointer.
        server.passwordField().setText(QStringLiteral("pw4711"));
        emit server.changed();
        QCOMPARE(page->passwordField() != nullptr, !outgoingOnly);
        QVERIFY(page->isVisible());
    }

    // What a brand's build leaves out has no way to it on the page: the settings buttons, the
    // address book's and the groups' tabs of a signed-in user.
    void brandTraits_data()
    {
        // Each row after the first switches on one trait and expects just the matching column to
        // turn false, which also shows that the traits do not affect each other.
        QTest::addColumn<QString>("trait");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("books");
        QTest::addColumn<bool>("groups");
        QTest::newRow("default") << "" << true << true << true;
        QTest::newRow("disable_settings") << "is_disable_settings" << false << true << true;
        QTest::newRow("disable_ab") << "is_disable_ab" << true << false << true;
        QTest::newRow("disable_group_panel") << "is_disable_group_panel" << true << true << false;
    }

    void brandTraits()
    {
        QFETCH(QString, trait);
        QFETCH(bool, settings);
        QFETCH(bool, books);
        QFETCH(bool, groups);
        if (!trait.isEmpty())
            script(qPrintable(trait), "{'value': true}");
        DesktopHomePage *page = makePage();
        for (const char *name :
             {"cornerSettingsButton", "idBoardSettingsButton", "editPasswordButton"}) {
            // A button that was never created and one that is hidden both count as absent, so the
            // check holds whichever way the page leaves it out.
            auto *button = page->findChild<QPushButton *>(QLatin1String(name));
            QVERIFY2((button && button->isVisible()) == settings, name);
        }

        // Signing in after the page is built makes the account lists appear. The tabs are looked
        // at only after that, since visibility means nothing while their parent is hidden.
        m_fx->main().globalFFI().userModel->accountName.set(QStringLiteral("ann"));
        AccountPeerViews *views = page->accountPeerViews();
        QTRY_VERIFY(views->isVisible());
        QTabBar *tabs = views->tabBar();
        QCOMPARE(tabs->isTabVisible(AccountPeerViews::addressBookTab), books);
        QCOMPARE(tabs->isTabVisible(AccountPeerViews::groupTab), groups);
        // The list shown is one whose tab is there.
        QVERIFY(tabs->isTabVisible(tabs->currentIndex()));
        // The address book is shown first when it exists, so the group list is hidden. In the
        // "disable_ab" row the groups are the only tab left and their list has to be the one on
        // show.
        QCOMPARE(views->groupList()->isVisible(), !books);
    }

    // A trait the core cannot give is off: the page is built with everything it can show, and
    // its tabs switch.
    void brandTraitsUnreadable_data()
    {
        // Three traits times four kinds of failure give twelve rows, named for example
        // "is_disable_ab closed". Each fails a single operation, so a broken fallback can be
        // traced to one trait.
        QTest::addColumn<QByteArray>("trait");
        QTest::addColumn<QByteArray>("form");
        for (const char *trait :
             {"is_disable_settings", "is_disable_ab", "is_disable_group_panel"}) {
            for (const char *form : {"error", "closed", "wrong_kind", "unsupported"})
                QTest::addRow("%s %s", trait, form) << QByteArray(trait) << QByteArray(form);
        }
    }
    void brandTraitsUnreadable()
    {
        QFETCH(QByteArray, trait);
        QFETCH(QByteArray, form);
        // The failure is configured before the page is built, because the traits are read during
        // construction.
        QVERIFY(configure(("{'fail_operations': {'" + trait + "': '" + form + "'}}").constData()));
        DesktopHomePage *page = makePage();
        // Grabbing the window paints the page and its children into an image, so a fault that
        // appears only while drawing is caught as well.
        QVERIFY(!m_fx->window()->grab().isNull());
        auto *settings = page->findChild<QPushButton *>(QStringLiteral("cornerSettingsButton"));
        QVERIFY(settings && settings->isVisible());
        m_fx->main().globalFFI().userModel->accountName.set(QStringLiteral("ann"));
        AccountPeerViews *views = page->accountPeerViews();
        QTRY_VERIFY(views->isVisible());
        QTabBar *tabs = views->tabBar();
        QVERIFY(tabs->isTabVisible(AccountPeerViews::addressBookTab));
        QVERIFY(tabs->isTabVisible(AccountPeerViews::groupTab));
        // The click goes to the middle of the group tab's own rectangle, so it passes through the
        // tab bar's mouse handling as a user's click would, rather than through setCurrentIndex().
        QTest::mouseClick(tabs, Qt::LeftButton, {},
                          tabs->tabRect(AccountPeerViews::groupTab).center());
        QCOMPARE(tabs->currentIndex(), int(AccountPeerViews::groupTab));
        QTRY_VERIFY(views->groupList()->isVisible());
    }

    // The chooser labels a book by what it is: the user's own book (of a profile server or a
    // legacy one) by the program's words, a shared one by its own name, even when that name is
    // the one the program gives the user's own.
    void bookChooserLabelsBooksByKind_data()
    {
        // The two shared rows with reserved names are the telling ones. A chooser that picked its
        // label by comparing names would show the user's own book's label for them, while the kind
        // says that it is somebody else's.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        const QString own = QStringLiteral("Моя адресная книга");
        QTest::newRow("personal") << "personal" << kPersonalAddressBookName << own;
        QTest::newRow("legacy") << "legacy" << kLegacyAddressBookName << own;
        QTest::newRow("shared, named as the personal one")
            << "shared" << kPersonalAddressBookName << kPersonalAddressBookName;
        QTest::newRow("shared, named as the legacy one")
            << "shared" << kLegacyAddressBookName << kLegacyAddressBookName;
        QTest::newRow("shared") << "shared"
                                << "Team"
                                << "Team";
    }

    void bookChooserLabelsBooksByKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, label);
        DesktopHomePage *page = makePage();
        AbModel &books = *m_fx->main().globalFFI().abModel();
        std::shared_ptr<BaseAb> tested;
        // A legacy book is given no name here and brings its own, which the name check below
        // compares with the row. For the other kinds the last argument says whether the book is
        // the personal one.
        if (kind == QLatin1String("legacy"))
            tested = std::make_shared<LegacyAb>(books);
        else
            tested = std::make_shared<Ab>(books, AbProfile{"g1", name, "bo", QJsonValue(), 1},
                                          kind == QLatin1String("personal"));
        QCOMPARE(tested->name(), name);
        const auto other =
            std::make_shared<Ab>(books, AbProfile{"g2", "Other", "cy", QJsonValue(), 1}, false);
        // The tested book goes first, so row 0 of the chooser is the one with the label in
        // question. The second book shows that labelling one leaves its neighbour's name alone.
        books.addressBooks.set({tested, other});
        books.currentName.set(name);
        QComboBox *chooser = page->accountPeerViews()->bookChooser();
        QCOMPARE(chooser->count(), 2);
        QCOMPARE(chooser->itemText(0), label);
        QCOMPARE(chooser->itemText(1), QStringLiteral("Other"));
        // Choosing still goes by the book's name.
        QCOMPARE(chooser->itemData(0).toString(), name);
        // The current book was set by its raw name, not by its label. The chooser has to find it
        // through the item data, since for a personal book the visible text is a different string.
        QCOMPARE(chooser->currentIndex(), 0);
    }

    // A book's or group's peer shows online as the core last reported it. The core reports to the
    // window's peer lists for the peers they hold: a book pulled after the report learns its
    // peers' state from the list (here the favourites) that heard it.
    void accountListsShowTheReportedOnlineState_data()
    {
        // Both orders are needed because the state travels differently: lists that exist hear the
        // report themselves, while lists filled afterwards have to ask for what was reported
        // before.
        QTest::addColumn<bool>("listsFirst");
        QTest::newRow("book and groups pulled before the report") << true;
        QTest::newRow("book and groups pulled after the report") << false;
    }

    void accountListsShowTheReportedOnlineState()
    {
        QFETCH(bool, listsFirst);
        DesktopHomePage *page = makePage();
        WindowContext &main = m_fx->main();
        AccountPeerViews *views = page->accountPeerViews();
        AbModel &books = *main.globalFFI().abModel();
        GroupModel &groups = *main.globalFFI().groupModel();
        // Only the ID is filled in, as in a pulled book entry. Whatever online state shows up
        // later therefore comes from the core's report and not from the book's own data.
        const auto peer = [](const char *id) {
            Peer made;
            made.id = QLatin1String(id);
            return made;
        };
        const auto pullLists = [&] {
            // Fills a book and the groups with the same two peers, in opposite order, so a result
            // tied to the row number rather than to the ID would be noticed. The load events at
            // the end are what tells the lists that their models have new content.
            const auto book =
                std::make_shared<Ab>(books, AbProfile{"g1", "Team", "bo", QJsonValue(), 1}, false);
            book->peers.set({peer("111"), peer("222")});
            books.addressBooks.set({book});
            books.currentName.set(QStringLiteral("Team"));
            groups.peers.set({peer("222"), peer("111")});
            // As a pull ends: the lists' load events.
            for (const char *event : {"load_address_book_peers", "load_group_peers"})
                run(main.platformFFI().tryHandle({{QStringLiteral("name"), QLatin1String(event)}}));
        };
        // This list takes part in every report and holds peer 111. In the second row it is the
        // place from which the later book and groups can learn the state.
        const auto favourites = main.registry().find<Peers>(QStringLiteral("fav peer"));
        const auto report = [&](bool online) {
            // Changes the configured state of peer 111 and asks the core to load its peers again.
            // The answer arrives as an event after the call has returned, so the lambda waits
            // until the favourites hold one peer with the expected state.
            QVERIFY(configure(online
                                  ? "{'favorites': ['111'], 'peers': {'111': {'online': true}}}"
                                  : "{'favorites': ['111'], 'peers': {'111': {'online': false}}}"));
            lvtest::await(main.platformFFI().ffiBind().mainLoadRecentPeers());
            QTRY_VERIFY(favourites->peers().size() == 1 &&
                        favourites->peers().first().online == online);
        };
        // Reads the IDs of the online rows from the view's model, in row order. Peers that are
        // offline are left out, so an empty list means that all rows are grey.
        const auto shown = [](QListView *list) {
            QStringList online;
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                if (index.data(PeerListModel::OnlineRole).toBool())
                    online << index.data(PeerListModel::IdRole).toString();
            }
            return online;
        };

        if (listsFirst) {
            pullLists();
            report(true);
        } else {
            report(true);
            pullLists();
        }
        // Both lists hold two rows while only 111 is expected online: peer 222 was never reported
        // and has to stay offline rather than disappear.
        QCOMPARE(views->bookList()->model()->rowCount(), 2);
        QCOMPARE(views->groupList()->model()->rowCount(), 2);
        QCOMPARE(shown(views->bookList()), QStringList{"111"});
        QCOMPARE(shown(views->groupList()), QStringList{"111"});

        // A later report that the peer went offline greys it everywhere.
        report(false);
        // No retry is needed, because report() returns only after the favourites have taken the
        // new state, and the other lists have to follow in the same step.
        QCOMPARE(shown(views->bookList()), QStringList());
        QCOMPARE(shown(views->groupList()), QStringList());
    }

    // The corner settings button never covers the scrolling column, whose content may be under
    // any part of the column, at the window's default and minimum sizes and beyond.
    void cornerSettingsButtonLeavesTheColumnFree_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default") << QSize(960, 860);
        QTest::newRow("minimum") << QSize(720, 640);
        QTest::newRow("narrow and tall") << QSize(720, 1000);
        QTest::newRow("wide") << QSize(1600, 1000);
    }

    void cornerSettingsButtonLeavesTheColumnFree()
    {
        QFETCH(QSize, size);
        DesktopHomePage *page = makePage();
        m_fx->window()->resize(size);
        // The page is not resized by the window here, so both get the size. Changing only the
        // window would leave the corner where it was at 900 by 800.
        page->resize(size);
        auto *button = page->findChild<QPushButton *>(QStringLiteral("cornerSettingsButton"));
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("homeScroll"));
        QVERIFY(button && scroll);
        // The button is moved when the page handles its resize, so the test waits until it lies
        // wholly inside the page before measuring.
        QTRY_VERIFY(button->isVisible() && page->rect().contains(button->geometry()));
        const QWidget *viewport = scroll->viewport();
        // The viewport's position is relative to its own parents, while the button's geometry is
        // relative to the page. Mapping the viewport's origin to the page puts both in the same
        // coordinates.
        const QRect column(viewport->mapTo(page, QPoint(0, 0)), viewport->size());
        QVERIFY2(!column.intersects(button->geometry()),
                 qPrintable(QStringLiteral("column %1,%2 %3x%4, button at %5,%6")
                                .arg(column.x())
                                .arg(column.y())
                                .arg(column.width())
                                .arg(column.height())
                                .arg(button->x())
                                .arg(button->y())));
        // The button stays in the lower right corner.
        QCOMPARE(page->width() - button->geometry().right(), 17);
        QCOMPARE(page->height() - button->geometry().bottom(), 13);
    }

    // The refresh button asks the core for a new temporary password and turns once per press.
    void refreshPasswordTurnsOncePerPress()
    {
        DesktopHomePage *page = makePage();
        AnimatedRotationWidget *refresh = page->refreshPasswordButton();
        QTRY_VERIFY(refresh->isVisible());
        // The count of turns adds up and is never taken back, so the widget has to start at 0. All
        // values are whole numbers, which makes the exact comparison of doubles sound.
        QCOMPARE(refresh->turns(), 0.0);
        for (int press = 1; press <= 2; ++press) {
            QTest::mouseClick(refresh, Qt::LeftButton);
            // The turn starts with the click itself and is compared at once, while the request to
            // the core is recorded later and is waited for. The recorded calls also add up, so
            // after the second press both numbers have to be 2, not more.
            QCOMPARE(refresh->turns(), double(press));
            QTRY_COMPARE(m_fx->sim().allCalls("main_update_temporary_password").size(), press);
        }
    }

    // The password board's buttons say what they do; a redraw after a language switch translates
    // them again. The pencil opens the settings page (no permanent password can be set there),
    // and says so. Each row: the button, its text, and the text in the language switched to.
    void passwordBoardFollowsALanguageSwitch_data()
    {
        // The source text in each row is also the key under which its translation is configured,
        // so it has to match the string the page asks for exactly.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("translated");
        QTest::newRow("refresh") << "refreshPasswordButton"
                                 << "Refresh Password"
                                 << "Обновить пароль";
        QTest::newRow("pencil") << "editPasswordButton"
                                << "Settings"
                                << "Настройки";
    }
    void passwordBoardFollowsALanguageSwitch()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        QFETCH(QString, translated);
        DesktopHomePage *page = makePage();
        auto *shown = page->findChild<QWidget *>(button);
        QVERIFY(shown);
        QCOMPARE(lvtest::shownToolTip(shown), text);
        QVERIFY(configure(("{'translations': {'*': {'" + text + "': '" + translated + "'}}}")
                              .toUtf8()
                              .constData()));
        // Configuring a translation changes nothing on the page by itself. sendEvent() delivers
        // the language change directly, so the new tool tip can be read on the next line.
        QEvent languageChange(QEvent::LanguageChange);
        QCoreApplication::sendEvent(page, &languageChange);
        QCOMPARE(lvtest::shownToolTip(shown), translated);
        // Takes the configured translations out again, because other tests compare with the
        // untranslated texts.
        QVERIFY(configure("{'translations': null}"));
    }

    // The page works out its remote block again when the application comes back: a peer
    // moving this machine's mouse just now blocks it.
    void blockRecheckedWhenTheApplicationResumes()
    {
        // While the page shows, the peer may change settings: the checks of its showing stop at
        // that gate and never ask for the mouse time.
        script("main_get_common", "{'value': 'true'}");
        DesktopHomePage *page = makePage();
        // Waits for the real activation of the window and for the checks it starts. Otherwise they
        // could fall into the counting below and be taken for the result of the emitted signals.
        QVERIFY(QTest::qWaitForWindowActive(m_fx->window()));
        QVERIFY(m_fx->sim().settle());
        auto *block = page->findChild<RemoteBlock *>();
        QVERIFY(block);
        QVERIFY(!block->isMaskShown());

        // From now on the page can be blocked. Going to the background checks nothing.
        script("main_get_common", "{'value': 'false'}");
        const auto checks = [this] {
            return m_fx->sim().allCalls("main_check_mouse_time").size();
        };
        // The number is taken as a baseline, so the test does not depend on how many checks ran
        // earlier and compares only what the two signals add.
        const qsizetype before = checks();
        // The signal is emitted by hand, which drives the page's handler without really sending
        // the application to the background. Settling first gives a wrongly started check the time
        // to show up in the count.
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(m_fx->sim().settle());
        QCOMPARE(checks(), before);
        QVERIFY(!block->isMaskShown());

        // Coming back checks: the peer moved the mouse just now.
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        // The time is taken just before the signal, as milliseconds since the epoch. JSON has only
        // floating-point numbers, so it is passed as a double, which holds a value of this size
        // exactly.
        m_fx->sim().script("main_get_mouse_time",
                           QJsonDocument(QJsonObject{{"value", now}}).toJson().constData());
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_VERIFY(block->isMaskShown());
        // Exactly one check per return to the foreground. A second one would mean that the handler
        // is connected twice.
        QCOMPARE(checks(), before + 1);
    }

    // The title is drawn at full strength, while the other labels are faded, meaning the same text
    // colour with an opacity below 0.6.
    void labelColoursFollowTheWindowTheme_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("faded");
        QTest::newRow("brand title") << "brandTitle" << false;
        QTest::newRow("brand subtitle") << "brandSubtitle" << true;
        QTest::newRow("own id label") << "idLabel" << true;
        QTest::newRow("password label") << "passwordLabel" << true;
    }

    void labelColoursFollowTheWindowTheme()
    {
        QFETCH(QString, label);
        QFETCH(bool, faded);
        // Built while the window is light, then switched both ways.
        DesktopHomePage *page = makePage();
        auto *widget = page->findChild<QLabel *>(label);
        QVERIFY(widget);
        // Reads the palette afresh on each call, since a theme switch replaces it. A colour kept
        // from before the switch would prove nothing.
        const auto color = [widget] {
            return widget->palette().color(QPalette::WindowText);
        };
        // Lightness runs from 0 to 255, so below 128 is dark text, as a light page needs, and
        // above 128 is light text for a dark one.
        QVERIFY(color().lightness() < 128);
        ThemeController &theme = ThemeController::of(m_fx->main());
        theme.changeDarkMode(ThemeMode::dark);
        QVERIFY2(color().lightness() > 128, "still dark text on the dark page");
        // Compared with the flag, not just tested: a faded label has to stay below 0.6 and the
        // title has to stay at or above it, in both themes. A switch that took the colour but lost
        // the opacity fails here.
        QCOMPARE(color().alphaF() < 0.6, faded);
        theme.changeDarkMode(ThemeMode::light);
        QVERIFY(color().lightness() < 128);
        QCOMPARE(color().alphaF() < 0.6, faded);
    }

    void recentRowsAreLaidOutInTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void recentRowsAreLaidOutInTheTheme()
    {
        QFETCH(bool, dark);
        auto recent = m_fx->main().registry().find<Peers>(QStringLiteral("recent peer"));
        // The spy is set up before the page is built, because the page's own loading can bring the
        // core's list early and that signal would otherwise be missed.
        QSignalSpy coreList(recent.get(), &Peers::changed);
        DesktopHomePage *page = makePage();
        ThemeController::of(m_fx->main()).changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light);
        // The core's own list has to arrive before the one sent below. If it came afterwards it
        // would replace the three test peers. The count is checked first, since wait() sees only
        // signals that come after it is called.
        QVERIFY(coreList.count() > 0 || coreList.wait(10000));
        // The peers travel as JSON text inside the event, not as an array. The three cover a host
        // name too long for the card, an ordinary peer, and one with nothing but an ID.
        const QJsonObject event{
            {QStringLiteral("name"), QStringLiteral("load_recent_peers")},
            {QStringLiteral("peers"),
             QString::fromUtf8(lvtest::q("[{'id': '700100200', 'username': 'user', 'hostname': "
                                         "'a-rather-long-host-name-that-will-not-fit-at-all-"
                                         "in-the-row-of-the-card'}, {'id': '123456789', "
                                         "'username': 'ann', 'hostname': 'pc'}, {'id': '5'}]"))}};
        run(m_fx->main().platformFFI().tryHandle(event));
        const QList<QWidget *> cards = page->connectionPage()->recentPeerCards();
        QCOMPARE(cards.size(), 3);
        // Each row below the one before it, each line of a row a full line high and under the
        // line before it.
        const auto laidOut = [&] {
            // Starting at -1 lets the first row begin at 0. Since bottom() is the last pixel
            // inside, the next row has to start beyond it: after a row that ends at 49, a top of
            // 50 passes and 49 counts as an overlap.
            int previousBottom = -1;
            for (QWidget *card : cards) {
                const QRect rect(card->mapTo(page, QPoint(0, 0)), card->size());
                if (!card->isVisible() || rect.top() <= previousBottom)
                    return false;
                previousBottom = rect.bottom();
                int lineBottom = -1;
                // Only the title and the subtitle are text lines of the row, so other labels on
                // the card are skipped. Their positions are relative to the card, which is why the
                // line count restarts for each card.
                for (auto *line : card->findChildren<QLabel *>()) {
                    if (line->objectName() != QLatin1String("title") &&
                        line->objectName() != QLatin1String("subtitle"))
                        continue;
                    // A line squeezed below its font's height would cut the text off even though
                    // nothing overlaps, so the height is checked as well as the position.
                    if (line->height() < line->fontMetrics().height() ||
                        line->geometry().top() <= lineBottom)
                        return false;
                    lineBottom = line->geometry().bottom();
                }
            }
            return true;
        };
        // Layouts are worked out later, when events are handled, so the whole check is repeated
        // until it holds or five seconds have passed.
        QTRY_VERIFY_WITH_TIMEOUT(laidOut(), 5000);
    }

    void stopServiceFlagFollowsTheOption()
    {
        DesktopHomePage *page = makePage();
        // Waits until the poll has read an option at least once, so that the flag found off below
        // does not merely reflect a page that has not asked yet.
        QTRY_VERIFY(!m_fx->sim().allCalls("main_get_option").isEmpty());
        QVERIFY(!page->stopServiceFlag());
        setOption(QStringLiteral("stop-service"), QStringLiteral("Y"));
        // Nothing tells the page about the new option. It finds it at a later tick of its poll,
        // hence the generous limit, and the status line follows the flag.
        QTRY_VERIFY_WITH_TIMEOUT(page->stopServiceFlag(), 5000);
        QTRY_COMPARE(page->statusLine()->text()->text(),
                     QStringLiteral("Служба QuillMark остановлена"));
        // The page registers the flag under this name and has to take it out when it goes, or a
        // page built later would meet the old entry. Deleting a child also removes it from the
        // window, so it is not deleted a second time.
        delete page;
        QVERIFY(!m_fx->main().registry().isRegistered<reactive::Rx<bool>>(
            QStringLiteral("stop-service")));
    }

    // An empty expected line means that the call must not be logged. The unknown method shows the
    // full form with arguments and sender, and the connect row carries a password that must not
    // reach the log.
    void methodLogLines_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonValue>("argument");
        QTest::addColumn<QString>("line");
        QTest::newRow("unknown method is logged")
            << "no_such_method" << QJsonValue(QStringLiteral("x"))
            << "[Main] call no_such_method with args x from window 3";
        QTest::newRow("bump_mouse is not logged")
            << "bump_mouse" << QJsonValue(QJsonObject{{"dx", 1}, {"dy", 2}}) << "";
        QTest::newRow("connect without its password")
            << "connect"
            << QJsonValue(QJsonObject{{"id", "123"},
                                      {"isFileTransfer", false},
                                      {"isViewCamera", false},
                                      {"isTerminal", false},
                                      {"isTcpTunneling", false},
                                      {"isRDP", true},
                                      {"password", "hunter2"},
                                      {"forceRelay", QJsonValue()},
                                      {"connToken", QJsonValue()}})
            << "[Main] call connect with args";
    }

    // The expected text is only a prefix, because the logged arguments and the sender follow it.
    // The search for the password at the end goes over all captured lines, not just the one for
    // the call.
    void methodLogLines()
    {
        QFETCH(QString, method);
        QFETCH(QJsonValue, argument);
        QFETCH(QString, line);
        // Gives the facility a factory that does nothing, so a call that opens a session window,
        // such as connect, creates no real one.
        m_fx->facility().setFactory([](int, const QString &) {});
        installMainWindowMethodHandler(m_fx->main());
        lvtest::LogCapture log("lumivane.main");
        call(method, argument);
        const QStringList lines = log.linesStartingWith(QStringLiteral("[Main] call "));
        if (line.isEmpty()) {
            QVERIFY(lines.isEmpty());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].startsWith(line), qPrintable(lines[0]));
        }
        QVERIFY(!log.lines().join('\n').contains(QLatin1String("hunter2")));
    }

    // Each row breaks one requirement: a missing field, a field of the wrong type (the id as the
    // text "1" where a number is needed), or a text that is not complete JSON.
    void badArgumentsFailTheCall_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonValue>("argument");
        QTest::newRow("show without id") << "show" << QJsonValue(QJsonObject{});
        QTest::newRow("hide with text id") << "hide" << QJsonValue(QJsonObject{{"id", "1"}});
        QTest::newRow("connect without flags") << "connect" << QJsonValue(QJsonObject{{"id", "1"}});
        QTest::newRow("bump_mouse without dy")
            << "bump_mouse" << QJsonValue(QJsonObject{{"dx", 1}});
        QTest::newRow("monitor session not JSON") << "open_monitor_session" << QJsonValue("{");
    }

    void badArgumentsFailTheCall()
    {
        QFETCH(QString, method);
        QFETCH(QJsonValue, argument);
        installMainWindowMethodHandler(m_fx->main());
        // The list is remembered so that the test can show more than the exception: arguments have
        // to be checked before anything changes, or a failed show or hide would leave the list
        // altered.
        const QList<int> before = m_fx->main().lumiVaneWinManager().activeWindows();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, call(method, argument));
        QCOMPARE(m_fx->main().lumiVaneWinManager().activeWindows(), before);
    }

    // The argument is one text with fields separated by commas, the window id first and the window
    // type fourth. In "x,1" the first is no number and the fourth is missing, so both messages are
    // expected, the one about the id first.
    void moveTabParseFailures_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("bad window type")
            << "3,123,sid,Nothing"
            << QStringList{"Failed to parse window type '3,123,sid,Nothing'"};
        QTest::newRow("bad window id, valid type")
            << "x,123,sid,RemoteDesktop"
            << QStringList{"Failed to parse window id 'x,123,sid,RemoteDesktop'"};
        QTest::newRow("both bad") << "x,1"
                                  << QStringList{"Failed to parse window id 'x,1'",
                                                 "Failed to parse window type 'x,1'"};
    }

    void moveTabParseFailures()
    {
        QFETCH(QString, argument);
        QFETCH(QStringList, messages);
        installMainWindowMethodHandler(m_fx->main());
        lvtest::LogCapture log("lumivane.main");
        // Unlike the calls with bad arguments above, this one does not fail: the problem goes to
        // the log and the caller gets a null answer.
        QCOMPARE(call(QStringLiteral("move_tab_to_new_window"), argument), QJsonValue());
        QStringList found;
        // Keeps only the part before the first colon, so the test does not depend on the details
        // that may follow it. This works as none of the arguments contains a colon.
        for (const QString &line : log.linesStartingWith(QStringLiteral("Failed to parse")))
            found << line.section(QLatin1Char(':'), 0, 0);
        QCOMPARE(found, messages);
        // An argument that could not be read must not leave a new, empty window behind.
        QVERIFY(m_fx->facility().subWindowIds().isEmpty());
    }

    void screensAndCoords()
    {
        installMainWindowMethodHandler(m_fx->main());
        // The answer is JSON packed into a string, so it is taken out as text and parsed again.
        // The same holds for the window info below.
        const QJsonArray screens =
            QJsonDocument::fromJson(call("get_screen_list", QJsonValue()).toString().toUtf8())
                .array();
        QVERIFY(!screens.isEmpty());
        QVERIFY(screens[0].toObject().value("frame").toObject().contains("r"));
        m_fx->window()->show();
        const QJsonObject info =
            QJsonDocument::fromJson(call("get_window_info", QJsonValue()).toString().toUtf8())
                .object();
        QVERIFY(info.contains("visibleFrame"));
        // Text that is no window id gives a null answer, while a readable id gives a list as text.
        // The list is empty here, since this test opens no session windows.
        QCOMPARE(call("remote_window_coords", QStringLiteral("abc")), QJsonValue());
        QCOMPARE(call("remote_window_coords", QStringLiteral("4")),
                 QJsonValue(QStringLiteral("[]")));
    }

    // What a session window reads back from "get_screen_list": every screen with both frames as
    // edges and its scale.
    void screenListAnswer_data()
    {
        // The input rectangles are x, y, width and height, the answer is in edges. For the second
        // screen r = 1920 + 1280 = 3200 and b = -200 + 1024.5 = 824.5; its visible frame ends at
        // the same edge, as -170 + 994.5 = 824.5. The negative top and the half pixel have to
        // survive unrounded.
        QTest::addColumn<QList<ScreenInfo>>("screens");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("no screen") << QList<ScreenInfo>{} << QByteArray("[]");
        QTest::newRow("one screen")
            << QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0}}
            << lvtest::q(
                   "[{'frame': {'l': 0, 't': 0, 'r': 1920, 'b': 1080}, "
                   "'visibleFrame': {'l': 0, 't': 0, 'r': 1920, 'b': 1040}, 'scaleFactor': 1}]");
        QTest::newRow("two screens, one scaled")
            << QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 1.0},
                                 {QRectF(1920, -200, 1280, 1024.5), QRectF(1920, -170, 1280, 994.5),
                                  1.5}}
            << lvtest::q(
                   "[{'frame': {'l': 0, 't': 0, 'r': 1920, 'b': 1080}, "
                   "'visibleFrame': {'l': 0, 't': 0, 'r': 1920, 'b': 1080}, 'scaleFactor': 1}, "
                   "{'frame': {'l': 1920, 't': -200, 'r': 3200, 'b': 824.5}, "
                   "'visibleFrame': {'l': 1920, 't': -170, 'r': 3200, 'b': 824.5}, "
                   "'scaleFactor': 1.5}]");
    }
    void screenListAnswer()
    {
        QFETCH(QList<ScreenInfo>, screens);
        QFETCH(QByteArray, answer);
        installMainWindowMethodHandler(m_fx->main());
        // Replaces the real screens, so the result does not depend on the machine. The provider is
        // removed right after the call and before the checks, because a failing check leaves the
        // function at once and would keep it in place for later tests.
        setScreenListProvider([screens] { return screens; });
        const QJsonValue reply = call("get_screen_list", QJsonValue());
        setScreenListProvider(nullptr);
        QVERIFY(reply.isString());
        // Compares the parsed documents, so the order of keys, the spacing and the spelling of
        // numbers, 1 or 1.0, make no difference.
        QCOMPARE(QJsonDocument::fromJson(reply.toString().toUtf8()),
                 QJsonDocument::fromJson(answer));
    }

    // Shows and then hides a single session window. With no window left active the manager has to
    // call the quit callback, which sets the flag. The page has to exist, although the test does
    // not use it further.
    void hidingTheLastWindowShutsDown()
    {
        DesktopHomePage *page = makePage();
        Q_UNUSED(page);
        LumiVaneMultiWindowManager &manager = m_fx->main().lumiVaneWinManager();
        m_fx->facility().setFactory([](int, const QString &) {});
        const int session = m_fx->facility().createWindow(QStringLiteral("{}"));
        // The window was created directly through the facility, so the manager does not know it
        // yet and the test adds its id to the list of remote desktop windows.
        manager.setRemoteDesktopWindows(manager.remoteDesktopWindows() + QList<int>{session});
        // The session window reports itself: its id is both the argument and the sender. The list
        // then holds just this id, so hiding it leaves none.
        call("show", QJsonObject{{"id", session}}, session);
        QCOMPARE(manager.activeWindows(), QList<int>{session});
        call("hide", QJsonObject{{"id", session}}, session);
        // The shutdown may run after the hide call has been answered, so the flag is waited for.
        QTRY_VERIFY(m_quit);
    }

    // Builds a page, deletes it and builds another in the same window. The listener for active
    // windows has to be there once: two would handle each change twice, and none would mean that
    // the second page did not take the duty over.
    void rebuiltPageInstallsDutiesOnce()
    {
        delete makePage();
        makePage();
        QCOMPARE(m_fx->main().lumiVaneWinManager().activeWindowListeners().size(), 1);
    }
};

// The moc output has to be included in this source file, because the class with Q_OBJECT is
// declared here and not in a header.
LV_TEST_MAIN(TestDesktopHomePage)
#include "tst_desktop_home_page.moc"
