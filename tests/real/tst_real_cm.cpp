// The connection-manager window as the controlled side's user meets it, with the real program
// started as "--cm" on a virtual X server and real X events: two peers ask to connect; the user
// refuses one and accepts the other, who then writes and offers a voice call; the user answers
// in the chat, takes the call, turns a permission off and disconnects, which closes the window
// and ends the process. A window without clients, kept hidden by "hide_cm", never shows and
// ends after its empty polls. A file-transfer client's card opens its transfer log beside it, where
// the client's transfers show as they are reported. The window's tab bar minimises it like any
// tabbed window's, and its title names the client's peer by the peer's alias. A client at the
// start while the core never answers "hide_cm" shows no unplaced strip of a window. Each state is
// captured (LV_SCREENSHOT_DIR).

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <optional>
#include <utility>

using namespace lvtest;

namespace {

constexpr int kCmStartWait = 90000;
constexpr int kCmWait = 30000;
constexpr quint32 kCmReturnKeysym = 0xff0d;
const QString kAlice = QStringLiteral("700100701");
const QString kBob = QStringLiteral("700100702");
// The card is the window's right 300 units; its buttons sit in its bottom band.
constexpr int kCardWidth = 300;
constexpr int kButtonBand = 110;
const QColor kCmRed(0xe5, 0x39, 0x35);
const QString kCarol = QStringLiteral("700100703");
const QString kDave = QStringLiteral("700100704");
// The tab bar is 28 high; its close button is the last 27 of it, the minimise button (27
// square) just left of that.
constexpr int kTitleBar = 28;
constexpr int kCloseWidth = 27;
constexpr int kActionIconBox = 27;
// How much more memory a log of a thousand files may hold than the empty log.
constexpr qint64 kLogMemoryBoundKb = 40 * 1024;

QRect cardButtonBand(const QRect &window)
{
    return QRect(window.right() + 1 - kCardWidth, window.bottom() - kButtonBand, kCardWidth,
                 kButtonBand);
}

// The incoming call's Accept: the accent button of the card's button band with the red Dismiss
// beside it in its row. Empty while the band shows anything else, such as the login request's
// Accept beside its plain Cancel, which stays on the screen until the grown window is painted.
QRect callAcceptButton(const QImage &shot, const QRect &band)
{
    const QRect accept = areaOfColour(shot, band, kAccentColour);
    if (accept.isEmpty())
        return {};
    const QRect row(band.left(), accept.top(), band.width(), accept.height());
    const QRect dismiss = areaOfColour(shot, row, kCmRed);
    return !dismiss.isEmpty() && dismiss.left() > accept.right() ? accept : QRect();
}

// The lines of the input file that reached a peer, of one kind.
QList<QJsonObject> peerLines(const QList<QJsonObject> &log, const QString &peer, const char *kind)
{
    QList<QJsonObject> out;
    for (const QJsonObject &line : log) {
        if (line.value(QLatin1String("peer")).toString() == peer &&
            line.value(QLatin1String("kind")).toString() == QLatin1String(kind))
            out << line;
    }
    return out;
}

// A file-log record of the connection manager's peers, as the core reports it.
bool sendFileLog(const ProgramHome &home, const char *kind, const QJsonObject &record)
{
    return home.control(QJsonObject{
        {QLatin1String("hook"), QLatin1String("cm")},
        {QLatin1String("command"), QJsonObject{{QLatin1String("op"), QLatin1String("file_log")},
                                               {QLatin1String(kind), record}}}});
}

// A command of the connection manager's peers, as lvsim_cm takes it.
bool peerSends(const ProgramHome &home, const QJsonObject &command)
{
    return home.control(QJsonObject{{QLatin1String("hook"), QLatin1String("cm")},
                                    {QLatin1String("command"), command}});
}

// The argument lists of an operation's calls, from the core's record of its calls (answered or
// not); nullopt when the record cannot be read, as once the program has ended.
std::optional<QJsonArray> recordedCalls(const ProgramHome &home, const char *operation)
{
    const QString callFile = home.path(QStringLiteral("calls.json"));
    QFile::remove(callFile);
    if (!home.control(QJsonObject{{QLatin1String("hook"), QLatin1String("write_calls")},
                                  {QLatin1String("file"), callFile}}) ||
        !QTest::qWaitFor([&] { return QFile::exists(callFile); }, kCmWait))
        return std::nullopt;
    QFile file(callFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QLatin1String(operation))
        .toArray();
}

// The connection ids the program asked the core to close.
std::optional<QList<int>> closeCalls(const ProgramHome &home)
{
    const std::optional<QJsonArray> calls = recordedCalls(home, "cm_close_connection");
    if (!calls)
        return std::nullopt;
    QList<int> ids;
    for (const QJsonValue &call : *calls)
        ids << call.toArray().at(0).toInt();
    return ids;
}

// A process's resident memory in kB (VmRSS), or -1 when it cannot be read.
qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

class TestRealCm : public QObject
{
    Q_OBJECT

