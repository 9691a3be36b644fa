// The terminal model, its emulator and the shared terminal connections: output held before the
// view is laid out (bounded, whole oldest chunks dropped), the readings of "terminal_id" and
// "success", the data, closed and error reports as the view shows them, resizes, and against the
// stand-in core: typing held until the terminal opens and sent in order, the peer's answers
// painted into the emulator, one shared connection per peer counted by reference.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/session/ffi.h"
#include "models/terminal/terminal_connections.h"
#include "models/terminal/terminal_emulator.h"
#include "models/terminal/terminal_model.h"
#include "platform/multi_window.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QTemporaryDir>

#include <QTest>
#include <QTimer>
#include <numeric>

using namespace lv;
using lvtest::q;
using lvtest::run;

namespace {

// Tests TerminalModel in two ways. Most tests build peer reports by hand, pass them to
// handleTerminalResponse and read the result from the emulator's rows or the model's buffers; the
// others start a session on the simulated core and compare the core's log of terminal calls. Two
// conditions steer nearly every test: output is held until the emulator gets a valid size, and
// typing is held until an "opened" report succeeds. So whether resize or that report comes first
// decides what a test exercises. The core, its hooks and the window are shared by all tests, and
// the simulator is reset before each one.
QJsonObject terminalEvent(int id, const char *type, QJsonObject more = {})
{
    // These three are inserted last, so they replace entries of the same name in the caller's
    // object.
    more.insert(QStringLiteral("name"), QStringLiteral("terminal_response"));
    more.insert(QStringLiteral("terminal_id"), id);
    more.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return more;
}

// The text of the emulator's screen rows, trailing blanks dropped.
QStringList screenRows(const TerminalEmulator &t)
{
    // Reading starts at screenTop, so lines that have scrolled back are not included.
    QStringList rows;
    for (int r = 0; r < t.height(); ++r)
        rows << t.text(t.screenTop() + r, 0, t.screenTop() + r, t.width());
    // Only blank rows at the end go. A blank row above text stays, which is how the closed and
    // error reports come to expect an empty first row.
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

} // namespace

// The members are destroyed in reverse order of declaration: the window goes before the facility
// it was built on, and the hooks before the core whose library they use. Keep that order when
// adding members.
class TestTerminalModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;

