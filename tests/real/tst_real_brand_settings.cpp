// The brand's update check and settings page as a user meets them, with the real program on a
// virtual X server and real X events: the brand host is an https server of this test (its own
// certificate authority, trusted by the program only through the test build's override), whose
// feed offers a newer release. The update dialog comes by itself a moment after start; a click
// beside it puts it off; the corner button opens the settings page; its "Проверить" asks the
// feed again and offers the release again. Screenshots (LV_SCREENSHOT_DIR) of each step.

#include "support/http_test_server.h"
#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_pki.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kBrandStartWait = 90000;
constexpr int kBrandWait = 30000;
const QByteArray kBrandFeedPath("/api/client/update?platform=windows");
// The settings page's footer band.
const QColor kFooterYellow(0xf5, 0xc5, 0x18);
// The home page's paper, where no grid line runs.
const QColor kPaper(0xf3, 0xef, 0xe6);

int lightness(const QColor &colour)
{
    return colour.red() + colour.green() + colour.blue();
}

// The accent-filled buttons in an area, top first: bands of at least 15 lines holding accent
// pixels whose extent is 60 pixels or wider (the switches are narrower; underlines and outlines
// are thinner). A button's label leaves accent pixels on both sides of it in every line.
QList<QRect> accentButtons(const QImage &shot, const QRect &area)
{
    QList<QRect> bands;
    QRect band;
    const auto close = [&] {
        if (band.height() >= 15 && band.width() >= 60)
            bands << band;
        band = QRect();
    };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRect line;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (qAbs(c.red() - kAccentColour.red()) <= 6 &&
                qAbs(c.green() - kAccentColour.green()) <= 6 &&
                qAbs(c.blue() - kAccentColour.blue()) <= 6)
                line |= QRect(x, y, 1, 1);
        }
        if (line.width() >= 60)
            band |= line;
        else
            close();
    }
    close();
    return bands;
}

} // namespace

class TestRealBrandSettings : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;
    QTemporaryDir m_pkiDir;
    ThrowAwayPki m_pki;
    std::unique_ptr<HttpTestServer> m_server;

    int feedRequests() const
    {
        int n = 0;
        for (const HttpTestRequest &r : m_server->requests())
            n += r.path == kBrandFeedPath ? 1 : 0;
        return n;
    }

    // The paper near the window's top left corner: darker while a dialog's mask covers it.
    QColor cornerOf(const QRect &window) const
    {
        return m_x.capture().pixelColor(window.left() + 10, window.top() + 45);
    }

    // The mask darkens the window and the dialog's filled button shows over it.
    bool dialogShown(const QRect &window) const
    {
        return lightness(cornerOf(window)) < lightness(kPaper) - 40 &&
               accentButtons(m_x.capture(), window).size() == 1;
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        QVERIFY(m_pkiDir.isValid());
        if (!makeThrowAwayPki(m_pkiDir.path(), &m_pki))
            QSKIP("openssl is needed to make the test certificate authority");
        m_server = std::make_unique<HttpTestServer>(
            [this](const HttpTestRequest &r) {
                HttpTestReply reply;
                if (r.path != kBrandFeedPath) {
                    reply.status = 404;
                    return reply;
                }
                const QJsonObject feed{
                    {"version", "9.1.0"},
                    {"download_url", m_server->baseUrl() + "/dl/QuillMarkSetup.exe"},
                    {"release_notes", "Быстрее подключение и новая страница настроек."}};
                reply.body = QJsonDocument(feed).toJson(QJsonDocument::Compact);
                return reply;
            },
            m_pki.server);
        m_home.setEnvironment(QStringLiteral("LUMIVANE_TEST_BRAND_HOST"),
                              QStringLiteral("localhost:%1").arg(m_server->port()));
        m_home.setEnvironment(QStringLiteral("LUMIVANE_TEST_BRAND_CA"), m_pki.caFile);
        QVERIFY(m_home.setScenario(q("{'frames': {'quality_interval_ms': 0}}")));
    }

    void updateOfferAndSettingsPage()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window main = waitForFirstWindow(m_x, program, kBrandStartWait);
        QVERIFY2(main.id != 0, qPrintable(program.outputTail()));
        const QRect window = main.geometry;
        // Shown at its start size, whole on the screen (without a window manager the maximised
        // state changes no geometry).
        QVERIFY2(QRect(QPoint(0, 0), m_x.screenSize()).contains(window),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));

        // A moment after the first frame the program asks the brand host and offers the release.
        QTRY_VERIFY_WITH_TIMEOUT(feedRequests() >= 1, kBrandWait);
        // Under the mask only the dialog's download button keeps the accent.
        QVERIFY2(QTest::qWaitFor([&] { return dialogShown(window); }, kBrandWait),
                 "no update dialog over the main window");
        m_x.saveShot(QStringLiteral("real_brand_update_on_start.png"));

        // A click beside the dialog puts the update off.
        m_x.click(QPoint(window.left() + 10, window.top() + 45));
        QTRY_VERIFY_WITH_TIMEOUT(lightness(cornerOf(window)) >= lightness(kPaper) - 20, kBrandWait);

        // The home page's corner button opens the settings page.
        m_x.click(QPoint(window.right() - 56, window.bottom() - 26));
        QRect footer;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         footer = areaOfColour(m_x.capture(), window, kFooterYellow, 6);
                         return footer.width() > window.width() / 2;
                     },
                     kBrandWait),
                 "no settings page");
        m_x.saveShot(QStringLiteral("real_brand_settings.png"));

        // Its filled buttons, top first: "Переключить", then "Проверить".
        QList<QRect> buttons;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         buttons = accentButtons(m_x.capture(), window);
                         return buttons.size() >= 2;
                     },
                     kBrandWait),
                 "the settings page shows no buttons");
        const int asked = feedRequests();
        m_x.click(buttons.at(1).center());
        QTRY_VERIFY_WITH_TIMEOUT(feedRequests() > asked, kBrandWait);
        QVERIFY2(QTest::qWaitFor([&] { return dialogShown(window); }, kBrandWait),
                 "no update dialog after the manual check");
        m_x.saveShot(QStringLiteral("real_brand_update_manual.png"));
        m_x.click(QPoint(window.left() + 10, window.top() + 45));
        QTRY_VERIFY_WITH_TIMEOUT(lightness(cornerOf(window)) >= lightness(kPaper) - 20, kBrandWait);

        const QString ending = closeWindowsUntilExit(m_x, program, kBrandWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

LV_TEST_MAIN(TestRealBrandSettings)
#include "tst_real_brand_settings.moc"