    VirtualX m_x;

    VirtualX::Window onlyWindow(const ProgramRun &program) const
    {
        const QList<VirtualX::Window> windows = m_x.windowsOf(program.pid());
        return windows.size() == 1 ? windows.first() : VirtualX::Window();
    }

    // Starts the program as "--cm" with Carol's authorised file-transfer connection and opens
    // her transfer log beside the card with the file-transfer button at the header's right;
    // answers the window once the log shows.
    void startWithFileLog(ProgramHome &home, ProgramRun &program, VirtualX::Window &window)
    {
        QVERIFY(home.setScenario(q("{'cm': {'clients': [{'name': 'Carol', 'peer_id': '" +
                                   kCarol.toUtf8() +
                                   "', 'authorized': true, 'is_file_transfer': true}]}}")));
        const QString error = program.start({QStringLiteral("--cm")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        window = waitForFirstWindow(m_x, program, kCmStartWait);
        QVERIFY2(window.id, qPrintable(program.outputTail(60)));
        QTRY_VERIFY_WITH_TIMEOUT((window = onlyWindow(program)).geometry.size() == QSize(300, 490),
                                 kCmWait);
        // The pointer on Carol's tab keeps the window from putting itself away.
        const QPoint tab(window.geometry.left() + 70, window.geometry.top() + kTitleBar / 2);
        m_x.movePointer(tab - QPoint(4, 0));
        m_x.movePointer(tab);

        // Clicked once the card shows it where the window is now: on a loaded machine the
        // client's card may come after the window, and a click would meet the bare window.
        QPoint logButton;
        LV_VERIFY_CAPTURE(
            m_x,
            [&] {
                window = onlyWindow(program);
                logButton = QPoint(window.geometry.right() - 36, window.geometry.top() + 62);
                return showsContent(shot, QRect(logButton - QPoint(8, 8), QSize(16, 16)));
            }(),
            kCmWait);
        m_x.movePointer(logButton);
        m_x.click(logButton);
        QTRY_VERIFY_WITH_TIMEOUT((window = onlyWindow(program)).geometry.width() == 700, kCmWait);
        const QRect side = fileLogArea(window);
        LV_VERIFY_CAPTURE(m_x, showsContent(shot, side), kCmWait);
    }

    // The transfer log beside the card.
    static QRect fileLogArea(const VirtualX::Window &window)
    {
        return QRect(window.geometry.left() + 1, window.geometry.top() + kTitleBar,
                     window.geometry.width() - kCardWidth - 2,
                     window.geometry.height() - kTitleBar - 1);
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void acceptRefuseChatCallAndDisconnect()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(
            q("{'cm': {'clients': ["
              "{'name': 'Alice', 'peer_id': '" +
              kAlice.toUtf8() +
              "', 'on_accept': [{'op': 'chat', 'text': 'hello from alice'}, {'op': "
              "'voice_call'}], 'on_chat': [{'op': 'chat', 'text': 'got it'}]},"
              "{'name': 'Bob', 'peer_id': '" +
              kBob.toUtf8() + "'}]}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("cm"));
        const QString error = program.start({QStringLiteral("--cm")});
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // The window shows at the top right, 300 x 490, with Bob's request selected.
        VirtualX::Window window = waitForFirstWindow(m_x, program, kCmStartWait);
        QVERIFY2(window.id, qPrintable(program.outputTail(60)));
        QTRY_VERIFY_WITH_TIMEOUT((window = onlyWindow(program)).geometry.size() == QSize(300, 490),
                                 kCmWait);
        QCOMPARE(window.geometry.right(), m_x.screenSize().width() - 1);
        QCOMPARE(window.geometry.top(), 0);
        // The selected request shows Accept (accent) with Cancel beside it.
        QRect accept;
        LV_VERIFY_CAPTURE(
            m_x,
            !(accept = areaOfColour(shot, cardButtonBand(window.geometry), kAccentColour))
                 .isEmpty(),
            kCmWait);
        m_x.saveShot(QStringLiteral("cm-requests.png"));
        const QPoint acceptAt = accept.center();
        const QPoint cancelAt(accept.right() + (window.geometry.right() - accept.right()) / 2,
                              accept.center().y());

        // Cancel refuses Bob: his connection is closed; Alice's request is selected.
        m_x.click(cancelAt);
        QTRY_VERIFY_WITH_TIMEOUT(!peerLines(home.inputLog(), kBob, "cm_close_connection").isEmpty(),
                                 kCmWait);

        // Accept lets Alice in; she writes at once and offers a voice call: the window comes
        // back with the chat beside her card, 700 wide.
        // The window's title names the selected client's peer.
        QTRY_VERIFY_WITH_TIMEOUT(onlyWindow(program).title.contains(kAlice), kCmWait);
        m_x.saveShot(QStringLiteral("cm-after-refusal.png"));
        m_x.click(acceptAt);
        QTRY_VERIFY_WITH_TIMEOUT(!peerLines(home.inputLog(), kAlice, "cm_login_res").isEmpty(),
                                 kCmWait);
        QCOMPARE(peerLines(home.inputLog(), kAlice, "cm_login_res")
                     .first()
                     .value(QLatin1String("res"))
                     .toBool(),
                 true);
        QVERIFY(peerLines(home.inputLog(), kAlice, "cm_close_connection").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT((window = onlyWindow(program)).geometry.width() == 700, kCmWait);
        QCOMPARE(window.geometry.right(), m_x.screenSize().width() - 1);
        m_x.saveShot(QStringLiteral("cm-chat-and-call.png"));

        // The user answers in the chat (input at the side page's bottom): the text reaches
        // Alice, who answers back.
        const QRect side(window.geometry.topLeft(),
                         QSize(window.geometry.width() - kCardWidth, window.geometry.height()));
        m_x.click(QPoint(side.left() + side.width() / 3, side.bottom() - 40));
        QVERIFY(m_x.typeText(QStringLiteral("hi alice")));
        QVERIFY(m_x.tapKey(kCmReturnKeysym));
        QTRY_VERIFY_WITH_TIMEOUT(!peerLines(home.inputLog(), kAlice, "cm_send_chat").isEmpty(),
                                 kCmWait);
        QCOMPARE(peerLines(home.inputLog(), kAlice, "cm_send_chat")
                     .first()
                     .value(QLatin1String("text"))
                     .toString(),
                 QStringLiteral("hi alice"));

        // The incoming call's Accept (accent, beside the red Dismiss) takes the call.
        QRect callAccept;
        LV_VERIFY_CAPTURE(
            m_x, !(callAccept = callAcceptButton(shot, cardButtonBand(window.geometry))).isEmpty(),
            kCmWait);
        m_x.saveShot(QStringLiteral("cm-call-offered.png"));
        m_x.click(callAccept.center());
        QTRY_VERIFY_WITH_TIMEOUT(
            !peerLines(home.inputLog(), kAlice, "cm_handle_incoming_voice_call").isEmpty(),
            kCmWait);
        QCOMPARE(peerLines(home.inputLog(), kAlice, "cm_handle_incoming_voice_call")
                     .first()
                     .value(QLatin1String("accept"))
                     .toBool(),
                 true);

        // The first permission toggle (keyboard and mouse, on) turns off.
        const QRect card(window.geometry.right() + 1 - kCardWidth, window.geometry.top() + 100,
                         kCardWidth, 220);
        // The card lays itself out again once the call is taken: the toggles are read where
        // two captures in a row agree.
        QRect toggles;
        QRect before;
        LV_VERIFY_CAPTURE(m_x,
                          !(toggles = areaOfColour(shot, card, kAccentColour)).isEmpty() &&
                              std::exchange(before, toggles) == toggles,
                          kCmWait);
        const QPoint keyboardToggle = toggles.topLeft() + QPoint(10, 10);
        m_x.click(keyboardToggle);
        // Off: the toggle turns from the accent to grey.
        LV_VERIFY_CAPTURE(
            m_x, pixelsOfColour(shot, QRect(keyboardToggle, QSize(4, 4)), kAccentColour) == 0,
            kCmWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            !peerLines(home.inputLog(), kAlice, "cm_switch_permission").isEmpty(), kCmWait);
        const QJsonObject switched =
            peerLines(home.inputLog(), kAlice, "cm_switch_permission").first();
        QCOMPARE(switched.value(QLatin1String("permission")).toString(),
                 QStringLiteral("keyboard"));
        QCOMPARE(switched.value(QLatin1String("enabled")).toBool(), false);
        m_x.saveShot(QStringLiteral("cm-in-call.png"));

        // Disconnect ends Alice's connection; the last card gone closes the window and the
        // process ends cleanly.
        const QRect red = areaOfColour(m_x.capture(), cardButtonBand(window.geometry), kCmRed);
        QVERIFY(!red.isEmpty());
        m_x.click(QPoint(red.center().x(), red.bottom() - 6));
        QTRY_VERIFY_WITH_TIMEOUT(
            !peerLines(home.inputLog(), kAlice, "cm_close_connection").isEmpty(), kCmWait);
        QVERIFY2(program.waitForExit(kCmWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
        QVERIFY2(program.leakReports().isEmpty(), qPrintable(program.leakReports().join('\n')));
    }

    void hiddenWindowWithoutClientsEndsByItself()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'cm': {'hide_cm': true}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("cm-hidden"));
        const QString error = program.start({QStringLiteral("--cm")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Thirteen empty polls of 500 ms, and the start before them.
        bool showed = false;
        const bool ended = QTest::qWaitFor(
            [&] {
                showed = showed || !m_x.windowsOf(program.pid()).isEmpty();
                return !program.isRunning();
            },
            kCmStartWait);
        QVERIFY2(ended, qPrintable(program.outputTail(60)));
        QVERIFY(!showed);
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
    }

    // The window closed while the core is slow to close its connections (here it never
    // answers, so the end waits its whole limit): a chat message, an offered call and a new
    // client that arrive meanwhile leave the window unmapped, and the new client's connection
    // is closed as well; the process still ends cleanly.
    void closedWindowStaysHiddenWhileItsConnectionsClose()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        // Alice's request waits for an answer, so the window stays until the user closes it.
        QVERIFY(home.setScenario(q("{'cm': {'clients': [{'id': 1, 'name': 'Alice', 'peer_id': '" +
                                   kAlice.toUtf8() + "'}]}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("cm-closing"));
        const QString error = program.start({QStringLiteral("--cm")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window = waitForFirstWindow(m_x, program, kCmStartWait);
        QVERIFY2(window.id, qPrintable(program.outputTail(60)));
        QTRY_VERIFY_WITH_TIMEOUT((window = onlyWindow(program)).geometry.size() == QSize(300, 490),
                                 kCmWait);

        // From here on the core takes the connections' closes and never answers them.
        QVERIFY(home.control(
            QJsonObject{{QLatin1String("hook"), QLatin1String("configure")},
                        {QLatin1String("config"),
                         QJsonObject{{QLatin1String("fail_operations"),
                                      QJsonObject{{QLatin1String("cm_close_connection"),
                                                   QLatin1String("never_answer")}}}}}}));
        // The core takes its commands in order: once it wrote its calls, it took that one.
        QVERIFY(closeCalls(home).has_value());
        QVERIFY(m_x.closeWindow(window.id));
        QTRY_VERIFY_WITH_TIMEOUT(m_x.windowsOf(program.pid()).isEmpty(), kCmWait);
        QTRY_VERIFY_WITH_TIMEOUT(closeCalls(home).value_or(QList<int>()).contains(1), kCmWait);

        bool showed = false;
        const auto unmapped = [&] {
            showed = showed || !m_x.windowsOf(program.pid()).isEmpty();
            return !showed;
        };
        QVERIFY(
            peerSends(home, QJsonObject{{QLatin1String("op"), QLatin1String("chat")},
                                        {QLatin1String("id"), 1},
                                        {QLatin1String("text"), QLatin1String("still there?")}}));
        QVERIFY(peerSends(home, QJsonObject{{QLatin1String("op"), QLatin1String("voice_call")},
                                            {QLatin1String("id"), 1}}));
        QVERIFY(
            peerSends(home, QJsonObject{{QLatin1String("op"), QLatin1String("add")},
                                        {QLatin1String("client"),
                                         QJsonObject{{QLatin1String("id"), 2},
                                                     {QLatin1String("name"), QLatin1String("Bob")},
                                                     {QLatin1String("peer_id"), kBob},
                                                     {QLatin1String("authorized"), true}}}}));
        // The late client's connection is asked to close too, and nothing maps the window on
        // the way to the program's end.
        const bool lateClosed = QTest::qWaitFor(
            [&] { return !unmapped() || closeCalls(home).value_or(QList<int>()).contains(2); },
            kCmWait);
        QVERIFY2(!showed, "the closed window showed again");
        QVERIFY2(lateClosed, qPrintable(program.outputTail(60)));
        const bool ended = QTest::qWaitFor(
            [&] {
                unmapped();
                return !program.isRunning();
            },
            kCmStartWait);
        QVERIFY2(ended, qPrintable(program.outputTail(60)));
        QVERIFY2(!showed, "the closed window showed again");
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
        QVERIFY2(program.leakReports().isEmpty(), qPrintable(program.leakReports().join('\n')));
    }

    // A client at the start, and a core that never says whether the window is to stay hidden:
    // the window never shows unplaced (the toolkit's strip at the screen's corner). It shows at
    // its own size at the top right, or not at all; the client's leaving ends the process. An
    // authorised client also has the window put away after three seconds.
    void clientBeforeTheHideAnswerShowsNoStrip_data()
    {
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<int>("polls");
        QTest::newRow("client waiting for the user") << false << 3;
        QTest::newRow("authorised client") << true << 8;
    }
    void clientBeforeTheHideAnswerShowsNoStrip()
    {
        QFETCH(bool, authorized);
        QFETCH(int, polls);
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(
            q("{'fail_operations': {'cm_get_config': 'never_answer'}, 'cm': {'clients': "
              "[{'id': 1, 'name': 'Alice', 'authorized': AUTHORIZED, 'peer_id': '" +
              kAlice.toUtf8() + "'}]}}")
                .replace("AUTHORIZED", authorized ? "true" : "false")));
        ProgramRun program(home, m_x.display(), QStringLiteral("cm-unanswered"));
        const QString error = program.start({QStringLiteral("--cm")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QList<QRect> shownAt;
        const auto look = [&] {
            for (const VirtualX::Window &w : m_x.windowsOf(program.pid())) {
                if (!shownAt.contains(w.geometry))
                    shownAt << w.geometry;
            }
        };
        // The client count is polled every half second once the window's page runs: by the
        // third poll the client's tab was made and what it asks of the window was done, by the
        // eighth the authorised client's wait to put the window away has passed.
        const bool polled = QTest::qWaitFor(
            [&] {
                look();
                return recordedCalls(home, "cm_check_clients_length")
                           .value_or(QJsonArray())
                           .size() >= polls;
            },
            kCmStartWait);
        QVERIFY2(polled, qPrintable(program.outputTail(60)));
        look();
        const QRect topRight(QPoint(m_x.screenSize().width() - 300, 0), QSize(300, 490));
        for (const QRect &at : std::as_const(shownAt))
            QVERIFY2(at == topRight, qPrintable(QStringLiteral("shown at %1x%2+%3+%4")
                                                    .arg(at.width())
                                                    .arg(at.height())
                                                    .arg(at.x())
                                                    .arg(at.y())));

        QVERIFY(peerSends(home, QJsonObject{{QLatin1String("op"), QLatin1String("remove")},
                                            {QLatin1String("id"), 1},
                                            {QLatin1String("close"), true}}));
        QVERIFY2(program.waitForExit(kCmStartWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
    }

    void fileTransferLogFromTheTab()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        ProgramRun program(home, m_x.display(), QStringLiteral("cm-files"));
        VirtualX::Window window;
        startWithFileLog(home, program, window);
        if (QTest::currentTestFailed())
            return;
        const QRect side = fileLogArea(window);
        const QImage empty = m_x.capture().copy(side);
        m_x.saveShot(QStringLiteral("cm-file-log-empty.png"));

        // Carol's side reports a transfer under way and a new folder: both rows show.
        const auto fileLog = [&](const char *kind, const QJsonObject &record) {
            return sendFileLog(home, kind, record);
        };
        QVERIFY(fileLog("transfer", QJsonObject{{QLatin1String("connId"), 1},
                                                {QLatin1String("id"), 7},
                                                {QLatin1String("dataSource"),
                                                 QLatin1String("/home/carol/report.pdf")},
                                                {QLatin1String("totalSize"), 2048000},
                                                {QLatin1String("finishedSize"), 819200},
                                                {QLatin1String("transferred"), 819200}}));
        QVERIFY(fileLog("create_dir",
                        QJsonObject{{QLatin1String("connId"), 1},
                                    {QLatin1String("id"), 8},
                                    {QLatin1String("path"), QLatin1String("/home/carol/photos")}}));
        const auto changedPixels = [&] {
            const QImage now = m_x.capture().copy(side);
            int changed = 0;
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x)
                    changed += now.pixel(x, y) != empty.pixel(x, y) ? 1 : 0;
            return changed;
        };
        QTRY_VERIFY_WITH_TIMEOUT(changedPixels() > 3000, kCmWait);
        m_x.saveShot(QStringLiteral("cm-file-log.png"));

        // The window's close button ends the connection and the process.
        const QPoint close(window.geometry.right() - 18, window.geometry.top() + kTitleBar / 2);
        m_x.movePointer(close);
        m_x.click(close);
        QVERIFY2(program.waitForExit(kCmWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
        QVERIFY2(program.leakReports().isEmpty(), qPrintable(program.leakReports().join('\n')));
    }

    // Carol sends a thousand files with her log open, each reported at 30 % and then done: the
    // window answers throughout (the wheel scrolls the log after each hundred files) and ends
    // with no more than a few tens of MB more than it had with the empty log; the window's close
    // still ends her connection and the process.
    void manyFilesInTheLogKeepTheWindowAnswering()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
#if defined(__SANITIZE_ADDRESS__)
        // The address checker holds freed blocks back for a while (256 MB of them by default):
        // what the program holds is what is measured here.
        QByteArray checker = qgetenv("ASAN_OPTIONS");
        checker += QByteArray(checker.isEmpty() ? "" : ":") + "quarantine_size_mb=4";
        home.setEnvironment(QStringLiteral("ASAN_OPTIONS"), QString::fromLatin1(checker));
#endif
        ProgramRun program(home, m_x.display(), QStringLiteral("cm-many-files"));
        VirtualX::Window window;
        startWithFileLog(home, program, window);
        if (QTest::currentTestFailed())
            return;
        const QRect side = fileLogArea(window);
        const QImage empty = m_x.capture().copy(side);
        const QRect cards = side.adjusted(10, 10, -30, -10);
        const qint64 residentBefore = residentKb(program.pid());
        QVERIFY(residentBefore > 0);

        constexpr int kFiles = 1000;
        constexpr qint64 kFileSize = 150000;
        for (int file = 1; file <= kFiles; ++file) {
            const QString name =
                QStringLiteral("/home/carol/photos/IMG_%1.jpg").arg(file, 5, 10, QChar('0'));
            for (const qint64 finished : {kFileSize * 3 / 10, kFileSize}) {
                const QJsonObject record{{QLatin1String("connId"), 1},
                                         {QLatin1String("id"), file},
                                         {QLatin1String("dataSource"), name},
                                         {QLatin1String("totalSize"), kFileSize},
                                         {QLatin1String("finishedSize"), finished},
                                         {QLatin1String("transferred"), finished},
                                         {QLatin1String("done"), finished == kFileSize}};
                // The core reads its commands as fast as it can; a full pipe waits for it.
                QVERIFY(QTest::qWaitFor([&] { return sendFileLog(home, "transfer", record); },
                                        kCmWait));
            }
            if (file % 100 != 0)
                continue;
            // The wheel scrolls the log down: its cards move (the scroll bar aside).
            const QImage before = m_x.capture().copy(cards);
            m_x.click(cards.center(), 5);
            const bool answered =
                QTest::qWaitFor([&] { return m_x.capture().copy(cards) != before; }, kCmWait);
            if (!answered)
                m_x.saveShot(QStringLiteral("cm-file-log-unanswered.png"));
            QVERIFY2(answered, qPrintable(QStringLiteral("no answer after %1 files").arg(file)));
        }
        // The rows fill the log.
        LV_VERIFY_CAPTURE(m_x, shot.copy(side) != empty && showsContent(shot, side), kCmWait);
        m_x.saveShot(QStringLiteral("cm-file-log-many.png"));
        const qint64 residentAfter = residentKb(program.pid());
        qInfo("resident memory: %lld kB with the empty log, %lld kB after %d files", residentBefore,
              residentAfter, kFiles);
        QVERIFY2(residentAfter - residentBefore < kLogMemoryBoundKb,
                 qPrintable(QStringLiteral("%1 kB more").arg(residentAfter - residentBefore)));

        // Closed as a window manager closes it, with the thousand cards shown.
        QVERIFY(m_x.closeWindow(window.id));
        QVERIFY2(program.waitForExit(kCmWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
        QVERIFY2(program.leakReports().isEmpty(), qPrintable(program.leakReports().join('\n')));
    }

    void tabBarMinimisesAndTitlesAfterThePeer()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        // Dave's request waits for an answer, so the window stays until the user puts it away.
        QVERIFY(home.setScenario(q("{'peers': {'" + kDave.toUtf8() +
                                   "': {'alias': 'Daves laptop'}},"
                                   " 'cm': {'clients': [{'name': 'Dave', 'peer_id': '" +
                                   kDave.toUtf8() + "'}]}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("cm-minimise"));
        const QString error = program.start({QStringLiteral("--cm")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window = waitForFirstWindow(m_x, program, kCmStartWait);
        QVERIFY2(window.id, qPrintable(program.outputTail(60)));
        QTRY_VERIFY_WITH_TIMEOUT((window = onlyWindow(program)).geometry.size() == QSize(300, 490),
                                 kCmWait);
        // Named as every window of a peer is: the peer's alias, then the window's name.
        QTRY_VERIFY_WITH_TIMEOUT(
            onlyWindow(program).title.startsWith(QStringLiteral("Daves laptop - ")), kCmWait);
        QVERIFY(!onlyWindow(program).title.contains(kDave));

        const QPoint minimise(window.geometry.right() - kCloseWidth - kActionIconBox / 2,
                              window.geometry.top() + kTitleBar / 2);
        m_x.movePointer(minimise);
        m_x.saveShot(QStringLiteral("cm-minimise-button.png"));
        // The program's own request to minimise is served as a window manager would.
        m_x.honourIconifyRequests();
        m_x.click(minimise);
        QTRY_VERIFY_WITH_TIMEOUT(
            (m_x.honourIconifyRequests(), m_x.windowsOf(program.pid()).isEmpty()), kCmWait);
        // Minimised, not closed: the connection stays and so does the process.
        QVERIFY(program.isRunning());
        QVERIFY(peerLines(home.inputLog(), kDave, "cm_close_connection").isEmpty());
    }
};

LV_TEST_MAIN(TestRealCm)
#include "tst_real_cm.moc"
