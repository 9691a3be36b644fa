// Frames of the stand-in core through the real bridge: the one-frame-in-flight turn, frame sizes
// and counters, display switches, resolution changes, virtual displays, the texture sink and its
// stop barrier, and what the synthetic desktop shows.

#include "support/session_harness.h"
#include "support/test_registry.h"

#include "bridge/wire_abi.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace lvtest;

namespace {

constexpr const char *kFramesPeer = "200300400";

struct SinkRecord
{
    std::atomic<int> calls{0};
    std::atomic<int> afterStop{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> width{0}, height{0}, stride{0}, display{-1};
    std::atomic<bool> magic{false};
};

void onFrame(void *ctx, int32_t display, const uint8_t *rgba, int32_t w, int32_t h, int32_t stride)
{
    auto *r = static_cast<SinkRecord *>(ctx);
    if (r->stopped)
        ++r->afterStop;
    r->width = w;
    r->height = h;
    r->stride = stride;
    r->display = display;
    r->magic = rgba && rgba[0] == 'L' && rgba[1] == 'V' && rgba[2] == 'F';
    ++r->calls;
}

} // namespace

class TestSimFrames : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimBridge> m_window;
    std::unique_ptr<SessionHooks> m_hooks;
    QTemporaryDir m_data;

    void configure(const QByteArray &json) { QCOMPARE(m_hooks->configure(json.constData()), 0); }
    static bool waitFor(const std::function<bool()> &cond) { return QTest::qWaitFor(cond, 10000); }

    // A connected session of the peer with its recorder.
    std::pair<QUuid, std::unique_ptr<StreamRecorder>> connect(bool autoFetch = true)
    {
        const QUuid id = addSession(*m_window, QString::fromLatin1(kFramesPeer));
        auto rec = std::make_unique<StreamRecorder>(*m_window, *m_hooks, id);
        rec->autoFetch = autoFetch;
        rec->listen((*m_window)->sessionStart(id, QString::fromLatin1(kFramesPeer)));
        if (!waitFor([&] { return !rec->pendingRgba.empty() || !rec->frames.empty(); }))
            qWarning("no first frame");
        return {id, std::move(rec)};
    }

private slots:
    void initTestCase()
    {
        m_window = std::make_unique<SimBridge>();
        m_hooks = std::make_unique<SessionHooks>(m_window->lib);
        QVERIFY(m_data.isValid());
        m_hooks->useFreshStores(m_data.path());
    }
    void init()
    {
        m_window->sim.reset();
        configure(q("{'frames': {'fps': 0, 'quality_interval_ms': 0}}"));
    }
    void cleanup()
    {
        QCOMPARE(m_hooks->violations(), 0);
        m_window->sim.reset();
    }

