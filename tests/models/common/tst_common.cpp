// The shared helpers: the texts they make, translation through the real core, the values they ask
// of it, toasts, the wake lock and the refresh and timer helpers.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/wakelock.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "reactive/completer.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/overlays/toast.h"
#include "ui/theme.h"
#include "ui/widgets/window_border.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace lv;
using lvtest::run;

namespace {

// Records what the manager asks of the display.
struct FakeWakelock : WakelockProvider
{
    // Borrowed from the test that installs the provider, so the list has to live for as long as
    // setEnabled can still be called.
    QList<bool> *calls;
    explicit FakeWakelock(QList<bool> *calls)
        : calls(calls)
    {}
    void setEnabled(bool on) override { calls->append(on); }
};

// Looks at direct children only and keeps the order of the window's child list, so a test takes
// last() for the newest toast.
QList<Toast *> toastsOf(QWidget *window)
{
    return window->findChildren<Toast *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

// All tests share one simulated core and one main window, both set up once. Tests that depend on
// state held inside a window make their own with newWindow(), because such state would carry over
// from one test to the next. Several slots have the name of the helper they test; inside them the
// lv:: prefix is needed to reach the free function, since the member would otherwise hide it.
class TestCommon : public QObject
{
    Q_OBJECT

private:
    // Declared ahead of the windows: members are destroyed in reverse order, so the core outlives
    // the contexts that call into it.
    std::unique_ptr<lvtest::SimBridge> m_core;
    // Points into m_core and is not owned; null until initTestCase has run.
    lvtest::SimControl *m_sim = nullptr;
    // A plain C function found by name in the core's library. It takes a JSON text, and the tests
    // expect 0 back before they go on.
    int (*m_configure)(const char *) = nullptr;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<QWidget> m_topLevel;
    // Counts up with each newWindow() call, so no two of those windows share an id. Starting at 10
    // keeps them clear of 0, which the main windows here use.
    int m_nextWindowId = 10;

    void script(const char *op, const char *json)
    {
        m_sim->script(op, lvtest::q(json).constData());
    }
    // Wraps the answer in an object, so the text Lumivane is scripted as {"value": "Lumivane"}.
    // QJsonDocument does the quoting, which lets an answer be JSON text itself, as in
    // printerNames.
    void scriptValue(const char *op, const QJsonValue &value)
    {
        m_sim->script(op, QJsonDocument(QJsonObject{{"value", value}}).toJson().constData());
    }

    // A further window of the main kind, initialised against the core.
    std::unique_ptr<WindowContext> newWindow()
    {
        auto context = std::make_unique<WindowContext>(m_facility, m_nextWindowId, QStringList());
        context->currentDesktopType = DesktopType::remote;
        // The constructor above has already read the same id; the increment belongs here, on the
        // second use, or the two ids would differ.
        context->currentWindowId = m_nextWindowId++;
        run(context->platformFFI().init(QStringLiteral("remote")));
        return context;
    }

    // Takes the first argument of each recorded call, in call order. The second argument is the
    // locale, which translate() checks for itself.
    QStringList translateCalls() const
    {
        QStringList texts;
        for (const QJsonValue &call : m_sim->allCalls("translate"))
            texts << call.toArray().at(0).toString();
        return texts;
    }

private slots:
    // Qt Test runs this once, before the first test. If a check in it fails, no test function
    // runs, so the tests may use m_configure without a null check.
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
        m_configure =
            reinterpret_cast<int (*)(const char *)>(m_core->lib.lookup("lvsim_configure"));
        QVERIFY(m_configure);
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_window->currentDesktopType = DesktopType::main;
        run(m_window->platformFFI().init(QStringLiteral("main")));
        m_topLevel = std::make_unique<QWidget>();
        // The toast test works out the expected position from this size, so it must leave room
        // around a toast.
        m_topLevel->resize(600, 400);
        // Gives the context the widget that toasts are put on; toastWithoutWindow covers a context
        // that never got one.
        m_window->attachWindow(m_topLevel.get());
    }

    // Runs before each data row as well as each plain test, so exact counts of core calls start
    // from nothing every time.
    void init() { m_sim->reset(); }

    void cleanupTestCase()
    {
        // The provider is static state of the manager, so the fake left by the wake lock tests
        // stays installed until it is taken away here.
        WakelockManager::setProvider(nullptr);
        m_topLevel.reset();
        m_window.reset();
    }

    // Units step by 1024 and the number always has two decimals, even for whole bytes.
    void readableFileSize_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0.00 B";
        QTest::newRow("just below a kilobyte") << 1023.0 << "1023.00 B";
        QTest::newRow("a kilobyte") << 1024.0 << "1.00 KB";
        QTest::newRow("one and a half kilobytes") << 1536.0 << "1.50 KB";
        // The unit is chosen before rounding: 1048575 / 1024 is 1023.999, still under the next
        // step, and prints as 1024.00 rather than moving on to 1.00 MB.
        QTest::newRow("just below a megabyte") << 1048575.0 << "1024.00 KB";
        QTest::newRow("a megabyte") << 1048576.0 << "1.00 MB";
        QTest::newRow("a gigabyte") << 1073741824.0 << "1.00 GB";
        // Gigabytes are the last unit: 2^40 / 2^30 gives 1024, with no further step.
        QTest::newRow("terabytes stay in gigabytes") << 1099511627776.0 << "1024.00 GB";
        QTest::newRow("fractions of a byte") << 0.5 << "0.50 B";
    }

