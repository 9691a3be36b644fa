// The transfer list of the file-transfer window over a session's job table, in a window dressed by
// its theme, driven through the window as a pointer would: a card is one widget whatever its job
// (a send of thousands of files makes thousands of cards); its buttons, found by their colour,
// act (Resume resumes a paused job, Delete takes the job away), from the pointer, from the keys
// and from assistive tools, which see them as buttons; the pointer over a part shows what it is
// or does, with the hand over a button; pictures of the cards in both themes.

#include "context/window_context.h"
#include "context/window_identity.h"
#include "desktop/files/file_transfer_list.h"
#include "models/common/common.h"
#include "models/files/file_model.h"
#include "models/files/job_controller.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/theme.h"
#include "ui/tooltip_wait.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using namespace lv;

namespace {

// The cards of addJobsOfEveryKind, in order.
enum Kind { sendRunning, receivePaused, deleteJob, sendFailed, sendDone };

bool nearColour(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 4 && std::abs(qGreen(a) - qGreen(b)) <= 4 &&
           std::abs(qBlue(a) - qBlue(b)) <= 4;
}

// A card's buttons as they show: squares of the accent colour across a line just inside their
// tops (the buttons stand on the card's middle; a progress bar starts lower), right to left, in
// the card's coordinates.
QList<QRect> buttonsOf(QWidget *card)
{
    const QRgb accent = qRgb(0xb8, 0x89, 0x2a);
    const QImage shot = card->grab().toImage();
    const int y = card->height() / 2 - 10;
    QList<QRect> found;
    int run = 0;
    for (int x = shot.width() - 1; x >= 0; --x) {
        if (nearColour(shot.pixel(x, y), accent)) {
            ++run;
            continue;
        }
        if (run >= 20)
            found << QRect(x + 1, card->height() / 2 - 14, run, 28);
        run = 0;
    }
    return found;
}

// The name of the card's button that has the keyboard's focus, as assistive tools see it; empty
// when no shown button has it.
QString focusedButton(QWidget *card)
{
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(card);
    for (int i = 0; node && i < node->childCount(); ++i) {
        QAccessibleInterface *button = node->child(i);
        if (button->role() == QAccessible::Button && button->state().focused &&
            !button->state().invisible)
            return button->text(QAccessible::Name);
    }
    return {};
}

} // namespace

class TestFileTransferList : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    std::unique_ptr<platform::MultiWindow> m_facility;
    std::unique_ptr<WindowContext> m_context;
    std::unique_ptr<FFI> m_ffi;
    std::unique_ptr<QWidget> m_window;
    FileTransferList *m_list = nullptr;

    JobController &jobs() { return m_ffi->fileModel->jobController(); }

    void openList(bool dark)
    {
        m_window = std::make_unique<QWidget>();
        MyTheme::applyTo(m_window.get(), dark ? MyTheme::darkTheme() : MyTheme::lightTheme());
        m_list = new FileTransferList(*m_context, jobs(), m_window.get());
        m_list->setGeometry(0, 0, 320, 520);
        m_window->resize(320, 520);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    int addJob(const QString &path, qint64 size, bool remote)
    {
        Entry e;
        e.name = path.section(QLatin1Char('/'), -1);
        e.path = path;
        e.size = size;
        return jobs().addTransferJob(e, remote);
    }

    // One card of each kind: a send under way, a receive paused (its name too long for the card),
    // a delete, a send failed and a send finished.
    QList<int> addJobsOfEveryKind()
    {
        QList<int> ids;
        ids << addJob(QStringLiteral("/home/user/report.pdf"), 2048, false);
        jobs().tryUpdateJobProgress({{"id", QString::number(ids.last())},
                                     {"file_num", "0"},
                                     {"speed", "512"},
                                     {"finished_size", "1024"}});
        ids << addJob(QStringLiteral("/home/user/a/rather/long/folder/of/holiday/photos/"
                                     "beach-at-dawn.jpg"),
                      5000, true);
        jobs().setJobState(ids.last(), JobState::paused);
        Entry old;
        old.name = QStringLiteral("old.log");
        old.path = QStringLiteral("/tmp/old.log");
        old.size = 10;
        ids << jobs().addDeleteFileJob(old, true);
        ids << addJob(QStringLiteral("/home/user/broken.bin"), 300, false);
        jobs().setJobState(ids.last(), JobState::error);
        ids << addJob(QStringLiteral("/home/user/done.txt"), 40, false);
        jobs().setJobState(ids.last(), JobState::done);
        // As the window shows them.
        [&] {
            QVERIFY(lvtest::processPostedEvents());
        }();
        return ids;
    }

    QPoint inWindow(QWidget *card, QPoint at) const { return card->mapTo(m_window.get(), at); }
    void click(QWidget *card, QPoint at)
    {
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, inWindow(card, at));
    }

