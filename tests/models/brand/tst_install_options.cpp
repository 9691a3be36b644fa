// The installer's extras: read from the core's install options, written into an install request.

#include "models/brand/install_options.h"
#include "support/test_registry.h"

#include <QTest>

using namespace lv;

// Follows a JSON options string through both steps: parsing into InstallExtras, then turning those
// flags into the installer's option text. Each table row feeds one run, and the text is built from
// the parsed flags, not the expected ones.
class TestInstallOptions : public QObject
{
    Q_OBJECT

private slots:
    void extras_data()
    {
        // QFETCH and QTEST look these names up at run time, and rows must stream values in this
        // order and type.
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("startMenu");
        QTest::addColumn<bool>("desktopIcon");
        QTest::addColumn<bool>("printer");
        QTest::addColumn<QString>("text");
        // Absent keys leave their extras on. Each word brings its own leading blank, so the text
        // starts with one.
        QTest::newRow("printer off")
            << "{\"PRINTER\": \"0\"}" << true << true << false << " startmenu desktopicon";
        QTest::newRow("empty object: all on")
            << "{}" << true << true << true << " startmenu desktopicon printer";
        QTest::newRow("all off") << "{\"STARTMENUSHORTCUTS\":\"0\",\"DESKTOPSHORTCUTS\":\"0\","
                                    "\"PRINTER\":\"0\"}"
                                 << false << false << false << "";
        QTest::newRow("only the desktop icon") << "{\"STARTMENUSHORTCUTS\":\"0\",\"PRINTER\":\"0\"}"
                                               << false << true << false << " desktopicon";
        // Unquoted 0 leaves the printer on, while "0" above turns it off.
        QTest::newRow("number 0 is not the text 0")
            << "{\"PRINTER\": 0}" << true << true << true << " startmenu desktopicon printer";
        QTest::newRow("not JSON: all on")
            << "oops" << true << true << true << " startmenu desktopicon printer";
    }
    // QTEST returns at the first mismatch, so the text is compared only once all three flags
    // match.
    void extras()
    {
        QFETCH(QString, options);
        const InstallExtras extras = installExtrasFromOptions(options);
        QTEST(extras.startMenuShortcuts, "startMenu");
        QTEST(extras.desktopIcon, "desktopIcon");
        QTEST(extras.printer, "printer");
        QTEST(installOptionsText(extras), "text");
    }
};

LV_TEST_GUILESS_MAIN(TestInstallOptions)
#include "tst_install_options.moc"