    void readableFileSize()
    {
        QFETCH(double, size);
        QFETCH(QString, text);
        QCOMPARE(lv::readableFileSize(size), text);
    }

    void formatDurationToTime_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("seconds and minutes padded") << qint64(65) << "00:01:05";
        // 90061 is 25 * 3600 + 61, so the hours run on past 24 instead of starting a new day.
        QTest::newRow("hours not wrapped at a day") << qint64(90061) << "25:01:01";
        // Two digits are the least width for hours, not a limit: 360000 seconds are 100 hours, and
        // 59 * 60 + 59 fills the rest.
        QTest::newRow("hundreds of hours") << qint64(360000 + 59 * 60 + 59) << "100:59:59";
    }

    void formatDurationToTime()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(lv::formatDurationToTime(std::chrono::seconds(seconds)), text);
    }

    void toCapitalized_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("capitalized");
        QTest::newRow("empty stays empty") << ""
                                           << "";
        QTest::newRow("first letter only") << "hello world"
                                           << "Hello world";
        // Only the first character may change; lowering the others would give Hello here.
        QTest::newRow("rest untouched") << "hELLO"
                                        << "HELLO";
        // Needs Unicode case mapping; a helper that shifted only ASCII letters would leave this
        // text as it is.
        QTest::newRow("Cyrillic") << QStringLiteral("привет") << QStringLiteral("Привет");
        QTest::newRow("digit first") << "1st"
                                     << "1st";
    }

    void toCapitalized()
    {
        QFETCH(QString, text);
        QFETCH(QString, capitalized);
        QCOMPARE(lv::toCapitalized(text), capitalized);
    }

    void isPointInRect_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("inside");
        // The rectangle from (10, 20) to (110, 70).
        QTest::newRow("inside") << QPointF(50, 40) << true;
        // The right and bottom edges count as inside, as the left one does. The rectangle is given
        // as position and size, so its right edge is 10 + 100 = 110 and its bottom 20 + 50 = 70.
        QTest::newRow("on the right edge") << QPointF(110, 40) << true;
        QTest::newRow("on the left edge") << QPointF(10, 40) << true;
        QTest::newRow("bottom-right corner") << QPointF(110, 70) << true;
        // There is no tolerance around the edge: a hundredth beyond 110 is already outside.
        QTest::newRow("just right of it") << QPointF(110.01, 40) << false;
        QTest::newRow("above it") << QPointF(50, 19.99) << false;
    }

    void isPointInRect()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, inside);
        QCOMPARE(lv::isPointInRect(point, QRectF(10, 20, 100, 50)), inside);
    }

    void supportedLocales()
    {
        const QStringList &locales = lv::supportedLocales();
        QCOMPARE(locales.size(), 43);
        QCOMPARE(locales.first(), QStringLiteral("en_US"));
        QCOMPARE(locales.last(), QStringLiteral("hr"));
        // These two entries are spelt kz and vn, not as the ISO language codes kk and vi, so a
        // tidy-up of the list would break this check.
        QVERIFY(locales.contains(QStringLiteral("kz")));
        QVERIFY(locales.contains(QStringLiteral("vn")));
        // A set drops duplicates, so an equal size proves that each locale is listed once.
        QCOMPARE(QSet<QString>(locales.begin(), locales.end()).size(), 43);
    }

    // The asked column lists the texts that must reach the core, one call per part and in order;
    // the parts then come back joined with a colon and a blank.
    void translate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("translated");
        QTest::newRow("failure with two separators: three parts")
            << "Failed to connect: host: timeout"
            << QStringList{"Failed to connect", "host", "timeout"}
            << QStringLiteral("Échec de connexion: hôte: délai");
        QTest::newRow("failure with one separator")
            << "Failed to connect: timeout" << QStringList{"Failed to connect", "timeout"}
            << QStringLiteral("Échec de connexion: délai");
        QTest::newRow("failure without separator is one text")
            << "Failed to connect" << QStringList{"Failed to connect"}
            << QStringLiteral("Échec de connexion");
        // The whole text goes to the core as one key. It has no translation there, and the core
        // hands an unknown text back unchanged.
        QTest::newRow("colon without blank is no separator")
            << "Failed to connect:timeout" << QStringList{"Failed to connect:timeout"}
            << "Failed to connect:timeout";
        // Splitting depends on the leading words Failed to connect, not on the separator alone.
        QTest::newRow("other texts are not split")
            << "Connection error: timeout" << QStringList{"Connection error: timeout"}
            << "Connection error: timeout";
        QTest::newRow("plain text")
            << "timeout" << QStringList{"timeout"} << QStringLiteral("délai");
    }

    void translate()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, asked);
        QFETCH(QString, translated);
        QCOMPARE(m_configure(R"({"translations": {"*": {"Failed to connect": "Échec de connexion",
                 "host": "hôte", "timeout": "délai"}}})"),
                 0);
        // Checked before the calls are read, since this is the call that makes them.
        QCOMPARE(lv::translate(*m_window, text), translated);
        QCOMPARE(translateCalls(), asked);
        // Each part is asked for in the current locale, not just the first one.
        for (const QJsonValue &call : m_sim->allCalls("translate"))
            QCOMPARE(call.toArray().at(1).toString(), PlatformFFI::localeName());
    }

    // Only one of the sentences gets a translation in the test below. The others come back in
    // English, which shows exactly which key was looked up for each pair of flags.
    void connectionText_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("streamType");
        QTest::addColumn<QString>("text");
        // Relay is not shown as such: the stream type is replaced by TCP, while the row with plain
        // TCP passes through unchanged.
        QTest::newRow("relayed, encrypted, relay shown as TCP") << true << false << "Relay"
                                                                << "Relayée et chiffrée (TCP)";
        // Without a stream type the brackets go as well, so no empty pair is left at the end.
        QTest::newRow("relayed, encrypted, no stream type") << true << false << ""
                                                            << "Relayée et chiffrée";
        QTest::newRow("direct, encrypted, UDP") << true << true << "UDP"
                                                << "Direct and encrypted connection (UDP)";
        QTest::newRow("direct, unencrypted") << false << true << ""
                                             << "Direct and unencrypted connection";
        QTest::newRow("relayed, unencrypted, other stream type kept")
            << false << false << "TCP"
            << "Relayed and unencrypted connection (TCP)";
    }

    void connectionText()
    {
        QFETCH(bool, secure);
        QFETCH(bool, direct);
        QFETCH(QString, streamType);
        QFETCH(QString, text);
        QCOMPARE(m_configure(R"({"translations": {"*": {
                 "Relayed and encrypted connection": "Relayée et chiffrée"}}})"),
                 0);
        QCOMPARE(getConnectionText(*m_window, secure, direct, streamType), text);
        // One call means the sentence is translated whole, and the stream type is added afterwards
        // without being translated.
        QCOMPARE(m_sim->allCalls("translate").size(), 1);
    }

    void versionCmp_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("older") << "1.2.3"
                               << "1.2.4" << -1;
        QTest::newRow("same") << "1.4.0"
                              << "1.4.0" << 0;
        // Compared as text, 1.10.0 would sort before 1.9.9, because 1 comes before 9. Only a
        // numeric comparison gives the expected sign.
        QTest::newRow("newer minor") << "1.10.0"
                                     << "1.9.9" << 1;
    }

    void versionCmp()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const qint64 result = lv::versionCmp(*m_window, a, b);
        // Reduces the result to -1, 0 or 1, as the size of the difference is up to the core's
        // numbering. For a result of -5 this is 0 - 1 = -1.
        QCOMPARE((result > 0) - (result < 0), sign);
        // Each version is converted once, a before b, even when both are equal.
        QCOMPARE(m_sim->allCalls("version_to_number"), (QJsonArray{QJsonArray{a}, QJsonArray{b}}));
    }

    void printerNames_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("logged");
        // The own printer is the app name followed by Printer, here Lumivane Printer. A longer
        // name that merely starts that way stays.
        QTest::newRow("own printer removed, order kept")
            << R"(["Office", "Lumivane Printer", "Home", "Lumivane Printer 2"])"
            << QStringList{"Office", "Home", "Lumivane Printer 2"} << false;
        QTest::newRow("only the exact name goes")
            << R"(["lumivane printer", "Lumivane"])" << QStringList{"lumivane printer", "Lumivane"}
            << false;
        // No answer at all is an ordinary case and stays out of the log, unlike the malformed
        // answers below, which also give an empty list but leave one line each.
        QTest::newRow("empty answer") << "" << QStringList{} << false;
        QTest::newRow("empty list") << "[]" << QStringList{} << false;
        QTest::newRow("not JSON") << "Office, Home" << QStringList{} << true;
        QTest::newRow("not a list") << R"({"name": "Office"})" << QStringList{} << true;
        QTest::newRow("not texts") << "[1, 2]" << QStringList{} << true;
    }

    void printerNames()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, names);
        QFETCH(bool, logged);
        // The name has to be scripted too, since the printer to leave out is derived from it.
        scriptValue("main_get_app_name_sync", QStringLiteral("Lumivane"));
        scriptValue("main_get_printer_names", answer);
        lvtest::LogCapture log("lumivane.common");
        QCOMPARE(getPrinterNames(*m_window), names);
        const QStringList lines = log.linesStartingWith("failed to parse printer names, err: ");
        QCOMPARE(lines.size(), logged ? 1 : 0);
        // The line must carry the parser's message after the fixed prefix, not the prefix alone.
        if (logged)
            QVERIFY(lines.first().size() >
                    QStringLiteral("failed to parse printer names, err: ").size());
    }

    void appNameIsKeptOnceNotEmpty()
    {
        auto window = newWindow();
        // Drops whatever the window asked during its initialisation, so the count at the end
        // covers only the three reads below.
        m_sim->reset();
        scriptValue("main_get_app_name_sync", QString());
        QCOMPARE(appName(*window), QString());
        scriptValue("main_get_app_name_sync", QStringLiteral("Acme Remote"));
        QCOMPARE(appName(*window), QStringLiteral("Acme Remote"));
        scriptValue("main_get_app_name_sync", QStringLiteral("Other"));
        QCOMPARE(appName(*window), QStringLiteral("Acme Remote"));
        // Three reads, two calls: the empty first answer was not kept, so the second read asked
        // again; the third was served from the name kept by then.
        QCOMPARE(m_sim->allCalls("main_get_app_name_sync").size(), 2);
        // Kept per window: another window asks for itself.
        auto other = newWindow();
        QCOMPARE(appName(*other), QStringLiteral("Other"));
    }

    void inputSource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("vellum");
        QTest::newRow("input source 2") << "Input source 2" << true;
        QTest::newRow("input source 1") << "Input source 1" << false;
    }

    void inputSource()
    {
        QFETCH(QString, source);
        QFETCH(bool, vellum);
        // A new window for each row, so nothing a window may have kept from the other row can
        // decide the result.
        auto window = newWindow();
        scriptValue("main_get_input_source", source);
        QCOMPARE(isInputSourceVellum(*window), vellum);
    }

    // Compatible mode and Windows 10 are separate answers, and both can be false: 9600 lies below
    // the Windows 10 range and 22631 above it.
    void windowsVersion_data()
    {
        QTest::addColumn<int>("build");
        QTest::addColumn<bool>("compatible");
        QTest::addColumn<bool>("win10");
        QTest::newRow("Windows 7") << 7601 << true << false;
        QTest::newRow("Windows 8.1") << 9600 << false << false;
        QTest::newRow("Windows 10") << 19045 << false << true;
        QTest::newRow("Windows 11") << 22631 << false << false;
        QTest::newRow("not Windows") << 0 << false << false;
    }

    void windowsVersion()
    {
        QFETCH(int, build);
        QFETCH(bool, compatible);
        QFETCH(bool, win10);
        // The provider is in place only while the window is being made. The checks run after it is
        // gone and still see the given build, so the window must hold on to the number it read
        // then.
        setWindowsBuildNumberProvider([build] { return build; });
        auto window = newWindow();
        setWindowsBuildNumberProvider(nullptr);
        QCOMPARE(kUseCompatibleUiMode(*window), compatible);
        QCOMPARE(isWin10(*window), win10);

        auto *child = new QWidget;
        QWidget *wrapped = workaroundWindowBorder(*window, child);
        // Owns whichever widget came back. When it is a border, the child is deleted with it as
        // its child widget; otherwise it is the child itself, so nothing is deleted twice.
        std::unique_ptr<QWidget> owner(wrapped);
        auto *border = qobject_cast<WindowBorderLines *>(wrapped);
        QCOMPARE(border != nullptr, win10);
        // On other builds the helper must hand back the very same widget, with no wrapper in
        // between.
        if (!win10)
            QCOMPARE(wrapped, child);
    }

    void windowBorderLines()
    {
        setWindowsBuildNumberProvider([] { return 19045; });
        auto session = newWindow();
        setWindowsBuildNumberProvider(nullptr);
        auto *content = new QWidget;
        std::unique_ptr<QWidget> wrapped(workaroundWindowBorder(*session, content));
        auto *border = qobject_cast<WindowBorderLines *>(wrapped.get());
        QVERIFY(border);
        QCOMPARE(border->child(), content);
        // The border has taken the content over as its child, so deleting the wrapper deletes
        // both.
        QCOMPARE(content->parentWidget(), border);
        // The widths and heights in the expected rectangles come from this size.
        border->resize(300, 200);

        // Light: one top line, 0.6 high, black87.
        auto lines = border->lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].rect, QRectF(0, 0, 300, 0.6));
        // The alpha byte 0xDD is 221, and 221 / 255 is about 0.87, hence black87.
        QCOMPARE(lines[0].color.rgba(), 0xDD000000u);

        // Dark, in a session window: still the top line only, thinner and grey.
        ThemeController::of(*session).changeDarkMode(ThemeMode::dark);
        lines = border->lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].rect, QRectF(0, 0, 300, 0.2));
        QCOMPARE(lines[0].color.rgba(), 0xFF9E9E9Eu);

        // Maximised or full screen: no line at all; shown again once neither is set.
        StateGlobal &state = session->stateGlobal();
        state.isMaximized.set(true);
        QVERIFY(!border->linesShown());
        QVERIFY(border->lines().isEmpty());
        // Cleared before full screen is set, so each state is shown to hide the lines by itself.
        state.isMaximized.set(false);
        state.fullscreen.set(true);
        QVERIFY(border->lines().isEmpty());
        state.fullscreen.set(false);
        QCOMPARE(border->lines().size(), 1);
    }

    void windowBorderLinesOfTheMainWindow()
    {
        setWindowsBuildNumberProvider([] { return 19045; });
        // Built by hand because newWindow() makes remote windows only, and the window's type
        // decides how many lines are drawn in the dark theme.
        WindowContext main(m_facility, 0, {});
        main.currentDesktopType = DesktopType::main;
        run(main.platformFFI().init(QStringLiteral("main")));
        setWindowsBuildNumberProvider(nullptr);
        // Declared after the context, so the border is destroyed before the window it was made
        // for.
        std::unique_ptr<QWidget> wrapped(workaroundWindowBorder(main, new QWidget));
        auto *border = qobject_cast<WindowBorderLines *>(wrapped.get());
        QVERIFY(border);
        border->resize(300, 200);
        QCOMPARE(border->lines().size(), 1);
        ThemeController::of(main).changeDarkMode(ThemeMode::dark);
        const auto lines = border->lines();
        QCOMPARE(lines.size(), 4);
        // After the top line come left, right and bottom, each 0.1 thick and lying inside the
        // widget: the right one starts at 300 - 0.1 = 299.9, the bottom one at 200 - 0.1 = 199.9.
        QCOMPARE(lines[1].rect, QRectF(0, 0, 0.1, 200));
        QCOMPARE(lines[2].rect, QRectF(299.9, 0, 0.1, 200));
        QCOMPARE(lines[3].rect, QRectF(0, 199.9, 300, 0.1));
        for (const auto &line : lines)
            QCOMPARE(line.color.rgba(), 0xFF9E9E9Eu);
    }

    // The manager keeps a set of page keys shared by all windows and calls the provider only when
    // that set stops or starts being empty.
    void wakelockIsCountedAcrossWindows()
    {
        QList<bool> calls;
        WakelockManager::setProvider(std::make_unique<FakeWakelock>(&calls));
        // Made before the option is scripted, so that the script is in force for the enable calls
        // that follow.
        auto other = newWindow();
        scriptValue("main_get_local_option", QString());

        WakelockManager::enable(*m_window, QStringLiteral("page-a"));
        WakelockManager::enable(*other, QStringLiteral("page-b"));
        // A page asks again when its window is restored: still one lock.
        WakelockManager::enable(*m_window, QStringLiteral("page-a"));
        QVERIFY(WakelockManager::isOn());
        QCOMPARE(calls, QList<bool>{true});
        QCOMPARE(m_sim->lastCall("main_get_local_option"),
                 QJsonArray{"keep-awake-during-outgoing-sessions"});

        // One page goes away: the lock stays until the other does too.
        WakelockManager::disable(QStringLiteral("page-a"));
        QVERIFY(WakelockManager::isOn());
        QCOMPARE(calls, QList<bool>{true});
        WakelockManager::disable(QStringLiteral("page-b"));
        QVERIFY(!WakelockManager::isOn());
        QCOMPARE(calls, (QList<bool>{true, false}));
        // Disabling what is not there changes nothing.
        WakelockManager::disable(QStringLiteral("page-b"));
        QCOMPARE(calls.size(), 2);
    }

    void wakelockRespectsTheOption()
    {
        QList<bool> calls;
        WakelockManager::setProvider(std::make_unique<FakeWakelock>(&calls));
        scriptValue("main_get_local_option", QStringLiteral("N"));
        WakelockManager::enable(*m_window, QStringLiteral("page-a"));
        QVERIFY(!WakelockManager::isOn());
        // A refused page is not remembered either. If it were, the disable below would empty the
        // set and switch off a lock that was never on.
        QVERIFY(WakelockManager::enabledKeys().isEmpty());
        WakelockManager::disable(QStringLiteral("page-a"));
        QVERIFY(calls.isEmpty());

        // Switched on later: the next page to ask gets the lock.
        scriptValue("main_get_local_option", QStringLiteral("Y"));
        WakelockManager::enable(*m_window, QStringLiteral("page-b"));
        QVERIFY(WakelockManager::isOn());
        WakelockManager::disable(QStringLiteral("page-b"));
        QCOMPARE(calls, (QList<bool>{true, false}));
    }

    void sessionRefreshVideo_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("refreshed");
        // A current display of -1 stands for all of them: with a count of 3 the helper goes
        // through 0, 1 and 2.
        QTest::newRow("all displays, in order") << -1 << 3 << QList<int>{0, 1, 2};
        QTest::newRow("the current display only") << 1 << 3 << QList<int>{1};
        // With no displays there is nothing to go through, so the core gets no call at all.
        QTest::newRow("all of none") << -1 << 0 << QList<int>{};
    }

    void sessionRefreshVideo()
    {
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(QList<int>, refreshed);
        const QUuid session = QUuid::createUuid();
        run(lv::sessionRefreshVideo(*m_window, session, current, count));
        const QJsonArray calls = m_sim->allCalls("session_refresh");
        QList<int> displays;
        // Each display gets a call of its own, and the order of the calls is part of the check.
        for (const QJsonValue &call : calls) {
            QCOMPARE(QUuid(call.toArray().at(0).toString()), session);
            displays << call.toArray().at(1).toInt();
        }
        QCOMPARE(displays, refreshed);
    }

    // Toasts delete themselves when their time is up. The QPointers turn null at that moment,
    // which is how the test sees the end of each one.
    void toastLifetime()
    {
        QVERIFY(toastsOf(m_topLevel.get()).isEmpty());
        showToast(*m_window, QStringLiteral("<b>first</b>"));
        const auto shown = toastsOf(m_topLevel.get());
        QCOMPARE(shown.size(), 1);
        QPointer<Toast> first = shown.first();
        // The markup is kept as given; text() returns the tags too.
        QCOMPARE(first->text(), QStringLiteral("<b>first</b>"));
        QVERIFY(first->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Asks isHidden() because the top-level widget is never shown here, and isVisible() is
        // false for any child of a window that is not.
        QVERIFY(!first->isHidden());
        // Centred, 90 % of the way down the free space.
        const QRect g = first->geometry();
        // One pixel of play allows for integer rounding. For a toast 40 high the top would be
        // expected at (400 - 40) * 0.9 = 324.
        QVERIFY(qAbs(g.center().x() - m_topLevel->width() / 2) <= 1);
        QVERIFY(qAbs(g.top() - qRound((m_topLevel->height() - g.height()) * 0.9)) <= 1);

        // A second toast a moment later keeps its own time.
        // The moment, marked by a precise timer: well over the 5 % slack of the toasts' timers.
        QVERIFY(lvtest::runTimersDueWithin(std::chrono::milliseconds(500)));
        // The alignment runs from -1 to 1 on each axis, so -1, -1 puts the toast in the top left
        // corner, at 0, 0.
        showToast(*m_window, QStringLiteral("second"), QPointF(-1.0, -1.0));
        QPointer<Toast> second = toastsOf(m_topLevel.get()).last();
        QVERIFY(second != first);
        QCOMPARE(second->pos(), QPoint(0, 0));
        // The 20 seconds are only an upper bound for slow machines, not the time a toast is meant
        // to stay.
        QTRY_VERIFY_WITH_TIMEOUT(!first, 20000);
        QVERIFY(second);
        QTRY_VERIFY_WITH_TIMEOUT(!second, 20000);
    }

    void toastWithoutWindow()
    {
        // Has no widget attached, so the call must do nothing: neither fail nor fall back to the
        // main window. The check relies on earlier tests having left no toast there.
        WindowContext bare(m_facility, 99, {});
        showToast(bare, QStringLiteral("nowhere"));
        QVERIFY(toastsOf(m_topLevel.get()).isEmpty());
    }

    void copyFingerprint_data()
    {
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("clipboard");
        // The toast shows the fingerprint on its first line and the translated word on the second;
        // the clipboard gets the fingerprint alone.
        QTest::newRow("fingerprint copied")
            << "ab:cd:ef" << QStringLiteral("ab:cd:ef\nCopié") << "ab:cd:ef";
        QTest::newRow("no fingerprint") << "" << QStringLiteral("aucune empreinte") << "untouched";
    }

    void copyFingerprint()
    {
        QFETCH(QString, fingerprint);
        QFETCH(QString, toast);
        QFETCH(QString, clipboard);
        QCOMPARE(m_configure(R"({"translations": {"*": {"Copied": "Copié",
                 "no fingerprints": "aucune empreinte"}}})"),
                 0);
        // A known text put there first, so the row without a fingerprint can show that the
        // clipboard was left alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        onCopyFingerprint(*m_window, fingerprint);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        const auto toasts = toastsOf(m_topLevel.get());
        // Guards the last() below, which must not be called on an empty list.
        QVERIFY(!toasts.isEmpty());
        QCOMPARE(toasts.last()->text(), toast);
        // Removed at once instead of waiting for their timers, so the next row or test starts with
        // none.
        qDeleteAll(toasts);
    }

    void periodicImmediate()
    {
        QObject owner;
        int runs = 0;
        int running = 0;
        // The callback suspends: each tick runs it to its end.
        auto callback = [&]() -> QCoro::Task<void> {
            ++running;
            co_await reactive::delay(std::chrono::milliseconds(1));
            --running;
            ++runs;
        };
        QTimer *timer = lv::periodicImmediate(&owner, std::chrono::hours(1), callback);
        QCOMPARE(timer->parent(), &owner);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 3600 * 1000);
        // Immediate does not mean inside the call: the first run is left to the event loop.
        QCOMPARE(runs, 0);
        // The first run comes without waiting for a period.
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 10000);

        // Setting the interval of an active timer restarts it, so the short period takes effect
        // now and not after the hour.
        timer->setInterval(10);
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 4, 10000);
        delete timer;
        // Deleting the timer ends the ticks but not a run already under way; it is awaited here,
        // both for a final count and because it still uses the locals.
        QTRY_COMPARE_WITH_TIMEOUT(running, 0, 10000);
        const int settled = runs;
        // Past ten of the gone timer's periods nothing ran again.
        QVERIFY(lvtest::runTimersDueWithin(std::chrono::milliseconds(100)));
        QCOMPARE(runs, settled);
    }

    // A run that waits longer than the period (a slow core) is not joined by the next ticks.
    void periodicRunsNeverOverlap()
    {
        QObject owner;
        int started = 0;
        int running = 0;
        int most = 0;
        reactive::Completer<void> release;
        auto callback = [&]() -> QCoro::Task<void> {
            ++started;
            // Counts this run in before comparing, so most holds the highest number of runs ever
            // open together; two overlapping runs would leave it at 2.
            most = std::max(most, ++running);
            // Holds the first run open until release is completed. Later runs find it completed
            // already and pass straight through.
            co_await release.future();
            --running;
        };
        QTimer *timer = lv::periodicImmediate(&owner, std::chrono::milliseconds(5), callback);
        QTRY_COMPARE_WITH_TIMEOUT(started, 1, 10000);
        // Counts the ticks themselves. Without it, started staying at 1 could just mean that the
        // timer had stopped.
        QSignalSpy ticks(timer, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 5, 10000);
        QCOMPARE(started, 1);
        release.complete();
        QTRY_VERIFY_WITH_TIMEOUT(started >= 2, 10000); // ticks run again once it is over
        QCOMPARE(most, 1);
        delete timer;
        // A run may still be open when the timer goes, and it uses the locals above, so it has to
        // finish before they do.
        QTRY_COMPARE_WITH_TIMEOUT(running, 0, 10000);
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file, not
// in a header.
LV_TEST_MAIN(TestCommon)
#include "tst_common.moc"