private slots:
    void initTestCase() { QVERIFY(lvtest::loadSessionCore(m_data, m_core, m_hooks)); }
    void init()
    {
        m_core->sim.reset();
        m_facility = std::make_unique<platform::MultiWindow>();
        m_context = lvtest::startTabWindowContext(*m_facility, 1, DesktopType::fileTransfer,
                                                  WindowType::FileTransfer,
                                                  QStringLiteral("file transfer"));
        m_ffi = std::make_unique<FFI>(*m_context);
    }
    void cleanup()
    {
        m_window.reset();
        m_list = nullptr;
        reactive::finishPendingWork();
        QVERIFY(m_core->sim.settle());
        m_ffi.reset();
        m_context.reset();
        m_facility.reset();
    }

    // Every card, whatever its job shows, is one widget: no widget per text, picture or button.
    void aCardIsOneWidget()
    {
        openList(false);
        addJobsOfEveryKind();
        QCOMPARE(m_list->cardCount(), 5);
        for (int i = 0; i < m_list->cardCount(); ++i) {
            const QList<QWidget *> inside = m_list->card(i)->findChildren<QWidget *>();
            QVERIFY2(
                inside.isEmpty(),
                qPrintable(QStringLiteral("card %1 holds %2 widgets").arg(i).arg(inside.size())));
        }
    }

    // A click on a card's button, where the user sees it, acts on its job: Resume (the left one of
    // a paused job's two) resumes it; Delete (the last) takes the job and its card away.
    void buttonsAct_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("fromRight");
        QTest::addColumn<bool>("removes");
        QTest::newRow("Delete of a send under way") << int(sendRunning) << 0 << true;
        QTest::newRow("Resume of a paused receive") << int(receivePaused) << 1 << false;
        QTest::newRow("Delete of a paused receive") << int(receivePaused) << 0 << true;
        QTest::newRow("Delete of a delete job") << int(deleteJob) << 0 << true;
        QTest::newRow("Delete of a failed send") << int(sendFailed) << 0 << true;
        QTest::newRow("Delete of a finished send") << int(sendDone) << 0 << true;
    }
    void buttonsAct()
    {
        QFETCH(int, card);
        QFETCH(int, fromRight);
        QFETCH(bool, removes);
        openList(false);
        const QList<int> ids = addJobsOfEveryKind();
        QWidget *target = m_list->card(card);
        const QList<QRect> buttons = buttonsOf(target);
        QCOMPARE(buttons.size(), card == receivePaused ? 2 : 1);
        // Elsewhere on the card nothing acts.
        const JobState before = jobs().jobTable().at(card).state;
        click(target, QPoint(target->width() / 2, target->height() / 2));
        QCOMPARE(jobs().jobTable().size(), 5);
        QCOMPARE(jobs().jobTable().at(card).state, before);
        click(target, buttons.at(fromRight).center());
        if (removes) {
            QVERIFY(lvtest::waitFor([&] { return m_list->cardCount() == 4; }));
            QCOMPARE(jobs().getJob(ids.at(card)), -1);
        } else {
            QCOMPARE(jobs().jobTable().at(card).state, JobState::inProgress);
            QCOMPARE(m_list->cardCount(), 5);
            // Resumed, the card loses its Resume.
            QVERIFY(lvtest::waitFor([&] { return buttonsOf(m_list->card(card)).size() == 1; }));
        }
    }

    // Tab comes to a card's first button; Space presses the button that has the focus, Tab goes
    // on to the next one. Resume pressed keeps the focus: once it has gone (the job runs) a second
    // Space does nothing, and the job is never cancelled; paused again, the job shows Resume with
    // the focus on it.
    void keysPressTheButtons()
    {
        openList(false);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        const QList<int> ids = addJobsOfEveryKind();
        QWidget *paused = m_list->card(receivePaused);
        paused->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusedButton(paused), QStringLiteral("Resume"));
        QTest::keyClick(paused, Qt::Key_Space);
        QCOMPARE(jobs().jobTable().at(receivePaused).state, JobState::inProgress);
        QVERIFY(lvtest::waitFor([&] { return buttonsOf(paused).size() == 1; }));
        QVERIFY(paused->hasFocus());
        QCOMPARE(focusedButton(paused), QString());
        QTest::keyClick(paused, Qt::Key_Space);
        reactive::finishPendingWork();
        QVERIFY(m_core->sim.settle());
        QCOMPARE(m_list->cardCount(), 5);
        QCOMPARE(jobs().getJob(ids.at(receivePaused)), int(receivePaused));
        QCOMPARE(jobs().jobTable().at(receivePaused).state, JobState::inProgress);
        QCOMPARE(m_core->sim.allCalls("session_cancel_job").size(), 0);

        jobs().setJobState(ids.at(receivePaused), JobState::paused);
        QVERIFY(lvtest::waitFor([&] { return buttonsOf(paused).size() == 2; }));
        QCOMPARE(focusedButton(paused), QStringLiteral("Resume"));
        QTest::keyClick(paused, Qt::Key_Space);
        QCOMPARE(jobs().jobTable().at(receivePaused).state, JobState::inProgress);
        // From the Resume gone, Tab comes to Delete, and Space there deletes.
        QTest::keyClick(paused, Qt::Key_Tab);
        QCOMPARE(focusedButton(paused), QStringLiteral("Delete"));
        QTest::keyClick(paused, Qt::Key_Space);
        QVERIFY(lvtest::waitFor([&] { return m_list->cardCount() == 4; }));
        QCOMPARE(jobs().getJob(ids.at(receivePaused)), -1);

        jobs().setJobState(ids.at(sendFailed), JobState::paused);
        QWidget *failed = m_list->card(2);
        failed->setFocus(Qt::TabFocusReason);
        QTest::keyClick(failed, Qt::Key_Tab);
        QTest::keyClick(failed, Qt::Key_Space);
        QVERIFY(lvtest::waitFor([&] { return m_list->cardCount() == 3; }));
        QCOMPARE(jobs().getJob(ids.at(sendFailed)), -1);
    }

    // The keyboard's focus shows: a ring around the focused button, or around the card while its
    // focused Resume has gone; a click's focus is not drawn. In both themes.
    void keyboardFocusIsDrawn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void keyboardFocusIsDrawn()
    {
        QFETCH(bool, dark);
        openList(dark);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        addJobsOfEveryKind();
        auto *card = qobject_cast<JobCard *>(m_list->card(receivePaused));
        QVERIFY(card);
        // The pixels that the focus shows clearly unlike the unfocused card, in area (the card's
        // coordinates).
        const auto ringPixels = [&](const QImage &focused, const QImage &unfocused,
                                    const QRect &area) {
            int count = 0;
            for (int y = std::max(0, area.top());
                 y <= std::min(area.bottom(), focused.height() - 1); ++y) {
                for (int x = std::max(0, area.left());
                     x <= std::min(area.right(), focused.width() - 1); ++x) {
                    const QRgb a = focused.pixel(x, y);
                    const QRgb b = unfocused.pixel(x, y);
                    if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))}) > 64)
                        ++count;
                }
            }
            return count;
        };
        const auto unfocusedShot = [&] {
            card->clearFocus();
            return card->grab().toImage();
        };

        // Resume focused by Tab: the ring goes round it.
        const QImage pausedPlain = unfocusedShot();
        card->setFocus(Qt::TabFocusReason);
        const QRect resume = card->partRect(JobCard::Part::resume);
        QVERIFY(card->hasFocus());
        const QImage resumeFocused = card->grab().toImage();
        QVERIFY(resumeFocused.save(lvtest::screenshotDir() +
                                   (dark ? QStringLiteral("/file_transfer_card_focus_dark.png")
                                         : QStringLiteral("/file_transfer_card_focus_light.png"))));
        QVERIFY(ringPixels(resumeFocused, pausedPlain, resume.adjusted(-5, -5, 5, 5)) > 60);
        QCOMPARE(ringPixels(resumeFocused, pausedPlain,
                            card->partRect(JobCard::Part::remove).adjusted(-2, -5, 5, 5)),
                 0);

        // Space resumes the job; its Resume gone, the ring goes round the card.
        QTest::keyClick(card, Qt::Key_Space);
        QVERIFY(lvtest::waitFor([&] { return !card->showsResume(); }));
        QVERIFY(card->hasFocus());
        const QImage runningFocused = card->grab().toImage();
        const QImage runningPlain = unfocusedShot();
        QVERIFY(ringPixels(runningFocused, runningPlain, QRect(0, 0, card->width(), 3)) >
                card->width() / 2);

        // Delete focused by the keys.
        card->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusedButton(card), QStringLiteral("Delete"));
        const QImage deleteFocused = card->grab().toImage();
        QVERIFY(ringPixels(deleteFocused, runningPlain,
                           card->partRect(JobCard::Part::remove).adjusted(-5, -5, 5, 5)) > 60);

        // Paused again, Resume clicked: the card has the focus, but the click's is not drawn.
        jobs().setJobState(jobs().jobTable().at(receivePaused).id, JobState::paused);
        QVERIFY(lvtest::waitFor([&] { return card->showsResume(); }));
        click(card, card->partRect(JobCard::Part::resume).center());
        QVERIFY(lvtest::waitFor([&] { return !card->showsResume(); }));
        QVERIFY(card->hasFocus());
        const QImage clickFocused = card->grab().toImage();
        QCOMPARE(clickFocused, unfocusedShot());
    }

    // Assistive tools find a card's buttons under their names and can press them.
    void assistiveToolsPressTheButtons()
    {
        openList(false);
        const QList<int> ids = addJobsOfEveryKind();
        const auto buttonsFor = [&](int index) {
            QHash<QString, QAccessibleInterface *> out;
            QList<QAccessibleInterface *> todo{
                QAccessible::queryAccessibleInterface(m_list->card(index))};
            while (!todo.isEmpty()) {
                QAccessibleInterface *node = todo.takeFirst();
                for (int i = 0; i < node->childCount(); ++i)
                    todo << node->child(i);
                if (node->role() == QAccessible::Button && !node->state().invisible)
                    out.insert(node->text(QAccessible::Name), node);
            }
            return out;
        };
        QCOMPARE(buttonsFor(receivePaused).keys().size(), 2);
        QAccessibleInterface *resume = buttonsFor(receivePaused).value("Resume");
        QVERIFY(resume && resume->actionInterface());
        resume->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(jobs().jobTable().at(receivePaused).state, JobState::inProgress);
        QCOMPARE(buttonsFor(receivePaused).keys(), QStringList{"Delete"});
        QAccessibleInterface *remove = buttonsFor(deleteJob).value("Delete");
        QVERIFY(remove && remove->actionInterface());
        remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(lvtest::waitFor([&] { return m_list->cardCount() == 4; }));
        QCOMPARE(jobs().getJob(ids.at(deleteJob)), -1);
    }

    // The pointer resting on a part tells what it is or does: a button its action, in 300 ms
    // and under the hand; the name cut at its start the whole path, and the status its text, in
    // 500 ms (other tooltips of the program wait longer). button: the button's index, or -1 for
    // the name, -2 for the status.
    void hoverTellsWhatAPartIs_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("tip");
        QTest::newRow("Delete") << int(sendRunning) << 0 << QStringLiteral("Delete");
        QTest::newRow("Resume") << int(receivePaused) << 1 << QStringLiteral("Resume");
        QTest::newRow("a name cut at its start")
            << int(receivePaused) << -1
            << QStringLiteral("/home/user/a/rather/long/folder/of/holiday/photos/"
                              "beach-at-dawn.jpg");
        QTest::newRow("the status") << int(receivePaused) << -2 << QString();
    }
    void hoverTellsWhatAPartIs()
    {
        QFETCH(int, card);
        QFETCH(int, button);
        QFETCH(QString, tip);
        tooltips::install(*qApp);
        openList(false);
        addJobsOfEveryKind();
        QWidget *target = m_list->card(card);
        const QList<QRect> buttons = buttonsOf(target);
        // The name's line: right of the kind's picture, on the card's first line of text; the
        // status's in its smaller letters under it.
        const int nameLine = target->fontMetrics().height();
        QFont statusFont = target->font();
        statusFont.setPixelSize(12);
        QPoint at(60, 10 + nameLine / 2);
        if (button >= 0)
            at = buttons.at(button).center();
        else if (button == -2)
            at.setY(10 + nameLine + 4 + QFontMetrics(statusFont).height() / 2);
        if (tip.isEmpty())
            tip = target->accessibleDescription();
        QVERIFY(!tip.isEmpty());
        const QPoint where = inWindow(target, at);
        QTest::mouseMove(m_window->windowHandle(), where - QPoint(0, 200));
        QTest::mouseMove(m_window->windowHandle(), where);
        QTest::mouseMove(m_window->windowHandle(), where + QPoint(1, 0));
        QWidget *under = m_window->childAt(where + QPoint(1, 0));
        QVERIFY(under);
        QCOMPARE(under->cursor().shape(), button >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QCOMPARE(tooltips::waitFor(under), button >= 0 ? 300 : 500);
        QVERIFY(lvtest::waitFor([&] { return QToolTip::isVisible(); }));
        QCOMPARE(QToolTip::text(), plainToolTip(tip));
        if (button >= 0) {
            // The button lights up under the pointer.
            QVERIFY(buttonsOf(target).size() < buttons.size());
        }
        QToolTip::hideText();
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
        openList(dark);
        addJobsOfEveryKind();
        QVERIFY(lvtest::waitFor([&] { return m_list->cardCount() == 5; }));
        // The pointer on the first card's Delete, which lights up.
        QWidget *first = m_list->card(0);
        QTest::mouseMove(m_window->windowHandle(),
                         inWindow(first, buttonsOf(first).first().center()));
        const QImage shot = m_window->grab().toImage();
        QVERIFY(shot.save(lvtest::screenshotDir() +
                          (dark ? QStringLiteral("/file_transfer_list_dark.png")
                                : QStringLiteral("/file_transfer_list_light.png"))));
    }
};

LV_TEST_MAIN(TestFileTransferList)
#include "tst_file_transfer_list.moc"
