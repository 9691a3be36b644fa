// The cabinet tab as a user opens it, with the real program (and its real web engine) on a
// virtual X server and real X events: the home page's cabinet button opens the tab with its
// toolbar. Where the brand host cannot be reached the tab offers the browser, and "В браузере"
// hands the cabinet's address to the browser (a script of the test's own named by BROWSER); where
// the brand host answers (an https server of this test), the engine shows its page in the tab.
// The tab is captured (LV_SCREENSHOT_DIR).

#include "models/brand/brand_settings.h"
#include "support/http_test_server.h"
#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_pki.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

using namespace lvtest;

namespace {

constexpr int kCabinetStartWait = 90000;
constexpr int kCabinetWait = 60000;
// The cabinet's page background and the tab bar's height above it.
const QColor kCabinetBackground(0xf3, 0xef, 0xe6);
constexpr int kCabinetTabBarHeight = 40;
constexpr int kCabinetToolbarHeight = 44;

// The first band of rows, from the top of area, in which the accent fills more than half the
// width: a full-width accent button. Empty when there is none.
QRect firstWideAccentBand(const QImage &shot, const QRect &area)
{
    QRect band;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRect row(area.left(), y, area.width(), 1);
        const bool wide = pixelsOfColour(shot, row, kAccentColour) > area.width() / 2;
        if (wide)
            band = band.isEmpty() ? areaOfColour(shot, row, kAccentColour)
                                  : band.united(areaOfColour(shot, row, kAccentColour));
        else if (!band.isEmpty())
            break;
    }
    return band;
}

// Sets an environment variable of the test process for one scope.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment() { qputenv(m_name, m_previous); }
    Q_DISABLE_COPY_MOVE(ScopedEnvironment)

private:
    const char *m_name;
    QByteArray m_previous;
};

// Waits for the program's first window and presses the home page's cabinet button; the
// window's frame, or an empty one on failure (the test has failed then).
QRect openCabinetTab(VirtualX &x, ProgramRun &program)
{
    const VirtualX::Window window = waitForFirstWindow(x, program, kCabinetStartWait);
    if (!window.id) {
        qWarning().noquote() << program.outputTail(60);
        return {};
    }
    const QRect frame = window.geometry;
    // The cabinet button: the first full-width accent button, under the brand header.
    QRect button;
    if (!QTest::qWaitFor(
            [&] { return !(button = firstWideAccentBand(x.capture(), frame)).isEmpty(); },
            kCabinetWait))
        return {};
    x.saveShot(QStringLiteral("cabinet-home.png"));
    x.click(button.center());
    return frame;
}

// The page under the tab's toolbar, without its edges.
QRect pageArea(const QRect &frame)
{
    return QRect(frame.left() + 10, frame.top() + kCabinetTabBarHeight + kCabinetToolbarHeight + 10,
                 frame.width() - 20,
                 frame.height() - kCabinetTabBarHeight - kCabinetToolbarHeight - 20);
}

} // namespace

class TestRealCabinet : public QObject
{
    Q_OBJECT