    void oneFrameInFlightWithIncreasingCounters()
    {
        auto [id, rec] = connect(false);
        QCOMPARE(rec->pendingRgba.size(), size_t(1));
        const QByteArray sid = SessionHooks::text(id);
        quint32 last = 0;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(waitFor([&] { return rec->pendingRgba.size() == 1; }));
            // The turn is the front end's: the core posts nothing more for this display.
            QCOMPARE(m_hooks->step(sid.constData(), 0), 0);
            const int notices = int(rec->order.filter("rgba:").size());
            // Kept: the core's session thread makes frames and no pass of it can be awaited.
            QTest::qWait(50);
            QCOMPARE(int(rec->order.filter("rgba:").size()), notices);

            const FrameSeen f = rec->fetch(0);
            QCOMPARE(f.size, qint64(1920) * 1080 * 4);
            QVERIFY(f.magic);
            QCOMPARE(f.headerDisplay, 0);
            QVERIFY2(f.counter > last, qPrintable(QString::number(f.counter)));
            last = f.counter;
        }
        // Once handed back, the same frame can no longer be read.
        QVERIFY(waitFor([&] { return rec->pendingRgba.size() == 1; }));
        rec->fetch(0);
        QCOMPARE(m_hooks->violations(), 0);
    }

    void handingBackWithoutANoticeIsAViolation()
    {
        auto [id, rec] = connect(false);
        QCOMPARE(m_hooks->pause(SessionHooks::text(id).constData(), 1), 0);
        rec->fetch(0);
        (*m_window)->sessionNextRgba(id, 0); // a second hand-back for the same notice
        QCOMPARE(m_hooks->violations(), 1);
        (*m_window)->sessionNextRgba(id, 3); // a display that never had a frame
        QCOMPARE(m_hooks->violations(), 2);
        m_window->sim.reset(); // cleanup() expects none after reset
    }

    // A closed session's frames go with it, as a real core frees a session on session_close:
    // also a frame whose notice the front end has not taken yet. Only a frame the front end is
    // reading stays readable until it hands it back; then nothing of the session is kept.
    void closedSessionsKeepNoFrames_data()
    {
        QTest::addColumn<bool>("autoFetch");
        QTest::addColumn<bool>("reading");
        QTest::newRow("frames handed back") << true << false;
        QTest::newRow("a notice not taken") << false << false;
        QTest::newRow("a frame being read") << false << true;
    }
    void closedSessionsKeepNoFrames()
    {
        QFETCH(bool, autoFetch);
        QFETCH(bool, reading);
        constexpr int kCycles = 5;
        constexpr int64_t kFrameBytes = int64_t(1920) * 1080 * 4;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            auto [id, rec] = connect(autoFetch);
            const QByteArray sid = SessionHooks::text(id);
            QCOMPARE(m_hooks->pause(sid.constData(), 1), 0);
            const uint8_t *frame = nullptr;
            if (!autoFetch)
                QVERIFY(waitFor([&] { return !rec->pendingRgba.empty(); }));
            if (reading) {
                QCOMPARE((*m_window)->sessionGetRgbaSize(id, 0), kFrameBytes);
                frame = m_hooks->getRgba(sid.constData(), 0);
                QVERIFY(frame);
            }
            rec->cancel();
            await((*m_window)->sessionClose(id));
            int64_t bytes = -1;
            if (reading) {
                QCOMPARE(m_hooks->closedSessions(&bytes), 1);
                QVERIFY2(bytes >= kFrameBytes, qPrintable(QString::number(bytes)));
                // Still the frame it was (the sanitizer would stop a read of freed memory).
                QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame), 3), QByteArray("LVF"));
                QCOMPARE((*m_window)->sessionGetRgbaSize(id, 0), 0);
                QVERIFY(!m_hooks->getRgba(sid.constData(), 0));
                (*m_window)->sessionNextRgba(id, 0);
            } else if (!autoFetch) {
                // The notice that comes after the close finds no frame; handing it back is
                // harmless.
                QCOMPARE((*m_window)->sessionGetRgbaSize(id, 0), 0);
                (*m_window)->sessionNextRgba(id, 0);
            }
            QCOMPARE(m_hooks->closedSessions(&bytes), 0);
            QCOMPARE(bytes, 0);
        }
    }

    void changeResolution_data()
    {
        QTest::addColumn<int>("display");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("smaller") << 0 << 1280 << 720 << true;
        QTest::newRow("4k") << 0 << 3840 << 2160 << true;
        QTest::newRow("zero width") << 0 << 0 << 720 << false;
        QTest::newRow("negative height") << 0 << 800 << -600 << false;
        QTest::newRow("beyond any screen") << 0 << 100000 << 100 << false;
        QTest::newRow("no such display") << 4 << 1280 << 720 << false;
    }
    void changeResolution()
    {
        QFETCH(int, display);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, accepted);
        auto [id, rec] = connect();
        auto reply = (*m_window)->sessionChangeResolution(id, display, width, height);
        QVERIFY(waitFor([&] { return reply.isFinished(); }));
        QCOMPARE(reply.hasError(), !accepted);
        const qint64 expected = accepted ? qint64(width) * height * 4 : qint64(1920) * 1080 * 4;
        if (accepted) {
            QVERIFY(waitFor([&] { return !rec->named("sync_peer_info").isEmpty(); }));
            const QJsonArray displays =
                QJsonDocument::fromJson(
                    rec->named("sync_peer_info").first().value("displays").toString().toUtf8())
                    .array();
            QCOMPARE(displays[0].toObject().value("width").toInt(), width);
            QCOMPARE(displays[0].toObject().value("height").toInt(), height);
        }
        const size_t seen = rec->frames.size();
        QVERIFY(waitFor(
            [&] { return rec->frames.size() > seen + 2 && rec->frames.back().size == expected; }));
        QVERIFY(rec->named("sync_peer_info").isEmpty() == !accepted);
    }

    void switchDisplays()
    {
        configure(q("{'peers': {'200300400': {'displays': [{'width': 1920, 'height': 1080},"
                    " {'width': 1280, 'height': 1024}]}}}"));
        auto [id, rec] = connect();
        QCOMPARE(QJsonDocument::fromJson(
                     rec->named("peer_info").first().value("displays").toString().toUtf8())
                     .array()
                     .size(),
                 2);
        (*m_window)->sessionSwitchDisplay(true, id, {1});
        QVERIFY(waitFor([&] { return rec->framesOf(1) >= 2; }));
        const QJsonObject sw = rec->named("switch_display").first();
        QCOMPARE(sw.value("display").toString(), QString("1"));
        QCOMPARE(sw.value("width").toString(), QString("1280"));
        QCOMPARE(sw.value("x").toString(), QString("1920"));
        const FrameSeen f = rec->frames.back();
        QCOMPARE(f.size, qint64(1280) * 1024 * 4);
        QCOMPARE(f.headerDisplay, 1);

        // All displays at once: frames of both arrive.
        (*m_window)->sessionSwitchDisplay(true, id, {0, 1});
        const int zero = rec->framesOf(0), one = rec->framesOf(1);
        QVERIFY(waitFor([&] { return rec->framesOf(0) > zero + 1 && rec->framesOf(1) > one + 1; }));

        // Indexes that do not exist are ignored.
        (*m_window)->sessionSwitchDisplay(true, id, {7});
        await((*m_window)->sessionSetSize(id, 0, 1600, 900));
        const QJsonObject state = m_hooks->sessionState(id);
        const QJsonObject view = state.value("views").toArray()[0].toObject();
        QCOMPARE(view.value("displays").toArray(), QJsonArray({0, 1}));
        QCOMPARE(view.value("sizes").toObject().value("0").toArray(), QJsonArray({1600, 900}));
    }

    // A request the core passes on to the peer is answered first; the peer's response comes
    // after the answer, as it would over a network, however quickly the peer acts. The front end
    // relies on it: it acts on the answer, then takes what the peer says as about its new state.
    void peerRespondsAfterTheAnswer_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("response");
        QTest::newRow("switch display") << "switch display"
                                        << "switch_display";
        QTest::newRow("change resolution") << "change resolution"
                                           << "sync_peer_info";
    }
    void peerRespondsAfterTheAnswer()
    {
        QFETCH(QString, request);
        QFETCH(QString, response);
        configure(q("{'peers': {'200300400': {'displays': [{'width': 1920, 'height': 1080},"
                    " {'width': 1280, 'height': 1024}]}}}"));
        auto [id, rec] = connect();
        // Repeated: each round is a race the core must never lose.
        for (int round = 0; round < 12; ++round) {
            const int from = int(rec->order.size());
            const lv::reactive::Future<void> reply =
                request == QLatin1String("switch display")
                    ? (*m_window)->sessionSwitchDisplay(true, id, {round % 2})
                    : (*m_window)->sessionChangeResolution(id, 0, round % 2 ? 1600 : 1280,
                                                           round % 2 ? 900 : 720);
            reply.onFinished([&](const lv::reactive::Future<void> &) {
                rec->order.append(QStringLiteral("answer"));
            });
            QVERIFY(waitFor([&] { return rec->order.mid(from).contains(response); }));
            const QStringList seen = rec->order.mid(from);
            const qsizetype answered = seen.indexOf(QStringLiteral("answer"));
            QVERIFY2(answered >= 0 && answered < seen.indexOf(response),
                     qPrintable(seen.join(QLatin1Char(' '))));
        }
    }

    void virtualDisplays_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("toggles"); // [[index, on], ...]
        QTest::addColumn<QString>("additionKey");
        QTest::addColumn<QJsonValue>("additionValue");
        QTest::addColumn<int>("displays");
        QTest::newRow("numbered, plug in 2 and 1")
            << "numbered" << q("[[2, true], [1, true]]") << "lumivane_virtual_displays"
            << QJsonValue(QJsonArray({1, 2})) << 3;
        QTest::newRow("numbered, plug out all")
            << "numbered" << q("[[1, true], [-1, false]]") << "lumivane_virtual_displays"
            << QJsonValue(QJsonArray()) << 1;
        QTest::newRow("counted, add two remove one")
            << "counted" << q("[[0, true], [0, true], [0, false]]") << "amyuni_virtual_displays"
            << QJsonValue(1) << 2;
        QTest::newRow("counted, never below zero")
            << "counted" << q("[[0, false]]") << "amyuni_virtual_displays" << QJsonValue(0) << 1;
    }
    void virtualDisplays()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, toggles);
        QFETCH(QString, additionKey);
        QFETCH(QJsonValue, additionValue);
        QFETCH(int, displays);
        configure("{\"peers\": {\"200300400\": {\"virtual_displays\": \"" + mode.toUtf8() +
                  "\"}}}");
        auto [id, rec] = connect();
        const QJsonArray steps = QJsonDocument::fromJson(toggles).array();
        for (const auto &s : steps)
            await((*m_window)->sessionToggleVirtualDisplay(id, s.toArray()[0].toInt(),
                                                           s.toArray()[1].toBool()));
        QVERIFY(waitFor([&] { return rec->named("sync_peer_info").size() == steps.size(); }));
        const QJsonObject additions = QJsonDocument::fromJson(rec->named("sync_platform_additions")
                                                                  .last()
                                                                  .value("platform_additions")
                                                                  .toString()
                                                                  .toUtf8())
                                          .object();
        QCOMPARE(additions.value(additionKey), additionValue);
        const QJsonArray list =
            QJsonDocument::fromJson(
                rec->named("sync_peer_info").last().value("displays").toString().toUtf8())
                .array();
        QCOMPARE(list.size(), displays);
    }

    void textureSinkStopsAtTheBarrier()
    {
        auto [id, rec] = connect();
        SinkRecord record;
        LvTextureSink sink{&record, &onFrame};
        (*m_window)->sessionRegisterPixelbufferTexture(id, 0, qint64(quintptr(&sink)));
        QVERIFY(waitFor([&] { return record.calls >= 3 && rec->textures >= 3; }));
        QCOMPARE(record.width.load(), 1920);
        QCOMPARE(record.height.load(), 1080);
        QCOMPARE(record.stride.load(), 1920 * 4);
        QCOMPARE(record.display.load(), 0);
        QVERIFY(record.magic.load());
        QVERIFY(rec->order.contains("texture:0"));

        (*m_window)->sessionRegisterPixelbufferTexture(id, 0, 0);
        record.stopped = true; // from here on, a callback would be after the barrier
        const int calls = record.calls;
        // Frames go back to the raw buffer path. Once one came, the core has made a frame after
        // the barrier, which a sink still in use would have drawn.
        const size_t seen = rec->frames.size();
        QVERIFY(waitFor([&] { return rec->frames.size() > seen; }));
        QCOMPARE(record.afterStop.load(), 0);
        QCOMPARE(record.calls.load(), calls);
    }

    void desktopShowsPointerAndTypedText()
    {
        auto [id, rec] = connect();
        rec->frameWidth = 1920;
        rec->probe = QPoint(300, 500);
        await((*m_window)->sessionSendMouse(id, q("{'x': '300', 'y': '500', 'buttons': ''}")));
        await((*m_window)->sessionInputString(id, QStringLiteral("hello")));
        const QByteArray red("\xff\x30\x30\xff", 4);
        QVERIFY(waitFor([&] { return !rec->frames.empty() && rec->frames.back().sample == red; }));
        const QJsonObject state = m_hooks->sessionState(id);
        QCOMPARE(state.value("pointer").toArray(), QJsonArray({300, 500}));
        QCOMPARE(state.value("typed").toString(), QString("hello"));
    }

    // Asked for, the desktop's last rows carry a mark of their own colour, and only those rows.
    void bottomMarkOnTheLastRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("marked");
        QTest::newRow("last row") << 1079 << true;
        QTest::newRow("first marked row") << 1076 << true;
        QTest::newRow("row above the mark") << 1075 << false;
    }
    void bottomMarkOnTheLastRows()
    {
        QFETCH(int, row);
        QFETCH(bool, marked);
        configure(q("{'frames': {'fps': 0, 'quality_interval_ms': 0, 'bottom_mark_rows': 4}}"));
        auto [id, rec] = connect();
        rec->frameWidth = 1920;
        rec->probe = QPoint(100, row);
        const QByteArray mark("\xff\x00\xff\xff", 4);
        const QByteArray background("\x1d\x4e\x6e\xff", 4);
        QVERIFY(
            waitFor([&] { return !rec->frames.empty() && !rec->frames.back().sample.isEmpty(); }));
        QCOMPARE(rec->frames.back().sample, marked ? mark : background);
    }

    void pausedFramesComeOnlyByStep()
    {
        auto [id, rec] = connect();
        const QByteArray sid = SessionHooks::text(id);
        QCOMPARE(m_hooks->pause(sid.constData(), 1), 0);
        QCoreApplication::processEvents(); // a notice posted before the pause arrives now
        QVERIFY(rec->pendingRgba.empty());
        const size_t before = rec->frames.size();
        // Kept: the core's session thread makes frames and no pass of it can be awaited.
        QTest::qWait(100);
        QCOMPARE(rec->frames.size(), before);
        QCOMPARE(m_hooks->step(sid.constData(), 0), 1);
        QVERIFY(waitFor([&] { return rec->frames.size() == before + 1; }));
        QCOMPARE(m_hooks->step(sid.constData(), 5), 0); // not shown
        QCOMPARE(m_hooks->step("nobody", 0), -1);
        QCOMPARE(m_hooks->pause("nobody", 1), -1);
        QCOMPARE(m_hooks->rate(sid.constData(), -1), -1);
        QCOMPARE(m_hooks->pause(sid.constData(), 0), 0);
        QVERIFY(waitFor([&] { return rec->frames.size() > before + 3; }));
    }
};

LV_TEST_GUILESS_MAIN(TestSimFrames)
#include "tst_sim_frames.moc"
