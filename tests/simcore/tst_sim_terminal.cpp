// Remote terminals of the stand-in core through the real bridge: opening answers "opened" and the
// prompt, typed commands echo and print (exit codes, unknown commands, line editing), "exit"
// ends the terminal with its code, large output arrives whole and in order in Base64 pieces,
// input for a terminal that is not open is an error, and kept terminals outlive their session
// only while "terminal-persistent" is on.

#include "support/session_harness.h"
#include "support/test_registry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lvtest;

namespace {

// Must match the peer key that init() configures, because the username and hostname of that entry
// make up the prompt "ann@box:~$ " the tests compare against.
constexpr const char *kShellPeer = "310410510";

QUuid addTerminalSession(SimBridge &window, const QString &peer)
{
    const QUuid id = QUuid::createUuid();
    window->sessionAddSync(id, peer, false, false, false, false, true, QString(), false, QString(),
                           false, std::nullopt);
    return id;
}

// The "terminal_response" events of a terminal, in order.
QList<QJsonObject> terminalEvents(const StreamRecorder &rec, int terminal)
{
    QList<QJsonObject> out;
    // toInt() gives 0 for a missing "terminal_id", so terminal 0 would also collect events that
    // carry no id. The tests use ids from 1 up.
    for (const QJsonObject &e : rec.named(QStringLiteral("terminal_response"))) {
        if (e.value(QLatin1String("terminal_id")).toInt() == terminal)
            out << e;
    }
    return out;
}

// Everything the terminal printed so far, decoded.
QByteArray shellOutput(const StreamRecorder &rec, int terminal)
{
    QByteArray out;
    // Each piece is decoded by itself before it is joined, since Base64 padding at the end of one
    // piece would garble a decode of the joined text. The whole stream is decoded again on each
    // call, so a waiting condition sees whatever has arrived since.
    for (const QJsonObject &e : terminalEvents(rec, terminal)) {
        if (e.value(QLatin1String("type")).toString() == QLatin1String("data"))
            out += QByteArray::fromBase64(e.value(QLatin1String("data")).toString().toLatin1());
    }
    return out;
}

} // namespace

class TestSimTerminal : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimBridge> m_window;
    // Built from the library inside m_window and declared after it, so it is destroyed first.
    std::unique_ptr<SessionHooks> m_hooks;
    QTemporaryDir m_data;

    lv::bridge::LumivaneImpl &core() { return *m_window->bridge; }
    // Returns as soon as the condition holds. The 20 seconds only bound a failing wait, and events
    // are processed meanwhile so that results can come in.
    static bool waitFor(const std::function<bool()> &cond) { return QTest::qWaitFor(cond, 20000); }

    // A connected terminal session and its stream.
    std::pair<QUuid, std::unique_ptr<StreamRecorder>> connectTerminal()
    {
        const QUuid id = addTerminalSession(*m_window, QString::fromLatin1(kShellPeer));
        // The recorder is attached before the session starts, so nothing the start sends can be
        // missed.
        auto rec = std::make_unique<StreamRecorder>(*m_window, *m_hooks, id);
        rec->listen(core().sessionStart(id, QString::fromLatin1(kShellPeer)));
        // QVERIFY cannot be used in a function that returns a value, so a timeout is reported as a
        // null recorder. Callers check it before anything else.
        if (!waitFor([&] { return !rec->named(QStringLiteral("peer_info")).isEmpty(); }))
            return {id, nullptr};
        return {id, std::move(rec)};
    }

    void type(const QUuid &id, int terminal, const QString &text)
    {
        // Waits for the call to finish, not for the shell to react, so callers wait for the effect
        // on the stream themselves. A failed QVERIFY here returns from this helper only, and the
        // calling test runs on.
        auto sent = core().sessionSendTerminalInput(id, terminal, text);
        QVERIFY(waitFor([&] { return sent.isFinished(); }));
    }

