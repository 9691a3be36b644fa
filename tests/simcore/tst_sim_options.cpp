// The stand-in core's option stores through the real bridge: round trips, persistence in a
// private file, call order, unknown keys, read-only stores from the configuration, and input
// that must not cost anything already stored.

#include "support/sim_test_support.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <functional>

using namespace lv::bridge;
using lvtest::await;
using lvtest::q;

namespace {

// One store seen through the bridge: how to write a key and how to read it back.
struct StoreAccess
{
    // Both functions take the bridge as a parameter instead of capturing it, so a StoreAccess
    // holds no pointer that could go stale. Where the bridge call is asynchronous the writer waits
    // for it, so a read or a reload may follow at once.
    std::function<void(LumivaneImpl &, const QString &, const QString &)> write;
    std::function<QString(LumivaneImpl &, const QString &)> read;
};

// Writes and reads of the per-peer store must name the same peer: storesAreSeparate shows that a
// value stored for one peer is not seen for another.
const QString kOptionsPeer = QStringLiteral("123456789");

// Picks the access by the row name that addStoreColumns puts in the store column. The three names
// tested here return early and everything else falls through to the per-peer store, which is how
// "interface per peer" gets there. A new row therefore needs its own branch, or it would run
// against the per-peer store a second time.
StoreAccess storeNamed(const QString &name)
{
    if (name == QLatin1String("global"))
        return {[](LumivaneImpl &b, const QString &k, const QString &v) {
                    await(b.mainSetOption(k, v));
                },
                [](LumivaneImpl &b, const QString &k) {
                    return await(b.mainGetOption(k));
                }};
    if (name == QLatin1String("local"))
        return {[](LumivaneImpl &b, const QString &k, const QString &v) {
                    await(b.mainSetLocalOption(k, v));
                },
                [](LumivaneImpl &b, const QString &k) {
                    return b.mainGetLocalOption(k);
                }};
    if (name == QLatin1String("interface local"))
        return {[](LumivaneImpl &b, const QString &k, const QString &v) {
                    await(b.setLocalVellumOption(k, v));
                },
                [](LumivaneImpl &b, const QString &k) {
                    return b.getLocalVellumOption(k);
                }};
    return {[](LumivaneImpl &b, const QString &k, const QString &v) {
                b.mainSetPeerVellumOptionSync(kOptionsPeer, k, v);
            },
            [](LumivaneImpl &b, const QString &k) {
                return b.mainGetPeerVellumOptionSync(kOptionsPeer, k);
            }};
}

} // namespace