    // The core's log of a session's terminal calls, as "kind terminal data".
    QStringList terminalCalls(const FFI &ffi)
    {
        // The text belongs to the hooks' side and must go back through freeText. QByteArray copies
        // it, so the parsed log outlives the release.
        char *text = m_hooks->inputLog(lvtest::SessionHooks::text(ffi.sessionId).constData());
        const QJsonArray log = QJsonDocument::fromJson(QByteArray(text)).array();
        m_hooks->freeText(text);
        QStringList out;
        for (const QJsonValue &v : log) {
            const QJsonObject e = v.toObject();
            const QString kind = e.value("kind").toString();
            if (!kind.startsWith(QLatin1String("terminal_")))
                continue;
            // Data and size are added only when the entry has them, giving lines such as
            // "terminal_input 1 e" or "terminal_open 1 80x24", columns before rows.
            QString line = kind + ' ' + QString::number(e.value("terminal").toInt());
            if (e.contains("data"))
                line += ' ' + e.value("data").toString();
            if (e.contains("rows"))
                line += QStringLiteral(" %1x%2")
                            .arg(e.value("cols").toInt())
                            .arg(e.value("rows").toInt());
            out << line;
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
        // The stores are pointed at the temporary directory before the window's platform layer is
        // initialised further down.
        m_hooks->useFreshStores(m_data.path());
        m_window = std::make_unique<WindowContext>(m_facility, 1, QStringList());
        m_window->currentDesktopType = DesktopType::terminal;
        run(m_window->platformFFI().init(QStringLiteral("terminal")));
    }
    void init()
    {
        // Qt Test calls this before each test function and again before each data row, so call
        // logs counted by exact size start afresh. The user name and host set here appear in the
        // prompt "bo@h:~$" that a later test waits for.
        m_core->sim.reset();
        QCOMPARE(
            m_hooks->configure(
                q("{'peers': {'320420520': {'username': 'bo', 'hostname': 'h'}}}").constData()),
            0);
    }
    void cleanupTestCase()
    {
        // Work still under way in the simulator finishes while the window exists; only then is the
        // window dropped.
        QVERIFY(m_core->sim.settle());
        m_window.reset();
    }

    void heldOutputKeepsItsNewestPart_data()
    {
        QTest::addColumn<QList<int>>("chunks");
        QTest::addColumn<QList<int>>("held");
        QTest::newRow("one chunk past the bound keeps its last part")
            << QList<int>{10000} << QList<int>{8192};
        // Together 10000 characters exceed the bound of 8192, so the older chunk is dropped whole.
        // That leaves 5000, not a trimmed 8192.
        QTest::newRow("two chunks past the bound keep the newer")
            << QList<int>{5000, 5000} << QList<int>{5000};
        // 3000 + 5192 is exactly 8192: the bound itself is still allowed.
        QTest::newRow("within the bound everything stays")
            << QList<int>{3000, 5192} << QList<int>{3000, 5192};
        QTest::newRow("a chunk of exactly the bound replaces all")
            << QList<int>{100, 8192} << QList<int>{8192};
    }
    void heldOutputKeepsItsNewestPart()
    {
        QFETCH(QList<int>, chunks);
        QFETCH(QList<int>, held);
        FFI ffi(*m_window);
        // The emulator has no valid size yet, so the model has to hold everything it is given
        // below.
        TerminalModel model(ffi, 1);
        QString last;
        for (int i = 0; i < chunks.size(); ++i) {
            // Each chunk has its own letter, the first 'a' and the second 'b', so the check of the
            // last held chunk can tell which one was kept.
            last = QString(chunks[i], QChar(u'a' + i));
            model.handleTerminalResponse(terminalEvent(
                1, "data", {{"data", QString::fromLatin1(last.toUtf8().toBase64())}}));
        }
        QList<int> sizes;
        for (const QString &c : model.outputBuffer())
            sizes << int(c.size());
        QCOMPARE(sizes, held);
        QCOMPARE(model.outputBufferSize(), std::accumulate(held.begin(), held.end(), 0));
        QVERIFY(model.outputBuffer().last().endsWith(last.right(held.last())));

        // The first valid size flushes what was held, in order, and writes directly after.
        model.terminal().resize(100, 30, 8, 16);
        QVERIFY(model.isViewReady());
        QVERIFY(model.outputBuffer().isEmpty());
        QCOMPARE(model.outputBufferSize(), 0);
        // Only a lower bound, because earlier held chunks count as well: for 3000 and 5192 the
        // parser gets 8192 bytes and the last chunk is 5192.
        QVERIFY(model.terminal().bytesParsed() >= quint64(held.last()));
    }

    void floodIsParsedBetweenTurnsOfTheLoop_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("chunkBytes");
        QTest::newRow("seq 20000 in the core's pieces") << 20000 << 32 * 1024;
        // A chunk size of 0 means that the whole text goes in as a single report.
        QTest::newRow("seq 20000 in one piece") << 20000 << 0;
    }
    void floodIsParsedBetweenTurnsOfTheLoop()
    {
        QFETCH(int, lines);
        QFETCH(int, chunkBytes);
        FFI ffi(*m_window);
        TerminalModel model(ffi, 1);
        // The size has to come first. Without it the output would be held under the 8192 bound and
        // most of the flood would be dropped.
        model.terminal().resize(120, 40, 8, 16);
        QByteArray all;
        for (int i = 1; i <= lines; ++i)
            all += QByteArray::number(i) + "\r\n";
        // A piece may end inside a line: the parser keeps its place.
        const int size = chunkBytes > 0 ? chunkBytes : int(all.size());
        // The numbers 1 to 20000 take 88894 digits, and the line ends 40000 bytes more: 128894 in
        // all. In pieces of 32768 that makes four reports, the last one with 30590 bytes.
        for (qsizetype at = 0; at < all.size(); at += size) {
            model.handleTerminalResponse(terminalEvent(
                1, "data", {{"data", QString::fromLatin1(all.mid(at, size).toBase64())}}));
        }
        // The loop comes round while output is still waiting: the window answers between
        // pieces of the flood.
        qsizetype waitingAtTurn = -1;
        // The timer can fire only once control returns to the event loop, which happens in the
        // wait below. Until then the value stays -1, so a reading of 0 means that the parser had
        // already finished and is told apart from no reading.
        QTimer::singleShot(0, this, [&] { waitingAtTurn = model.pendingOutputBytes(); });
        QTRY_VERIFY(waitingAtTurn >= 0);
        QVERIFY2(waitingAtTurn > 0, "the whole flood was parsed before the loop came round");
        QTRY_COMPARE_WITH_TIMEOUT(model.pendingOutputBytes(), qsizetype(0), 120000);
        // The count must match exactly: a dropped piece would make it smaller and one parsed twice
        // would make it larger.
        QCOMPARE(qint64(model.terminal().bytesParsed()), qint64(all.size()));
        // Nothing lost: the screen ends with the last numbers, in order.
        const QStringList rows = screenRows(model.terminal());
        // The final line break leaves the cursor on an empty row, which screenRows drops, so the
        // last row is 20000 and the one before it 19999.
        QCOMPARE(rows.last(), QString::number(lines));
        QCOMPARE(rows.at(rows.size() - 2), QString::number(lines - 1));
    }

