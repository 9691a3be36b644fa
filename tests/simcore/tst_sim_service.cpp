// This machine's identity, the local service's states, the one-time password, theme and
// language events per window, machine facts, traits, translation and version numbers, through
// the real bridge and the stand-in core.

#include "support/sim_test_support.h"
#include "support/test_registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace lv::bridge;
using lvtest::await;
using lvtest::q;

class TestSimService : public QObject
{
    Q_OBJECT

private:
    // The later members depend on the earlier ones, and reverse destruction takes them down in the
    // right order. All tests share this one core, so init() has to undo whatever the previous test
    // configured or stored.
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SimExtras> m_extras;
    std::unique_ptr<lvtest::FreshDataDir> m_data;
    LumivaneImpl *m_bridge = nullptr;

    // A text without a blank that has "-", "_" or a capital inside a word reads as a name.
    static bool looksLikeName(const QString &text)
    {
        // Static, so the pattern is compiled once for the many names checked. "ScrollAuto" matches
        // through "lA" and "identical_file_tip" through its "_". "Scrollbar" and "Cancel" do not
        // match, nor does any text with a blank in it.
        static const QRegularExpression name(QStringLiteral("^\\S*([-_]|[a-z][A-Z])\\S*$"));
        return name.match(text).hasMatch();
    }

    // The English answer of a name is a text, not the name again or another name.
    bool hasEnglishText(const QString &name)
    {
        // Both conditions are needed. The first catches a name that came back untranslated even if
        // it looks like a word, such as "Scrollbar"; the second catches an answer that is a
        // different name. An English text that is one hyphenated word would also be rejected.
        const QString text = m_bridge->translate(name, QStringLiteral("en"));
        return text != name && !looksLikeName(text);
    }