private slots:
    void initTestCase()
    {
        m_window = std::make_unique<SimBridge>();
        m_hooks = std::make_unique<SessionHooks>(m_window->lib);
        QVERIFY(m_data.isValid());
        m_hooks->useFreshStores(m_data.path());
    }
    void init()
    {
        // Runs before each data row, not once per test function. The option store set up in
        // initTestCase() is not renewed here, which is why a toggle can carry over from one row to
        // the next.
        m_window->sim.reset();
        QCOMPARE(m_hooks->configure(q("{'peers': {'310410510': {'username': 'ann', 'hostname': "
                                      "'box'}}}")
                                        .constData()),
                 0);
    }
    void cleanup() { m_window->sim.reset(); }

    void commandsPrintWhatTheyShould_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("printed");
        // The expected bytes begin right after the first prompt: the typed line is echoed as it
        // was entered, with its return shown as "\r\n". Unquoted blanks separate words, and echo
        // joins the words with one blank.
        QTest::newRow("echo") << "echo hello   world\r"
                              << QByteArray("echo hello   world\r\nhello world\r\n");
        QTest::newRow("quotes keep blanks")
            << "echo 'a  b'\r" << QByteArray("echo 'a  b'\r\na  b\r\n");
        // Both commands go in one send, so the prompt printed between them is part of the expected
        // text.
        QTest::newRow("exit code of false")
            << "false\recho $?\r" << QByteArray("false\r\nann@box:~$ echo $?\r\n1\r\n");
        QTest::newRow("unknown command")
            << "frob\recho $?\r"
            << QByteArray("frob\r\nsh: frob: command not found\r\nann@box:~$ echo $?\r\n127\r\n");
        // The literal is split after \x7f because a hex escape takes every hex digit that follows,
        // and "\x7fc" would be read as one character. Erasing x is echoed as back, blank, back,
        // and then c completes "abc".
        QTest::newRow("backspace edits the line") << "echo abx\x7f"
                                                     "c\r"
                                                  << QByteArray("echo abx\b \bc\r\nabc\r\n");
        // The three characters of the cursor-left sequence are swallowed whole and do not move the
        // insertion point: b lands after a, giving "ab" and not "ba".
        QTest::newRow("cursor keys are not typed")
            << "echo a\x1b[Db\r" << QByteArray("echo ab\r\nab\r\n");
        // No return is sent: the control character alone ends the line, and a new prompt follows
        // without the command having run.
        QTest::newRow("ctrl+c drops the line")
            << "echo no\x03" << QByteArray("echo no^C\r\nann@box:~$ ");
        QTest::newRow("size") << "size\r" << QByteArray("size\r\n30 100\r\n");
    }
    void commandsPrintWhatTheyShould()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, printed);
        auto [id, rec] = connectTerminal();
        QVERIFY(rec);
        // The "size" row depends on these numbers: 30 rows and 100 columns are printed as "30
        // 100".
        auto opened = core().sessionOpenTerminal(id, 1, 30, 100);
        QVERIFY(waitFor([&] { return shellOutput(*rec, 1) == "ann@box:~$ "; }));
        QVERIFY(!opened.hasError());
        const QJsonObject first = terminalEvents(*rec, 1).first();
        QCOMPARE(first.value("type").toString(), QStringLiteral("opened"));
        QCOMPARE(first.value("success").toBool(), true);
        QCOMPARE(first.value("persistent_sessions").toArray(), QJsonArray());

        type(id, 1, typed);
        // A prefix match, because the next prompt may already have arrived behind the expected
        // text. Stray output ahead of it still fails the row.
        QVERIFY2(waitFor([&] { return shellOutput(*rec, 1).startsWith("ann@box:~$ " + printed); }),
                 shellOutput(*rec, 1).constData());
    }

    void exitEndsTheTerminalWithItsCode()
    {
        auto [id, rec] = connectTerminal();
        QVERIFY(rec);
        core().sessionOpenTerminal(id, 2, 24, 80);
        QVERIFY(waitFor([&] { return !shellOutput(*rec, 2).isEmpty(); }));
        type(id, 2, QStringLiteral("exit 3\r"));
        // last() needs a non-empty list, which the wait for the prompt above has ensured.
        QVERIFY(waitFor([&] {
            const auto events = terminalEvents(*rec, 2);
            return events.last().value("type").toString() == QLatin1String("closed");
        }));
        QCOMPARE(terminalEvents(*rec, 2).last().value("exit_code").toInt(), 3);
        // Typing into the ended terminal is an error the peer reports.
        type(id, 2, QStringLiteral("echo x\r"));
        QVERIFY(waitFor([&] {
            return terminalEvents(*rec, 2).last().value("type").toString() ==
                   QLatin1String("error");
        }));
    }

    void largeOutputArrivesWholeAndInOrder()
    {
        auto [id, rec] = connectTerminal();
        QVERIFY(rec);
        core().sessionOpenTerminal(id, 1, 24, 80);
        QVERIFY(waitFor([&] { return !shellOutput(*rec, 1).isEmpty(); }));
        type(id, 1, QStringLiteral("seq 200000\r"));
        QByteArray expected = "ann@box:~$ seq 200000\r\n";
        for (int i = 1; i <= 200000; ++i)
            expected += QByteArray::number(i) + "\r\n";
        expected += "ann@box:~$ ";
        // Waits for the length and compares afterwards, so surplus or reordered bytes show up as a
        // mismatch and not as a timeout.
        QVERIFY(waitFor([&] { return shellOutput(*rec, 1).size() >= expected.size(); }));
        QCOMPARE(shellOutput(*rec, 1), expected);
        // In pieces, none larger than the core's chunk.
        int pieces = 0;
        for (const QJsonObject &e : terminalEvents(*rec, 1)) {
            if (e.value("type").toString() == QLatin1String("data")) {
                ++pieces;
                // The limit applies to the decoded bytes; the Base64 text is about a third longer.
                // The expected output is 1488929 bytes, so it takes at least 46 pieces of this
                // size.
                QVERIFY(QByteArray::fromBase64(e.value("data").toString().toLatin1()).size() <=
                        32 * 1024);
            }
        }
        QVERIFY(pieces > 10);
    }

    void keptTerminalsOutliveTheirSession_data()
    {
        QTest::addColumn<bool>("persistent");
        QTest::newRow("kept") << true;
        QTest::newRow("ended") << false;
    }
    void keptTerminalsOutliveTheirSession()
    {
        QFETCH(bool, persistent);
        {
            auto [id, rec] = connectTerminal();
            QVERIFY(rec);
            // The toggle is kept per peer: earlier rows may have left it either way.
            if (core().sessionGetToggleOptionSync(id, QStringLiteral("terminal-persistent")) !=
                persistent) {
                // The call flips the option rather than setting it, so it is made only when the
                // stored value differs from the wanted one.
                auto toggled =
                    core().sessionToggleOption(id, QStringLiteral("terminal-persistent"));
                QVERIFY(waitFor([&] { return toggled.isFinished(); }));
            }
            core().sessionOpenTerminal(id, 1, 24, 80);
            core().sessionOpenTerminal(id, 4, 24, 80);
            QVERIFY(waitFor([&] { return !shellOutput(*rec, 4).isEmpty(); }));
            // Leaves exit code 1 behind in terminal 4, the state that the second session looks
            // for.
            type(id, 4, QStringLiteral("false\r"));
            auto closed = core().sessionClose(id);
            QVERIFY(waitFor([&] { return closed.isFinished(); }));
        }
        auto [id, rec] = connectTerminal();
        QVERIFY(rec);
        // Terminal 1 was open in the first session too, but it is the one being opened now, so
        // only 4 is expected in the list of kept terminals.
        core().sessionOpenTerminal(id, 1, 24, 80);
        QVERIFY(waitFor([&] { return !shellOutput(*rec, 1).isEmpty(); }));
        const QJsonObject opened = terminalEvents(*rec, 1).first();
        QCOMPARE(opened.value("persistent_sessions").toArray(),
                 persistent ? QJsonArray{4} : QJsonArray());
        // A kept shell comes back with its state: its last exit code.
        core().sessionOpenTerminal(id, 4, 24, 80);
        QVERIFY(waitFor([&] { return !shellOutput(*rec, 4).isEmpty(); }));
        type(id, 4, QStringLiteral("echo $?\r"));
        // A new shell starts with exit code 0, so 1 can only come from the "false" typed in the
        // first session. The leading "\r\n" ties the digit to the line directly after the echoed
        // command.
        const QByteArray code = persistent ? "\r\n1\r\n" : "\r\n0\r\n";
        QVERIFY2(waitFor([&] { return shellOutput(*rec, 4).contains("echo $?" + code); }),
                 shellOutput(*rec, 4).constData());
        // Only the first terminal of a session hears of the kept ones.
        QCOMPARE(terminalEvents(*rec, 4).first().value("persistent_sessions").toArray(),
                 QJsonArray());
    }
};

LV_TEST_MAIN(TestSimTerminal)
#include "tst_sim_terminal.moc"