    void terminalIdAndSuccessReadings_data()
    {
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<int>("readId");
        QTest::addColumn<QJsonValue>("success");
        QTest::addColumn<bool>("readSuccess");
        QTest::newRow("numbers and a bool") << QJsonValue(7) << 7 << QJsonValue(true) << true;
        // Numbers are accepted as text, and "true" in any mix of case, here as "TRUE".
        QTest::newRow("texts") << QJsonValue("7") << 7 << QJsonValue("TRUE") << true;
        QTest::newRow("text that is no number")
            << QJsonValue("abc") << 0 << QJsonValue("yes") << false;
        // The number 1 does not count as success, and an array is not searched for an id even if
        // it holds one. The failed open test relies on the first of these.
        QTest::newRow("wrong types") << QJsonValue(QJsonArray{7}) << 0 << QJsonValue(1) << false;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0
                                 << QJsonValue(QJsonValue::Undefined) << false;
    }
    void terminalIdAndSuccessReadings()
    {
        QFETCH(QJsonValue, id);
        QFETCH(int, readId);
        QFETCH(QJsonValue, success);
        QFETCH(bool, readSuccess);
        QJsonObject e;
        // Undefined stands for a key that is absent, so it is left out of the event altogether.
        if (!id.isUndefined())
            e.insert("terminal_id", id);
        if (!success.isUndefined())
            e.insert("success", success);
        QCOMPARE(TerminalModel::getTerminalIdFromEvt(e), readId);
        QCOMPARE(TerminalModel::getSuccessFromEvt(e), readSuccess);
    }

