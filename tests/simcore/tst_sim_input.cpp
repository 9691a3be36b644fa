// Input and session settings of the stand-in core through the real bridge: the input log in
// order with decoded arguments, bad messages kept, the input file for tests in another process,
// the pointer echo, keyboard mode, trackpad speed, reverse wheel, view settings, toggles, input
// blocking and privacy mode.

#include "bridge/wire_abi.h"
#include "support/session_harness.h"
#include "support/test_registry.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace lvtest;

namespace {

// keyboardModes() repeats these digits inside its JSON text, so both must change together.
constexpr const char *kInputPeer = "300400500";
// Names the environment variable that holds the path of the input file; cleanup() unsets it so
// that it does not reach the next test.
constexpr const char *kInputFileVariable = "LUMIVANE_SIM_INPUT_LOG";

// The lines of the input file, each parsed; an unparsable line stays as a note of what it was.
QList<QJsonObject> inputFileLines(const QString &path)
{
    QList<QJsonObject> lines;
    QFile file(path);
    // A file that cannot be opened gives an empty list, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The line break at the end of the file leaves one empty piece after the split, which is
        // not an entry.
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // Keeping the bad line makes it count, so a torn or mixed write breaks the comparisons on
        // size and kind instead of vanishing.
        lines << (doc.isObject() ? doc.object() : QJsonObject{{"unparsable", QString(line)}});
    }
    return lines;
}

} // namespace

// All tests share one bridge, but each starts with a new session to the same peer and a new
// recorder of that session's events. Settings kept per peer can therefore outlast the test that
// made them.
class TestSimInput : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the recorder and the hooks go before the bridge
    // they were built from.
    std::unique_ptr<SimBridge> m_window;
    std::unique_ptr<SessionHooks> m_hooks;
    QTemporaryDir m_data;
    QUuid m_id;
    std::unique_ptr<StreamRecorder> m_rec;

    // A failed QCOMPARE leaves only this helper: the test is marked as failed but carries on after
    // the call.
    void configure(const QByteArray &json) { QCOMPARE(m_hooks->configure(json.constData()), 0); }
    static bool waitFor(const std::function<bool()> &cond) { return QTest::qWaitFor(cond, 10000); }
    lv::bridge::LumivaneImpl &core() { return *m_window->bridge; }

