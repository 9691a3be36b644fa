// The operation table the bridge and the stand-in core are generated from, and the exports of
// the built core library.

#include "bridge/core_library.h"
#include "generated_operations.h"
#include "support/test_registry.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace lv::ops;

// Checks kOperations, the library path and the symbols the built library really exports, so a
// change to the table or to the export list shows up here first.
class TestOperationTable : public QObject
{
    Q_OBJECT

private slots:
    // Tallies the table once and compares it with fixed totals, 160 + 72 + 3 = 235, so adding or
    // removing an operation means changing the numbers here too.
    void countsAndModes()
    {
        int modes[3] = {};
        QSet<QString> names;
        QSet<QString> methods;
        for (int i = 0; i < kOperationCount; ++i) {
            const OperationInfo &op = kOperations[i];
            // The mode is used as an index, so its values have to stay within 0 to 2 to fit the
            // array.
            modes[int(op.mode)]++;
            names.insert(QLatin1String(op.name));
            methods.insert(QLatin1String(op.method));
        }
        QCOMPARE(kOperationCount, 235);
        QCOMPARE(modes[int(CallMode::Async)], 160);
        QCOMPARE(modes[int(CallMode::Sync)], 72);
        QCOMPARE(modes[int(CallMode::Stream)], 3);
        // A set drops duplicates: its size equals the row count only if no two rows share a name,
        // and likewise for the methods.
        QCOMPARE(names.size(), kOperationCount);
        QCOMPARE(methods.size(), kOperationCount);
    }

    void methodsAreTheNamesInLowerCamelCase()
    {
        for (int i = 0; i < kOperationCount; ++i) {
            const QString name = QLatin1String(kOperations[i].name);
            const QString method = QLatin1String(kOperations[i].method);
            QVERIFY2(method[0].isLower(), qPrintable(method));
            // Both sides are flattened before comparing: session_get_rgba and sessionGetRgba both
            // become sessiongetrgba. Apart from the first letter, the place of the capitals is not
            // checked.
            QCOMPARE(method.toLower(), name.toLower().remove(QLatin1Char('_')));
        }
    }

    void streamsCarryTheirItemTypes()
    {
        QStringList streams;
        for (int i = 0; i < kOperationCount; ++i) {
            if (kOperations[i].mode == CallMode::Stream)
                streams << QStringLiteral("%1:%2").arg(QLatin1String(kOperations[i].name),
                                                       QLatin1String(kOperations[i].resultType));
        }
        // Sorted, so the order of the rows in the table does not matter.
        streams.sort();
        QCOMPARE(streams,
                 (QStringList{"session_start:EventToUI", "session_start_with_displays:EventToUI",
                              "start_global_event_stream:String"}));
    }

    // The core library is looked for in the executable's folder only: a program whose folder
    // cannot be read (replaced on disk while it runs) loads nothing rather than a library of the
    // working folder.
    void coreLibraryNeverComesFromTheWorkingFolder_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the executable's folder")
            << QStringLiteral("/opt/lumivane") << QStringLiteral("/opt/lumivane/liblumivane.so");
        QTest::newRow("unknown") << QString() << QString();
        // A relative folder would be resolved against the working folder, so it gives an empty
        // path just as an unknown one does.
        QTest::newRow("relative") << QStringLiteral("bin") << QString();
    }
    void coreLibraryNeverComesFromTheWorkingFolder()
    {
        QFETCH(QString, directory);
        QFETCH(QString, expected);
        QCOMPARE(lv::bridge::CoreLibrary::defaultPathIn(directory), expected);
        if (expected.isEmpty()) {
            // An empty path must leave the library closed, with a reason to report, and must not
            // reach the system's own library search.
            const lv::bridge::CoreLibrary library(
                lv::bridge::CoreLibrary::defaultPathIn(directory));
            QVERIFY(!library.isOpen());
            QVERIFY(library.path().isEmpty());
            QVERIFY(!library.errorString().isEmpty());
        }
    }

    // Lists the library's defined dynamic symbols with nm and compares them with one wire_ name
    // per operation plus five fixed helpers.
    void coreLibraryExportsExactlyTheWire()
    {
        const QString path = lv::bridge::CoreLibrary::defaultPath();
        QProcess nm;
        nm.start(QStringLiteral("nm"), {"-D", "--defined-only", path});
        QVERIFY(nm.waitForFinished(60000));
        QCOMPARE(nm.exitCode(), 0);
        QSet<QString> exported;
        const auto lines = QString::fromLocal8Bit(nm.readAllStandardOutput()).split('\n');
        for (const QString &line : lines) {
            // A symbol line has three columns: address, type and name. Other lines, such as the
            // empty one after the last line break, are skipped, and names starting with lvsim_ are
            // left out of the comparison.
            const QStringList cols = line.split(' ', Qt::SkipEmptyParts);
            if (cols.size() == 3 && !cols[2].startsWith(QLatin1String("lvsim_")))
                exported.insert(cols[2]);
        }
        QSet<QString> expected{"new_uint_8_list_0", "new_int_32_list_0", "free_WireSyncReturn",
                               "store_ui_post_cobject", "session_get_rgba"};
        for (int i = 0; i < kOperationCount; ++i)
            expected.insert(QStringLiteral("wire_") + QLatin1String(kOperations[i].name));
        // Subtracting in both directions makes a failure name the culprits: first the unexpected
        // exports, then the absent ones.
        QCOMPARE(exported - expected, QSet<QString>());
        QCOMPARE(expected - exported, QSet<QString>());
    }
};

LV_TEST_GUILESS_MAIN(TestOperationTable)
#include "tst_operation_table.moc"
