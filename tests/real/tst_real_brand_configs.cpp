// Every brand configuration of the core as a user meets it, with the real program on a virtual X
// server and real X events, one start a row: the main window paints; where outgoing connections
// are allowed, a peer's ID typed into the connection field and Enter make the core open a
// session with the peer; where incoming ones are, the ID and the password board show; what the
// configuration leaves out is not on the screen (the connection card, the password board, the
// settings, the address book's or the groups' tab, the signed-in user's lists); the windows
// close with their close buttons and the program ends with exit code 0. Every start is signed in
// from an earlier start against a loopback account server, so that the account's lists would
// show where the configuration allows them. Each row is captured (LV_SCREENSHOT_DIR).

#include "desktop/widgets/action_icon.h"
#include "support/account_test_server.h"
#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kConfigStartWait = 90000;
constexpr int kConfigWait = 30000;
constexpr quint32 kConfigReturnKey = 0xff0d;
constexpr int kConfigWheelToward = 5;
const QString kConfigPeer = QStringLiteral("700100200");
const QString kConfigToken = QStringLiteral("tok-real-configs-3318");
// From the Connect button's top edge up to the middle of the ID field above it (36 high).
constexpr int kFieldAboveConnect = 24;
// The peers of the user's address book, and those the device groups reach: the number of rows
// tells which list shows.
constexpr int kConfigBookPeers = 4;
constexpr int kConfigGroupPeers = 2;
// The password board's refresh symbol is drawn in the accent's darker shade; nothing else on the
// page is.
const QColor kRefreshSymbol(0x8f, 0x6a, 0x1c);
// The settings page's footer band.
const QColor kSettingsFooter(0xf5, 0xc5, 0x18);
// The preset-password warning's box.
const QColor kPresetWarningBox(0xff, 0xeb, 0x3b);
// The dot before an offline peer's row, and an online one's.
const QColor kConfigOfflineDot(0xa0, 0xa6, 0xad);
const QColor kConfigOnlineDot(0x3c, 0xb3, 0x71);

bool isConfigInk(QRgb pixel)
{
    return qRed(pixel) < 110 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

// The lowest bar of the accent colour at least 20 pixels high on a column left of the window's
// middle, where no label is: the Connect button. Empty when there is none.
QRect connectButtonOf(const QImage &shot, const QRect &window)
{
    const int x = window.center().x() - window.width() / 6;
    QRect bar;
    for (int y = window.bottom(); y >= window.top(); --y) {
        const bool accent = pixelsOfColour(shot, QRect(x, y, 1, 1), kAccentColour, 4) == 1;
        if (accent && bar.isNull())
            bar = QRect(x, y, 1, 1);
        else if (accent)
            bar.setTop(y);
        else if (!bar.isNull() && bar.height() >= 20)
            return bar;
        else
            bar = QRect();
    }
    return {};
}

// Accent-filled areas at least 60 wide and 20 high anywhere in the window: buttons such as
// Connect (the brand's other accents are thin lines and small marks).
int accentButtonCount(const QImage &shot, const QRect &window)
{
    int found = 0;
    QRect band;
    const auto close = [&] {
        found += band.height() >= 20 && band.width() >= 60 ? 1 : 0;
        band = QRect();
    };
    for (int y = window.top(); y <= window.bottom(); ++y) {
        const QRect line =
            areaOfColour(shot, QRect(window.left(), y, window.width(), 1), kAccentColour, 4);
        if (line.width() >= 60)
            band |= line;
        else
            close();
    }
    close();
    return found;
}

// The rows of peers a list shows: small round dots of an online or offline colour, one a row;
// top is set to the first row's.
int peerRows(const QImage &shot, const QRect &within, int *top = nullptr)
{
    QList<int> rows;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const auto near = [&c](const QColor &dot) {
                return qAbs(c.red() - dot.red()) <= 3 && qAbs(c.green() - dot.green()) <= 3 &&
                       qAbs(c.blue() - dot.blue()) <= 3;
            };
            if (!near(kConfigOfflineDot) && !near(kConfigOnlineDot))
                continue;
            const QRect dot = areaOfColour(shot, QRect(x - 6, y - 1, 13, 13), c, 3);
            if (dot.width() >= 5 && dot.width() <= 11 && dot.height() >= 5 && dot.height() <= 11 &&
                (rows.isEmpty() || y - rows.last() > 20))
                rows << y;
            break;
        }
    }
    if (top && !rows.isEmpty())
        *top = rows.first();
    return int(rows.size());
}

