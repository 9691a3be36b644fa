// Links and command-line flags turned into session requests, and connect, over the real core
// with session windows whose method handlers are test doubles.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/windows/connect.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/uri_links.h"
#include "platform/multi_window.h"
#include "platform/uri_link_stream.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <map>

using namespace lv;
using lvtest::run;

Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

const QStringList kRejected{QStringLiteral("<rejected>")};

} // namespace

class TestConnectLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    lvtest::SimControl *m_sim = nullptr;
    std::unique_ptr<platform::MultiWindow> m_facility;
    std::unique_ptr<WindowContext> m_main;
    std::map<int, std::unique_ptr<WindowContext>> m_sessions;
    QHash<int, QString> m_created; // window id -> its arguments
    QStringList m_sessionCalls;    // the methods called on the session windows

    LumiVaneMultiWindowManager &manager() { return m_main->lumiVaneWinManager(); }

    // The session window the last request created, as its decoded arguments.
    QJsonObject lastCreated() const
    {
        int last = 0;
        for (auto it = m_created.begin(); it != m_created.end(); ++it)
            last = std::max(last, it.key());
        return QJsonDocument::fromJson(m_created.value(last).toUtf8()).object();
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
    }

    void init()
    {
        m_sim->reset();
        m_sessions.clear();
        m_created.clear();
        m_sessionCalls.clear();
        m_main.reset();
        m_facility = std::make_unique<platform::MultiWindow>();
        m_main = std::make_unique<WindowContext>(*m_facility, 0, QStringList());
        m_main->currentDesktopType = DesktopType::main;
        run(m_main->platformFFI().init(QStringLiteral("main")));
        m_facility->setFactory([this](int id, const QString &args) {
            m_created[id] = args;
            m_sessions[id] = std::make_unique<WindowContext>(*m_facility, id, QStringList());
            m_facility->setMethodHandler(
                id, [this](QString method, QJsonValue, int) -> QCoro::Task<QJsonValue> {
                    m_sessionCalls << method;
                    co_return false;
                });
        });
    }

    void cleanup()
    {
        m_sessions.clear();
        m_main.reset();
        m_facility.reset();
    }

    void linkToArgs_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("connect") << "lumivane://connect/123" << QStringList{"--connect", "123"};
        QTest::newRow("play") << "lumivane://play/123" << QStringList{"--play", "123"};
        QTest::newRow("terminal-admin")
            << "lumivane://terminal-admin/9" << QStringList{"--terminal-admin", "9"};
        QTest::newRow("kind with a one-character path") << "lumivane://rdp/" << kRejected;
        QTest::newRow("connection/new")
            << "lumivane://connection/new/456" << QStringList{"--connect", "456"};
        QTest::newRow("connection/new without id") << "lumivane://connection/new/" << kRejected;
        QTest::newRow("connection with another path")
            << "lumivane://connection/r" << QStringList{"--connect", "connection/r"};
        QTest::newRow("config rejected") << "lumivane://config/abc" << kRejected;
        QTest::newRow("password rejected") << "lumivane://password/abc" << kRejected;
        QTest::newRow("empty authority: main window") << "lumivane://" << QStringList{};
        QTest::newRow("empty authority, slashes: main window")
            << "lumivane:////?password=x" << QStringList{};
        QTest::newRow("empty authority with a path") << "lumivane:///abc" << kRejected;
        QTest::newRow("peer id as authority")
            << "lumivane://123456789" << QStringList{"--connect", "123456789"};
        QTest::newRow("peer id keeps its case and digits")
            << "lumivane://AbC123/" << QStringList{"--connect", "AbC123"};
        QTest::newRow("relay path") << "lumivane://123/r" << QStringList{"--connect", "123/r"};
        QTest::newRow("relay server path")
            << "lumivane://123/r@srv" << QStringList{"--connect", "123/r@srv"};
        QTest::newRow("other path rejected") << "lumivane://123/xy" << kRejected;
        QTest::newRow("two-character authority rejected") << "lumivane://12" << kRejected;
        QTest::newRow("query in order")
            << "lumivane://connect/1?relay=0&switch_uuid=u&password=p%20w&key=k"
            << QStringList{"--connect",     "1?key=k", "--password", "p w",
                           "--switch_uuid", "u",       "--relay"};
        QTest::newRow("query key case ignored")
            << "lumivane://connect/1?Relay&PASSWORD=x"
            << QStringList{"--connect", "1", "--password", "x", "--relay"};
        QTest::newRow("bad percent-encoding") << "lumivane://connect/1%zz" << kRejected;
        QTest::newRow("not a link") << "connect/123" << kRejected;
    }

    void linkToArgs()
    {
        QFETCH(QString, link);
        QFETCH(QStringList, args);
        const auto parsed = UriLink::parse(link);
        const auto converted = parsed ? urlLinkToCmdArgs(*parsed) : std::nullopt;
        if (args == kRejected)
            QVERIFY2(!converted, qPrintable(converted ? converted->join(' ') : QString()));
        else
            QCOMPARE(converted, std::optional<QStringList>(args));
    }

    void flags_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("request"); // kind id password relay switch, or empty
        QTest::newRow("connect") << QStringList{"--connect", "1"} << "0 1 - - -";
        QTest::newRow("relay before the kind")
            << QStringList{"--relay", "--connect", "1"} << "0 1 - relay -";
        QTest::newRow("relay alone") << QStringList{"--relay"} << "";
        QTest::newRow("last kind wins")
            << QStringList{"--file-transfer", "1", "--view-camera", "2"} << "2 2 - - -";
        QTest::newRow("rdp") << QStringList{"--rdp", "3"} << "4 3 - - -";
        QTest::newRow("port forward with password and switch")
            << QStringList{"--port-forward", "3", "--password", "pw", "--switch_uuid", "s"}
            << "3 3 pw - s";
        QTest::newRow("value flag last: ignored")
            << QStringList{"--connect", "1", "--password"} << "0 1 - - -";
        QTest::newRow("kind flag last, without id") << QStringList{"--connect"} << "";
        QTest::newRow("empty id") << QStringList{"--terminal", ""} << "";
        QTest::newRow("unknown arguments skipped")
            << QStringList{"-x", "foo", "--terminal", "5"} << "5 5 - - -";
        QTest::newRow("a flag as value is a value")
            << QStringList{"--password", "--relay", "--connect", "1"} << "0 1 --relay - -";
        QTest::newRow("an ID in its shown form: taken without spaces")
            << QStringList{"--file-transfer", " 123 456 789 "} << "1 123456789 - - -";
        QTest::newRow("an ID of spaces only: nothing") << QStringList{"--connect", "   "} << "";
    }

    void flags()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, request);
        const auto flags = parseSessionFlags(args);
        if (request.isEmpty()) {
            QVERIFY(!flags);
            return;
        }
        QVERIFY(flags);
        const QString got = QStringLiteral("%1 %2 %3 %4 %5")
                                .arg(int(flags->kind))
                                .arg(flags->peerId, flags->password.value_or("-"),
                                     flags->forceRelay ? QStringLiteral("relay") : "-",
                                     flags->switchUuid.value_or("-"));
        QCOMPARE(got, request);
    }

    void linksOpenSessions_data()
    {
        QTest::addColumn<QStringList>("cmdArgs");
        QTest::addColumn<QString>("uriString");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("windowType"); // -1: no window
        QTest::addColumn<QString>("env");    // IS_TERMINAL_ADMIN calls, joined
        QTest::newRow("command line, relay") << QStringList{"--relay", "--connect", "12 3"} << ""
                                             << true << int(WindowType::RemoteDesktop) << "";
        QTest::newRow("link as first argument") << QStringList{"lumivane://file-transfer/77"} << ""
                                                << true << int(WindowType::FileTransfer) << "";
        QTest::newRow("rejected link as first argument")
            << QStringList{"lumivane://config/x", "--connect", "1"} << "" << false << -1 << "";
        QTest::newRow("link text: administrator terminal")
            << QStringList{} << "lumivane://terminal-admin/42" << true << int(WindowType::Terminal)
            << "Y Y";
        QTest::newRow("link text: plain terminal clears the flag")
            << QStringList{} << "lumivane://terminal/42" << true << int(WindowType::Terminal) << "";
        QTest::newRow("rdp link") << QStringList{} << "lumivane://rdp/5?relay" << true
                                  << int(WindowType::PortForward) << "";
        QTest::newRow("unparsable link text")
            << QStringList{} << "lumivane://connect/%" << false << -1 << "";
        QTest::newRow("flags without a kind")
            << QStringList{"--password", "pw"} << "" << false << -1 << "";
    }

    void linksOpenSessions()
    {
        QFETCH(QStringList, cmdArgs);
        QFETCH(QString, uriString);
        QFETCH(bool, handled);
        QFETCH(int, windowType);
        QFETCH(QString, env);
        lvtest::LogCapture log("lumivane.links");
        QCOMPARE(handleUriLink(*m_main, {.cmdArgs = cmdArgs, .uriString = uriString}), handled);
        if (windowType < 0) {
            QCOMPARE(log.lines().size(), 1);
            QVERIFY(m_sim->settle());
            QVERIFY(m_created.isEmpty());
            return;
        }
        // The request is made once the current work is done, not inside the call.
        QVERIFY(m_created.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
        const QJsonObject args = lastCreated();
        QCOMPARE(args.value("type").toInt(), windowType);
        QVERIFY(!args.value("id").toString().isEmpty());
        QStringList envCalls;
        for (const QJsonValue &call : m_sim->allCalls("main_set_env"))
            envCalls << call.toArray().at(1).toString();
        if (windowType == int(WindowType::Terminal))
            QCOMPARE(envCalls.join(' '), env);
        else
            QVERIFY(envCalls.isEmpty());
        if (cmdArgs.contains(QStringLiteral("--relay")) || uriString.contains("relay")) {
            QCOMPARE(args.value("forceRelay"), QJsonValue(true));
            // An ID of the flags reaches the manager without its spaces, as one typed into the
            // connection panel: the session, its tab and its window's title name "123".
            if (!cmdArgs.isEmpty())
                QCOMPARE(args.value("id").toString(), QStringLiteral("123"));
            if (windowType == int(WindowType::PortForward))
                QCOMPARE(args.value("isRDP"), QJsonValue(true));
        }
    }

    // Only a text of the product's scheme, as the core names it, is a link: any other is refused
    // as a link and stays an argument on a command line, and nothing of it is logged.
    void onlyProductLinksAreLinks_data()
    {
        QTest::addColumn<QString>("prefix"); // the core's; empty: the stand-in's own, "lumivane://"
        QTest::addColumn<QStringList>("cmdArgs");
        QTest::addColumn<QString>("uriString");
        QTest::addColumn<QString>("session"); // "peer password" of the request, empty for none
        const QStringList none;
        QTest::newRow("password holding ://")
            << "" << QStringList{"--connect", "123456789", "--password", "x://secretpw"} << ""
            << "123456789 x://secretpw";
        QTest::newRow("web address as argument") << "" << QStringList{"https://example.com"} << ""
                                                 << "";
        QTest::newRow("web address as link text") << "" << none << "https://example.com"
                                                  << "";
        QTest::newRow("other scheme as link text") << "" << none << "x://secretpw"
                                                   << "";
        QTest::newRow("other scheme with a kind authority") << "" << none << "other://connect/5"
                                                            << "";
        QTest::newRow("product link after another argument is an argument")
            << "" << QStringList{"--relay", "lumivane://connect/5"} << ""
            << "";
        QTest::newRow("product scheme in capitals")
            << "" << QStringList{"LUMIVANE://connect/5"} << ""
            << "5 -";
        QTest::newRow("the core's scheme as argument")
            << "brand://" << QStringList{"brand://connect/6?password=pw"} << ""
            << "6 pw";
        QTest::newRow("the core's scheme as link text") << "brand://" << none << "brand://connect/6"
                                                        << "6 -";
        QTest::newRow("another scheme than the core's")
            << "brand://" << none << "lumivane://connect/6"
            << "";
        QTest::newRow("no scheme from the core: no link")
            << "<fails>" << none << "lumivane://connect/7"
            << "";
        QTest::newRow("no scheme from the core: flags still count")
            << "<fails>" << QStringList{"--connect", "7"} << ""
            << "7 -";
    }

    void onlyProductLinksAreLinks()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, cmdArgs);
        QFETCH(QString, uriString);
        QFETCH(QString, session);
        if (prefix == QLatin1String("<fails>"))
            QCOMPARE(m_sim->script("main_uri_prefix_sync", "{\"error\": {\"message\": \"no\"}}"),
                     0);
        else if (!prefix.isEmpty())
            QCOMPARE(m_sim->scriptValue("main_uri_prefix_sync", prefix), 0);
        lvtest::LogCapture log("lumivane.links");
        QCOMPARE(handleUriLink(*m_main, {.cmdArgs = cmdArgs, .uriString = uriString}),
                 !session.isEmpty());
        if (session.isEmpty()) {
            QVERIFY(m_sim->settle());
            QVERIFY(m_created.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
            const QJsonObject args = lastCreated();
            const QJsonValue password = args.value("password");
            QCOMPARE(args.value("id").toString() + QLatin1Char(' ') +
                         (password.isString() ? password.toString() : QStringLiteral("-")),
                     session);
        }
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QStringLiteral("secretpw")), qPrintable(line));
    }

    void emptyLinkBringsTheMainWindowOnTop()
    {
        QVERIFY(handleUriLink(*m_main, {.uriString = QStringLiteral("lumivane://")}));
        QTRY_VERIFY(manager().activeWindows().contains(0));
        QVERIFY(m_created.isEmpty());
    }

    void passwordsAreNotLogged()
    {
        lvtest::LogCapture log("lumivane.links");
        QVERIFY(!handleUriLink(*m_main, {.cmdArgs = {"--password", "s3cret"}}));
        QVERIFY(!handleUriLink(*m_main, {.uriString = "lumivane://config/x?Pass%77ord=s3cret"}));
        auto stream = std::make_shared<platform::UriLinkStream>();
        stream->setInitialLink(QStringLiteral("lumivane://connect/1?password=s3cret"));
        stream->open();
        m_main->registry().put(QString(), stream);
        QVERIFY(run(initUniLinks(*m_main)) == UriLinkOutcome::session);
        const auto connections = listenUniLinks(*m_main);
        stream->push(QStringLiteral("lumivane://file-transfer/2?a=1&password=s3cret"));
        QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 2, 5000);
        QCOMPARE(log.lines().size(), 4);
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QStringLiteral("s3cret")), qPrintable(line));
        // The session window does get it.
        QCOMPARE(lastCreated().value("password").toString(), QStringLiteral("s3cret"));
        for (const auto &c : connections)
            QObject::disconnect(c);
    }

    // What a later start without a link forwards: a plain start asks for the main window, one
    // with arguments for the session they name; the password never reaches the log.
    void argumentsOfALaterStart()
    {
        lvtest::LogCapture log("lumivane.links");
        auto stream = std::make_shared<platform::UriLinkStream>();
        stream->open();
        m_main->registry().put(QString(), stream);
        const auto connections = listenUniLinks(*m_main);
        stream->pushArguments({});
        QTRY_VERIFY(manager().activeWindows().contains(0));
        QVERIFY(m_created.isEmpty());
        stream->pushArguments({"--connect", "55", "--password", "s3cret"});
        QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
        QCOMPARE(lastCreated().value("type").toInt(), int(WindowType::RemoteDesktop));
        QCOMPARE(lastCreated().value("id").toString(), QStringLiteral("55"));
        QCOMPARE(lastCreated().value("password").toString(), QStringLiteral("s3cret"));
        QVERIFY(!log.lines().isEmpty());
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QStringLiteral("s3cret")), qPrintable(line));
        for (const auto &c : connections)
            QObject::disconnect(c);
    }

    // Later starts whose requests came before the main window had followed its own start's (its
    // core still loading) are kept, then carried out in the order they came; what comes after
    // the stream opened is carried out at once.
    void requestsBeforeTheStreamOpensAreKept()
    {
        auto stream = std::make_shared<platform::UriLinkStream>();
        m_main->registry().put(QString(), stream);
        const auto connections = listenUniLinks(*m_main);
        QList<QStringList> delivered;
        QObject::connect(stream.get(), &platform::UriLinkStream::argumentsReceived,
                         [&](const QStringList &args) { delivered << args; });
        QObject::connect(stream.get(), &platform::UriLinkStream::linkReceived,
                         [&](const QString &link) { delivered << QStringList{link}; });
        stream->pushArguments({"--connect", "55"});
        stream->push(QStringLiteral("lumivane://file-transfer/66"));
        stream->pushArguments({});
        QVERIFY(delivered.isEmpty());

        stream->open();
        const QList<QStringList> inOrder{{"--connect", "55"}, {"lumivane://file-transfer/66"}, {}};
        QCOMPARE(delivered, inOrder);
        QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 2, 5000);
        QSet<int> types;
        for (const QString &arguments : std::as_const(m_created))
            types << QJsonDocument::fromJson(arguments.toUtf8()).object().value("type").toInt();
        QCOMPARE(types, (QSet<int>{int(WindowType::RemoteDesktop), int(WindowType::FileTransfer)}));
        QTRY_VERIFY(manager().activeWindows().contains(0));

        stream->pushArguments({"--connect", "77"});
        QCOMPARE(delivered.size(), 4);
        QCOMPARE(delivered.last(), (QStringList{"--connect", "77"}));
        for (const auto &c : connections)
            QObject::disconnect(c);
    }

    // What the main window refuses of a later start's request goes back to that start through
    // the stream, in words that never quote the ID: a refused peer ID, a link of ours it rejects,
    // and any link while its core names no link prefix (it cannot tell one of ours then). What it
    // keeps until it opens is not judged. What it takes opens the session it names; a request
    // that names none (a plain start, "--relay" alone, an unknown flag, a link of another scheme)
    // brings the main window forward, as a plain start does, and is not refused either.
    void laterStartsLearnWhatTheProgramRefuses_data()
    {
        QTest::addColumn<QStringList>("args"); // a single "link:" text is pushed as a raw link
        QTest::addColumn<bool>("prefix");      // the core names its link prefix
        QTest::addColumn<QString>("refusal");  // a part of it; empty: nothing refused
        QTest::addColumn<QString>("asksFor");  // what is taken: "session" or "main window"
        const QString session = QStringLiteral("session");
        const QString mainWindow = QStringLiteral("main window");
        const QString noPrefix = QStringLiteral("the link of this start: its core names no link "
                                                "prefix");
        QTest::newRow("a session")
            << QStringList{"--connect", "55"} << true << QString() << session;
        QTest::newRow("a plain start") << QStringList{} << true << QString() << mainWindow;
        QTest::newRow("a link of ours")
            << QStringList{"lumivane://connect/56"} << true << QString() << session;
        QTest::newRow("a parent path in a link of ours")
            << QStringList{"lumivane://connect/..%2F..%2Fetc%2Fpasswd"} << true
            << "a peer ID of this start: it holds a \"..\" path segment" << QString();
        QTest::newRow("a control character in flags")
            << QStringList{"--terminal", "1\x1b[2J"} << true
            << "a peer ID of this start: it holds a control" << QString();
        QTest::newRow("a link of ours that asks for nothing it opens")
            << QStringList{"lumivane://config/x"} << true << "the link of this start" << QString();
        QTest::newRow("a link of another scheme")
            << QStringList{"other://connect/..%2F..%2Fx"} << true << QString() << mainWindow;
        QTest::newRow("a raw link with a NUL byte") << QStringList{"link:lumivane://connect/12%003"}
                                                    << true << "control character" << QString();
        QTest::newRow("a raw link taken")
            << QStringList{"link:lumivane://connect/57"} << true << QString() << session;
        QTest::newRow("relay alone") << QStringList{"--relay"} << true << QString() << mainWindow;
        QTest::newRow("an unknown flag")
            << QStringList{"--no-such-flag"} << true << QString() << mainWindow;
        QTest::newRow("an ID of spaces only")
            << QStringList{"--connect", "   "} << true << QString() << mainWindow;
        QTest::newRow("no link prefix: a link of ours")
            << QStringList{"lumivane://connect/58"} << false << noPrefix << QString();
        QTest::newRow("no link prefix: a parent path in a link")
            << QStringList{"lumivane://connect/..%2F..%2Fetc%2Fpasswd"} << false << noPrefix
            << QString();
        QTest::newRow("no link prefix: a raw link")
            << QStringList{"link:lumivane://connect/59"} << false << noPrefix << QString();
        QTest::newRow("no link prefix: flags still count")
            << QStringList{"--connect", "60"} << false << QString() << session;
        QTest::newRow("no link prefix: a plain start")
            << QStringList{} << false << QString() << mainWindow;
    }
    void laterStartsLearnWhatTheProgramRefuses()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, prefix);
        QFETCH(QString, refusal);
        QFETCH(QString, asksFor);
        if (!prefix)
            QCOMPARE(m_sim->scriptValue("main_uri_prefix_sync", QString()), 0);
        auto stream = std::make_shared<platform::UriLinkStream>();
        m_main->registry().put(QString(), stream);
        const auto connections = listenUniLinks(*m_main);
        const auto push = [&] {
            if (args.size() == 1 && args.first().startsWith(QLatin1String("link:")))
                return stream->push(args.first().mid(5));
            return stream->pushArguments(args);
        };
        // What the request asked for came, and nothing else: a session (a session window, or a
        // tab of the one there), or the main window on top. Each delivery is checked on its own.
        const auto sessionAsked = [&] {
            return !m_created.isEmpty() || m_sessionCalls.contains("new_remote_desktop");
        };
        const auto checkCarriedOut = [&] {
            QVERIFY(m_sim->settle());
            if (asksFor == QLatin1String("session"))
                QTRY_VERIFY_WITH_TIMEOUT(sessionAsked(), 5000);
            else
                QVERIFY(!sessionAsked());
            QCOMPARE(manager().activeWindows().contains(0),
                     asksFor == QLatin1String("main window"));
            run(manager().unregisterActiveWindow(0));
            m_created.clear();
            m_sessionCalls.clear();
        };
        // Kept while the core loads: nothing can be judged yet; carried out once it opens.
        QCOMPARE(push(), QString());
        stream->open();
        checkCarriedOut();
        if (QTest::currentTestFailed())
            return;
        const QString answer = push();
        if (refusal.isEmpty())
            QVERIFY2(answer.isEmpty(), qPrintable(answer));
        else
            QVERIFY2(answer.contains(refusal), qPrintable(answer));
        QVERIFY2(!answer.contains(QLatin1String("etc")) && !answer.contains(QLatin1String("2J")),
                 qPrintable(answer));
        checkCarriedOut();
        if (QTest::currentTestFailed())
            return;
        // The refusal is of that request alone.
        QCOMPARE(stream->pushArguments({}), QString());
        for (const auto &c : connections)
            QObject::disconnect(c);
    }

    void connectStripsSpacesAndHandlesRelayMarker_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("coreSaw");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("relay");
        QTest::newRow("spaces") << "123 456 789"
                                << "123456789"
                                << "123456789" << false;
        QTest::newRow("relay marker") << "123 456/r"
                                      << "123456/r"
                                      << "123456" << true;
    }

    void connectStripsSpacesAndHandlesRelayMarker()
    {
        QFETCH(QString, typed);
        QFETCH(QString, coreSaw);
        QFETCH(QString, id);
        QFETCH(bool, relay);
        run(lv::connect(*m_main, nullptr, typed, {.password = QStringLiteral("pw")}));
        QCOMPARE(m_sim->lastCall("main_handle_relay_id").at(0).toString(), coreSaw);
        QTRY_COMPARE(m_created.size(), 1);
        const QJsonObject args = lastCreated();
        QCOMPARE(args.value("id").toString(), id);
        QCOMPARE(args.value("forceRelay"), QJsonValue(relay));
        QCOMPARE(args.value("type").toInt(), int(WindowType::RemoteDesktop));
    }

    void connectKinds_data()
    {
        QTest::addColumn<int>("kindFlag");
        QTest::addColumn<int>("windowType");
        QTest::newRow("file transfer first") << 0 << int(WindowType::FileTransfer);
        QTest::newRow("camera") << 1 << int(WindowType::ViewCamera);
        QTest::newRow("tcp tunnel") << 2 << int(WindowType::PortForward);
        QTest::newRow("terminal") << 3 << int(WindowType::Terminal);
    }

    void connectKinds()
    {
        QFETCH(int, kindFlag);
        QFETCH(int, windowType);
        ConnectOptions options;
        options.isFileTransfer = kindFlag == 0;
        options.isViewCamera = kindFlag <= 1;
        options.isTcpTunneling = kindFlag <= 2;
        options.isTerminal = true;
        options.connToken = QStringLiteral("tok");
        run(connectMainDesktop(*m_main, QStringLiteral("5"), false, options));
        QTRY_COMPARE(m_created.size(), 1);
        QCOMPARE(lastCreated().value("type").toInt(), windowType);
        QCOMPARE(lastCreated().value("connToken").toString(), QStringLiteral("tok"));
    }

    void connectFromASessionWindowGoesToTheMainWindow()
    {
        WindowContext session(*m_facility, 7, {});
        session.currentDesktopType = DesktopType::remote;
        run(session.platformFFI().init(QStringLiteral("remote")));
        QJsonObject received;
        int from = -1;
        m_facility->setMethodHandler(
            0, [&](QString method, QJsonValue arg, int caller) -> QCoro::Task<QJsonValue> {
                if (method == QLatin1String("connect")) {
                    received = arg.toObject();
                    from = caller;
                }
                co_return QJsonValue();
            });
        run(lv::connect(session, nullptr, QStringLiteral("1 2 3/r"),
                        {.isTerminal = true, .connToken = QStringLiteral("t")}));
        QCOMPARE(from, 7);
        QCOMPARE(received.value("id").toString(), QStringLiteral("123"));
        QCOMPARE(received.value("forceRelay"), QJsonValue(true));
        QCOMPARE(received.value("isTerminal"), QJsonValue(true));
        QCOMPARE(received.value("connToken").toString(), QStringLiteral("t"));
        QCOMPARE(received.value("password"), QJsonValue());
        QVERIFY(m_created.isEmpty());
    }

    // Peer IDs from links and arguments: any text the connect field takes opens its session, one
    // the core must never see is refused with one warning that does not quote it.
    void peerIdsFromOutside_data()
    {
        QTest::addColumn<QStringList>("cmdArgs");
        QTest::addColumn<QString>("uriString");
        QTest::addColumn<QString>("reason"); // empty: the session opens
        const QString longest(kMaxPeerIdLength, QLatin1Char('7'));
        QTest::newRow("digits") << QStringList{"--connect", "123456789"} << ""
                                << "";
        QTest::newRow("with spaces, as the field shows it")
            << QStringList{"--connect", "123 456 789"} << ""
            << "";
        QTest::newRow("server and key")
            << QStringList{} << "lumivane://connect/12@host.example?key=a%2Fb"
            << "";
        QTest::newRow("not digits") << QStringList{"--terminal", "Büro-Rechner_2"} << ""
                                    << "";
        QTest::newRow("a single dot segment") << QStringList{"--connect", "a/./b"} << ""
                                              << "";
        QTest::newRow("the longest") << QStringList{"--file-transfer", longest} << ""
                                     << "";
        QTest::newRow("NUL byte") << QStringList{"--connect", QString::fromUtf8("12\0003", 4)} << ""
                                  << "control character";
        QTest::newRow("NUL byte in a link") << QStringList{} << "lumivane://connect/12%003"
                                            << "control character";
        QTest::newRow("trailing newline") << QStringList{"--connect", "123\n"} << ""
                                          << "control character";
        QTest::newRow("newline in a link") << QStringList{} << "lumivane://view-camera/123%0A"
                                           << "control character";
        QTest::newRow("escape") << QStringList{"--terminal", "1\x1b[2J"} << ""
                                << "control character";
        QTest::newRow("invalid UTF-8 on the command line")
            << QStringList{"--connect", QString::fromUtf8("12\xff\xfe"
                                                          "3")}
            << ""
            << "not UTF-8";
        QTest::newRow("invalid UTF-8 in a link") << QStringList{} << "lumivane://connect/12%C33"
                                                 << "not UTF-8";
        QTest::newRow("lone surrogate") << QStringList{"--connect", QString(QChar(0xD800))} << ""
                                        << "not UTF-8";
        QTest::newRow("10,000 digits")
            << QStringList{"--connect", QString(10000, QLatin1Char('1'))} << ""
            << "longer than";
        QTest::newRow("one past the longest")
            << QStringList{"--port-forward", longest + QLatin1Char('7')} << ""
            << "longer than";
        QTest::newRow("parent path in a link")
            << QStringList{} << "lumivane://file-transfer/..%2F..%2Fetc%2Fpasswd"
            << "\"..\"";
        QTest::newRow("parent path argument") << QStringList{"--rdp", "../../etc/passwd"} << ""
                                              << "\"..\"";
        QTest::newRow("parent path with backslashes") << QStringList{"--connect", "a\\..\\b"} << ""
                                                      << "\"..\"";
        QTest::newRow("parent path alone") << QStringList{"--connect", ".."} << ""
                                           << "\"..\"";
    }

    void peerIdsFromOutside()
    {
        QFETCH(QStringList, cmdArgs);
        QFETCH(QString, uriString);
        QFETCH(QString, reason);
        lvtest::LogCapture log("lumivane.links");
        const bool handled = handleUriLink(*m_main, {.cmdArgs = cmdArgs, .uriString = uriString});
        if (reason.isEmpty()) {
            QVERIFY(handled);
            QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
            return;
        }
        QVERIFY(!handled);
        QCOMPARE(log.lines().size(), 1);
        const QString line = log.lines().constFirst();
        QVERIFY2(line.contains(QStringLiteral("Refused a peer ID")) && line.contains(reason),
                 qPrintable(line));
        // Only the reason: nothing of the ID itself.
        for (QChar c : line)
            QVERIFY2(c.isPrint() && c != QChar::ReplacementCharacter, qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("etc")) && !line.contains(QStringLiteral("111")),
                 qPrintable(line));
        QVERIFY(m_sim->settle());
        QVERIFY(m_created.isEmpty());
    }

    // A later start checks its own flags by the same rule before it hands them over: the running
    // program would refuse them where its user does not see it. A link is handed over unjudged:
    // without the core the start cannot tell a link of ours from one of another scheme, which the
    // program ignores.
    void laterStartRefusesWhatTheProgramRefuses_data()
    {
        peerIdsFromOutside_data();
        QTest::newRow("a link of another scheme") << QStringList{} << "other://connect/..%2F..%2Fx"
                                                  << "";
        QTest::newRow("flags after a link of another scheme")
            << QStringList{"other://x", "--connect", "../../x"} << ""
            << "";
        QTest::newRow("a password is not an ID")
            << QStringList{"--connect", "123", "--password", "../x"} << ""
            << "";
    }
    void laterStartRefusesWhatTheProgramRefuses()
    {
        QFETCH(QStringList, cmdArgs);
        QFETCH(QString, uriString);
        QFETCH(QString, reason);
        const bool link = cmdArgs.isEmpty() || cmdArgs.first().contains(QLatin1String("://"));
        const QStringList args = cmdArgs.isEmpty() ? QStringList{uriString} : cmdArgs;
        const QString refusal = startArgumentsRefusal(args);
        if (reason.isEmpty() || link)
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        else
            QVERIFY2(refusal.contains(reason), qPrintable(refusal));
    }

    // The connect field's route takes what links take and refuses what they refuse: a refused ID
    // never reaches the core (not even its relay check) and opens no window.
    void connectRefusesWhatLinksRefuse_data() { peerIdsFromOutside_data(); }
    void connectRefusesWhatLinksRefuse()
    {
        QFETCH(QStringList, cmdArgs);
        QFETCH(QString, uriString);
        QFETCH(QString, reason);
        const std::optional<QStringList> args =
            cmdArgs.isEmpty() ? urlLinkToCmdArgs(*UriLink::parse(uriString)) : cmdArgs;
        QVERIFY(args);
        const std::optional<SessionFlags> flags = parseSessionFlags(*args);
        QVERIFY(flags);
        lvtest::LogCapture log("lumivane.links");
        run(lv::connect(*m_main, nullptr, flags->peerId));
        if (reason.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
            return;
        }
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().constFirst().contains(reason), qPrintable(log.lines().constFirst()));
        QVERIFY(m_sim->settle());
        QVERIFY(m_sim->allCalls("main_handle_relay_id").isEmpty());
        QVERIFY(m_created.isEmpty());
    }

    void emptyIdDoesNothing()
    {
        run(lv::connect(*m_main, nullptr, QString()));
        QVERIFY(m_sim->allCalls("main_handle_relay_id").isEmpty());
    }
};

LV_TEST_MAIN(TestConnectLinks)
#include "tst_connect_links.moc"
