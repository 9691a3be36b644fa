// The keyboard layout chooser as a user meets it, with the real program on a virtual X server and
// real X events: a session toward a macOS peer, with no keyboard type stored, shows the chooser
// over its first frame; a click on the "Not ISO" keyboard stores that type in the core's option
// file and frames that picture in the accent colour while the dialog stays; Close takes the
// dialog away, the choice stays stored, and the program ends with exit code 0 once its windows
// are closed.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kChooserStartWait = 90000;
constexpr int kChooserWait = 30000;
const QString kMacPeer = QStringLiteral("700100500");
// The body of both keyboard pictures (assets/kb_layout_*.svg).
const QColor kKeyboardBody(0xDA, 0xDD, 0xE2);

} // namespace

class TestRealKbLayout : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;

    // The keyboard type the core keeps in its option file, "" when none.
    QString storedType() const
    {
        QFile file(m_home.path(QStringLiteral("data/options.json")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll())
            .object()
            .value(QStringLiteral("local_options"))
            .toObject()
            .value(QStringLiteral("kb_layout_type"))
            .toString();
    }

    // The session window: its title begins with the peer's ID.
    VirtualX::Window sessionWindow(const ProgramRun &program) const
    {
        return windowShowingPeer(m_x, program, kMacPeer);
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        QVERIFY(m_home.setScenario(
            q("{'frames': {'quality_interval_ms': 0}, 'peers': {'" + kMacPeer.toUtf8() +
              "': {'platform': 'Mac OS', 'displays': [{'width': 1024, 'height': 576}]}}}")));
    }

    void chooseTheKeyboardType()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kMacPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window;
        QVERIFY2(QTest::qWaitFor([&] { return (window = sessionWindow(program)).id != 0; },
                                 kChooserStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));

        // The two keyboards side by side, neither framed yet.
        QRect pictures;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         pictures = areaOfColour(m_x.capture(), window.geometry, kKeyboardBody, 2);
                         return pictures.width() >= 250 && pictures.height() >= 40;
                     },
                     kChooserWait),
                 "no keyboard type chooser over the session");
        m_x.saveShot(QStringLiteral("real_kb_layout_chooser.png"));
        const QRect framed = pictures.adjusted(-10, -10, 10, 10);
        QCOMPARE(pixelsOfColour(m_x.capture(), framed, kAccentColour, 4), 0);
        QCOMPARE(storedType(), QString());

        // "Not ISO" is the right one.
        const QRect left(framed.topLeft(), QSize(framed.width() / 2, framed.height()));
        const QRect right(QPoint(left.right() + 1, framed.top()), left.size());
        m_x.click(QPoint(pictures.right() - 70, pictures.center().y()));
        QTRY_COMPARE_WITH_TIMEOUT(storedType(), QStringLiteral("Not ISO"), kChooserWait);
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, right, kAccentColour, 4) > 100, kChooserWait);
        QCOMPARE(pixelsOfColour(m_x.capture(), left, kAccentColour, 4), 0);
        m_x.saveShot(QStringLiteral("real_kb_layout_chosen.png"));
        // Choosing does not close the dialog.
        QVERIFY(!areaOfColour(m_x.capture(), window.geometry, kKeyboardBody, 2).isEmpty());

        // Close: the accent button below the pictures.
        const QRect below =
            QRect(framed.left() - 200, framed.bottom() + 1, framed.width() + 400, 150)
                .intersected(window.geometry);
        QRect close;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         close = areaOfColour(m_x.capture(), below, kAccentColour, 4);
                         return close.width() >= 20 && close.height() >= 12;
                     },
                     kChooserWait),
                 "no Close button below the keyboards");
        m_x.click(close.center());
        LV_VERIFY_CAPTURE(m_x, areaOfColour(shot, window.geometry, kKeyboardBody, 2).isEmpty(),
                          kChooserWait);
        QCOMPARE(storedType(), QStringLiteral("Not ISO"));

        // The program ends with its windows, cleanly.
        const QString ending = closeWindowsUntilExit(m_x, program, kChooserWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

LV_TEST_MAIN(TestRealKbLayout)
#include "tst_real_kb_layout.moc"
