// Whether the web engine can start in a process: where it cannot (as root with its sandbox on)
// starting it ends the whole program, so the cabinet offers the browser instead.

#include "platform/web_view.h"
#include "support/test_registry.h"

#include <QTest>

using namespace lv::platform;

// Each row describes a process by four facts and says whether the engine may start in it. The
// facts go in as plain values, so the root rows give the same result whichever account runs the
// tests.
class TestWebView : public QObject
{
    Q_OBJECT

private slots:
    void engineStartDecision_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("disableSandbox");
        QTest::addColumn<bool>("starts");
        const QStringList plain{"lumivane"};
        QTest::newRow("a user") << false << "" << plain << "" << true;
        QTest::newRow("root") << true << "" << plain << "" << false;
        QTest::newRow("root, other flags only")
            << true << "--disable-gpu --proxy-server=http://127.0.0.1:9" << plain << "" << false;
        // The two spaces between the flags are deliberate: splitting the text at each space yields
        // an empty piece, which must not hide the flag after it.
        QTest::newRow("root, no-sandbox among the flags")
            << true << "--disable-gpu  --no-sandbox" << plain << "" << true;
        QTest::newRow("root, no-sandbox flag with a value")
            << true << "--no-sandbox=1" << plain << "" << true;
        // The escaped quotes are part of the text, so the flag arrives still wrapped in them and
        // has to be recognised all the same.
        QTest::newRow("root, quoted no-sandbox flag")
            << true << "\"--no-sandbox\"" << plain << "" << true;
        // Together with the row for "--no-sandbox=1" this fixes how the name is matched: a value
        // may follow after an equals sign, but a longer name is another flag, so a bare prefix
        // test would wrongly let this one start.
        QTest::newRow("root, a flag that only starts alike")
            << true << "--no-sandboxing" << plain << "" << false;
        QTest::newRow("root, sandbox switched off") << true << "" << plain << "1" << true;
        QTest::newRow("root, empty sandbox switch") << true << "" << plain << "" << false;
        QTest::newRow("root, no-sandbox after the engine's marker")
            << true << "" << QStringList{"lumivane", "--webEngineArgs", "--no-sandbox"} << ""
            << true;
        // The engine reads the command line only after its marker.
        QTest::newRow("root, no-sandbox without the marker")
            << true << "" << QStringList{"lumivane", "--no-sandbox"} << "" << false;
        // The same words as in the accepted row, in another order: what counts is the flag's
        // position after the marker, not that both are present.
        QTest::newRow("root, no-sandbox before the marker")
            << true << "" << QStringList{"lumivane", "--no-sandbox", "--webEngineArgs"} << ""
            << false;
    }
    void engineStartDecision()
    {
        QFETCH(bool, root);
        QFETCH(QString, flags);
        QFETCH(QStringList, arguments);
        QFETCH(QString, disableSandbox);
        QFETCH(bool, starts);
        // An empty reason means that the engine can start, so one string carries both the decision
        // and the text for the user.
        const QString reason = webEngineUnavailableReason({.root = root,
                                                           .chromiumFlags = flags,
                                                           .arguments = arguments,
                                                           .disableSandboxSwitch = disableSandbox});
        QCOMPARE(reason.isEmpty(), starts);
        // The user is told why: it is running as root.
        if (!starts)
            QVERIFY2(reason.contains(QLatin1String("root")), qPrintable(reason));
    }
};

LV_TEST_GUILESS_MAIN(TestWebView)
#include "tst_web_view.moc"
