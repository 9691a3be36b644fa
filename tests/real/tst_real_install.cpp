// The install window as a user meets it, with the real program started as "--install" on a
// virtual X server and real X events: the window shows the folder and extras the core proposes;
// "Accept and Install" hands the request to the core. When the core carries it out the page
// stays busy (the core takes over); when it fails the page says why and can be used again, and
// "Cancel" ends the program. Each state is captured (LV_SCREENSHOT_DIR).

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using namespace lvtest;

namespace {

constexpr int kInstallStartWait = 90000;
constexpr int kInstallWait = 30000;
// The buttons sit in the window's bottom band.
constexpr int kInstallButtonBand = 80;

QRect installButtonBand(const QRect &window)
{
    return QRect(window.left(), window.bottom() - kInstallButtonBand, window.width(),
                 kInstallButtonBand);
}

QList<QJsonObject> installRequests(const QList<QJsonObject> &log)
{
    QList<QJsonObject> out;
    for (const QJsonObject &line : log)
        if (line.value(QLatin1String("kind")).toString() == QLatin1String("install_install_me"))
            out << line;
    return out;
}

} // namespace

class TestRealInstall : public QObject
{
    Q_OBJECT

    VirtualX m_x;

    // Starts the install window with the scenario; answers the window once it has painted.
    VirtualX::Window startInstall(ProgramRun &program, ProgramHome &home, const QByteArray &json)
    {
        if (!home.setScenario(json))
            return {};
        if (!program.start({QStringLiteral("--install")}).isEmpty())
            return {};
        return waitForFirstWindow(m_x, program, kInstallStartWait);
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void installHandsTheRequestToTheCore()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        ProgramRun program(home, m_x.display(), QStringLiteral("install"));
        const VirtualX::Window window =
            startInstall(program, home,
                         q("{'install': {'path': '/opt/quillmark', 'options': "
                           "{'PRINTER': '0'}}}"));
        QVERIFY2(window.id, qPrintable(program.outputTail(60)));
        // 800 x 600, centred on the screen, named by the product's name (its title bar is hidden,
        // the name shows in the task switcher).
        QCOMPARE(window.title, QStringLiteral("Lumivane"));
        QCOMPARE(window.geometry.size(), QSize(800, 600));
        QCOMPARE(window.geometry.center(), QRect(QPoint(0, 0), m_x.screenSize()).center());
        QRect accept;
        LV_VERIFY_CAPTURE(
            m_x,
            !(accept = areaOfColour(shot, installButtonBand(window.geometry), kAccentColour))
                 .isEmpty(),
            kInstallWait);
        m_x.saveShot(QStringLiteral("install-page.png"));

        m_x.click(accept.center());
        QTRY_VERIFY_WITH_TIMEOUT(!installRequests(home.inputLog()).isEmpty(), kInstallWait);
        const QJsonObject request = installRequests(home.inputLog()).first();
        QCOMPARE(request.value(QLatin1String("options")).toString(),
                 QStringLiteral(" startmenu desktopicon"));
        QCOMPARE(request.value(QLatin1String("path")).toString(), QStringLiteral("/opt/quillmark"));
        // Installing: the button greys out and stays so; a second click asks nothing more.
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, accept.adjusted(2, 2, -2, -2), kAccentColour) == 0,
                          kInstallWait);
        m_x.click(accept.center());
        m_x.saveShot(QStringLiteral("install-installing.png"));
        QCOMPARE(installRequests(home.inputLog()).size(), 1);

        // The window's own close button still ends the program.
        const QString closing = closeWindowsUntilExit(m_x, program, kInstallWait);
        QVERIFY2(closing.isEmpty(), qPrintable(closing + '\n' + program.outputTail(60)));
    }

    void aFailureSaysWhyAndCancelEnds()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        ProgramRun program(home, m_x.display(), QStringLiteral("install-failure"));
        const VirtualX::Window window = startInstall(
            program, home,
            q("{'install': {'path': '/opt/quillmark', 'failure': 'Access is denied'}}"));
        QVERIFY2(window.id, qPrintable(program.outputTail(60)));
        QRect accept;
        const bool acceptShown = QTest::qWaitFor(
            [&] {
                accept =
                    areaOfColour(m_x.capture(), installButtonBand(window.geometry), kAccentColour);
                return !accept.isEmpty();
            },
            kInstallWait);
        if (!acceptShown)
            m_x.saveShot(QStringLiteral("install-failure-no-button.png"));
        QVERIFY2(acceptShown, qPrintable(describeWindows(m_x.windowsOf(program.pid())) + '\n' +
                                         program.outputTail(60)));
        const QImage before = m_x.capture();
        m_x.click(accept.center());
        QTRY_VERIFY_WITH_TIMEOUT(!installRequests(home.inputLog()).isEmpty(), kInstallWait);
        // The message shows above the buttons, which work again.
        const QRect body(window.geometry.left(), window.geometry.top() + 60,
                         window.geometry.width(), window.geometry.height() - 60 - 80);
        LV_VERIFY_CAPTURE(m_x, shot.copy(body) != before.copy(body), kInstallWait);
        LV_VERIFY_CAPTURE(
            m_x, !areaOfColour(shot, accept.adjusted(2, 2, -2, -2), kAccentColour).isEmpty(),
            kInstallWait);
        m_x.saveShot(QStringLiteral("install-failed.png"));

        // Again: the core is asked again.
        m_x.click(accept.center());
        QTRY_VERIFY_WITH_TIMEOUT(installRequests(home.inputLog()).size() == 2, kInstallWait);
        LV_VERIFY_CAPTURE(
            m_x, !areaOfColour(shot, accept.adjusted(2, 2, -2, -2), kAccentColour).isEmpty(),
            kInstallWait);

        // "Cancel", left of the accent button, closes the window and ends the program.
        m_x.click(QPoint(accept.left() - 50, accept.center().y()));
        QVERIFY2(program.waitForExit(kInstallWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
        QVERIFY2(program.leakReports().isEmpty(), qPrintable(program.leakReports().join('\n')));
    }
};

LV_TEST_MAIN(TestRealInstall)
#include "tst_real_install.moc"