private slots:
    void initTestCase()
    {
        m_window = std::make_unique<SimBridge>();
        m_hooks = std::make_unique<SessionHooks>(m_window->lib);
        // Checked before the path is used, since a temporary directory that could not be created
        // would give the stores no place of their own.
        QVERIFY(m_data.isValid());
        m_hooks->useFreshStores(m_data.path());
    }
    void init()
    {
        // The order matters: the reset comes first so that it cannot undo the configuration, and
        // the session is added last so that it starts under it.
        m_window->sim.reset();
        configure(q("{'frames': {'fps': 5, 'quality_interval_ms': 0}}"));
        m_id = addSession(*m_window, QString::fromLatin1(kInputPeer));
        m_rec = std::make_unique<StreamRecorder>(*m_window, *m_hooks, m_id);
        m_rec->listen(core().sessionStart(m_id, QString::fromLatin1(kInputPeer)));
        // The first cursor_id event shows that the stream is delivering. If it does not come
        // within 10 seconds, init fails and Qt Test skips the test function.
        QVERIFY(waitFor([&] { return !m_rec->named("cursor_id").isEmpty(); }));
    }
    void cleanup()
    {
        // The recorder was built on this session, so it is dropped before the reset.
        m_rec.reset();
        // Done here and not only in the test, because a failed check leaves the test early and
        // would keep the variable set.
        qunsetenv(kInputFileVariable);
        m_window->sim.reset();
    }

    void everyMessageIsLoggedInOrder()
    {
        // Sent without waiting, as the input model does; only the last is awaited.
        core().sessionSendMouse(m_id, q("{'x': '10', 'y': '20', 'buttons': '', 'type': ''}"));
        // Numbers and flags travel as text in mouse messages, so the log is later compared with
        // "true" and not with a boolean.
        core().sessionSendMouse(m_id, q("{'buttons': 'left', 'type': 'down', 'x': '0', 'y': '0',"
                                        " 'ctrl': 'true'}"));
        core().sessionSendMouse(m_id, q("{'buttons': 'left', 'type': 'up', 'x': '0', 'y': '0'}"));
        core().sessionSendPointer(m_id, q("{'k': 'touch', 'v': {'t': 'scale', 'v': 0}}"));
        // The two true values are down and ctrl, as the checks on entry 4 show; the second call
        // repeats the key with down false.
        core().sessionInputKey(m_id, QStringLiteral("VK_A"), true, false, false, true, false,
                               false);
        core().sessionInputKey(m_id, QStringLiteral("VK_A"), false, false, false, true, false,
                               false);
        // 5 comes back as usb_hid and 10 as lock_modes. The release that follows has no character.
        core().sessionHandleVellumKeyEvent(m_id, QStringLiteral("b"), 5, 10, true);
        core().sessionHandleVellumKeyEvent(m_id, QStringLiteral(""), 5, 10, false);
        core().sessionHandleVellumRawKeyEvent(m_id, QStringLiteral("c"), 67, 46, 0, true);
        core().sessionEnterOrLeave(m_id, true);
        core().sessionCtrlAltDel(m_id);
        // Waiting for the last call is enough only because the calls are handled in order, so the
        // eleven before it are in the log by then.
        await(core().sessionInputString(m_id, QStringLiteral("typed text")));

        const QJsonArray log = m_hooks->input(m_id);
        QStringList kinds;
        for (const auto &e : log)
            kinds << e.toObject().value("kind").toString();
        // The indexes used below count from 0 in this list: 1 is the mouse press, 3 the pointer
        // message, 4 and 5 the two key calls, 8 the raw key and 11 the text.
        QCOMPARE(kinds,
                 QStringList({"mouse", "mouse", "mouse", "pointer", "key", "key", "vellum_key",
                              "vellum_key", "raw_key", "enter_or_leave", "ctrl_alt_del", "text"}));
        const QJsonObject down = log[1].toObject().value("msg").toObject();
        QCOMPARE(down.value("type").toString(), QString("down"));
        QCOMPARE(down.value("ctrl").toString(), QString("true"));
        // The message is decoded all the way down: the "t" is read from the object nested under
        // "v".
        QCOMPARE(log[3].toObject().value("msg").toObject().value("v").toObject().value("t"),
                 QJsonValue("scale"));
        QCOMPARE(log[4].toObject().value("name").toString(), QString("VK_A"));
        QCOMPARE(log[4].toObject().value("down").toBool(), true);
        QCOMPARE(log[4].toObject().value("ctrl").toBool(), true);
        QCOMPARE(log[5].toObject().value("down").toBool(), false);
        QCOMPARE(log[6].toObject().value("usb_hid").toInt(), 5);
        QCOMPARE(log[6].toObject().value("lock_modes").toInt(), 10);
        QCOMPARE(log[8].toObject().value("platform_code").toInt(), 67);
        QCOMPARE(log[8].toObject().value("position_code").toInt(), 46);
        QCOMPARE(log[11].toObject().value("value").toString(), QString("typed text"));
        for (const auto &e : log)
            QCOMPARE(e.toObject().value("session").toString(),
                     QString::fromLatin1(SessionHooks::text(m_id)));

        const QJsonObject state = m_hooks->sessionState(m_id);
        // The position comes from the first message, which had an empty type. The press and the
        // release carried 0,0 and did not move the pointer.
        QCOMPARE(state.value("pointer").toArray(), QJsonArray({10, 20}));
        // "A" comes from pressing VK_A, "b" from the vellum key press, and the rest from the input
        // string. Releases add nothing, and neither does the raw key "c".
        QCOMPARE(state.value("typed").toString(), QString("Abtyped text"));
    }

    void badMessagesAreKeptAndLoseNothing_data()
    {
        QTest::addColumn<QString>("message");
        // This row is not valid JSON. The array and null rows parse but are not objects, and they
        // have to be reported in the same way.
        QTest::newRow("not JSON") << QStringLiteral("{x: ");
        QTest::newRow("JSON array") << QStringLiteral("[1, 2]");
        QTest::newRow("JSON null") << QStringLiteral("null");
        QTest::newRow("empty") << QString();
    }
    void badMessagesAreKeptAndLoseNothing()
    {
        QFETCH(QString, message);
        core().sessionSendMouse(m_id, message);
        // Odd values in an object: kept, the pointer stays where it was.
        core().sessionSendMouse(m_id, q("{'x': 'abc', 'y': '1e9'}"));
        // Only the last message is awaited; the two before it are handled first, so all three are
        // logged when the log is read.
        await(core().sessionSendMouse(m_id, q("{'x': '5', 'y': '6'}")));
        const QJsonArray log = m_hooks->input(m_id);
        QCOMPARE(log.size(), 3);
        // What was sent is kept unchanged under "raw" with an error text beside it. In the empty
        // row a null QString compares equal to an empty one.
        QCOMPARE(log[0].toObject().value("raw").toString(), message);
        QVERIFY(!log[0].toObject().value("error").toString().isEmpty());
        // This entry has "msg" and not "raw", because the message is a proper object and only its
        // values are odd.
        QCOMPARE(log[1].toObject().value("msg").toObject().value("x").toString(), QString("abc"));
        // The good message still takes effect after the bad ones, so one bad message does not stop
        // the session's input.
        QCOMPARE(m_hooks->sessionState(m_id).value("pointer").toArray(), QJsonArray({5, 6}));
    }

    // A test that runs the program in another process follows the input through the file the
    // variable names: every entry with its peer, and the sessions' opening and closing, whole
    // lines, each session's in its order, also when two connections' threads write at once.
    void inputIsAlsoWrittenToTheNamedFile()
    {
        const QString path = m_data.filePath(QStringLiteral("input.jsonl"));
        // The path is converted to the file system's encoding, since an environment variable holds
        // bytes and not a QString.
        qputenv(kInputFileVariable, QFile::encodeName(path));
        // A reset closes the file of an earlier run: the next line opens the one named now.
        m_rec.reset();
        m_window->sim.reset();
        const QString otherPeer = QStringLiteral("300400600");
        const QUuid first = addSession(*m_window, QString::fromLatin1(kInputPeer));
        const QUuid second = addSession(*m_window, otherPeer);
        core().sessionSendMouse(first,
                                q("{'buttons': 'left', 'type': 'down', 'x': '3', 'y': '4'}"));
        core().sessionHandleVellumKeyEvent(second, QStringLiteral("b"), 5, 0, true);
        await(core().sessionInputString(first, QStringLiteral("typed")));
        // Taken while the session is still open, to compare with the file later.
        const QJsonArray inMemory = m_hooks->input(first);
        // Started without waiting, so that the two sessions close at the same time. Both are
        // awaited before the file is read, otherwise closing lines could be absent.
        const auto firstClosed = core().sessionClose(first);
        await(core().sessionClose(second));
        await(firstClosed);

        const QList<QJsonObject> lines = inputFileLines(path);
        QStringList seen;
        for (const QJsonObject &line : lines)
            seen << QStringList{line.value("kind").toString(), line.value("session").toString(),
                                line.value("peer").toString()}
                        .join(' ');
        const QString a = QString::fromLatin1(SessionHooks::text(first)) + ' ' + kInputPeer;
        const QString b = QString::fromLatin1(SessionHooks::text(second)) + ' ' + otherPeer;
        // Seven lines: two openings, mouse and text from the first session, one key from the
        // second, and two closings.
        QCOMPARE(seen.size(), 7);
        // The openings have a fixed order because both sessions were added one after the other
        // before any input was sent.
        QCOMPARE(seen.mid(0, 2), QStringList({"session_open " + a, "session_open " + b}));
        // Each session's lines keep its order; two sessions' input and closings come from their
        // own threads, in either order between them.
        const auto kindsOf = [&seen](const QString &who) {
            // Picks the lines that end with the given session and peer and keeps their first word,
            // the kind, in file order.
            QStringList kinds;
            for (const QString &line : seen) {
                if (line.endsWith(who))
                    kinds << line.section(' ', 0, 0);
            }
            return kinds;
        };
        QCOMPARE(kindsOf(a), QStringList({"session_open", "mouse", "text", "session_close"}));
        QCOMPARE(kindsOf(b), QStringList({"session_open", "vellum_key", "session_close"}));
        QCOMPARE(lines[0].value("type").toInt(), int(LV_CONN_DEFAULT));
        // The same entries as the log in memory, with the peer added.
        QList<QJsonObject> firstInput;
        // Leaves out the session_open and session_close lines, which the log in memory does not
        // have.
        for (const QJsonObject &line : lines) {
            if (line.value("session").toString() ==
                    QString::fromLatin1(SessionHooks::text(first)) &&
                !line.value("kind").toString().startsWith(QLatin1String("session_")))
                firstInput << line;
        }
        // Both sizes are checked before the loop, which reads indexes 0 and 1 of each list.
        QCOMPARE(inMemory.size(), 2);
        QCOMPARE(firstInput.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // The peer is the only field added, so after inserting it the objects must be equal in
            // every field.
            QJsonObject expected = inMemory[i].toObject();
            expected.insert("peer", QString::fromLatin1(kInputPeer));
            QCOMPARE(firstInput[i], expected);
        }
        // What was typed is the user's alone.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Only the owner's bits may be set: the overlap with the group and other bits has to be
        // empty.
        QCOMPARE(QFileInfo(path).permissions() & others, QFileDevice::Permissions());

        // Without the variable, after the next reset, nothing more is written.
        qunsetenv(kInputFileVariable);
        // Unsetting the variable is not enough by itself; the file in use is let go at the reset.
        m_window->sim.reset();
        const QUuid third = addSession(*m_window, QString::fromLatin1(kInputPeer));
        await(core().sessionInputString(third, QStringLiteral("unseen")));
        await(core().sessionClose(third));
        // Opening, typing and closing would have added three lines, so an equal count proves that
        // none was written.
        QCOMPARE(inputFileLines(path).size(), lines.size());
    }

    void pointerIsEchoedOnlyWhenAsked()
    {
        // Sent before the echo is switched on. If it were echoed too, there would be two events
        // below and the first would say 1,2.
        await(core().sessionSendMouse(m_id, q("{'x': '1', 'y': '2'}")));
        m_hooks->echoCursor(kInputPeer, 1);
        await(core().sessionSendMouse(m_id, q("{'x': '30', 'y': '40'}")));
        QVERIFY(waitFor([&] { return !m_rec->named("cursor_position").isEmpty(); }));
        const auto echoes = m_rec->named("cursor_position");
        // Exactly one event, so the earlier move is not echoed late when the setting changes.
        QCOMPARE(echoes.size(), 1);
        QCOMPARE(echoes[0].value("x").toString(), QString("30"));
        QCOMPARE(echoes[0].value("y").toString(), QString("40"));
        m_hooks->echoCursor(nullptr, 1); // refused, not crashed on
    }

    void keyboardModes_data()
    {
        QTest::addColumn<QByteArray>("modes");
        QTest::addColumn<QStringList>("supported");
        // The empty value tells the test to leave the configuration alone, so this row checks what
        // a peer supports by default.
        QTest::newRow("default set") << QByteArray() << QStringList({"legacy", "map", "translate"});
        QTest::newRow("configured set") << q("['map']") << QStringList({"map"});
    }
    void keyboardModes()
    {
        QFETCH(QByteArray, modes);
        QFETCH(QStringList, supported);
        // For the second row this builds {"peers": {"300400500": {"keyboard_modes": ["map"]}}}. It
        // has to come before the new session is added, because m_id was added under the old
        // configuration.
        if (!modes.isEmpty())
            configure("{\"peers\": {\"300400500\": {\"keyboard_modes\": " + modes + "}}}");
        // What a peer supports is what it said when the session was added.
        const QUuid fresh = addSession(*m_window, QString::fromLatin1(kInputPeer));
        // "bogus" is in neither row's list, so it must be refused both times.
        for (const QString mode : {"legacy", "map", "translate", "bogus"})
            QCOMPARE(core().sessionIsKeyboardModeSupported(fresh, mode), supported.contains(mode));
        // Kept per peer, so an earlier row's choice is cleared first.
        await(core().sessionSetKeyboardMode(m_id, QString()));
        QCOMPARE(await(core().sessionGetKeyboardMode(m_id)), std::optional<QString>());
        // Not awaited; the read on the next line must see the new value all the same, because
        // calls are handled in order.
        core().sessionSetKeyboardMode(m_id, QStringLiteral("map"));
        QCOMPARE(await(core().sessionGetKeyboardMode(m_id)), std::optional<QString>("map"));
    }

    void inputSettingsPerPeer()
    {
        // Null means never set and is not the same as a default value, so these reads need a peer
        // for which no other test has stored these settings.
        QCOMPARE(await(core().sessionGetTrackpadSpeed(m_id)), std::optional<qint32>());
        QCOMPARE(core().sessionGetReverseMouseWheelSync(m_id), std::optional<QString>());
        core().sessionSetTrackpadSpeed(m_id, 250);
        core().sessionSetReverseMouseWheel(m_id, QStringLiteral("Y"));
        // Another session to the same peer reads what was set.
        const QUuid other = addSession(*m_window, QString::fromLatin1(kInputPeer));
        QCOMPARE(await(core().sessionGetTrackpadSpeed(other)), std::optional<qint32>(250));
        QCOMPARE(core().sessionGetReverseMouseWheelSync(other), std::optional<QString>("Y"));
    }

    void viewSettings_data()
    {
        // The setting column chooses both the reading and the writing call. Values are text in
        // every row and are turned into numbers for "edge" and "custom".
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::newRow("view style") << "view"
                                    << "adaptive";
        QTest::newRow("scroll style") << "scroll"
                                      << "scrolledge";
        QTest::newRow("image quality") << "quality"
                                       << "custom";
        QTest::newRow("edge thickness") << "edge"
                                        << "120";
        QTest::newRow("custom quality") << "custom"
                                        << "75";
        QTest::newRow("codec preference") << "codec"
                                          << "av1";
    }
    void viewSettings()
    {
        QFETCH(QString, setting);
        QFETCH(QString, value);
        // Added before the change, so its later read shows that an already open session sees the
        // new value too.
        const QUuid other = addSession(*m_window, QString::fromLatin1(kInputPeer));
        auto read = [&](const QUuid &id) -> QString {
            // Every setting is read as text, with "<null>" for one that is not set, so a single
            // comparison fits all rows.
            if (setting == "view")
                return await(core().sessionGetViewStyle(id)).value_or("<null>");
            if (setting == "scroll")
                return await(core().sessionGetScrollStyle(id)).value_or("<null>");
            if (setting == "quality")
                return await(core().sessionGetImageQuality(id)).value_or("<null>");
            if (setting == "edge") {
                auto v = await(core().sessionGetEdgeScrollEdgeThickness(id));
                return v ? QString::number(*v) : "<null>";
            }
            if (setting == "custom") {
                auto v = await(core().sessionGetCustomImageQuality(id));
                // This value comes back as a list. Setting 75 must give 75 as its first element,
                // and an empty list counts as not set.
                return v && !v->isEmpty() ? QString::number(v->first()) : "<null>";
            }
            // The last case has no name check, so a new row with an unlisted setting would end up
            // reading the codec preference.
            return await(core().sessionGetOption(id, "codec-preference")).value_or("<null>");
        };
        const QString before = read(m_id);
        // If the value were already there, the checks after the write would prove nothing.
        QVERIFY(before != value);
        if (setting == "view")
            await(core().sessionSetViewStyle(m_id, value));
        else if (setting == "scroll")
            await(core().sessionSetScrollStyle(m_id, value));
        else if (setting == "quality")
            await(core().sessionSetImageQuality(m_id, value));
        else if (setting == "edge")
            await(core().sessionSetEdgeScrollEdgeThickness(m_id, value.toInt()));
        else if (setting == "custom")
            await(core().sessionSetCustomImageQuality(m_id, value.toInt()));
        else
            await(core().sessionPeerOption(m_id, "codec-preference", value));
        QCOMPARE(read(m_id), value);
        QCOMPARE(read(other), value); // kept per peer
    }

    void toggles_data()
    {
        QTest::addColumn<QString>("name");
        // Some names use hyphens and some underscores; each is passed on exactly as written here
        // and also names its row.
        for (const char *name :
             {"show-quality-monitor", "disable-audio", "enable-file-copy-paste",
              "disable-clipboard", "lock-after-session-end", "i444", "privacy-mode",
              "show-remote-cursor", "follow-remote-cursor", "follow-remote-window", "zoom-cursor",
              "view-only", "show-my-cursor", "allow_swap_key", "swap-left-right-mouse",
              "hide-toolbar", "collapse_toolbar", "terminal-persistent"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void toggles()
    {
        QFETCH(QString, name);
        // Expects the toggle to be off at the start. The test flips it twice and so leaves it off
        // again for later tests.
        QCOMPARE(core().sessionGetToggleOptionSync(m_id, name), false);
        await(core().sessionToggleOption(m_id, name));
        QCOMPARE(core().sessionGetToggleOptionSync(m_id, name), true);
        // The awaited form gives an optional, the synchronous one a plain boolean; both must agree
        // on the new state.
        QCOMPARE(await(core().sessionGetToggleOption(m_id, name)), std::optional<bool>(true));
        await(core().sessionToggleOption(m_id, name));
        QCOMPARE(await(core().sessionGetToggleOption(m_id, name)), std::optional<bool>(false));
    }

    void unknownToggleReadsAsUnset()
    {
        await(core().sessionToggleOption(m_id, QStringLiteral("no-such-toggle")));
        // The awaited read can say "unknown" with null. The synchronous read has no such value and
        // answers false.
        QCOMPARE(await(core().sessionGetToggleOption(m_id, QStringLiteral("no-such-toggle"))),
                 std::optional<bool>());
        QCOMPARE(core().sessionGetToggleOptionSync(m_id, QStringLiteral("no-such-toggle")), false);
    }

    void blockInputCommandsReportTheState()
    {
        // These two names act as commands for on and off, each with its own state report, and are
        // not one setting that is flipped twice.
        await(core().sessionToggleOption(m_id, QStringLiteral("block-input")));
        await(core().sessionToggleOption(m_id, QStringLiteral("unblock-input")));
        // The reports come through the event stream and may arrive after the calls have returned,
        // so the test waits for both before looking at their order.
        QVERIFY(waitFor([&] { return m_rec->named("update_block_input_state").size() == 2; }));
        const auto states = m_rec->named("update_block_input_state");
        QCOMPARE(states[0].value("input_state").toString(), QString("on"));
        QCOMPARE(states[1].value("input_state").toString(), QString("off"));
    }

    void privacyModeWithAnImplementation()
    {
        await(core().sessionTogglePrivacyMode(m_id, QStringLiteral("privacy_mode_impl_virtual"),
                                              true));
        // The recorder is new for each test, so the count starts at 0 and the first change makes
        // it 1.
        QVERIFY(waitFor([&] { return m_rec->named("update_privacy_mode").size() == 1; }));
        // Switching on with a named implementation also sets the plain privacy-mode toggle and
        // stores the name as an option.
        QVERIFY(core().sessionGetToggleOptionSync(m_id, QStringLiteral("privacy-mode")));
        QCOMPARE(await(core().sessionGetOption(m_id, QStringLiteral("privacy-mode-impl-key"))),
                 std::optional<QString>("privacy_mode_impl_virtual"));
        await(core().sessionTogglePrivacyMode(m_id, QStringLiteral("privacy_mode_impl_virtual"),
                                              false));
        // Waits for a count of 2, because the event from switching on is still in the recorder and
        // would satisfy a check for a single one.
        QVERIFY(waitFor([&] { return m_rec->named("update_privacy_mode").size() == 2; }));
        QVERIFY(!core().sessionGetToggleOptionSync(m_id, QStringLiteral("privacy-mode")));
    }

    void secretPeerOptionsStayInMemory()
    {
        await(core().sessionPeerOption(m_id, QStringLiteral("os-password"), QStringLiteral("s3")));
        // Shows that the password was accepted and can be read back, so its absence below does not
        // come from a dropped call.
        QCOMPARE(await(core().sessionGetOption(m_id, QStringLiteral("os-password"))),
                 std::optional<QString>("s3"));
        const QByteArray record =
            QJsonDocument(m_window->sim.allCalls("session_peer_option")).toJson();
        QVERIFY(!record.contains("s3"));
        QFile store(qEnvironmentVariable("LUMIVANE_DATA_DIR") + "/options.json");
        // The quotes are part of the search, so only a complete value matches and not the same two
        // characters inside a longer text. If the file cannot be opened, this check is skipped.
        if (store.open(QIODevice::ReadOnly))
            QVERIFY(!store.readAll().contains("\"s3\""));
    }
};

// The include of the .moc file after this line is needed because the Q_OBJECT class is defined in
// a .cpp file.
LV_TEST_GUILESS_MAIN(TestSimInput)
#include "tst_sim_input.moc"
