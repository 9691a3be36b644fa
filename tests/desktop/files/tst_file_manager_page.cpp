// The file-transfer window over the stand-in core: a tab's page opens a file-transfer session,
// both panes list their folders; rows are selected by click, Control and Shift, opened by a
// double click, found by type-ahead and filtered by the search text (case as typed); the crumbs
// of both path styles open what they name, show a folder's name whole without making an Alt
// shortcut of it, keep their place in the Tab order after every folder change, keep the keys when
// activated and stay in view while they have them; the column widths follow the window and the
// dividers keep a minimum; files dropped on the remote pane go into its
// folder under their own names (never as absolute paths on the peer), a drop on the local pane
// does nothing and a drop with an unreadable file sends nothing, a dropped file whose name the
// peer cannot take is told as the Send button tells it; the transfer list follows the jobs and
// its Delete removes a card;
// a second "new_file_transfer" for a peer selects its tab; closing the tab closes the session.
// Screenshots of the page, light and dark.

#include "context/native_model.h"
#include "context/window_context.h"
#include "context/window_identity.h"
#include "desktop/files/file_manager_page.h"
#include "desktop/files/file_manager_tab_page.h"
#include "desktop/files/file_manager_view.h"
#include "desktop/files/file_transfer_list.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "models/files/file_controller.h"
#include "models/files/file_directory.h"
#include "models/files/file_list_model.h"
#include "models/files/file_model.h"
#include "models/files/job_controller.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/overlays/toast.h"
#include "ui/theme.h"
#include "ui/tooltip_wait.h"
#include "ui/widgets/focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using namespace lv;
using lvtest::q;
using lvtest::run;
using lvtest::waitFor;

namespace {

const QString kFmPeer = QStringLiteral("700300400");

void writeFmFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray fmContentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList namesOf(const QList<Entry> &entries)
{
    QStringList out;
    for (const Entry &e : entries)
        out << e.name;
    return out;
}

} // namespace

class TestFileManagerPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<platform::MultiWindow> m_facility;
    std::unique_ptr<WindowContext> m_context;
    std::unique_ptr<QWidget> m_window;
    FileManagerTabPage *m_tabs = nullptr;
    QString m_local;
    QString m_sandbox;
    QByteArray m_oldHome;

    lvtest::SimControl &sim() { return m_core->sim; }

    void openWindow(bool dark = false)
    {
        m_facility = std::make_unique<platform::MultiWindow>();
        m_context = lvtest::startTabWindowContext(*m_facility, 1, DesktopType::fileTransfer,
                                                  WindowType::FileTransfer,
                                                  QStringLiteral("file transfer"));
        m_window = std::make_unique<QWidget>();
        m_context->attachWindow(m_window.get());
        // As the window's theme follows the core's "theme" event.
        ThemeController::of(*m_context).changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_tabs = new FileManagerTabPage(*m_context, {{"id", kFmPeer}, {"windowId", 1}});
        layout->addWidget(m_tabs);
        m_window->resize(1300, 760);
        m_window->show();
    }
    FileManagerPage *page() const { return m_tabs->pageOf(kFmPeer); }
    FileModel &model() const { return *page()->ffi()->fileModel; }
    FileManagerView &localPane() const { return *page()->localPane(); }
    FileManagerView &remotePane() const { return *page()->remotePane(); }
    bool panesListed() const
    {
        return page() && model().localController().directory().path == m_local &&
               model().remoteController().directory().path == QLatin1String("/home/user") &&
               !model().remoteController().directory().entries.isEmpty();
    }
    int rowOf(FileManagerView &pane, const QString &name) const
    {
        for (int r = 0; r < pane.listModel().rowCount(); ++r)
            if (pane.listModel().entryAt(r)->name == name)
                return r;
        return -1;
    }
    // The crumbs a pane shows, left to right.
    static QList<QPushButton *> crumbsOf(FileManagerView &pane)
    {
        QList<QPushButton *> shown;
        for (QPushButton *b : pane.findChildren<QPushButton *>("crumb"))
            if (!b->isHidden())
                shown << b;
        std::sort(shown.begin(), shown.end(),
                  [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
        return shown;
    }
    // Whether the crumb shows whole in its strip's view.
    static bool crumbInView(QPushButton *crumb)
    {
        QWidget *viewport = crumb->parentWidget()->parentWidget();
        return viewport->rect().contains(
            QRect(crumb->mapTo(viewport, QPoint(0, 0)), crumb->size()));
    }
    // The pane's own folder, and another: one of its folders, or the folder above.
    static QString otherFolder(const QString &from, const QString &folder)
    {
        return folder == QLatin1String("..") ? from.section(QLatin1Char('/'), 0, -2)
                                             : from + QLatin1Char('/') + folder;
    }
    bool allJobsDone() const
    {
        const QList<JobProgress> &table = model().jobController().jobTable();
        return !table.isEmpty() &&
               std::all_of(table.begin(), table.end(),
                           [](const JobProgress &j) { return j.state == JobState::done; });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(lvtest::loadSessionCore(m_data, m_core, m_hooks));
        m_oldHome = qgetenv("HOME");
    }
    void init()
    {
        sim().reset();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
        m_local = m_work->filePath("local");
        m_sandbox = m_work->filePath("sandbox");
        QVERIFY(QDir().mkpath(m_local + "/charlie"));
        for (const char *name : {"alpha.txt", "beta.txt", "bravo.log", "Log.txt", "delta.bin"})
            writeFmFile(m_local + "/" + name, QByteArray(name));
        m_hooks->useFreshStores(m_work->filePath("data"));
        qputenv("HOME", m_local.toUtf8());
        QCOMPARE(m_hooks->configure("{\"peers\": {\"" + kFmPeer.toUtf8() +
                                    "\": {\"platform\": \"Linux\", \"files_root\": \"" +
                                    m_sandbox.toUtf8() +
                                    "\"}}, \"machine\": {\"double_click_time\": 60000}}"),
                 0);
    }
    void cleanup()
    {
        if (m_tabs)
            m_tabs->controller().clear();
        reactive::finishPendingWork();
        QVERIFY(sim().settle());
        m_window.reset();
        m_tabs = nullptr;
        m_context.reset();
        m_facility.reset();
        reactive::finishPendingWork();
        sim().reset();
        qputenv("HOME", m_oldHome);
    }

    // The page opens its session, registers it, and both panes list their sides; the loading
    // dialog goes when the peer answered. A second request for the peer selects its tab.
    void pageOpensBothSides()
    {
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        FFI *ffi = page()->ffi();
        QCOMPARE(m_context->registry().tryFind<FFI>("ft_" + kFmPeer).get(), ffi);
        QStringList listed = namesOf(model().localController().directory().entries);
        QCOMPARE(listed.first(), QString("charlie"));
        listed.sort();
        QCOMPARE(listed, (QStringList{"Log.txt", "alpha.txt", "beta.txt", "bravo.log", "charlie",
                                      "delta.bin"}));
        QCOMPARE(localPane().listModel().rowCount(), 6);
        QVERIFY(page()->statusList()->showsEmptyCard());

        const QString again =
            QString::fromUtf8(QJsonDocument(QJsonObject{{"id", kFmPeer}}).toJson());
        run(FileManagerTabPage::handleMethod(m_tabs, "new_file_transfer", again, 0));
        QCOMPARE(m_tabs->controller().length(), 1);
        QCOMPARE(page()->ffi(), ffi);
        // Arguments that are no request add nothing.
        run(FileManagerTabPage::handleMethod(m_tabs, "new_file_transfer", QString("{"), 0));
        QCOMPARE(m_tabs->controller().length(), 1);

        // Closing the tab closes the session and its registry entry.
        m_tabs->controller().closeBy(kFmPeer);
        QVERIFY(waitFor([&] { return !m_context->registry().tryFind<FFI>("ft_" + kFmPeer); }));
    }

    // The core may not know the peer's platform when the pane is built: an empty answer is asked
    // again, the badge spinning meanwhile, until the platform is known.
    void platformBadgeAsksAgainUntilAnswered()
    {
        QCOMPARE(sim().scriptValue("session_get_platform", QString()), 0);
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        QWidget *badge = remotePane().findChild<QWidget *>(QStringLiteral("platformBadge"));
        QVERIFY(badge);
        // Both panes asked once, then again.
        QVERIFY(waitFor([&] { return sim().allCalls("session_get_platform").size() >= 4; }));
        QVERIFY(badge->findChildren<QWidget *>().isEmpty());
        QCOMPARE(sim().scriptValue("session_get_platform", QStringLiteral("Windows")), 0);
        QVERIFY(waitFor([&] { return !badge->findChildren<QWidget *>().isEmpty(); }));
    }

    // Click, Control+click, Shift+click and the double click, on the local pane's rows
    // (charlie, alpha.txt, beta.txt, bravo.log, delta.bin, Log.txt).
    void rowSelection_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QList<int>>("modifiers");
        QTest::addColumn<QStringList>("selected");
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        QTest::newRow("click selects alone") << QStringList{"alpha.txt", "beta.txt"}
                                             << QList<int>{none, none} << QStringList{"beta.txt"};
        QTest::newRow("control adds and removes")
            << QStringList{"alpha.txt", "bravo.log", "alpha.txt"} << QList<int>{none, ctrl, ctrl}
            << QStringList{"bravo.log"};
        QTest::newRow("shift spans the range")
            << QStringList{"alpha.txt", "beta.txt", "delta.bin"} << QList<int>{none, ctrl, shift}
            << QStringList{"alpha.txt", "beta.txt", "bravo.log", "delta.bin"};
        QTest::newRow("shift from nothing selects one")
            << QStringList{"bravo.log"} << QList<int>{shift} << QStringList{"bravo.log"};
    }
    void rowSelection()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QList<int>, modifiers);
        QFETCH(QStringList, selected);
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        FileManagerView &pane = localPane();
        for (qsizetype i = 0; i < clicks.size(); ++i) {
            pane.onRowClicked(rowOf(pane, clicks.at(i)), Qt::KeyboardModifiers(modifiers.at(i)));
            // As if another row was clicked in between: none of these is a double click.
            pane.checkDoubleClick(Entry{});
        }
        QCOMPARE(namesOf(pane.selectedItems().items()), selected);
        QCOMPARE(pane.transferButton()->isEnabled(), true);
    }

    // A Shift+click over a range is one change of the selection, whatever its length: each
    // change redraws the pane and its buttons.
    void shiftRangeIsOneChange()
    {
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        FileManagerView &pane = localPane();
        pane.onRowClicked(rowOf(pane, "alpha.txt"), Qt::NoModifier);
        pane.checkDoubleClick(Entry{});
        QSignalSpy changes(&pane.selectedItems(), &SelectedItems::changed);
        pane.onRowClicked(rowOf(pane, "Log.txt"), Qt::ShiftModifier);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(namesOf(pane.selectedItems().items()),
                 (QStringList{"alpha.txt", "beta.txt", "bravo.log", "delta.bin", "Log.txt"}));
        // The same range again changes nothing.
        pane.checkDoubleClick(Entry{});
        pane.onRowClicked(rowOf(pane, "Log.txt"), Qt::ShiftModifier);
        QCOMPARE(changes.size(), 1);
    }

    // The selection holds only what the pane lists: another folder (through the path row, as
    // through any way of opening one) clears it, so Send and Delete have nothing to act on; a
    // refresh of the same folder keeps the entries it still lists.
    void selectionFollowsTheFolder_data()
    {
        QTest::addColumn<bool>("otherFolder");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("another folder through the path row") << true << QStringList{};
        QTest::newRow("the same folder refreshed, one file gone")
            << false << QStringList{"alpha.txt"};
    }
    void selectionFollowsTheFolder()
    {
        QFETCH(bool, otherFolder);
        QFETCH(QStringList, selected);
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        FileManagerView &pane = localPane();
        pane.onRowClicked(rowOf(pane, "alpha.txt"), Qt::NoModifier);
        pane.onRowClicked(rowOf(pane, "beta.txt"), Qt::ControlModifier);
        QVERIFY(pane.transferButton()->isEnabled());
        QFile::remove(m_local + "/beta.txt");
        const QString target = otherFolder ? m_local + "/charlie" : m_local;
        auto *field = pane.findChild<QLineEdit *>("locationField");
        QVERIFY(field);
        pane.setLocationStatus(FileManagerView::LocationStatus::pathLocation);
        field->setText(target);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitFor([&] {
            return model().localController().directory().path == target &&
                   rowOf(pane, "beta.txt") < 0;
        }));
        QCOMPARE(namesOf(pane.selectedItems().items()), selected);
        auto *trash = pane.findChild<QAbstractButton *>("trashButton");
        QVERIFY(trash);
        QCOMPARE(pane.transferButton()->isEnabled(), !selected.isEmpty());
        QCOMPARE(trash->isEnabled(), !selected.isEmpty());
        if (!otherFolder)
            return;
        // Neither button acts on the folder left behind.
        static_cast<QAbstractButton *>(pane.transferButton())->click();
        trash->click();
        pane.sendSelection();
        pane.deleteSelection();
        QVERIFY(sim().settle());
        QVERIFY(model().jobController().jobTable().isEmpty());
        QVERIFY(sim().allCalls("session_send_files").isEmpty());
        QVERIFY(QFileInfo::exists(m_local + "/alpha.txt"));
    }

    // The path row shows each folder once: a refresh keeps its crumbs, and the crumbs of a folder
    // left go from the screen at once, never painting under those of the next.
    void crumbsShowTheFolderOnce()
    {
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        FileManagerView &pane = localPane();
        const auto shownCrumbs = [&] {
            QList<QPushButton *> shown;
            for (QPushButton *b : pane.findChildren<QPushButton *>("crumb"))
                if (!b->isHidden())
                    shown << b;
            return shown;
        };
        QVERIFY(waitFor([&] { return !shownCrumbs().isEmpty(); }));
        const QList<QPushButton *> before = shownCrumbs();
        QList<QPointer<QPushButton>> guarded(before.begin(), before.end());
        run(model().localController().refresh());
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(shownCrumbs(), before);
        // Right when the pane shows another folder, the crumbs of the one left are off screen.
        bool oldHidden = false;
        const QMetaObject::Connection seen =
            connect(&model().localController(), &FileController::directoryChanged, this, [&] {
                oldHidden =
                    std::all_of(guarded.begin(), guarded.end(),
                                [](const QPointer<QPushButton> &b) { return !b || b->isHidden(); });
            });
        run(model().localController().openDirectory(m_local + "/charlie"));
        disconnect(seen);
        QVERIFY(oldHidden);
        QVERIFY(waitFor([&] { return shownCrumbs().size() == before.size() + 1; }));
    }

    // On a long path every crumb keeps the width its text needs (never squeezed or clipped), and
    // the crumbs nearest the current folder are the ones in view.
    void longPathCrumbsStayReadable()
    {
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        FileManagerView &pane = localPane();
        QString deep = m_local;
        for (int i = 1; i <= 6; ++i)
            deep += QStringLiteral("/a folder with a rather long name, number %1").arg(i);
        QVERIFY(QDir().mkpath(deep));
        run(model().localController().openDirectory(deep));
        const int segments = int(PathUtil::split(deep, false).size());
        const auto crumbs = [&] {
            QList<QPushButton *> shown;
            for (QPushButton *b : pane.findChildren<QPushButton *>("crumb"))
                if (!b->isHidden())
                    shown << b;
            std::sort(shown.begin(), shown.end(),
                      [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
            return shown;
        };
        QVERIFY(waitFor([&] { return crumbs().size() == segments; }));
        QWidget *viewport = crumbs().first()->parentWidget()->parentWidget();
        const auto inView = [&](QPushButton *b) {
            const QRect r(b->mapTo(viewport, QPoint(0, 0)), b->size());
            return viewport->rect().contains(r);
        };
        const auto readable = [](QPushButton *b) {
            return b->width() >= b->fontMetrics().horizontalAdvance(b->text());
        };
        // The current folder's crumb comes into view once the strip scrolled to its end.
        QVERIFY(waitFor([&] { return inView(crumbs().last()) && readable(crumbs().last()); }));
        const QList<QPushButton *> shown = crumbs();
        for (QPushButton *b : shown) {
            const int needed = b->fontMetrics().horizontalAdvance(b->text());
            QVERIFY2(
                b->width() >= needed,
                qPrintable(b->text() + QStringLiteral(": %1 < %2").arg(b->width()).arg(needed)));
        }
        QVERIFY(!inView(shown.first()));
        // File names are no translation keys: the picture is taken without the screenshot check.
        if (!qEnvironmentVariableIsEmpty("LV_SCREENSHOT_DIR"))
            pane.grab().save(lvtest::screenshotDir() + QStringLiteral("/long_path_crumbs.png"));

        // The end scrolled to follows the strip's width as it changes afterwards (as it does when
        // the strip is laid out only after the scroll began, on a busy machine): a narrower
        // window keeps the current folder's crumb in view.
        QScrollBar *bar =
            qobject_cast<QScrollArea *>(viewport->parentWidget())->horizontalScrollBar();
        const int widest = bar->maximum();
        // Narrower by what the view has to spare beyond the crumb, which the panes share: the
        // crumb still fits whole.
        const int spare = viewport->width() - crumbs().last()->width();
        QVERIFY(spare > 2);
        m_window->resize(m_window->width() - spare, m_window->height());
        QVERIFY(waitFor([&] { return bar->maximum() > widest && inView(crumbs().last()); }));
        // Once the user scrolls the crumbs, they stay where the user put them.
        const QPointF at = viewport->rect().center();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        const int scrolled = bar->value();
        QVERIFY(scrolled < bar->maximum());
        const int wider = bar->maximum();
        m_window->resize(m_window->width() - 100, m_window->height());
        QVERIFY(waitFor([&] { return bar->maximum() > wider; }));
        QCOMPARE(bar->value(), scrolled);
    }

    // The crumbs of a folder opened later keep the strip's place in the Tab order: Tab from
    // "Parent directory" goes through them left to right and on to Search, and Shift+Tab from
    // Search comes back through them to "Parent directory".
    void crumbsKeepTheirPlaceInTabOrder_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("folder");
        QTest::newRow("local, into a folder") << false << QStringLiteral("charlie");
        QTest::newRow("local, up a folder") << false << QStringLiteral("..");
        QTest::newRow("remote, into a folder") << true << QStringLiteral("Documents");
        QTest::newRow("remote, up a folder") << true << QStringLiteral("..");
    }
    void crumbsKeepTheirPlaceInTabOrder()
    {
        QFETCH(bool, remote);
        QFETCH(QString, folder);
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        FileManagerView &pane = remote ? remotePane() : localPane();
        FileController &controller =
            remote ? model().remoteController() : model().localController();
        const QString target = otherFolder(controller.directory().path, folder);
        run(controller.openDirectory(target));
        QCOMPARE(controller.directory().path, target);
        const qsizetype segments = PathUtil::split(target, false).size();
        QVERIFY(waitFor([&] { return crumbsOf(pane).size() == segments; }));
        QVERIFY(lvtest::processPostedEvents());

        auto *parent = pane.findChild<QAbstractButton *>("parentButton");
        auto *search = pane.findChild<QAbstractButton *>("searchButton");
        QVERIFY(parent && search);
        QList<QWidget *> expected{parent};
        for (QPushButton *crumb : crumbsOf(pane))
            expected << crumb;
        expected << search;
        const auto nameOf = [](QWidget *w) {
            if (!w)
                return QStringLiteral("nothing");
            const auto *button = qobject_cast<QPushButton *>(w);
            return w->objectName() + (button ? " " + button->text() : QString());
        };
        parent->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), parent);
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(
                QApplication::focusWidget() == expected.at(i),
                qPrintable(QStringLiteral("Tab %1 went to %2, not %3")
                               .arg(i)
                               .arg(nameOf(QApplication::focusWidget()), nameOf(expected.at(i)))));
        }
        for (qsizetype i = expected.size() - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(
                QApplication::focusWidget() == expected.at(i),
                qPrintable(QStringLiteral("Shift+Tab went to %1, not %2")
                               .arg(nameOf(QApplication::focusWidget()), nameOf(expected.at(i)))));
        }
    }

    // Keys typed right after a click that opens the search field or the path field, before the
    // program's next turn (a busy machine delivers them together), go into that field: none is
    // lost to the button or the path row clicked.
    void keysTypedRightAfterTheClickReachTheField_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::newRow("Search") << "searchButton";
        QTest::newRow("the path row") << "breadRow";
    }
    void keysTypedRightAfterTheClickReachTheField()
    {
        QFETCH(QString, clicked);
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        FileManagerView &pane = localPane();
        auto *target = pane.findChild<QWidget *>(clicked);
        auto *field = pane.findChild<QLineEdit *>("locationField");
        QVERIFY(target && target->isVisible() && field);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(4, target->height() / 2));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("alp"));
        QCOMPARE(QApplication::focusWidget(), field);
        if (clicked == QLatin1String("searchButton")) {
            QCOMPARE(pane.searchText(), QStringLiteral("alp"));
            QCOMPARE(pane.listModel().rowCount(), 1);
        } else {
            QCOMPARE(pane.locationStatus(), FileManagerView::LocationStatus::pathLocation);
            QCOMPARE(field->text(), model().localController().directory().path + "alp");
        }
    }

    // A crumb activated opens its folder, and the keys stay in the strip: on the crumb that
    // stands for the folder now shown, its ring drawn when the keys activated the crumb, not after
    // a click.
    void activatedCrumbKeepsTheKeysInTheStrip_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Space") << true;
        QTest::newRow("click") << false;
    }
    void activatedCrumbKeepsTheKeysInTheStrip()
    {
        QFETCH(bool, byKey);
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        FileManagerView &pane = localPane();
        FileController &controller = model().localController();
        run(controller.openDirectory(m_local + "/charlie"));
        const qsizetype segments = PathUtil::split(m_local, false).size() + 1;
        QVERIFY(waitFor([&] { return crumbsOf(pane).size() == segments; }));
        QVERIFY(lvtest::processPostedEvents());
        // The crumb of the folder above: the pane's first folder.
        QPushButton *crumb = crumbsOf(pane).at(segments - 2);
        QCOMPARE(crumb->text(), QFileInfo(m_local).fileName());
        if (byKey) {
            crumb->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(crumb->hasFocus());
            QTest::keyClick(crumb, Qt::Key_Space);
        } else {
            QTest::mouseClick(crumb, Qt::LeftButton, Qt::NoModifier, crumb->rect().center());
        }
        QVERIFY(waitFor([&] { return controller.directory().path == m_local; }));
        QVERIFY(waitFor([&] { return crumbsOf(pane).size() == segments - 1; }));
        QVERIFY(lvtest::processPostedEvents());
        QPushButton *current = crumbsOf(pane).last();
        QCOMPARE(current->text(), QFileInfo(m_local).fileName());
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus == current,
                 qPrintable(focus ? focus->objectName() + " " + focus->metaObject()->className()
                                  : QStringLiteral("nothing")));
        QVERIFY(FocusRing::of(current));
        QCOMPARE(FocusRing::of(current)->shows(), byKey);
    }

    // A crumb that has the keys stays in view as the strip's width changes: the strip keeps the
    // current folder's crumb in view only while no crumb has them, and a scroll of the user's
    // stays as it was.
    void focusedCrumbStaysInView_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("crumb keeps the keys") << QStringLiteral("kept");
        QTest::newRow("keys moved on") << QStringLiteral("moved on");
        QTest::newRow("user scrolled") << QStringLiteral("scrolled");
    }
    void focusedCrumbStaysInView()
    {
        QFETCH(QString, after);
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        FileManagerView &pane = localPane();
        QString deep = m_local;
        for (int i = 1; i <= 6; ++i)
            deep += QStringLiteral("/a folder with a rather long name, number %1").arg(i);
        QVERIFY(QDir().mkpath(deep));
        run(model().localController().openDirectory(deep));
        const qsizetype segments = PathUtil::split(deep, false).size();
        QVERIFY(waitFor([&] { return crumbsOf(pane).size() == segments; }));
        // Scrolled to the current folder: from here on the strip keeps that end in view.
        QVERIFY(waitFor([&] {
            const QList<QPushButton *> shown = crumbsOf(pane);
            return crumbInView(shown.last()) && !crumbInView(shown.first());
        }));
        QVERIFY(lvtest::processPostedEvents());
        const QList<QPushButton *> crumbs = crumbsOf(pane);
        QPushButton *first = crumbs.first();
        // Reached as Tab reaches it: it comes into view.
        first->setFocus(Qt::TabFocusReason);
        QVERIFY(waitFor([&] { return first->hasFocus() && crumbInView(first); }));
        QScrollBar *bar =
            qobject_cast<QScrollArea *>(first->parentWidget()->parentWidget()->parentWidget())
                ->horizontalScrollBar();
        if (after == QLatin1String("moved on")) {
            pane.findChild<QAbstractButton *>("parentButton")->setFocus(Qt::BacktabFocusReason);
            QVERIFY(waitFor([&] { return !first->hasFocus(); }));
        } else if (after == QLatin1String("scrolled")) {
            QWidget *viewport = first->parentWidget()->parentWidget();
            const QPointF at = viewport->rect().center();
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
            QVERIFY(!crumbInView(first));
        }
        const int value = bar->value();
        const int widest = bar->maximum();
        m_window->resize(m_window->width() - 100, m_window->height());
        QVERIFY(waitFor([&] { return bar->maximum() > widest; }));
        QVERIFY(lvtest::processPostedEvents());
        if (after == QLatin1String("kept")) {
            QVERIFY(first->hasFocus());
            QVERIFY(crumbInView(first));
        } else if (after == QLatin1String("moved on")) {
            QVERIFY(crumbInView(crumbs.last()));
        } else {
            QCOMPARE(bar->value(), value);
        }
    }

    // A new job adds its own card: the cards of the jobs before it stay the same widgets; a
    // progress notice changes its own card; a removed job takes its card only, the others keep
    // the table's order.
    void transferListKeepsItsCards()
    {
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        FileTransferList *list = page()->statusList();
        JobController &jobs = model().jobController();
        QList<int> ids;
        for (int i = 0; i < 4; ++i) {
            Entry e;
            e.name = QString("f%1.txt").arg(i);
            e.path = "/nowhere/" + e.name;
            e.size = 100;
            ids << jobs.addTransferJob(e, false);
        }
        QCOMPARE(list->cardCount(), 4);
        QList<QPointer<QWidget>> before;
        for (int i = 0; i < 4; ++i)
            before << list->card(i);
        const int made = list->cardsMade();
        Entry fifth;
        fifth.name = "f4.txt";
        fifth.path = "/nowhere/f4.txt";
        ids << jobs.addTransferJob(fifth, false);
        QCOMPARE(list->cardCount(), 5);
        QCOMPARE(list->cardsMade(), made + 1);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(list->card(i), before.at(i).data());

        auto statusOf = [&](int i) {
            return qobject_cast<JobCard *>(list->card(i))->status();
        };
        const QString firstStatus = statusOf(0);
        jobs.tryUpdateJobProgress({{"id", QString::number(ids.at(2))},
                                   {"file_num", "0"},
                                   {"speed", "10"},
                                   {"finished_size", "50"}});
        QVERIFY2(statusOf(2).contains("50.00 B"), qPrintable(statusOf(2)));
        QCOMPARE(statusOf(0), firstStatus);
        QCOMPARE(list->cardsMade(), made + 1);
        // The cards stand one under the other from the top, each as high as it asks for: the
        // card paused lost its progress bar and the ones below it moved up.
        jobs.setJobState(ids.at(2), JobState::paused);
        auto stacked = [&] {
            for (int i = 0; i < list->cardCount(); ++i) {
                const QWidget *c = list->card(i);
                const int top = i == 0 ? 0 : list->card(i - 1)->geometry().bottom() + 1 + 6;
                if (!c->isVisible() || c->y() != top || c->height() != c->sizeHint().height() ||
                    c->width() != list->card(0)->width())
                    return false;
            }
            const QWidget *last = list->card(list->cardCount() - 1);
            return last->geometry().bottom() < last->parentWidget()->height();
        };
        QVERIFY(waitFor(stacked));
        QVERIFY(list->card(2)->height() < list->card(0)->height());

        jobs.removeJob(ids.at(1));
        QCOMPARE(list->cardCount(), 4);
        QVERIFY(waitFor([&] { return before.at(1).isNull(); }));
        const QList<QWidget *> kept{before.at(0), before.at(2), before.at(3), list->card(3)};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(list->card(i), kept.at(i));
        QCOMPARE(list->cardsMade(), made + 1);
        QVERIFY(waitFor(stacked));
        // On screen in the table's order.
        list->layout()->activate();
        QVERIFY(waitFor([&] {
            for (int i = 1; i < 4; ++i)
                if (list->card(i)->y() <= list->card(i - 1)->y())
                    return false;
            return true;
        }));
    }

    // A second click on the same row within the double-click time opens it; a click elsewhere in
    // between does not. Type-ahead selects by the start of the name and wraps; the search text
    // filters with the case as typed.
    void openFindAndFilter()
    {
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        FileManagerView &pane = localPane();
        pane.onRowClicked(rowOf(pane, "charlie"), Qt::NoModifier);
        pane.onRowClicked(rowOf(pane, "alpha.txt"), Qt::NoModifier);
        pane.onRowClicked(rowOf(pane, "charlie"), Qt::NoModifier);
        QCOMPARE(namesOf(pane.selectedItems().items()), QStringList{"charlie"});
        pane.onRowClicked(rowOf(pane, "charlie"), Qt::NoModifier);
        QVERIFY(pane.selectedItems().items().isEmpty());
        QVERIFY(waitFor(
            [&] { return model().localController().directory().path == m_local + "/charlie"; }));
        model().localController().goBack();
        QVERIFY(waitFor([&] { return model().localController().directory().path == m_local; }));
        // Back up at once, one click on the folder just opened selects it: the double click
        // that opened it is used up.
        pane.onRowClicked(rowOf(pane, "charlie"), Qt::NoModifier);
        QCOMPARE(namesOf(pane.selectedItems().items()), QStringList{"charlie"});
        QCOMPARE(model().localController().directory().path, m_local);

        pane.typeAheadSearch("b");
        QCOMPARE(namesOf(pane.selectedItems().items()), QStringList{"beta.txt"});
        pane.typeAheadNext("b");
        QCOMPARE(namesOf(pane.selectedItems().items()), QStringList{"bravo.log"});
        pane.typeAheadNext("b");
        QCOMPARE(namesOf(pane.selectedItems().items()), QStringList{"beta.txt"});
        pane.typeAheadSearch("zz");
        QVERIFY(pane.selectedItems().items().isEmpty());
        // Typed over the list: "l" then "o" quickly finds "Log.txt" (names compared lower-cased).
        pane.listView()->setFocus();
        QTest::keyClicks(pane.listView(), "lo");
        QCOMPARE(namesOf(pane.selectedItems().items()), QStringList{"Log.txt"});

        pane.onSearchText("log");
        QCOMPARE(pane.listModel().rowCount(), 1);
        QCOMPARE(pane.listModel().entryAt(0)->name, QString("bravo.log"));
        pane.onSearchText(QString());
        QCOMPARE(pane.listModel().rowCount(), 6);
    }

    // With a search text, type-ahead looks only at the rows shown and scrolls to the row found:
    // an entry the search hides is never selected (and so never deleted or sent).
    void typeAheadStaysInTheRowsShown_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("selected"); // "" for nothing
        QTest::newRow("hidden match") << "g15" << false << "";
        QTest::newRow("hidden match, next") << "g15" << true << "";
        QTest::newRow("shown match") << "g25" << false << "g250.txt";
        QTest::newRow("shown match, next") << "g25" << true << "g250.txt";
        QTest::newRow("next wraps within the rows shown") << "g2" << true << "g204.txt";
    }
    void typeAheadStaysInTheRowsShown()
    {
        QFETCH(QString, typed);
        QFETCH(bool, next);
        QFETCH(QString, selected);
        QVERIFY(QDir().mkpath(m_local + "/many"));
        for (int i = 0; i < 400; ++i)
            writeFmFile(m_local + QString("/many/g%1.txt").arg(i, 3, 10, QChar('0')), "x");
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        run(model().localController().openDirectory(m_local + "/many"));
        FileManagerView &pane = localPane();
        QVERIFY(waitFor([&] { return pane.listModel().rowCount() == 400; }));
        pane.onSearchText("g2");
        QCOMPARE(pane.listModel().rowCount(), 100);
        // The list has laid out the rows shown, as it has by the time the user types.
        QTreeView *list = pane.listView();
        QVERIFY(waitFor([&] {
            return list->verticalScrollBar()->maximum() == 100 * 30 - list->viewport()->height();
        }));
        pane.onRowClicked(rowOf(pane, "g203.txt"), Qt::NoModifier);
        QCOMPARE(namesOf(pane.selectedItems().items()), QStringList{"g203.txt"});
        if (next)
            pane.typeAheadNext(typed);
        else
            pane.typeAheadSearch(typed);
        QCOMPARE(namesOf(pane.selectedItems().items()),
                 selected.isEmpty() ? QStringList() : QStringList{selected});
        if (selected.isEmpty())
            return;
        // The row found is in view.
        const auto shown = [&] {
            return list->visualRect(pane.listModel().index(rowOf(pane, selected), 0));
        };
        QVERIFY2(waitFor([&] { return list->viewport()->rect().contains(shown()); }),
                 qPrintable(QString("%1 at %2,%3 in %4 high, scrolled %5 of %6")
                                .arg(selected)
                                .arg(shown().y())
                                .arg(shown().height())
                                .arg(list->viewport()->height())
                                .arg(list->verticalScrollBar()->value())
                                .arg(list->verticalScrollBar()->maximum())));
    }

    // The system's double-click time is asked when a pane is made and at every click on a row.
    // When the core cannot give it, the desktop's own setting counts: the panes are built, a
    // click selects a row and a second click on it opens the folder.
    void doubleClickTimeUnreadable_data()
    {
        QTest::addColumn<QByteArray>("form");
        for (const char *form : {"error", "closed", "wrong_kind", "unsupported"})
            QTest::newRow(form) << QByteArray(form);
    }
    void doubleClickTimeUnreadable()
    {
        QFETCH(QByteArray, form);
        QStyleHints *hints = QGuiApplication::styleHints();
        const int systemInterval = hints->mouseDoubleClickInterval();
        hints->setMouseDoubleClickInterval(60000);
        const auto restore =
            qScopeGuard([&] { hints->setMouseDoubleClickInterval(systemInterval); });
        QCOMPARE(m_hooks->configure("{\"fail_operations\": {\"get_double_click_time\": \"" + form +
                                    "\"}}"),
                 0);
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        FileManagerView &pane = localPane();
        const auto clickRow = [&](const char *name) {
            QTreeView *list = pane.listView();
            const QModelIndex index = list->model()->index(rowOf(pane, name), 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                              list->visualRect(index).center());
        };
        clickRow("charlie");
        clickRow("alpha.txt");
        QCOMPARE(namesOf(pane.selectedItems().items()), QStringList{"alpha.txt"});
        clickRow("charlie");
        QCOMPARE(namesOf(pane.selectedItems().items()), QStringList{"charlie"});
        clickRow("charlie");
        QVERIFY(waitFor(
            [&] { return model().localController().directory().path == m_local + "/charlie"; }));
        QVERIFY(!sim().allCalls("get_double_click_time").isEmpty());
        QVERIFY(!m_window->grab().isNull());
    }

    void crumbs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QString>("opens");
        QTest::newRow("windows drives") << "/" << true << QStringList{""} << 0 << "/";
        QTest::newRow("windows path")
            << "C:\\Users\\me" << true << QStringList{"C:\\", "Users", "me"} << 1 << "C:\\Users";
        QTest::newRow("posix path")
            << "/home/me" << false << QStringList{"/", "home", "me"} << 1 << "/home";
        QTest::newRow("posix root") << "/" << false << QStringList{"/"} << 0 << "/";
    }
    void crumbs()
    {
        QFETCH(QString, path);
        QFETCH(bool, windows);
        QFETCH(QStringList, labels);
        QFETCH(int, clicked);
        QFETCH(QString, opens);
        const QList<FileManagerView::Crumb> crumbs =
            FileManagerView::getPathBreadCrumbItems(path, windows);
        QStringList shown;
        for (const auto &c : crumbs)
            shown << c.label;
        QCOMPARE(shown, labels);
        QCOMPARE(crumbs.first().isThisPC, windows && path == "/");
        QCOMPARE(FileManagerView::crumbPath(crumbs.at(clicked).segments, windows), opens);
    }

    // A folder's crumb shows its name whole and gives the window no Alt shortcut: Alt and the key
    // after an "&" leave the pane where it is. A click on the crumb still opens its folder.
    void crumbShowsTheNameAsItIs_data()
    {
        QTest::addColumn<QString>("name");
        // The key an "&" in the name would make an Alt shortcut of; 0 for none.
        QTest::addColumn<int>("key");
        QTest::newRow("R&D") << "R&D" << int(Qt::Key_D);
        QTest::newRow("A&&B") << "A&&B" << 0;
        QTest::newRow("Tom & Jerry") << "Tom & Jerry" << int(Qt::Key_Space);
    }
    void crumbShowsTheNameAsItIs()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        const QString folder = m_local + "/" + name;
        QVERIFY(QDir().mkpath(folder + "/inner"));
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        FileManagerView &pane = localPane();
        FileController &controller = model().localController();
        run(controller.openDirectory(folder + "/inner"));
        const qsizetype segments = PathUtil::split(m_local, false).size() + 2;
        QVERIFY(waitFor([&] { return crumbsOf(pane).size() == segments; }));
        QPushButton *crumb = crumbsOf(pane).at(segments - 2);
        QCOMPARE(lvtest::shownButtonText(crumb->text()), name);
        QCOMPARE(QKeySequence::mnemonic(crumb->text()), QKeySequence());
        if (key) {
            pane.listView()->setFocus();
            QTest::keyClick(m_window.get(), Qt::Key(key), Qt::AltModifier);
            // A button's shortcut clicks it a moment later.
            QVERIFY(lvtest::runTimersDueWithin(std::chrono::milliseconds(200)));
            QVERIFY(sim().settle());
            QVERIFY(lvtest::processPostedEvents());
            QCOMPARE(controller.directory().path, folder + "/inner");
        }
        QTest::mouseClick(crumb, Qt::LeftButton, Qt::NoModifier, crumb->rect().center());
        QVERIFY(waitFor([&] { return controller.directory().path == folder; }));
    }

    // The columns start at 0.115 of the window's width, follow its changes, and a divider never
    // takes a column to the minimum (a third of the first width).
    void columnWidths()
    {
        openWindow();
        FileManagerView &pane = localPane();
        FileManagerView fresh(*m_context, model().localController(), *page()->ffi());
        fresh.handleColumnProportions(1000);
        QCOMPARE(fresh.columnWidth(0), 115.0);
        QCOMPARE(fresh.minColumnWidth(), 115.0 / 3);
        fresh.onDrag(0, 20);
        QCOMPARE(fresh.columnWidth(0), 135.0);
        QCOMPARE(fresh.columnWidth(1), 95.0);
        fresh.onDrag(1, 80);
        QCOMPARE(fresh.columnWidth(1), 95.0);
        QCOMPARE(fresh.columnWidth(2), 115.0);
        fresh.onDrag(0, -97);
        QCOMPARE(fresh.columnWidth(0), 135.0);
        fresh.handleColumnProportions(2000);
        QCOMPARE(fresh.columnWidth(0), 270.0);
        QCOMPARE(fresh.minColumnWidth(), 230.0 / 3);
        QCOMPARE(pane.listView()->header()->sectionSize(0), int(std::lround(pane.columnWidth(0))));
    }

    // A row's tooltip (the toolkit times it with the style of the widget under the pointer)
    // comes after 500 ms, in the window's style sheet as everywhere.
    void rowToolTipsWaitHalfASecond()
    {
        tooltips::install(*qApp);
        openWindow();
        QWidget *rows = localPane().listView()->viewport();
        QCOMPARE(rows->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, rows), 500);
    }

    // Dropped files go into the folder the remote pane shows, under their own names.
    void dropOnRemotePane()
    {
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        const QString outside = m_work->filePath("outside");
        QVERIFY(QDir().mkpath(outside + "/album/inner"));
        writeFmFile(outside + "/photo one.png", "photo");
        writeFmFile(outside + "/album/inner/pic.png", "pic");

        QVERIFY(!page()->handleDragDone({outside + "/photo one.png"}, true));
        QVERIFY(
            !page()->handleDragDone({outside + "/photo one.png", outside + "/gone.txt"}, false));
        QVERIFY(model().jobController().jobTable().isEmpty());

        QVERIFY(page()->handleDragDone({outside + "/photo one.png", outside + "/album"}, false));
        QVERIFY(waitFor(
            [&] { return model().jobController().jobTable().size() == 2 && allJobsDone(); }));
        QCOMPARE(fmContentOf(m_sandbox + "/home/user/photo one.png"), QByteArray("photo"));
        QCOMPARE(fmContentOf(m_sandbox + "/home/user/album/inner/pic.png"), QByteArray("pic"));
        // Nothing went to the dropped path as such below the peer's root.
        QVERIFY(!QFileInfo::exists(m_sandbox + outside));
        const QList<JobProgress> &table = model().jobController().jobTable();
        QVERIFY(!table.first().isRemoteToLocal);

        // The transfer list shows a card per job; Delete takes one away, and the last brings
        // back the empty card.
        FileTransferList *list = page()->statusList();
        QVERIFY(waitFor([&] { return list->cardCount() == 2 && !list->showsEmptyCard(); }));
        for (int i = 0; i < 2; ++i) {
            // The first card's Delete, clicked where the window shows it.
            auto *card = qobject_cast<JobCard *>(list->card(0));
            QVERIFY(waitFor([&] { return card->isVisible(); }));
            const QPoint at = card->partRect(JobCard::Part::remove).center();
            QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                              card->mapTo(m_window.get(), at));
            QVERIFY(waitFor([&] { return list->cardCount() == 1 - i; }));
        }
        QVERIFY(list->showsEmptyCard());
    }

    // A dropped file whose name a Windows peer cannot take ("report 10:30.txt") is not sent, and
    // the user is told it in the words the Send button uses for the same file; what the peer can
    // take in the same drop still goes.
    void dropOfANameThePeerCannotTake()
    {
        QCOMPARE(m_hooks->configure("{\"peers\": {\"" + kFmPeer.toUtf8() +
                                    "\": {\"platform\": \"Windows\", \"files_root\": \"" +
                                    m_sandbox.toUtf8() + "\"}}}"),
                 0);
        const QString name = QStringLiteral("report 10:30.txt");
        writeFmFile(m_local + "/" + name, "report");
        const QString outside = m_work->filePath("outside");
        QVERIFY(QDir().mkpath(outside));
        writeFmFile(outside + "/photo.png", "photo");
        openWindow();
        QVERIFY(waitFor([&] {
            return page() && model().localController().directory().path == m_local &&
                   model().remoteController().directory().path ==
                       QLatin1String("C:\\Users\\user") &&
                   rowOf(localPane(), name) >= 0;
        }));
        // The toasts shown since the last look; each look takes them away.
        const auto takeToasts = [&] {
            QStringList texts;
            const QList<Toast *> shown = m_window->findChildren<Toast *>();
            for (const Toast *toast : shown)
                texts << toast->text();
            qDeleteAll(shown);
            return texts;
        };
        const QList<JobProgress> &jobs = model().jobController().jobTable();

        FileManagerView &local = localPane();
        local.onRowClicked(rowOf(local, name), Qt::NoModifier);
        static_cast<QAbstractButton *>(local.transferButton())->click();
        const QStringList sendSaid = takeToasts();
        QCOMPARE(sendSaid.size(), 1);
        QVERIFY2(sendSaid.constFirst().contains(name), qPrintable(sendSaid.constFirst()));
        QVERIFY(jobs.isEmpty());

        QVERIFY(!page()->handleDragDone({m_local + "/" + name}, false));
        QCOMPARE(takeToasts(), sendSaid);
        QVERIFY(jobs.isEmpty());

        QVERIFY(page()->handleDragDone({m_local + "/" + name, outside + "/photo.png"}, false));
        QCOMPARE(takeToasts(), sendSaid);
        QVERIFY(waitFor([&] { return jobs.size() == 1 && allJobsDone(); }));
        QCOMPARE(jobs.constFirst().fileName, outside + "/photo.png");
        QCOMPARE(fmContentOf(m_sandbox + "/Users/user/photo.png"), QByteArray("photo"));
    }

    // Send and Receive: a folder each way, as the toolbar buttons start them.
    void sendAndReceiveFolders()
    {
        openWindow();
        QVERIFY(waitFor([&] { return panesListed(); }));
        FileManagerView &local = localPane();
        local.onRowClicked(rowOf(local, "charlie"), Qt::NoModifier);
        writeFmFile(m_local + "/charlie/c.txt", "c");
        static_cast<QAbstractButton *>(local.transferButton())->click();
        QVERIFY(local.selectedItems().items().isEmpty());
        QVERIFY(waitFor([&] { return allJobsDone(); }));
        QCOMPARE(fmContentOf(m_sandbox + "/home/user/charlie/c.txt"), QByteArray("c"));

        FileManagerView &remote = remotePane();
        QVERIFY(waitFor([&] { return rowOf(remote, "Documents") >= 0; }));
        remote.onRowClicked(rowOf(remote, "Documents"), Qt::NoModifier);
        QVERIFY(remote.transferButton()->isEnabled());
        static_cast<QAbstractButton *>(remote.transferButton())->click();
        QVERIFY(waitFor(
            [&] { return model().jobController().jobTable().size() == 2 && allJobsDone(); }));
        QVERIFY(QFileInfo(m_local + "/Documents").isDir());
        QVERIFY(model().jobController().jobTable().last().isRemoteToLocal);
    }

    // The "More" menu reads in either theme: its texts and its check box stand out from the
    // menu, and its entries keep off the menu's edges.
    void moreMenuReadsInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void moreMenuReadsInBothThemes()
    {
        QFETCH(bool, dark);
        openWindow(dark);
        QVERIFY(waitFor([&] { return panesListed(); }));
        FileManagerView &pane = localPane();
        pane.showMoreMenu(pane.mapToGlobal(QPoint(40, 60)));
        QVERIFY(waitFor([&] { return PopupMenuRoute::openIn(m_window.get()) != nullptr; }));
        QVERIFY(lvtest::processPostedEvents());
        PopupMenuRoute *menu = PopupMenuRoute::openIn(m_window.get());
        const QImage shot = m_window->grab().toImage();
        const auto contrastOf = [&](QWidget *w) {
            return lvtest::drawnContrast(shot,
                                         QRect(w->mapTo(m_window.get(), QPoint(0, 0)), w->size()));
        };
        QStringList texts;
        for (QLabel *label : menu->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            texts << label->text();
            QVERIFY2(contrastOf(label) >= 3.0,
                     qPrintable(label->text() + ": " + QString::number(contrastOf(label))));
            // Off the menu's left edge.
            QVERIFY(label->mapTo(menu->body(), QPoint(0, 0)).x() >= 8);
        }
        QCOMPARE(texts, (QStringList{"Show Hidden Files", "Select All", "Unselect All"}));
        auto *box = menu->findChild<QWidget *>(QStringLiteral("menuEntrySwitchBox"));
        QVERIFY(box);
        QVERIFY2(contrastOf(box) >= 3.0, qPrintable(QString::number(contrastOf(box))));
        menu->pop();
        QVERIFY(lvtest::processPostedEvents());
    }

    // Every widget of both panes that Tab stops at draws the keyboard focus in the theme's text
    // colour, in either theme: with the focus from Tab it looks other than without it. A click's
    // focus is not drawn (the pointer's user sees what was clicked), until a key is used.
    void panesDrawTheKeyboardFocus_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void panesDrawTheKeyboardFocus()
    {
        QFETCH(bool, dark);
        openWindow(dark);
        QVERIFY(waitFor([&] { return panesListed(); }));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        const QColor ink = (dark ? MyTheme::darkTheme() : MyTheme::lightTheme())
                               .palette.color(QPalette::WindowText);
        // The pixels focused that show the ink laid whole over what was there without the focus.
        const auto inked = [&](const QImage &without, const QImage &focused) {
            const double a = ink.alphaF();
            const auto over = [a](int inkChannel, int under) {
                return int(std::lround(inkChannel * a + under * (1 - a)));
            };
            int n = 0;
            for (int y = 0; y < focused.height(); ++y) {
                for (int x = 0; x < focused.width(); ++x) {
                    const QColor was = without.pixelColor(x, y);
                    const QColor now = focused.pixelColor(x, y);
                    n += now != was && std::abs(now.red() - over(ink.red(), was.red())) <= 2 &&
                                 std::abs(now.green() - over(ink.green(), was.green())) <= 2 &&
                                 std::abs(now.blue() - over(ink.blue(), was.blue())) <= 2
                             ? 1
                             : 0;
                }
            }
            return n;
        };
        QStringList stops;
        for (FileManagerView *pane : {&localPane(), &remotePane()}) {
            // A row selected: the actions on it (Delete, Send or Receive) take the keys too.
            pane->onRowClicked(0, Qt::NoModifier);
            QVERIFY(lvtest::processPostedEvents());
            for (QWidget *w : pane->findChildren<QWidget *>()) {
                if (!w->isVisible() || !w->isEnabled() ||
                    (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)
                    continue;
                const QString name =
                    pane->objectName() + "/" + w->objectName() + "/" + w->metaObject()->className();
                stops << name;
                w->clearFocus();
                const QImage without = w->grab().toImage();
                w->setFocus(Qt::TabFocusReason);
                QTRY_VERIFY2(w->hasFocus(), qPrintable(name));
                const QImage tabbed = w->grab().toImage();
                QVERIFY2(tabbed != without, qPrintable(name));
                QVERIFY2(inked(without, tabbed) >= 20, qPrintable(name));
                w->clearFocus();
                w->setFocus(Qt::MouseFocusReason);
                QTRY_VERIFY2(w->hasFocus(), qPrintable(name));
                QVERIFY2(w->grab().toImage() == without, qPrintable(name));
                // Shift alone types nothing and moves nothing.
                QTest::keyClick(w, Qt::Key_Shift);
                QVERIFY2(w->grab().toImage() == tabbed, qPrintable(name));
                w->clearFocus();
            }
        }
        // Per pane: Back, Parent directory, the crumbs, Search, Refresh, Home, Create Folder,
        // Delete, More, the transfer button and the list.
        QVERIFY2(stops.size() >= 2 * 11, qPrintable(stops.join(", ")));
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        openWindow(dark);
        QVERIFY(waitFor([&] { return panesListed(); }));
        FileManagerView &remote = remotePane();
        QVERIFY(waitFor([&] { return rowOf(remote, "big.bin") >= 0; }));
        remote.onRowClicked(rowOf(remote, "big.bin"), Qt::NoModifier);
        static_cast<QAbstractButton *>(remote.transferButton())->click();
        localPane().onRowClicked(rowOf(localPane(), "alpha.txt"), Qt::NoModifier);
        QVERIFY(waitFor([&] { return allJobsDone(); }));
        QVERIFY(waitFor([&] { return model().localController().directory().entries.size() == 7; }));
        localPane().onRowClicked(rowOf(localPane(), "beta.txt"), Qt::NoModifier);
        QCoreApplication::processEvents();
        const QImage shot = m_window->grab().toImage();
        QVERIFY(shot.save(lvtest::screenshotDir() +
                          (dark ? QStringLiteral("/file_manager_dark.png")
                                : QStringLiteral("/file_manager_light.png"))));
    }
};

LV_TEST_MAIN(TestFileManagerPage)
#include "tst_file_manager_page.moc"