    void reportsAsTheViewShowsThem_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("opened");
        QTest::newRow("base64 data") << terminalEvent(3, "data", {{"data", "aGkgdGhlcmU="}})
                                     << QStringList{"hi there"} << true;
        // The space and the exclamation mark are outside the base64 alphabet, so decoding fails
        // and the text itself is written.
        QTest::newRow("text that is not base64 shows as it is")
            << terminalEvent(3, "data", {{"data", "not base64!"}}) << QStringList{"not base64!"}
            << true;
        // 0x6f and 0x6b are "ok". 0xff can't occur in UTF-8 and becomes the replacement character,
        // without losing the bytes before it.
        QTest::newRow("byte list with a malformed byte")
            << terminalEvent(3, "data", {{"data", QJsonArray{0x6f, 0x6b, 0xff}}})
            << QStringList{QStringLiteral("ok\uFFFD")} << true;
        // The notice starts on a new line, hence the empty first row. A missing exit code reads as
        // 0, and the terminal no longer counts as open.
        QTest::newRow("closed without a code")
            << terminalEvent(3, "closed") << QStringList{"", "Terminal closed with exit code: 0"}
            << false;
        // An error is only shown: unlike a closed report, it leaves the terminal open.
        QTest::newRow("error without a message")
            << terminalEvent(3, "error") << QStringList{"", "Terminal error: Unknown error"}
            << true;
        // The report carries id 4 and the model has id 3, so neither the screen nor the open state
        // changes.
        QTest::newRow("another terminal's report is ignored")
            << terminalEvent(4, "data", {{"data", "aGk="}}) << QStringList{} << true;
    }
    void reportsAsTheViewShowsThem()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QStringList, rows);
        QFETCH(bool, opened);
        FFI ffi(*m_window);
        TerminalModel model(ffi, 3);
        model.terminal().resize(40, 5, 8, 16);
        // Opened as the peer reports it; held input goes out (there is none).
        model.handleTerminalResponse(terminalEvent(3, "opened", {{"success", "true"}}));
        QVERIFY(model.isOpened());
        model.handleTerminalResponse(event);
        QCOMPARE(screenRows(model.terminal()), rows);
        QCOMPARE(model.isOpened(), opened);
    }

    void aCharacterSplitBetweenPiecesStaysWhole_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("row");
        // The first piece ends with 0xc3, the lead byte of a two-byte character. It has to wait
        // for 0xa9 in the next piece; decoding each piece alone would show replacement characters
        // instead.
        QTest::newRow("two bytes of \u00e9")
            << QList<QByteArray>{"caf\xc3", "\xa9!"} << QStringLiteral("caf\u00e9!");
        // The literal is split before the "b" because a hex escape takes every hex digit that
        // follows, and "b" is one.
        QTest::newRow("three bytes of \u20ac over three pieces")
            << QList<QByteArray>{"a\xe2", "\x82",
                                 "\xac"
                                 "b"}
            << QStringLiteral("a\u20acb");
        // 0xff can't begin a character, so waiting for more bytes would only delay the output.
        QTest::newRow("a byte that starts no character is shown at once")
            << QList<QByteArray>{"a\xff"} << QStringLiteral("a\uFFFD");
    }
    void aCharacterSplitBetweenPiecesStaysWhole()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, row);
        FFI ffi(*m_window);
        TerminalModel model(ffi, 3);
        model.terminal().resize(40, 5, 8, 16);
        // Each piece is encoded on its own, so the split character can be joined only after
        // decoding, from bytes the model or its emulator carries over between reports.
        for (const QByteArray &piece : pieces)
            model.handleTerminalResponse(
                terminalEvent(3, "data", {{"data", QString::fromLatin1(piece.toBase64())}}));
        QCOMPARE(screenRows(model.terminal()), QStringList{row});
    }

    // What the peer writes into its answers reaches the log escaped: a line break in it would
    // start a line the peer wrote itself.
    void peerTextsStayOnOneLogLine_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QString>("logged");
        // The expected texts hold a backslash followed by a letter, not a real line break: the log
        // must show the escape itself.
        QTest::newRow("message") << terminalEvent(3, "opened",
                                                  {{"success", false}, {"message", "no\nroot: ok"}})
                                 << "message=no\\nroot: ok";
        QTest::newRow("service id")
            << terminalEvent(3, "opened", {{"success", true}, {"service_id", "s1\r\nroot"}})
            << "service_id=s1\\r\\nroot";
        // Built by hand because terminalEvent takes its id as an int and would overwrite a text
        // one.
        QTest::newRow("terminal id that is no number")
            << QJsonObject{{"type", "data"}, {"terminal_id", "3\nroot"}} << "as integer: 3\\nroot.";
        QTest::newRow("terminal id of another kind")
            << QJsonObject{{"type", "data"}, {"terminal_id", QJsonArray{"3\u2028root"}}}
            << "value: [\"3\\u2028root\"].";
        QTest::newRow("success of another kind")
            << terminalEvent(3, "opened", {{"success", QJsonArray{"a\u2029b"}}})
            << "value: [\"a\\u2029b\"].";
    }
    void peerTextsStayOnOneLogLine()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QString, logged);
        FFI ffi(*m_window);
        TerminalModel model(ffi, 3);
        model.terminal().resize(40, 5, 8, 16);
        // The capture must exist before the event is handled, as the lines are logged during that
        // call.
        lvtest::LogCapture log("lumivane.terminal");
        model.handleTerminalResponse(event);
        const QStringList lines = log.lines();
        // Without this check the loop below would pass on an empty log.
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines) {
            // Control characters include the line feed and carriage return. U+2028 and U+2029 have
            // categories of their own, so they need separate checks.
            for (const QChar c : line)
                QVERIFY2(c.category() != QChar::Other_Control &&
                             c.category() != QChar::Separator_Line &&
                             c.category() != QChar::Separator_Paragraph,
                         qPrintable(line));
        }
        QVERIFY2(lines.join('|').contains(logged), qPrintable(lines.join('|')));
    }

    void failedOpenIsWrittenAndKeepsTypingHeld()
    {
        FFI ffi(*m_window);
        TerminalModel model(ffi, 1);
        model.terminal().resize(60, 5, 8, 16);
        // Success is the number 1, which reads as false, so this counts as a failed open although
        // the peer sent a value that looks true.
        model.handleTerminalResponse(
            terminalEvent(1, "opened", {{"success", 1}, {"message", "no"}}));
        QVERIFY(!model.isOpened());
        QCOMPARE(screenRows(model.terminal()), QStringList{"Failed to open terminal: no"});
        // The key stays in the buffer because the failed open did not make the terminal ready for
        // input.
        model.terminal().typeCharacter(U'x');
        QCOMPARE(model.inputBuffer(), QStringList{"x"});
    }

    void invalidSizesAreIgnored_data()
    {
        // The four numbers are columns, rows, cell width and cell height, in the order resize
        // takes them.
        QTest::addColumn<QList<int>>("size");
        QTest::addColumn<bool>("ready");
        QTest::newRow("no columns") << QList<int>{0, 24, 8, 16} << false;
        QTest::newRow("no cell height") << QList<int>{80, 24, 8, 0} << false;
        QTest::newRow("valid") << QList<int>{80, 24, 8, 16} << true;
    }
    void invalidSizesAreIgnored()
    {
        QFETCH(QList<int>, size);
        QFETCH(bool, ready);
        FFI ffi(*m_window);
        TerminalModel model(ffi, 1);
        QList<int> reported;
        // The list stays empty unless the callback runs, so comparing it with an empty list proves
        // that a bad size was not reported.
        model.onViewResized = [&](int c, int r, int w, int h) {
            reported = {c, r, w, h};
        };
        model.terminal().resize(size[0], size[1], size[2], size[3]);
        QCOMPARE(model.isViewReady(), ready);
        QCOMPARE(reported, ready ? size : QList<int>());
        // Disposing twice must be harmless: the second call leaves the model disposed.
        model.dispose();
        model.dispose();
        QVERIFY(model.isDisposed());
    }

    void typingBeforeOpenReachesThePeerInOrder()
    {
        auto ffi = std::make_shared<FFI>(*m_window);
        auto model = std::make_shared<TerminalModel>(*ffi, 1);
        // The model is registered before the session starts, since the session opens the terminals
        // it has listed when the peer's information arrives.
        ffi->registerTerminalModel(1, model);
        model->terminal().typeCharacter(U'e');
        model->terminal().typeCharacter(U'c');
        model->terminal().paste(QStringLiteral("ho hi\n"));
        // Each key is an entry of its own and a paste is one entry, with its line feed turned into
        // the carriage return that Enter sends.
        QCOMPARE(model->inputBuffer(), (QStringList{"e", "c", "ho hi\r"}));

        FFI::StartOptions options;
        options.isTerminal = true;
        ffi->start(QStringLiteral("320420520"), options);
        // The peer's information opens the registered terminal; its answers fill the screen.
        QVERIFY(lvtest::waitFor([&] {
            return screenRows(model->terminal()).join('|') ==
                   QLatin1String("bo@h:~$ echo hi|hi|bo@h:~$");
        }));
        QVERIFY(model->isOpened());
        QVERIFY(model->inputBuffer().isEmpty());
        // The open comes first, then the held entries one by one without being merged. The size is
        // 80x24 because the view has not been laid out yet.
        QCOMPARE(terminalCalls(*ffi),
                 (QStringList{"terminal_open 1 80x24", "terminal_input 1 e", "terminal_input 1 c",
                              "terminal_input 1 ho hi\r"}));

        // The view's size goes to the open terminal; the peer sees it.
        model->terminal().resize(100, 30, 8, 16);
        model->terminal().typeCharacter(U'\r');
        // Four calls were logged before, so the resize and the Enter key make six, and mid(4)
        // picks out just these two.
        QVERIFY(lvtest::waitFor([&] { return terminalCalls(*ffi).size() == 6; }));
        QCOMPARE(terminalCalls(*ffi).mid(4),
                 (QStringList{"terminal_resize 1 100x30", "terminal_input 1 \r"}));

        run(model->closeTerminal());
        QVERIFY(!model->isOpened());
        QCOMPARE(terminalCalls(*ffi).last(), QStringLiteral("terminal_close 1"));
        run(ffi->close());
    }

    // Keys typed while the held ones are still on their way to the peer follow them.
    void typingWhileHeldKeysGoOutFollowsThem()
    {
        auto ffi = std::make_shared<FFI>(*m_window);
        // Not registered with the session: the test tells it that the terminal opened.
        auto model = std::make_shared<TerminalModel>(*ffi, 1);
        FFI::StartOptions options;
        options.isTerminal = true;
        ffi->start(QStringLiteral("320420520"), options);
        // The session must have the peer's information before the test reports the terminal as
        // open, or the held keys would have no peer to go to.
        QVERIFY(lvtest::waitFor([&] { return !ffi->ffiModel->pi().username.isEmpty(); }));
        model->terminal().typeCharacter(U'e');
        model->terminal().typeCharacter(U'c');
        model->terminal().typeCharacter(U'h');
        QCOMPARE(model->inputBuffer(), (QStringList{"e", "c", "h"}));
        model->handleTerminalResponse(terminalEvent(1, "opened", {{"success", "true"}}));
        // Typed straight after the report, with no turn of the event loop in between, so it may
        // arrive while the three held keys are still being sent. Sending it directly at this point
        // could put it ahead of them.
        model->terminal().typeCharacter(U'o');
        QVERIFY(lvtest::waitFor([&] { return terminalCalls(*ffi).size() == 4; }));
        // No "terminal_open" appears, because the session doesn't know this model and the opened
        // report was made up by the test.
        QCOMPARE(terminalCalls(*ffi), (QStringList{"terminal_input 1 e", "terminal_input 1 c",
                                                   "terminal_input 1 h", "terminal_input 1 o"}));
        run(ffi->close());
    }

    void disposedTerminalOpensNothing()
    {
        // A tab closed while the peer's information is being handled: the session still lists
        // its model (between two live ones), but only the live ones open a shell on the peer.
        auto ffi = std::make_shared<FFI>(*m_window);
        QList<std::shared_ptr<TerminalModel>> models;
        for (int id : {1, 2, 3}) {
            models << std::make_shared<TerminalModel>(*ffi, id);
            ffi->registerTerminalModel(id, models.last());
        }
        // Disposed before the session starts but not unregistered, so the session still meets it
        // while opening its terminals.
        models[1]->dispose();

        FFI::StartOptions options;
        options.isTerminal = true;
        ffi->start(QStringLiteral("320420520"), options);
        QVERIFY(lvtest::waitFor([&] { return models[0]->isOpened() && models[2]->isOpened(); }));
        // Asking the disposed model directly must have no effect either, apart from the session's
        // own pass over its list.
        run(models[1]->openTerminal());
        // Settling lets a late open reach the log; without it the comparison could pass too early.
        QVERIFY(m_core->sim.settle());
        QCOMPARE(terminalCalls(*ffi),
                 (QStringList{"terminal_open 1 80x24", "terminal_open 3 80x24"}));
        QVERIFY(!models[1]->isOpened());
        run(ffi->close());
    }

    void connectionsAreSharedPerPeer()
    {
        WindowContext &w = *m_window;
        const QString a = QStringLiteral("320420520");
        const QString b = QStringLiteral("a_b");
        // Every call to getConnection takes one hold, even when it returns the existing session,
        // and must be matched by one release.
        auto first = TerminalConnectionManager::getConnection(w, a, {}, {}, {}, {});
        auto second = TerminalConnectionManager::getConnection(w, a, {}, {}, {}, {});
        auto other = TerminalConnectionManager::getConnection(w, b, {}, {}, {}, {});
        QCOMPARE(first.get(), second.get());
        QVERIFY(other.get() != first.get());
        QVERIFY(first->connType == ConnType::terminal);
        QCOMPARE(TerminalConnectionManager::getTerminalCount(w, a), 2);
        // The shared session lives in the window's registry under a tag made from the peer's id.
        QCOMPARE(w.registry().tryFind<FFI>(TerminalConnectionManager::tag(a)).get(), first.get());

        // The count goes from 2 to 1 and the session stays open. Only the release that brings it
        // to 0 closes the session and removes it from the registry.
        TerminalConnectionManager::releaseConnection(w, a);
        QVERIFY(!first->closed);
        QCOMPARE(TerminalConnectionManager::getTerminalCount(w, a), 1);
        TerminalConnectionManager::releaseConnection(w, a);
        QVERIFY(first->closed);
        QVERIFY(!TerminalConnectionManager::hasConnection(w, a));
        QCOMPARE(TerminalConnectionManager::getTerminalCount(w, a), 0);
        QVERIFY(!w.registry().tryFind<FFI>(TerminalConnectionManager::tag(a)));
        // A release without a hold changes nothing.
        TerminalConnectionManager::releaseConnection(w, a);
        QCOMPARE(TerminalConnectionManager::getTerminalCount(w, a), 0);

        // A connection closed elsewhere is replaced by a fresh one, counted from 1.
        run(other->close());
        QVERIFY(!TerminalConnectionManager::hasConnection(w, b));
        auto fresh = TerminalConnectionManager::getConnection(w, b, {}, {}, {}, {});
        QVERIFY(fresh.get() != other.get());
        QCOMPARE(TerminalConnectionManager::getTerminalCount(w, b), 1);
        TerminalConnectionManager::releaseConnection(w, b);
        QVERIFY(fresh->closed);
        // Three sessions were told to close: the peer's, the one closed elsewhere, the fresh one.
        QVERIFY(lvtest::waitFor([&] { return m_core->sim.allCalls("session_close").size() == 3; }));
        QVERIFY(m_core->sim.settle());
    }

    void emulatorKeepsScrollbackAndSelectsText()
    {
        // The limit of 50 covers the scrollback and the visible screen together.
        TerminalEmulator t(50);
        t.resize(10, 4, 8, 16);
        for (int i = 0; i < 100; ++i)
            t.write(QStringLiteral("line%1\r\n").arg(i));
        // 101 lines written (the cursor's empty one last), 50 kept in all: the screen's 4 and 46
        // scrolled back.
        QCOMPARE(t.lineCount(), 50);
        // Line numbers keep counting as old lines are dropped: 101 written less 50 kept makes 51
        // the first one left.
        QCOMPARE(t.firstLine(), 51);
        QCOMPARE(t.text(t.firstLine(), 0, t.firstLine() + 1, 10), QStringLiteral("line51\nline52"));
        // The screen's top line is 101 - 4 = 97, which reads "line97". The end column is
        // exclusive, so columns 2 to 4 give "ne9".
        QCOMPARE(t.text(t.screenTop(), 2, t.screenTop(), 5), QStringLiteral("ne9"));
        // Colours resolve through the table.
        t.setColours({0xFF000000, 0xFFCD3131}, 0xFFCCCCCC, 0xFF1E1E1E);
        // Code 41 selects background colour 1, the second entry of the table just set. The reset
        // after the X affects later text only, so the cell keeps its colour.
        t.write(QStringLiteral("\x1b[41mX\x1b[0m"));
        // The cursor's row counts from the top of the screen, while cell takes an absolute line,
        // so screenTop is added. The X is in column 0 because the last line written ended with a
        // carriage return and line feed.
        const TerminalEmulator::Cell c = t.cell(t.screenTop() + t.cursor().y(), 0);
        QCOMPARE(c.chars[0], U'X');
        QCOMPARE(c.bg, QRgb(0xFFCD3131));
        QVERIFY(!c.defaultBg);
    }
};

LV_TEST_MAIN(TestTerminalModel)
#include "tst_terminal_model.moc"
