// Window kinds and the version classes of the operating system's build number.

#include "context/window_identity.h"
#include "support/test_registry.h"

#include <QTest>

using namespace lv;

// Table-driven checks of plain lookups, plus the build number provider, which is global state and
// has to be put back after use.
class TestWindowIdentity : public QObject
{
    Q_OBJECT

private slots:
    // The rows sit on both sides of the class borders. A class begins at its own build: 6001 is
    // still xp and 6002 is vista, 21999 is still w10 and 22000 is w11. Build 0, reported where
    // there is no Windows, falls into the lowest class.
    void windowsTarget_data()
    {
        QTest::addColumn<int>("build");
        QTest::addColumn<int>("target");
        QTest::newRow("0 (not Windows)") << 0 << int(WindowsTarget::xp);
        QTest::newRow("6001") << 6001 << int(WindowsTarget::xp);
        QTest::newRow("6002") << 6002 << int(WindowsTarget::vista);
        QTest::newRow("7600") << 7600 << int(WindowsTarget::vista);
        QTest::newRow("7601") << 7601 << int(WindowsTarget::w7);
        QTest::newRow("9200") << 9200 << int(WindowsTarget::w8);
        QTest::newRow("9600") << 9600 << int(WindowsTarget::w8_1);
        QTest::newRow("10240") << 10240 << int(WindowsTarget::w10);
        QTest::newRow("21999") << 21999 << int(WindowsTarget::w10);
        QTest::newRow("22000") << 22000 << int(WindowsTarget::w11);
    }

    void windowsTarget()
    {
        QFETCH(int, build);
        QFETCH(int, target);
        QCOMPARE(int(getWindowsTarget(build)), target);
    }

    // The terminal has a name but no method for a new session. Indexes outside the range, 9 as
    // well as -1, become "Unknown" with an empty method instead of failing.
    void windowTypes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("method");
        QTest::newRow("main") << 0 << "Main"
                              << "";
        QTest::newRow("remote desktop") << 1 << "RemoteDesktop"
                                        << "new_remote_desktop";
        QTest::newRow("file transfer") << 2 << "FileTransfer"
                                       << "new_file_transfer";
        QTest::newRow("camera") << 3 << "ViewCamera"
                                << "new_view_camera";
        QTest::newRow("port forward") << 4 << "PortForward"
                                      << "new_port_forward";
        QTest::newRow("terminal") << 5 << "Terminal"
                                  << "";
        QTest::newRow("out of range") << 9 << "Unknown"
                                      << "";
        QTest::newRow("absent (-1)") << -1 << "Unknown"
                                     << "";
    }

    void windowTypes()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, method);
        // The raw index goes through the conversion first, so the bad rows test that step together
        // with both lookups.
        const WindowType type = windowTypeFromIndex(index);
        QCOMPARE(windowTypeName(type), name);
        QCOMPARE(windowTypeNewSessionMethod(type), method);
    }

    void buildNumberProvider()
    {
        // Without a provider the number is 0.
        QCOMPARE(getWindowsTargetBuildNumber(), 0);
        setWindowsBuildNumberProvider([] { return 7601; });
        QCOMPARE(getWindowsTargetBuildNumber(), 7601);
        // A null provider restores the default. Leaving the lambda in place would carry 7601 into
        // whatever runs later in this process.
        setWindowsBuildNumberProvider(nullptr);
        QCOMPARE(getWindowsTargetBuildNumber(), 0);
    }
};

LV_TEST_GUILESS_MAIN(TestWindowIdentity)
#include "tst_window_identity.moc"