class TestSimOptions : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order: the data directory first, then the extras, then the
    // core. The order matters because the extras are built on the core's library and the directory
    // is built on the extras.
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SimExtras> m_extras;
    std::unique_ptr<lvtest::FreshDataDir> m_data;
    // Borrowed from m_core, which keeps the ownership. It is set once in initTestCase and is valid
    // as long as m_core is not replaced.
    LumivaneImpl *m_bridge = nullptr;

    // Shared by the _data functions below. Qt Test runs init() before each row, so each of the
    // four stores starts with a reset core and a new data directory.
    void addStoreColumns()
    {
        QTest::addColumn<QString>("store");
        for (const char *name : {"global", "local", "interface local", "interface per peer"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_extras = std::make_unique<lvtest::SimExtras>(m_core->lib);
        m_bridge = m_core->bridge.get();
    }

    // Runs before every test and every data row, because the core itself is created once for the
    // whole class. The new FreshDataDir is constructed before the assignment destroys the previous
    // one, so for a moment both exist.
    void init()
    {
        m_core->sim.reset();
        m_data = std::make_unique<lvtest::FreshDataDir>(*m_extras);
    }

    // Runs once after the last test, so a nonzero count fails here and not in the test that caused
    // it. The cast is needed because QCOMPARE wants the same type on both sides.
    void cleanupTestCase() { QCOMPARE(m_core->sim.outstandingSync(), int64_t(0)); }

    void roundTripSurvivesReload_data() { addStoreColumns(); }
    void roundTripSurvivesReload()
    {
        QFETCH(QString, store);
        const StoreAccess access = storeNamed(store);
        // Letters outside ASCII, quotes and an unmatched brace: the value comes back unchanged
        // only if the encoding is right and the text is escaped when it goes into the JSON file.
        const QString value = QStringLiteral("Привет \"quoted\" {not json");
        access.write(*m_bridge, QStringLiteral("some-key"), value);
        QCOMPARE(access.read(*m_bridge, QStringLiteral("some-key")), value);

        // The read above may be answered from memory. After the reload the same value has to come
        // from the data directory.
        m_extras->reload();
        QCOMPARE(access.read(*m_bridge, QStringLiteral("some-key")), value);

        // Writing "" brings the key back to unset.
        access.write(*m_bridge, QStringLiteral("some-key"), QString());
        m_extras->reload();
        // QCOMPARE treats a null and an empty QString as equal, so this accepts either form of "no
        // value".
        QCOMPARE(access.read(*m_bridge, QStringLiteral("some-key")), QString());
    }

    void unknownKeyReadsEmpty_data() { addStoreColumns(); }
    void unknownKeyReadsEmpty()
    {
        QFETCH(QString, store);
        QCOMPARE(storeNamed(store).read(*m_bridge, QStringLiteral("never-written")), QString());
        // The empty key is a separate case: it has to read as empty as well, not fail.
        QCOMPARE(storeNamed(store).read(*m_bridge, QString()), QString());
    }

    void storesAreSeparate()
    {
        // The same key "k" is used throughout, so a store that shared its map with another one
        // would answer "global" or "peer 1" where nothing is expected.
        await(m_bridge->mainSetOption(QStringLiteral("k"), QStringLiteral("global")));
        QCOMPARE(m_bridge->mainGetLocalOption(QStringLiteral("k")), QString());
        QCOMPARE(m_bridge->getLocalVellumOption(QStringLiteral("k")), QString());
        m_bridge->mainSetPeerVellumOptionSync(QStringLiteral("1"), QStringLiteral("k"),
                                              QStringLiteral("peer 1"));
        QCOMPARE(m_bridge->mainGetPeerVellumOptionSync(QStringLiteral("2"), QStringLiteral("k")),
                 QString());
    }

    void fileIsPrivateAndWrittenWhole()
    {
        await(m_bridge->mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("t0k")));
        const QFileInfo info(m_data->file());
        QVERIFY(info.exists());
        // The mask keeps the group and other bits and drops the owner's. A file with mode 0600
        // leaves nothing and passes, while 0644 would leave ReadGroup and ReadOther and fail.
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                       QFile::WriteOther | QFile::ExeOther | QFile::ExeGroup),
                 QFileDevice::Permissions());
        // No temporary file is left beside it.
        QCOMPARE(QDir(m_data->path()).entryList(QDir::Files), QStringList{"options.json"});
        QFile file(m_data->file());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QJsonDocument::fromJson(file.readAll()).isObject());
    }

    void syncReadSeesEarlierAsyncWrites()
    {
        // Not awaited: the writes must still apply in call order, before the read.
        for (int i = 1; i <= 5; ++i)
            m_bridge->mainSetLocalOption(QStringLiteral("k"), QString::number(i));
        // The loop writes 1 to 5 under one key, so "5" proves both that the last write won and
        // that the read did not overtake the queue.
        QCOMPARE(m_bridge->mainGetLocalOption(QStringLiteral("k")), QStringLiteral("5"));
        m_bridge->setLocalVellumOption(QStringLiteral("pos"), QStringLiteral("10,20"));
        QCOMPARE(m_bridge->getLocalVellumOption(QStringLiteral("pos")), QStringLiteral("10,20"));
        // The futures of the six writes above were dropped, so the core is drained here to keep
        // their work from running into the next test's reset.
        m_core->sim.drain();
    }

    void secretValuesStayOutOfTheCallRecord()
    {
        await(m_bridge->mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("t0k")));
        await(m_bridge->mainSetLocalOption(QStringLiteral("theme"), QStringLiteral("dark")));
        const QJsonArray calls = m_core->sim.allCalls("main_set_local_option");
        // Both calls must be in the record, the one with the secret included. Without this count
        // the next check would also pass if the call had not been recorded at all.
        QCOMPARE(calls.size(), 2);
        QVERIFY(!QJsonDocument(calls).toJson().contains("t0k"));
        QCOMPARE(calls.at(1).toArray(), QJsonArray({"theme", "dark"}));
        // The store itself keeps it: the core reads the token too.
        QCOMPARE(m_bridge->mainGetLocalOption(QStringLiteral("access_token")),
                 QStringLiteral("t0k"));
    }

    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated JSON") << QByteArray("{\"options\": {\"a\": ");
        QTest::newRow("JSON list") << QByteArray("[1, 2]");
        // The length is given because the first byte is zero: without it QByteArray would take the
        // text as ending there and the row would test an empty file.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
    }
    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        QFile file(m_data->file());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // QFile buffers its output, so the file is closed before the reload to be sure that the
        // core finds all the bytes.
        file.close();
        m_extras->reload();

        QCOMPARE(await(m_bridge->mainGetOption(QStringLiteral("a"))), QString());
        // The new value is written before the kept file is examined. This shows that saving the
        // fresh store does not overwrite the old content.
        await(m_bridge->mainSetOption(QStringLiteral("a"), QStringLiteral("new")));
        QCOMPARE(await(m_bridge->mainGetOption(QStringLiteral("a"))), QStringLiteral("new"));
        QFile kept(m_data->file() + QStringLiteral(".unreadable"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
    }

    void valuesOfOtherTypesReadEmpty()
    {
        QFile file(m_data->file());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two kinds of wrong type at once: a number where a text belongs, next to a valid entry
        // that must stay readable, and a list where a whole store should be an object.
        file.write(q("{'options': {'n': 5, 's': 'text'}, 'local_options': [1]}"));
        file.close();
        m_extras->reload();
        QCOMPARE(await(m_bridge->mainGetOption(QStringLiteral("n"))), QString());
        QCOMPARE(await(m_bridge->mainGetOption(QStringLiteral("s"))), QStringLiteral("text"));
        QCOMPARE(m_bridge->mainGetLocalOption(QStringLiteral("x")), QString());
        // A write repairs the store and keeps the rest.
        await(m_bridge->mainSetLocalOption(QStringLiteral("x"), QStringLiteral("y")));
        QCOMPARE(m_bridge->mainGetLocalOption(QStringLiteral("x")), QStringLiteral("y"));
        QCOMPARE(await(m_bridge->mainGetOption(QStringLiteral("s"))), QStringLiteral("text"));
    }

    void readOnlyStoresComeFromConfiguration()
    {
        QCOMPARE(m_bridge->mainGetBuildinOption(QStringLiteral("main-window-always-on-top")),
                 QString());
        QVERIFY(!m_bridge->mainIsOptionFixed(QStringLiteral("allow-ask-for-note")));
        m_extras->configureOrFail(q("{'buildin_options': {'main-window-always-on-top': 'Y'},"
                                    " 'user_default_options': {'reverse_mouse_wheel': 'Y'},"
                                    " 'fixed_options': ['allow-ask-for-note']}"));
        QCOMPARE(m_bridge->mainGetBuildinOption(QStringLiteral("main-window-always-on-top")),
                 QStringLiteral("Y"));
        QCOMPARE(m_bridge->mainGetUserDefaultOption(QStringLiteral("reverse_mouse_wheel")),
                 QStringLiteral("Y"));
        // A key the configuration does not mention still reads empty, even though its store now
        // has other entries.
        QCOMPARE(m_bridge->mainGetUserDefaultOption(QStringLiteral("show_monitors_toolbar")),
                 QString());
        QVERIFY(m_bridge->mainIsOptionFixed(QStringLiteral("allow-ask-for-note")));

        // Configuration that is not a JSON object is refused and changes nothing.
        QCOMPARE(m_extras->configure("{'buildin_options': "), -1);
        // This text is valid JSON, unlike the truncated one before it, and is refused because its
        // top level is a list.
        QCOMPARE(m_extras->configure("[]"), -1);
        QVERIFY(m_bridge->mainIsOptionFixed(QStringLiteral("allow-ask-for-note")));

        // Reset returns to the scenario, which has none of it.
        m_core->sim.reset();
        QVERIFY(!m_bridge->mainIsOptionFixed(QStringLiteral("allow-ask-for-note")));
    }

    void environmentStaysInTheCore()
    {
        const char *name = "IS_TERMINAL_ADMIN";
        // The variable may be set in the shell that runs the tests, so it is removed first to give
        // the check a known start.
        qunsetenv(name);
        QCOMPARE(m_bridge->mainGetEnv(QString::fromLatin1(name)), QString());
        m_bridge->mainSetEnv(QString::fromLatin1(name), QStringLiteral("Y"));
        QCOMPARE(m_bridge->mainGetEnv(QString::fromLatin1(name)), QStringLiteral("Y"));
        // The process environment is untouched, so no launched program sees it.
        QVERIFY(!qEnvironmentVariableIsSet(name));

        // The other direction: a variable set in the process environment is visible through the
        // core. It is unset again below so that later tests do not see it.
        qputenv("DISABLE_LUMIVANE_RESTORE_WINDOW_POSITION", "1");
        QCOMPARE(m_bridge->mainGetEnv(QStringLiteral("DISABLE_LUMIVANE_RESTORE_WINDOW_POSITION")),
                 QStringLiteral("1"));
        qunsetenv("DISABLE_LUMIVANE_RESTORE_WINDOW_POSITION");
    }

    void transferJobIdsCountUp()
    {
        // The starting number is not fixed, so the test takes whatever comes first and checks that
        // the next call gives exactly one more.
        const qint64 first =
            m_bridge->mainGetCommonSync(QStringLiteral("transfer-job-id")).toLongLong();
        QCOMPARE(m_bridge->mainGetCommonSync(QStringLiteral("transfer-job-id")).toLongLong(),
                 first + 1);
        QCOMPARE(await(m_bridge->mainGetCommon(
                     QStringLiteral("is-remote-modify-enabled-by-control-permissions"))),
                 QString());
    }

    void initReloadsWhatAnotherWindowSaved()
    {
        await(m_bridge->mainSetOption(QStringLiteral("audio-input"), QStringLiteral("Mic")));
        // Runs the initialization again after a value has been saved. The value must still be
        // there afterwards, so mainInit may not replace the stored options with an empty set.
        await(m_bridge->mainInit(QString(), QString()));
        QCOMPARE(await(m_bridge->mainGetOption(QStringLiteral("audio-input"))),
                 QStringLiteral("Mic"));
    }
};

LV_TEST_GUILESS_MAIN(TestSimOptions)
#include "tst_sim_options.moc"