// The height of the tallest run of lines holding ink within an area: the own ID is written
// large.
int tallestInk(const QImage &shot, const QRect &area)
{
    const QRect r = area & shot.rect();
    int tallest = 0;
    int run = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        bool ink = false;
        for (int x = r.left(); x <= r.right() && !ink; ++x)
            ink = isConfigInk(shot.pixel(x, y));
        run = ink ? run + 1 : 0;
        tallest = qMax(tallest, run);
    }
    return tallest;
}

// The groups of ink along a line of text, apart by more than gap pixels: the labels of a row of
// tabs.
int inkGroups(const QImage &shot, const QRect &band, int gap)
{
    int groups = 0;
    int last = -gap - 1;
    for (int x = band.left(); x <= band.right(); ++x) {
        bool ink = false;
        for (int y = band.top(); y <= band.bottom() && !ink; ++y)
            ink = isConfigInk(shot.pixel(x, y));
        if (!ink)
            continue;
        if (x - last > gap)
            ++groups;
        last = x;
    }
    return groups;
}

} // namespace

class TestRealBrandConfigs : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    std::unique_ptr<AccountTestServer> m_server;

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_server = std::make_unique<AccountTestServer>();
        m_server->addAccount(QStringLiteral("ann"), {QStringLiteral("pw-ann"),
                                                     QJsonObject{{"name", "ann"}},
                                                     AccountTestServer::SecondStep::none,
                                                     {}});
        m_server->acceptToken(kConfigToken, QStringLiteral("ann"));
        QJsonArray book;
        for (int i = 0; i < kConfigBookPeers; ++i)
            book.append(QJsonObject{{"id", QString::number(700300100 + i)},
                                    {"alias", QStringLiteral("Book %1").arg(i)},
                                    {"hash", QStringLiteral("hash-%1").arg(i)}});
        m_server->setPersonalBook(QStringLiteral("g-ann"), {{}, book, {}});
        m_server->setList("/api/users", QJsonArray{QJsonObject{{"name", "ann"}, {"status", 1}}});
        QJsonArray reachable;
        for (int i = 0; i < kConfigGroupPeers; ++i)
            reachable.append(
                QJsonObject{{"id", QString::number(700300900 + i)}, {"user_name", "ann"}});
        m_server->setList("/api/peers", reachable);
        m_server->setList("/api/device-group/accessible", QJsonArray{});
    }

    void configuration_data()
    {
        QTest::addColumn<QByteArray>("traits");
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<bool>("settings");
        // The account's lists: how many tabs, and the rows of the list shown first (0: none).
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("presetWarning");
        QTest::newRow("default") << QByteArray("{}") << true << true << true << 2
                                 << kConfigBookPeers << false;
        QTest::newRow("incoming_only")
            << QByteArray("{'incoming_only': true}") << false << true << true << 0 << 0 << false;
        QTest::newRow("outgoing_only") << QByteArray("{'outgoing_only': true}") << true << false
                                       << true << 2 << kConfigBookPeers << false;
        QTest::newRow("disable_settings") << QByteArray("{'disable_settings': true}") << true
                                          << true << false << 2 << kConfigBookPeers << false;
        QTest::newRow("disable_ab") << QByteArray("{'disable_ab': true}") << true << true << true
                                    << 1 << kConfigGroupPeers << false;
        QTest::newRow("disable_account")
            << QByteArray("{'disable_account': true}") << true << true << true << 0 << 0 << false;
        QTest::newRow("disable_group_panel") << QByteArray("{'disable_group_panel': true}") << true
                                             << true << true << 1 << kConfigBookPeers << false;
        QTest::newRow("custom_client") << QByteArray("{'custom_client': true}") << true << true
                                       << true << 2 << kConfigBookPeers << false;
        QTest::newRow("preset_password") << QByteArray("{'preset_password': true}") << true << true
                                         << true << 2 << kConfigBookPeers << true;
    }

    void configuration()
    {
        QFETCH(QByteArray, traits);
        QFETCH(bool, outgoing);
        QFETCH(bool, incoming);
        QFETCH(bool, settings);
        QFETCH(int, tabs);
        QFETCH(int, rows);
        QFETCH(bool, presetWarning);
        const QString row = QString::fromLatin1(QTest::currentDataTag());

        ProgramHome home;
        QVERIFY(home.isValid());
        // The preset password's warning is kept unless the build's option removes it.
        QVERIFY(home.setScenario(
            q("{'frames': {'quality_interval_ms': 0}, 'api_server': '" +
              m_server->baseUrl().toUtf8() +
              "', 'buildin_options': {'remove-preset-password-warning': 'N'}, 'traits': " + traits +
              "}")));
        // Signed in at an earlier start: the core keeps the token and the user.
        QVERIFY(home.setLocalOptions(
            {{"access_token", kConfigToken}, {"user_info", "{\"name\":\"ann\",\"status\":1}"}}));

        // The pointer rests away from where the window will be: hovered buttons change colour.
        m_x.movePointer(QPoint(0, 0));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window main = waitForFirstWindow(m_x, program, kConfigStartWait);
        QVERIFY2(main.id != 0, qPrintable(describeWindows(m_x.windowsOf(program.pid())) + '\n' +
                                          program.ending()));
        // The window's frame as it is now: an incoming-only window follows its content's size.
        const auto frameNow = [&] {
            for (const VirtualX::Window &w : m_x.windowsOf(program.pid()))
                if (w.id == main.id)
                    return w.geometry;
            return QRect();
        };

        // Where incoming connections are allowed, this machine's ID and password show: the
        // password's row with its refresh symbol, the ID written large above it.
        if (incoming) {
            QString seen;
            const auto boardShown = [&] {
                const QRect frame = frameNow();
                const QImage shot = m_x.capture();
                const QRect refresh = areaOfColour(shot, frame, kRefreshSymbol, 12);
                if (refresh.isEmpty()) {
                    seen = QStringLiteral("no password board");
                    return false;
                }
                const QRect passwordRow(frame.left(), refresh.top() - 8,
                                        refresh.left() - frame.left(), refresh.height() + 16);
                const QRect idRow(frame.left(), refresh.top() - 120, frame.width(), 90);
                seen = QStringLiteral("password ink %1, ID ink %2")
                           .arg(tallestInk(shot, passwordRow))
                           .arg(tallestInk(shot, idRow));
                return tallestInk(shot, passwordRow) >= 10 && tallestInk(shot, idRow) >= 24;
            };
            QVERIFY2(QTest::qWaitFor(boardShown, kConfigWait), qPrintable(seen));
        }

        // The settings: the tab bar's gear beside the window's buttons (incoming-only windows
        // have none) and the corner button of the page.
        const auto windowButtons = [](const QRect &frame) {
            return QRect(frame.right() - 4 * lv::ActionIcon::kBoxSize, frame.top(),
                         4 * lv::ActionIcon::kBoxSize, lv::ActionIcon::kBoxSize);
        };
        const auto corner = [](const QRect &frame) {
            return QRect(frame.right() - 160, frame.bottom() - 50, 150, 45);
        };
        m_x.saveShot(QStringLiteral("real_brand_config_%1_home.png").arg(row));
        // Heavy looks at captures wait by the clock (QTRY counts its steps, not the time).
        const int buttons = settings && outgoing ? 4 : 3;
        int buttonsSeen = 0;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         buttonsSeen = inkGroups(m_x.capture(), windowButtons(frameNow()), 6);
                         return buttonsSeen == buttons;
                     },
                     kConfigWait),
                 qPrintable(QStringLiteral("%1 buttons at the window's top right, not %2")
                                .arg(buttonsSeen)
                                .arg(buttons)));
        QCOMPARE(pixelsOfColour(m_x.capture(), corner(frameNow()), kAccentColour, 30) > 20,
                 settings);
        const QRect frame = frameNow();

        // A build with a preset password warns of it above the board, in its own colours.
        const auto warned = [&] {
            return areaOfColour(m_x.capture(), frame, kPresetWarningBox, 6).width() >
                   frame.width() / 2;
        };
        if (presetWarning)
            QVERIFY2(QTest::qWaitFor(warned, kConfigWait), "no preset password warning");
        else
            QVERIFY(!warned());

        // The Connect button is the only accent-filled button besides the cabinet's. Where it
        // is, the peer's ID typed into the field above it and Enter ask the core for a session.
        QCOMPARE(accentButtonCount(m_x.capture(), frame), outgoing ? 2 : 1);
        if (outgoing) {
            // The page settles (a warning, the lists) before the field is aimed at: the button
            // is found in the same place by two looks in a row.
            QRect connect;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             const QRect seen = connectButtonOf(m_x.capture(), frame);
                             const bool settled = !seen.isNull() && seen == connect;
                             connect = seen;
                             return settled;
                         },
                         kConfigWait),
                     "no Connect button that stays in place");
            m_x.click(QPoint(connect.left(), connect.top() - kFieldAboveConnect));
            QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), main.id, kConfigWait);
            QVERIFY(m_x.typeText(kConfigPeer));
            QVERIFY(m_x.tapKey(kConfigReturnKey));
            QString session;
            const bool asked = QTest::qWaitFor(
                [&] { return !(session = openedSession(home.inputLog(), kConfigPeer)).isEmpty(); },
                kConfigWait);
            if (!asked)
                m_x.saveShot(QStringLiteral("real_brand_config_%1_no_session.png").arg(row));
            QVERIFY2(asked, "the core was not asked for a session with the peer");
            // The session's window shows and goes with its close button.
            VirtualX::Window sessionWindow;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             sessionWindow = windowShowingPeer(m_x, program, kConfigPeer);
                             return sessionWindow.id != 0 &&
                                    showsContent(m_x.capture(), sessionWindow.geometry);
                         },
                         kConfigWait),
                     qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
            m_x.click(closeButtonOf(sessionWindow.geometry));
            QTRY_VERIFY_WITH_TIMEOUT(closedSession(home.inputLog(), session), kConfigWait);
            QTRY_COMPARE_WITH_TIMEOUT(m_x.windowsOf(program.pid()).size(), 1, kConfigWait);
        }

        // The account's lists, below the connection card: the wheel over the page's margin
        // brings them up. The list shown first tells which lists there are, and so does the
        // row of tabs above it.
        const QPoint margin(frame.left() + 12, frame.center().y());
        m_x.movePointer(margin);
        int shownRows = 0;
        const auto scrolledTo = [&](int wanted) {
            shownRows = peerRows(m_x.capture(), frame);
            if (shownRows < wanted)
                m_x.click(margin, kConfigWheelToward);
            return shownRows >= wanted;
        };
        if (rows > 0) {
            QVERIFY2(QTest::qWaitFor([&] { return scrolledTo(rows); }, kConfigWait),
                     qPrintable(QStringLiteral("rows shown: %1").arg(shownRows)));
            QCOMPARE(shownRows, rows);
        } else {
            for (int notch = 0; notch < 12; ++notch)
                m_x.click(margin, kConfigWheelToward);
        }
        m_x.saveShot(QStringLiteral("real_brand_config_%1.png").arg(row));
        int firstRow = 0;
        const QImage lists = m_x.capture();
        QCOMPARE(peerRows(lists, frame, &firstRow), rows);
        if (rows > 0) {
            // The tabs' labels, above the search field over the list.
            const QRect tabRow(frame.left(), firstRow - 100, frame.width() / 2, 35);
            QCOMPARE(inkGroups(lists, tabRow, 12), tabs);
        }

        const QString ending = closeWindowsUntilExit(m_x, program, kConfigWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending + '\n' + program.outputTail(60)));
    }
};

LV_TEST_MAIN(TestRealBrandConfigs)
#include "tst_real_brand_configs.moc"