    // The arguments of the call whose "(" ends just before from, split at its own commas; string
    // and character literals and nested brackets are kept whole, comments left out.
    static QStringList callArguments(const QString &source, qsizetype from)
    {
        // Scans character by character. Finished arguments go to args and the one being read is in
        // current. The depth counts the brackets opened since the call's own "(", so it is 0 at
        // the call's own level.
        QStringList args;
        QString current;
        int depth = 0;
        for (qsizetype i = from; i < source.size(); ++i) {
            const QChar c = source.at(i);
            if (QStringView(source).mid(i, 2) == u"//") {
                // Jumps to the line break, and the loop's own increment then steps over it. A
                // comment that runs to the end of the source ends the scan.
                i = source.indexOf('\n', i);
                if (i < 0)
                    break;
                continue;
            }
            if (QStringView(source).mid(i, 2) == u"/*") {
                i = source.indexOf(QLatin1String("*/"), i);
                if (i < 0)
                    break;
                // The index is on the "*" of the closing mark. This step and the loop's increment
                // together pass both characters.
                ++i;
                continue;
            }
            // A literal is copied in one piece, quotes included, so that commas and brackets in it
            // are not counted and the caller can still recognize it as a literal. For example,
            // ("a, (b", x) gives two arguments, the first being "a, (b" with its quotes.
            if (c == '"' || c == '\'') {
                const qsizetype start = i;
                // The character after a backslash is skipped, so an escaped quote does not end the
                // literal. The loop stops on the closing quote, which the copy below includes.
                for (++i; i < source.size() && source.at(i) != c; ++i) {
                    if (source.at(i) == '\\')
                        ++i;
                }
                current += source.mid(start, i - start + 1);
                continue;
            }
            if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                // A closing bracket at depth 0 belongs to the call itself and ends the scan. Any
                // other one lowers the depth and is kept as text, so (a, g(b, c)) gives "a" and "
                // g(b, c)". A call without arguments gives one empty entry.
                if (depth-- == 0) {
                    args << current;
                    return args;
                }
            } else if (c == ',' && depth == 0) {
                args << current;
                current.clear();
                continue;
            }
            current += c;
        }
        // Reached when the source ends before the call is closed. The argument still being read is
        // dropped.
        return args;
    }

    // Throws instead of using QVERIFY, because that macro returns without a value and cannot stand
    // in a function that returns int. The fallback -99 is none of the states compared in the
    // tests, so a missing or non-numeric status_num fails there.
    int statusNum()
    {
        const QJsonObject status =
            QJsonDocument::fromJson(await(m_bridge->mainGetConnectStatus()).toUtf8()).object();
        if (!status.value(QStringLiteral("video_conn_count")).isDouble())
            throw std::runtime_error("no video_conn_count");
        return status.value(QStringLiteral("status_num")).toInt(-99);
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_extras = std::make_unique<lvtest::SimExtras>(m_core->lib);
        m_bridge = m_core->bridge.get();
    }

    void init()
    {
        m_core->sim.reset();
        m_data = std::make_unique<lvtest::FreshDataDir>(*m_extras);
    }

    void cleanupTestCase() { QCOMPARE(m_core->sim.outstandingSync(), int64_t(0)); }

    void identityIsMadeOnceAndKept()
    {
        const QString id = await(m_bridge->mainGetMyId());
        const QString uuid = await(m_bridge->mainGetUuid());
        // Nine digits with no leading zero. The message prints the ID when the pattern does not
        // match.
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]{8}$")).match(id).hasMatch(),
                 qPrintable(id));
        QVERIFY2(!QUuid::fromString(uuid).isNull(), qPrintable(uuid));
        m_extras->reload();
        QCOMPARE(await(m_bridge->mainGetMyId()), id);
        QCOMPARE(await(m_bridge->mainGetUuid()), uuid);

        // A second data directory stands for a machine without any stored identity, so the core
        // has to make a new one. It is released at the end of this test, while m_data stays until
        // the next init().
        lvtest::FreshDataDir other(*m_extras);
        QVERIFY(await(m_bridge->mainGetUuid()) != uuid);
    }

    void namesAndVersionFromConfiguration()
    {
        QVERIFY(!m_bridge->mainGetAppNameSync().isEmpty());
        // The name is offered by a direct and by an asynchronous call, and both must agree.
        QCOMPARE(await(m_bridge->mainGetAppName()), m_bridge->mainGetAppNameSync());
        QVERIFY(!await(m_bridge->mainGetVersion()).isEmpty());
        m_extras->configureOrFail(q("{'app_name': 'Brand', 'version': '2.0.1',"
                                    " 'uri_prefix': 'brand://'}"));
        QCOMPARE(m_bridge->mainGetAppNameSync(), QStringLiteral("Brand"));
        QCOMPARE(await(m_bridge->mainGetVersion()), QStringLiteral("2.0.1"));
        QCOMPARE(m_bridge->mainUriPrefixSync(), QStringLiteral("brand://"));
    }

    // The state goes from 0 to 1 when the service starts and to -1 while the stop option is "Y".
    // Clearing the option brings back 1 without another start call, so the option hides the
    // running state and does not end it.
    void serviceStates()
    {
        QCOMPARE(statusNum(), 0);
        await(m_bridge->mainStartService());
        QCOMPARE(statusNum(), 1);
        await(m_bridge->mainSetOption(QStringLiteral("stop-service"), QStringLiteral("Y")));
        QCOMPARE(statusNum(), -1);
        await(m_bridge->mainSetOption(QStringLiteral("stop-service"), QString()));
        QCOMPARE(statusNum(), 1);

        // The service is at 1 at this point, so reading 0 afterwards shows that a configured state
        // takes precedence over the one the core tracks.
        m_extras->configureOrFail(q("{'service': {'status_num': 0, 'video_conn_count': 2,"
                                    " 'error': 'Registration failed'}}"));
        const QJsonObject status =
            QJsonDocument::fromJson(await(m_bridge->mainGetConnectStatus()).toUtf8()).object();
        QCOMPARE(status.value(QStringLiteral("status_num")).toInt(), 0);
        QCOMPARE(status.value(QStringLiteral("video_conn_count")).toInt(), 2);
        QCOMPARE(await(m_bridge->mainGetError()), QStringLiteral("Registration failed"));
    }

    // The length is an option and therefore text. Anything that is not a usable number, here an
    // unset value, "eight" and "-4", falls back to six characters. The numeric option narrows the
    // characters to digits and leaves the length alone.
    void temporaryPassword_data()
    {
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("numeric");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("unset length") << ""
                                      << ""
                                      << "^[a-z0-9]{6}$";
        QTest::newRow("length 8") << "8"
                                  << ""
                                  << "^[a-z0-9]{8}$";
        QTest::newRow("length 10, numeric") << "10"
                                            << "Y"
                                            << "^[0-9]{10}$";
        QTest::newRow("not a number") << "eight"
                                      << ""
                                      << "^[a-z0-9]{6}$";
        QTest::newRow("negative") << "-4"
                                  << ""
                                  << "^[a-z0-9]{6}$";
    }
    void temporaryPassword()
    {
        QFETCH(QString, length);
        QFETCH(QString, numeric);
        QFETCH(QString, pattern);
        await(m_bridge->mainSetOption(QStringLiteral("temporary-password-length"), length));
        await(m_bridge->mainSetOption(QStringLiteral("allow-numeric-one-time-password"), numeric));
        // The update comes after both options are set, since it is the step that makes a password
        // by the current settings.
        await(m_bridge->mainUpdateTemporaryPassword());
        const QString first = await(m_bridge->mainGetTemporaryPassword());
        QVERIFY2(QRegularExpression(pattern).match(first).hasMatch(), qPrintable(first));
        // Reading must not make a new password: the second read has to give the same text.
        QCOMPARE(await(m_bridge->mainGetTemporaryPassword()), first);
    }

    void temporaryPasswordRegenerates()
    {
        // Sixteen characters from a set of 36 allow about 8 × 10^24 passwords, so two equal ones
        // in a row are not a realistic cause of failure.
        await(m_bridge->mainSetOption(QStringLiteral("temporary-password-length"),
                                      QStringLiteral("16")));
        await(m_bridge->mainUpdateTemporaryPassword());
        const QString first = await(m_bridge->mainGetTemporaryPassword());
        await(m_bridge->mainUpdateTemporaryPassword());
        const QString second = await(m_bridge->mainGetTemporaryPassword());
        QCOMPARE(second.size(), 16);
        QVERIFY(second != first);
    }

    void themeAndLanguageReachOnlyListeningWindows()
    {
        lvtest::WindowEvents main(*m_bridge, QStringLiteral("main"));
        lvtest::WindowEvents remote(*m_bridge, QStringLiteral("remote,3"));
        lvtest::WindowEvents cm(*m_bridge, QStringLiteral("cm"));
        // All three streams must be registered before the theme changes, or a window could miss
        // the event and the waits below would time out.
        m_core->sim.drain();

        await(m_bridge->mainChangeTheme(QStringLiteral("dark")));
        const QJsonObject theme{{"name", "theme"}, {"dark", "dark"}};
        // The whole event list is compared, so a second theme event or any other extra event would
        // fail here as well.
        QTRY_COMPARE(remote.events(), QList<QJsonObject>{theme});
        QTRY_COMPARE(cm.events(), QList<QJsonObject>{theme});
        // Changing the theme also stores it as a local option, besides telling the windows.
        QCOMPARE(m_bridge->mainGetLocalOption(QStringLiteral("theme")), QStringLiteral("dark"));

        await(m_bridge->mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("ru")));
        QTRY_COMPARE(remote.named(QStringLiteral("language")).size(), 1);
        QTRY_COMPARE(cm.named(QStringLiteral("language")).size(), 1);
        // Writing the same language again is no change.
        await(m_bridge->mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("ru")));
        // An addressed event behind both changes proves that all of them were posted already.
        QCOMPARE(m_extras->globalEvent("main", "{\"name\":\"marker\"}"), 1);
        // The marker is the main window's sole event. A theme or language event sent to it would
        // have been queued before the marker and be counted here.
        QTRY_COMPARE(main.events().size(), 1);
        QCOMPARE(main.events().first().value(QStringLiteral("name")).toString(), "marker");
        // Still one after two writes of "ru". The marker has arrived by now, so a late second
        // event is ruled out.
        QCOMPARE(cm.named(QStringLiteral("language")).size(), 1);
    }

    void newStreamOfAWindowReplacesTheOld()
    {
        lvtest::WindowEvents first(*m_bridge, QStringLiteral("file transfer"));
        m_core->sim.drain();
        // Opens a second stream under the same window name while the first is still held. The core
        // must close the first one and deliver to the new one from then on.
        lvtest::WindowEvents second(*m_bridge, QStringLiteral("file transfer"));
        m_core->sim.drain();
        QTRY_VERIFY(first.closed());
        QCOMPARE(m_extras->globalEvent("file transfer", "not json at all"), 1);
        // No stream is open under this name, so the event reaches nobody and the answer is 0. The
        // event before it was accepted although its text is not JSON.
        QCOMPARE(m_extras->globalEvent("terminal", "{}"), 0);
        QTRY_COMPARE(second.events().size(), 1);
    }

    void cursorClipAndWarpFailAsConfigured()
    {
        // The numbers are how many calls are to fail, counted separately for each call name: two
        // refused warps before the third succeeds, and one refused confinement before the second
        // succeeds.
        m_extras->configureOrFail(
            q("{'failures': {'main_set_cursor_position': 2, 'main_clip_cursor': 1}}"));
        QCOMPARE(m_bridge->mainSetCursorPosition(10, 10), false);
        QCOMPARE(m_bridge->mainSetCursorPosition(10, 10), false);
        QCOMPARE(m_bridge->mainSetCursorPosition(10, 10), true);
        QCOMPARE(m_bridge->mainClipCursor(0, 0, 100, 100, true), false);
        QCOMPARE(m_bridge->mainClipCursor(0, 0, 100, 100, true), true);
    }

    // The cursor is kept as the system keeps it: a confinement takes it inside and holds later
    // warps at its edge, a release frees it, and a refused call changes nothing. Each step is
    // [operation, arguments..., expected answer].
    void cursorFollowsClipAndWarp_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QByteArray>("state");
        // The middle is taken from the display's own offset: 100 + 800 / 2 = 500 across and 0 +
        // 600 / 2 = 300 down.
        QTest::newRow("starts in the middle of the first display")
            << q("{'machine': {'displays': [{'x': 100, 'y': 0, 'w': 800, 'h': 600}]}}")
            << QByteArray("[]") << q("{'x': 500, 'y': 300, 'clip': null}");
        QTest::newRow("warp") << QByteArray("{}") << q("[['warp', 10, 20, true]]")
                              << q("{'x': 10, 'y': 20, 'clip': null}");
        // The four numbers are left, top, right and bottom, with right and bottom just outside the
        // area. The cursor at (5, 500) therefore moves to x = 100 and to y = 199, not 200.
        QTest::newRow("confinement takes the cursor in")
            << q("{'machine': {'cursor': [5, 500]}}") << q("[['clip', 100, 100, 300, 200, true]]")
            << q("{'x': 100, 'y': 199, 'clip': {'left': 100, 'top': 100, 'right': 300, "
                 "'bottom': 200}}");
        // The warp to (1000, 50) succeeds but is held inside: x stops at 299, one short of the
        // right edge, and y is raised to 100.
        QTest::newRow("warp held at the confinement's edge")
            << QByteArray("{}")
            << q("[['clip', 100, 100, 300, 200, true], ['warp', 1000, 50, true]]")
            << q("{'x': 299, 'y': 100, 'clip': {'left': 100, 'top': 100, 'right': 300, "
                 "'bottom': 200}}");
        QTest::newRow("release frees the cursor")
            << QByteArray("{}")
            << q("[['clip', 100, 100, 300, 200, true], ['release', true], ['warp', 1000, 50, "
                 "true]]")
            << q("{'x': 1000, 'y': 50, 'clip': null}");
        // Left and right are both 100, so the area has no width. The call answers false and the
        // cursor stays where it was.
        QTest::newRow("confinement without area refused")
            << q("{'machine': {'cursor': [5, 6]}}") << q("[['clip', 100, 100, 100, 200, false]]")
            << q("{'x': 5, 'y': 6, 'clip': null}");
        // One confinement and one warp are set to fail. The last warp lands on (70, 80), outside
        // the refused area, which proves that the confinement did not take effect.
        QTest::newRow("refused calls change nothing")
            << q("{'machine': {'cursor': [5, 6]}, 'failures': {'main_clip_cursor': 1, "
                 "'main_set_cursor_position': 1}}")
            << q("[['clip', 100, 100, 300, 200, false], ['warp', 50, 50, false], ['warp', 70, "
                 "80, true]]")
            << q("{'x': 70, 'y': 80, 'clip': null}");
    }
    void cursorFollowsClipAndWarp()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, steps);
        QFETCH(QByteArray, state);
        m_extras->configureOrFail(config);
        for (const QJsonValue &v : QJsonDocument::fromJson(steps).array()) {
            const QJsonArray step = v.toArray();
            const QString op = step.at(0).toString();
            bool answer = false;
            // Any operation other than "warp" and "clip" is treated as a release, which passes
            // zeros and false. A misspelled operation in a row would therefore release the cursor.
            if (op == QLatin1String("warp"))
                answer = m_bridge->mainSetCursorPosition(step.at(1).toInt(), step.at(2).toInt());
            else if (op == QLatin1String("clip"))
                answer = m_bridge->mainClipCursor(step.at(1).toInt(), step.at(2).toInt(),
                                                  step.at(3).toInt(), step.at(4).toInt(), true);
            else
                answer = m_bridge->mainClipCursor(0, 0, 0, 0, false);
            // The expected answer is the last element whatever the number of arguments, so steps
            // of different length can share this check.
            QVERIFY2(answer == step.last().toBool(), qPrintable(op));
        }
        QCOMPARE(m_extras->cursor(), QJsonDocument::fromJson(state).object());
    }

    void machineFacts()
    {
        // The first block checks what the core reports without any configuration: one display 1920
        // wide, no Wayland, two input sources and no printers.
        const QJsonArray displays =
            QJsonDocument::fromJson(m_bridge->mainGetDisplays().toUtf8()).array();
        QCOMPARE(displays.size(), 1);
        QCOMPARE(displays.first().toObject().value(QStringLiteral("w")).toInt(), 1920);
        QVERIFY(!m_bridge->mainCurrentIsWayland());
        QCOMPARE(
            QJsonDocument::fromJson(m_bridge->mainSupportedInputSource().toUtf8()).array().size(),
            2);
        QCOMPARE(m_bridge->mainGetPrinterNames(), QStringLiteral("[]"));

        m_extras->configureOrFail(q("{'machine': {'displays': [], 'wayland': true,"
                                    " 'printers': ['Office', 'Lumivane Printer'],"
                                    " 'sound_inputs': ['Mic A', 7, 'Mic B'],"
                                    " 'double_click_time': 350}}"));
        QCOMPARE(m_bridge->mainGetDisplays(), QStringLiteral("[]"));
        QVERIFY(m_bridge->mainCurrentIsWayland());
        QCOMPARE(m_bridge->mainGetPrinterNames(),
                 QStringLiteral("[\"Office\",\"Lumivane Printer\"]"));
        // The 7 among the configured devices is not a text and is left out of the list.
        QCOMPARE(await(m_bridge->mainGetSoundInputs()), (QStringList{"Mic A", "Mic B"}));
        QCOMPARE(m_bridge->getDoubleClickTime(), 350);

        await(m_bridge->mainSetInputSource(QUuid::createUuid(), QStringLiteral("Input source 2")));
        QCOMPARE(m_bridge->mainGetInputSource(), QStringLiteral("Input source 2"));
        // The keyboard's layout type is a stored local setting: none at first, kept once chosen.
        QCOMPARE(m_bridge->getLocalKbLayoutType(), QString());
        await(m_bridge->setLocalKbLayoutType(QStringLiteral("ISO")));
        QCOMPARE(m_bridge->getLocalKbLayoutType(), QStringLiteral("ISO"));
        m_extras->reload();
        QCOMPARE(m_bridge->getLocalKbLayoutType(), QStringLiteral("ISO"));
        // The flag chooses between two separately kept devices, so setting the one for true leaves
        // the one for false empty.
        await(m_bridge->setVoiceCallInputDevice(true, QStringLiteral("Headset")));
        QCOMPARE(await(m_bridge->getVoiceCallInputDevice(true)), QStringLiteral("Headset"));
        QCOMPARE(await(m_bridge->getVoiceCallInputDevice(false)), QString());
    }

    void traitsAreOffUnlessConfigured()
    {
        QVERIFY(!m_bridge->isCustomClient());
        QVERIFY(!m_bridge->isIncomingOnly());
        QVERIFY(!m_bridge->isDisableAccount());
        QVERIFY(!await(m_bridge->isPresetPassword()));
        // Without a configured starting version no version supports it, however high.
        QVERIFY(!m_bridge->isSupportMultiUiSession(QStringLiteral("9.9.9")));
        m_extras->configureOrFail(q("{'traits': {'incoming_only': true, 'preset_password': true,"
                                    " 'multi_ui_session_from': '1.2.4'}}"));
        QVERIFY(m_bridge->isIncomingOnly());
        QVERIFY(!m_bridge->isOutgoingOnly());
        QVERIFY(await(m_bridge->isPresetPassword()));
        // The configured version itself is included: 1.2.4 is supported and 1.2.3 is not.
        QVERIFY(m_bridge->isSupportMultiUiSession(QStringLiteral("1.2.4")));
        QVERIFY(!m_bridge->isSupportMultiUiSession(QStringLiteral("1.2.3")));
        // Installing is only recorded.
        await(m_bridge->installInstallMe(QStringLiteral(" startmenu"), QStringLiteral("/tmp/x")));
        QCOMPARE(m_core->sim.lastCall("install_install_me"), QJsonArray({" startmenu", "/tmp/x"}));
    }

    // The rows follow the order of the search: the exact locale, then its language, then "*", and
    // finally the name itself. "ru_UA" has no table and ends at "ru", "de" gets "Okay" from "*",
    // and "Cancel" is in no table and comes back unchanged.
    void translate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("locale");
        // The interface language the user chose (the local option "lang").
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact locale") << "Connect"
                                      << "ru_RU"
                                      << ""
                                      << "Подключиться (RU)";
        QTest::newRow("language of the locale") << "Connect"
                                                << "ru_UA"
                                                << ""
                                                << "Подключиться";
        QTest::newRow("any locale") << "OK"
                                    << "de"
                                    << ""
                                    << "Okay";
        QTest::newRow("no translation") << "Cancel"
                                        << "ru"
                                        << ""
                                        << "Cancel";
        QTest::newRow("empty text") << ""
                                    << "ru"
                                    << ""
                                    << "";
        // A chosen language takes the place of the locale passed to translate(), so "ru" wins over
        // "de_DE".
        QTest::newRow("chosen language over the system's") << "Connect"
                                                           << "de_DE"
                                                           << "ru"
                                                           << "Подключиться";
        QTest::newRow("chosen locale exactly") << "Connect"
                                               << "en_US"
                                               << "ru_RU"
                                               << "Подключиться (RU)";
        // The value "default" counts as no choice, so the locale passed in decides, just as in the
        // first row.
        QTest::newRow("default is the system's") << "Connect"
                                                 << "ru_RU"
                                                 << "default"
                                                 << "Подключиться (RU)";
    }
    void translate()
    {
        QFETCH(QString, name);
        QFETCH(QString, locale);
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        m_extras->configureOrFail(
            "{\"translations\": {\"ru_RU\": {\"Connect\": \"Подключиться (RU)\"},"
            " \"ru\": {\"Connect\": \"Подключиться\"}, \"*\": {\"OK\": \"Okay\"}}}");
        // The choice is written for every row, also when it is empty, and is awaited so that the
        // translation below sees it.
        await(m_bridge->mainSetLocalOption(QStringLiteral("lang"), chosen));
        QCOMPARE(m_bridge->translate(name, locale), expected);
    }

    // Every name the program hands to the translation (rather than a readable text such as
    // "Cancel") has an English text: a user never reads a raw name like "identical_file_tip".
    // Names are the literals of the program that end in "tip" or "tooltip" after a "-" or "_",
    // and the literals without a blank, with "-", "_" or a capital inside a word ("ScrollAuto"),
    // given as the name to a translation: to translate itself, or to a helper that translates
    // one of its arguments (the name's argument is listed with the helper).
    void everyNamedTextHasAText()
    {
        // The scan reads the program's sources at run time, so the environment has to name the
        // source tree. If it does not, the test fails instead of passing with nothing read.
        const QString root = qEnvironmentVariable("LV_SOURCE_ROOT");
        QVERIFY2(QDir(root + "/src").exists(), "LV_SOURCE_ROOT names no source tree");
        // Two patterns for two searches. This one takes literals without blanks or escapes, as a
        // name needs. The next one also accepts escapes, so that an escaped quote inside an
        // argument does not cut its literal short.
        const QRegularExpression bareLiteral(QStringLiteral("\"([^\"\\\\\\s]*)\""));
        const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
        // The ending must follow at least one other part, so "identical_file_tip" matches and a
        // plain "tip" does not. Braces and dots are allowed for names that carry a version.
        const QRegularExpression tipName(
            QStringLiteral("^[A-Za-z0-9{}+.]+([-_][A-Za-z0-9{}+.]+)*[-_](tip|tooltip)$"));
        // The helpers that translate an argument, with that argument's index (-1: any).
        static const std::pair<const char *, int> kTranslating[] = {
            {"translate", -1},
            {"translatedLabel", -1},
            {"translateText", -1},
            {"setTranslatedText", 2},
            {"setTranslatedPlaceholder", 2},
            {"setTranslatedToolTip", 2},
            {"toggleEntry", 1},
            {"textEntry", 0},
            {"scrollChoice", 4},
        };
        // Kept in the same order as the table, since the position of a name in this list is used
        // below to find its argument index.
        QStringList helperNames;
        for (const auto &[helper, index] : kTranslating)
            helperNames << QString::fromLatin1(helper);
        // The bracket after the group keeps "translate" from matching the start of
        // "translateText(", and the word boundary keeps it from matching the end of a longer name.
        const QRegularExpression call(QStringLiteral("\\b(%1)\\(").arg(helperNames.join('|')));
        QSet<QString> names;
        int arguments = 0;
        QDirIterator files(root + "/src", {"*.cpp", "*.h"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            // Names ending in "tip" are searched one line at a time, so that an odd quote, for
            // instance in a comment, cannot upset the pairing beyond its own line.
            for (const QString &line : source.split('\n')) {
                for (const auto &m : bareLiteral.globalMatch(line)) {
                    if (tipName.match(m.captured(1)).hasMatch())
                        names.insert(m.captured(1));
                }
            }
            // Calls are searched in the whole source, because their arguments may run over several
            // lines. The match ends just behind the "(", which is where callArguments starts.
            for (const auto &m : call.globalMatch(source)) {
                const int index = kTranslating[helperNames.indexOf(m.captured(1))].second;
                const QStringList args = callArguments(source, m.capturedEnd());
                for (int i = 0; i < args.size(); ++i) {
                    if (index != -1 && i != index)
                        continue;
                    ++arguments;
                    // An argument may hold several literals, such as the two sides of a
                    // conditional, and each of them is looked at. Readable texts are left out,
                    // since they may be their own English text.
                    for (const auto &l : literal.globalMatch(args[i])) {
                        if (looksLikeName(l.captured(1)))
                            names.insert(l.captured(1));
                    }
                }
            }
        }
        // A scan that finds nothing would otherwise pass. The two lower limits turn a broken
        // pattern or a wrong directory into a failure.
        QVERIFY2(arguments > 200, "too few translations found: the reading of the sources is off");
        QVERIFY2(names.size() > 20, "too few names found: the reading of the sources is off");
        // Names handed over as helper arguments are among them.
        QVERIFY(names.contains(QStringLiteral("swap-left-right-mouse")));
        QVERIFY(names.contains(QStringLiteral("ScrollAuto")));
        // The failing names are collected first, so that one run reports them all. They are sorted
        // because a QSet has no fixed order.
        QStringList raw;
        for (const QString &name : std::as_const(names)) {
            if (!hasEnglishText(name))
                raw << name;
        }
        raw.sort();
        QVERIFY2(raw.isEmpty(), qPrintable("answered as names: " + raw.join(", ")));
    }

    // Names no scan of the program's literals finds: built at run time, given as a value the
    // program picks from, or readable as a word while still only a name ("Scrollbar").
    void runTimeNamesHaveAText_data()
    {
        QTest::addColumn<QStringList>("names");
        // Built the way the names arise at run time, giving "input_source_1_tip" and
        // "input_source_2_tip".
        QStringList sources;
        for (int n : {1, 2})
            sources << QStringLiteral("input_source_") + QString::number(n) +
                           QStringLiteral("_tip");
        QTest::newRow("keyboard menu: input sources") << sources;
        QTest::newRow("keyboard menu: mouse buttons")
            << QStringList{QStringLiteral("swap-left-right-mouse")};
        // "Scrollbar" does not look like a name to the check, so it is caught just by the
        // comparison of the answer with the name itself.
        QTest::newRow("display menu: scroll styles")
            << QStringList{QStringLiteral("ScrollAuto"), QStringLiteral("Scrollbar"),
                           QStringLiteral("ScrollEdge")};
        QTest::newRow("name with a version in braces")
            << QStringList{QStringLiteral("upgrade_lumivane_server_pro_to_{1.1.10}_tip")};
    }
    void runTimeNamesHaveAText()
    {
        QFETCH(QStringList, names);
        for (const QString &name : std::as_const(names))
            QVERIFY2(hasEnglishText(name),
                     qPrintable(name + " answered " + m_bridge->translate(name, "en")));
    }

    // The keyboard menu shows the labels of the input sources the core lists, translated.
    void listedInputSourcesHaveAText()
    {
        // Each listed source is itself an array with the label at index 1. The size is checked
        // first, because an empty list would let the loop pass without testing anything.
        const QJsonArray sources =
            QJsonDocument::fromJson(m_bridge->mainSupportedInputSource().toUtf8()).array();
        QVERIFY(sources.size() >= 2);
        for (const QJsonValue &source : sources) {
            const QString label = source.toArray().at(1).toString();
            QVERIFY2(hasEnglishText(label),
                     qPrintable(label + " answered " + m_bridge->translate(label, "en")));
        }
    }

    // Each row gives two versions whose numbers must be strictly ordered. The parts are compared
    // as numbers from left to right, so "1.4.9" is below "1.4.10" and "1.4.99" below "1.5.0".
    // Missing parts are allowed, as in "2.0".
    void versionToNumberOrders_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("patch") << "1.4.5"
                               << "1.4.6";
        QTest::newRow("numeric, not textual") << "1.4.9"
                                              << "1.4.10";
        QTest::newRow("minor beats patch") << "1.4.99"
                                           << "1.5.0";
        QTest::newRow("major beats minor") << "1.99.99"
                                           << "2.0";
        QTest::newRow("fourth part") << "1.2.3"
                                     << "1.2.3.1";
        QTest::newRow("empty is lowest") << ""
                                         << "0.0.1";
        QTest::newRow("garbage counts as nothing") << "abc"
                                                   << "0.1";
        QTest::newRow("suffix ignored") << "1.2.3-beta"
                                        << "1.2.4";
    }
    void versionToNumberOrders()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        QVERIFY(m_bridge->versionToNumber(lower) < m_bridge->versionToNumber(higher));
    }

    void equalVersionsHaveEqualNumbers()
    {
        // A missing fourth part counts as 0, so both forms give one number. The next comparison
        // shows that a suffix such as "-beta" adds nothing to it.
        QCOMPARE(m_bridge->versionToNumber(QStringLiteral("1.4.6")),
                 m_bridge->versionToNumber(QStringLiteral("1.4.6.0")));
        QCOMPARE(m_bridge->versionToNumber(QStringLiteral("1.2.3-beta")),
                 m_bridge->versionToNumber(QStringLiteral("1.2.3")));
    }

    void pluginEventsGoToTheirWindows()
    {
        lvtest::WindowEvents main(*m_bridge, QStringLiteral("main"));
        lvtest::WindowEvents remote(*m_bridge, QStringLiteral("remote,1"));
        m_core->sim.drain();
        m_extras->configureOrFail(
            q("{'plugin_list': [{'meta': {'id': 'p1'}}],"
              " 'plugin_ui': {'remote': [{'id': 'p1', 'location': 'session|toolbar',"
              " 'ui': [{'t': 'Button', 'c': {'key': 'k'}}]}]},"
              " 'plugin_options': {'p1': {'shared': {'a': '1'}, 'peers': {'42': {'b': '2'}}}}}"));
        await(m_bridge->pluginListReload());
        // The sync names the kind of window, and the event reaches the window "remote,1", whose
        // name continues after the comma.
        await(m_bridge->pluginSyncUi(QStringLiteral("remote")));
        QTRY_COMPARE(remote.named(QStringLiteral("plugin_reload")).size(), 1);
        QTRY_COMPARE(main.named(QStringLiteral("plugin_manager")).size(), 1);
        // The absences are checked after both expected events have arrived. Checked earlier, they
        // could pass just because nothing had been delivered yet.
        QVERIFY(main.named(QStringLiteral("plugin_reload")).isEmpty());
        QVERIFY(remote.named(QStringLiteral("plugin_manager")).isEmpty());
        const QJsonObject reload = remote.named(QStringLiteral("plugin_reload")).first();
        QCOMPARE(reload.value(QStringLiteral("location")).toString(), "session|toolbar");
        // The interface description is sent as JSON text in a string field, so it has to be parsed
        // once more before it can be checked.
        QVERIFY(QJsonDocument::fromJson(reload.value(QStringLiteral("ui")).toString().toUtf8())
                    .isArray());

        QCOMPARE(m_bridge->pluginGetSharedOption(QStringLiteral("p1"), QStringLiteral("a")),
                 std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(m_bridge->pluginGetSessionOption(QStringLiteral("p1"), QStringLiteral("42"),
                                                  QStringLiteral("b")),
                 std::optional<QString>(QStringLiteral("2")));
        // An option that was never set gives no value at all, which callers can tell apart from an
        // option set to an empty text.
        QCOMPARE(m_bridge->pluginGetSharedOption(QStringLiteral("p1"), QStringLiteral("zz")),
                 std::nullopt);
    }

    // A plug-in keeps a switch's new state in the option store and tells the windows; a control
    // the scenario gives an event raises it in the windows of its side; a message that is not
    // the interface's JSON changes nothing.
    void pluginMessagesKeepOptionsAndRaiseEvents()
    {
        lvtest::WindowEvents main(*m_bridge, QStringLiteral("main"));
        lvtest::WindowEvents remote(*m_bridge, QStringLiteral("remote,1"));
        m_core->sim.drain();
        m_extras->configureOrFail(
            q("{'plugin_options': {'p1': {'peers': {'42': {'sync': '0'}}}},"
              " 'plugin_events': {'p1': {'snap': {'t': 'MsgBox', 'c': {'type': 'info'}}}},"
              " 'native_ui': [{'action': 'register_ui_entry', 'title': 'Log', 'on_tap_cb': 1}]}"));
        // Builds the message a control sends. Passing both texts to one arg() call replaces them
        // in a single pass, so a "%1" inside a key or value would not be replaced again.
        const auto message = [](const char *key, const char *value) {
            return QStringLiteral(R"({"id":"p1","name":"","location":"l","key":"%1","value":"%2",)"
                                  R"("action":""})")
                .arg(QLatin1String(key), QLatin1String(value))
                .toUtf8();
        };
        const QString p1 = QStringLiteral("p1");
        const QString peer = QStringLiteral("42");
        // Sent first, so that its lack of effect shows in the counts below: a third plugin_option
        // event would mean it had been taken as a change.
        await(m_bridge->pluginEvent(p1, peer, QByteArray("{not json")));
        await(m_bridge->pluginEvent(p1, peer, message("sync", "1")));
        QCOMPARE(m_bridge->pluginGetSessionOption(p1, peer, QStringLiteral("sync")),
                 std::optional<QString>(QStringLiteral("1")));
        // With an empty peer the state goes to the options shared by all peers and is read back
        // from there.
        await(m_bridge->pluginEvent(p1, QString(), message("shared", "0")));
        QCOMPARE(m_bridge->pluginGetSharedOption(p1, QStringLiteral("shared")),
                 std::optional<QString>(QStringLiteral("0")));
        // The scenario ties an event to "snap", so this control raises that event instead of
        // storing an option. It goes to the remote window and not to the main one.
        await(m_bridge->pluginEvent(p1, peer, message("snap", "")));
        QTRY_COMPARE(remote.named(QStringLiteral("plugin_event")).size(), 1);
        // Two option events, one for "sync" and one for "shared", reach both windows. The first of
        // them is the one examined below, so their order counts.
        QTRY_COMPARE(main.named(QStringLiteral("plugin_option")).size(), 2);
        QCOMPARE(remote.named(QStringLiteral("plugin_option")).size(), 2);
        QVERIFY(main.named(QStringLiteral("plugin_event")).isEmpty());
        const QJsonObject option = main.named(QStringLiteral("plugin_option")).first();
        QCOMPARE(option.value(QStringLiteral("peer")).toString(), peer);
        QCOMPARE(option.value(QStringLiteral("location")).toString(), QStringLiteral("l"));
        QCOMPARE(option.value(QStringLiteral("value")).toString(), QStringLiteral("1"));
        const QJsonObject content =
            QJsonDocument::fromJson(remote.named(QStringLiteral("plugin_event"))
                                        .first()
                                        .value(QStringLiteral("content"))
                                        .toString()
                                        .toUtf8())
                .object();
        QCOMPARE(content.value(QStringLiteral("t")).toString(), QStringLiteral("MsgBox"));

        // The stored state outlives the core's memory; the scenario's default does not win.
        m_extras->reload();
        // The scenario still says "0" for this option. Reading "1" shows that the stored state is
        // preferred over the configured one.
        QCOMPARE(m_bridge->pluginGetSessionOption(p1, peer, QStringLiteral("sync")),
                 std::optional<QString>(QStringLiteral("1")));

        // The main window's sync brings the native code's entry requests.
        await(m_bridge->pluginSyncUi(QStringLiteral("main")));
        QTRY_COMPARE(main.named(QStringLiteral("native_ui")).size(), 1);
        QCOMPARE(main.named(QStringLiteral("native_ui")).first().value(QStringLiteral("title")),
                 QStringLiteral("Log"));
        // Checked after the main window has its entry, and confirms that a sync for "main" does
        // not send the request to other windows.
        QVERIFY(remote.named(QStringLiteral("native_ui")).isEmpty());
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included below, after the class is complete.
LV_TEST_GUILESS_MAIN(TestSimService)
#include "tst_sim_service.moc"