    VirtualX m_x;

private slots:
    void initTestCase()
    {
        // The web engine's sandbox refuses to start as root (CI runs the tests so). This case
        // runs the engine without its GPU process (the next one with it, on the virtual
        // server's software renderer). Its requests go to a proxy that is not there, so that the
        // brand host is out of reach whatever network the machine has.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--no-sandbox --disable-gpu --proxy-server=http://127.0.0.1:9");
        // The engine's library is not built with the sanitizers: it frees some of its objects
        // with a sized delete of another size, which AddressSanitizer takes for a fault of the
        // program when the view goes.
        QByteArray asan = qgetenv("ASAN_OPTIONS");
        if (!asan.isEmpty())
            asan += ':';
        qputenv("ASAN_OPTIONS", asan + "new_delete_type_mismatch=0:abort_on_error=0");
        // What the engine keeps is told apart from the program's leaks below: the program ends
        // normally and its leak reports are read.
        QByteArray lsan = qgetenv("LSAN_OPTIONS");
        if (!lsan.isEmpty())
            lsan += ':';
        qputenv("LSAN_OPTIONS", lsan + "exitcode=0");
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cabinetTabOffersTheBrowser()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario("{}"));
        // The "browser": writes the address it is given.
        const QString opened = home.path(QStringLiteral("opened.txt"));
        const QString browser = home.path(QStringLiteral("browser.sh"));
        {
            QFile script(browser);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.toUtf8() + "'\n");
        }
        QVERIFY(
            QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("BROWSER", browser.toUtf8());
        ProgramRun program(home, m_x.display(), QStringLiteral("cabinet"));
        const QString error = program.start({});
        qunsetenv("BROWSER");
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QRect frame = openCabinetTab(m_x, program);
        QVERIFY(!frame.isEmpty());

        // The tab shows the cabinet's background under its toolbar; the brand host is out of
        // reach, so the page settles on the browser offer.
        const QRect area = pageArea(frame);
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, area, kCabinetBackground, 2) >
                              area.width() * area.height() / 2,
                          kCabinetWait);
        // The fall-back's button is filled with the accent (the spinner before it is a small
        // accent ring).
        QRect open;
        LV_VERIFY_CAPTURE(m_x, (open = areaOfColour(shot, area, kAccentColour)).width() > 100,
                          kCabinetWait);
        m_x.saveShot(QStringLiteral("cabinet-tab.png"));

        m_x.click(open.center());
        // The script's file exists before its line is written: the line is read once whole.
        const auto openedLine = [&opened] {
            QFile file(opened);
            const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return text.endsWith('\n') ? QString::fromUtf8(text.trimmed()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!openedLine().isEmpty(), kCabinetWait);
        QCOMPARE(openedLine(), lv::brandUrl(QStringLiteral("/cabinet/")).toString());

        // The close button ends the program.
        m_x.click(closeButtonOf(frame));
        QVERIFY2(program.waitForExit(kCabinetWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
        // No leak of the program's own: every allocation it makes has a stack through its named
        // functions. The engine's objects (most suppressed by name in tests/support/lsan.supp)
        // are allocated in code without frame pointers, whose stacks end after one frame.
        QStringList own;
        for (const QString &leak : program.leakReports())
            if (leak.contains(QLatin1String(" in lv::")) ||
                leak.contains(QLatin1String(" in main ")))
                own << leak;
        QVERIFY2(own.isEmpty(), qPrintable(own.join(QLatin1String("\n\n"))));
    }

    // As root with the engine's sandbox on, the engine would end the whole program as it
    // starts: the cabinet offers the browser instead, says why, and the program goes on.
    void cabinetAsRootWithTheSandboxOnOffersTheBrowser()
    {
        if (::geteuid() != 0 && ::getuid() != 0)
            QSKIP("the engine refuses to start only as root, and this test does not run as root");
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario("{}"));
        const ScopedEnvironment flags("QTWEBENGINE_CHROMIUM_FLAGS",
                                      "--disable-gpu --proxy-server=http://127.0.0.1:9");
        const bool hadSwitch = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
        const QByteArray sandboxSwitch = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        ProgramRun program(home, m_x.display(), QStringLiteral("cabinet-root"));
        const QString error = program.start({});
        if (hadSwitch)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandboxSwitch);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QRect frame = openCabinetTab(m_x, program);
        QVERIFY(!frame.isEmpty());

        // The fall-back's accent button once the home page (with its full-width accent
        // buttons) has gone, or the program's end (when the engine was started).
        const QRect area = pageArea(frame);
        const bool settled = QTest::qWaitFor(
            [&] {
                if (!program.isRunning())
                    return true;
                const QImage shot = m_x.capture();
                return firstWideAccentBand(shot, frame).isEmpty() &&
                       areaOfColour(shot, area, kAccentColour).width() > 100;
            },
            kCabinetWait);
        m_x.saveShot(QStringLiteral("cabinet-root.png"));
        QVERIFY2(program.isRunning(), qPrintable(program.ending() + "\n" + program.outputTail(40)));
        QVERIFY2(settled, "the browser offer did not show");
        QVERIFY(!m_x.windowsOf(program.pid()).isEmpty());
        QVERIFY2(program.outputTail(300).contains(QLatin1String("running as root")),
                 qPrintable(program.outputTail(40)));

        m_x.click(closeButtonOf(frame));
        QVERIFY2(program.waitForExit(kCabinetWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
    }

    // The engine's pictures reach the window: it draws with the graphics context the program
    // makes for it when the first view is asked for (not at the start), here with its GPU
    // process on the virtual server's software renderer.
    void cabinetShowsTheBrandPage()
    {
        QTemporaryDir pkiDir;
        QVERIFY(pkiDir.isValid());
        ThrowAwayPki pki;
        if (!makeThrowAwayPki(pkiDir.path(), &pki))
            QSKIP("openssl is needed to make the test certificate authority");
        const QColor pageColour(0x2e, 0x6f, 0xd8);
        HttpTestServer server(
            [&](const HttpTestRequest &request) {
                HttpTestReply reply;
                if (!request.path.startsWith("/cabinet/")) {
                    reply.status = 404;
                    return reply;
                }
                reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
                reply.body = "<!doctype html><html><body style='margin:0;background:" +
                             pageColour.name().toLatin1() + "'><h1>Кабинет</h1></body></html>";
                return reply;
            },
            pki.server);
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario("{}"));
        home.setEnvironment(QStringLiteral("LUMIVANE_TEST_BRAND_HOST"),
                            QStringLiteral("localhost:%1").arg(server.port()));
        // The engine keeps its own list of authorities; the test's is not on it.
        const ScopedEnvironment flags("QTWEBENGINE_CHROMIUM_FLAGS",
                                      "--no-sandbox --ignore-certificate-errors");
        ProgramRun program(home, m_x.display(), QStringLiteral("cabinet-page"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QRect frame = openCabinetTab(m_x, program);
        QVERIFY(!frame.isEmpty());

        const QRect area = pageArea(frame);
        // Once shown is enough: the web view may repaint in tiles, so a later capture can catch
        // it half drawn (a check that captures again after success would fail on that).
        const bool pagePainted = QTest::qWaitFor(
            [&] {
                return pixelsOfColour(m_x.capture(), area, pageColour, 2) >
                       area.width() * area.height() / 2;
            },
            kCabinetWait);
        m_x.saveShot(QStringLiteral("cabinet-page.png"));
        QVERIFY2(pagePainted, qPrintable(QStringLiteral("%1 requests to the page's server\n%2")
                                             .arg(server.requests().size())
                                             .arg(program.outputTail(40))));
        QVERIFY(!server.requests().isEmpty());
        QCOMPARE(server.requests().constFirst().path, QByteArray("/cabinet/?embed=1"));

        m_x.click(closeButtonOf(frame));
        QVERIFY2(program.waitForExit(kCabinetWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
    }
};

LV_TEST_MAIN(TestRealCabinet)
#include "tst_real_cabinet.moc"
