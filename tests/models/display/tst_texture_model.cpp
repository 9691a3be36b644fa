// Render textures against the stand-in core: made once per shown display, the core given each
// sink and told to stop (pointer 0, then 100 ms) before a texture is freed, frames drawn into the
// sinks, and a tab handed to another window that never leaves the core writing into freed memory
// nor undoes the new window's registration.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/display/gpu_texture.h"
#include "models/display/image_model.h"
#include "models/display/pixelbuffer_texture_renderer.h"
#include "models/display/texture_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/peer_info_sink.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::PeerInfoSink;
using lvtest::q;
using lvtest::run;

namespace {

using lvtest::waitFor;

// A registration the core recorded: display and pointer.
struct Registration
{
    int display;
    qint64 pointer;
    bool operator==(const Registration &) const = default;
};

} // namespace

class TestTextureModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_first;
    std::unique_ptr<WindowContext> m_second;
    std::unique_ptr<FFI> m_ffi;

    std::unique_ptr<WindowContext> window(int id)
    {
        auto context = std::make_unique<WindowContext>(m_facility, id, QStringList());
        context->currentWindowId = id;
        context->currentDesktopType = DesktopType::remote;
        run(context->platformFFI().init(QStringLiteral("remote")));
        return context;
    }
    QList<Registration> registrations() const
    {
        QList<Registration> out;
        for (const QJsonValue &call : m_core->sim.allCalls("session_register_pixelbuffer_texture"))
            out << Registration{call[1].toInt(), qint64(call[2].toDouble())};
        return out;
    }
    int keysTaken() const { return int(m_core->sim.allCalls("get_next_texture_key").size()); }
    // A remote-control session with three displays, started on display 0.
    void connect(const QString &peer, bool textureRender = true)
    {
        const QByteArray machine = textureRender ? "true" : "false";
        QCOMPARE(m_hooks->configure(QByteArray("{\"machine\": {\"use_texture_render\": ") +
                                    machine +
                                    QByteArray("}, \"frames\": {\"quality_interval_ms\": 0}, "
                                               "\"peers\": {\"") +
                                    peer.toUtf8() +
                                    q("': {'displays': [{'width': 640, 'height': 480}, {'width': "
                                      "800, 'height': 600}, {'width': 320, 'height': 200}]}}}")),
                 0);
        m_ffi = std::make_unique<FFI>(*m_first);
        m_ffi->setEventSink(std::make_shared<PeerInfoSink>(m_ffi.get()));
        initSharedStates(m_first->registry(), peer);
        m_ffi->start(peer);
        QVERIFY(waitFor([&] { return m_ffi->ffiModel->pi().displays.size() == 3; }));
    }
    TextureModel &textures() { return *m_ffi->textureModel; }
    PixelbufferTextureRenderer &renderer(WindowContext &w)
    {
        return PixelbufferTextureRenderer::of(w);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
        m_hooks->useFreshStores(m_data.path());
        m_first = window(1);
        m_second = window(2);
    }
    void init() { m_core->sim.reset(); }
    void cleanup()
    {
        if (m_ffi) {
            run(textures().onRemotePageDispose(true));
            run(m_ffi->close());
        }
        m_ffi.reset();
        QCOMPARE(m_hooks->violations(), 0);
        // Every texture is closed once its release ran.
        QVERIFY(waitFor([&] {
            return renderer(*m_first).textureCount() == 0 &&
                   renderer(*m_second).textureCount() == 0;
        }));
    }
    void cleanupTestCase()
    {
        m_second.reset();
        m_first.reset();
    }

    // The texture's owner lets go of it as its release starts (a display switched away): the
    // release still tells the core, waits and ends with the texture kept alive until then.
    void gpuTextureOutlivesItsOwnerUntilReleased()
    {
        FFI ffi(*m_first);
        // Its own allocation, so that the memory goes with the last owner, as it does in use.
        std::shared_ptr<GpuTexture> texture(new GpuTexture(true));
        texture->create(1, ffi.sessionId, ffi);
        texture->textureId = 7; // as a GPU renderer registers it
        const std::weak_ptr<GpuTexture> watch = texture;
        QCoro::Task<void> release = texture->destroy(true, QPointer<FFI>(&ffi));
        texture.reset();
        QVERIFY(!watch.expired());
        run(std::move(release));
        QVERIFY(watch.expired());
        const QJsonArray calls = m_core->sim.allCalls("session_register_gpu_texture");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0][1].toInt(), 1);
        QCOMPARE(calls[0][2].toInt(), 0);
    }

    void framesReachTheSinkAndThePage()
    {
        connect(QStringLiteral("630000001"));
        QCOMPARE(textures().pixelbufferDisplays(), std::vector<int>{0});
        const auto control = textures().control(0);
        QVERIFY(control);
        const int id = control->textureId.value();
        QVERIFY(id != -1);
        QCOMPARE(registrations().size(), 1);
        QVERIFY(registrations().first().pointer != 0);
        QVERIFY(waitFor([&] { return renderer(*m_first).framesOf(id) >= 2; }));
        QImage seen;
        QVERIFY(renderer(*m_first).paintTexture(id, [&](const QImage &i) { seen = i.copy(); }));
        QCOMPARE(seen.size(), QSize(640, 480));
        QCOMPARE(seen.pixel(0, 0), qRgb('L', 'V', 'F'));
    }

    void noTexturesWhileTheCoreRendersImages()
    {
        connect(QStringLiteral("630000008"), false);
        m_ffi->ffiModel->pi().currentDisplay = -1;
        textures().updateCurrentDisplay(-1);
        QVERIFY(textures().pixelbufferDisplays().empty());
        QVERIFY(registrations().isEmpty());
        QVERIFY(waitFor([&] { return m_ffi->imageModel->framesDecoded() >= 2; }));
    }

    // The session's own notice decides, whatever the option said at its start: rendering to
    // textures makes them for every shown display; rendering images again lets every one go,
    // the core told first, and its frames come the raw way again.
    void theSessionsRenderingDecides_data()
    {
        QTest::addColumn<bool>("optionAtStart");
        QTest::addColumn<bool>("session");
        QTest::newRow("textures after images") << false << true;
        QTest::newRow("images after textures") << true << false;
    }
    void theSessionsRenderingDecides()
    {
        QFETCH(bool, optionAtStart);
        QFETCH(bool, session);
        connect(QStringLiteral("630000009"), optionAtStart);
        m_ffi->ffiModel->pi().currentDisplay = -1;
        textures().updateCurrentDisplay(-1);
        m_ffi->imageModel->setUseTextureRender(session);
        textures().updateCurrentDisplay(-1);
        textures().updateCurrentDisplay(-1);
        if (session) {
            QCOMPARE(textures().pixelbufferDisplays(), (std::vector<int>{0, 1, 2}));
            for (int d : {0, 1, 2})
                QVERIFY(textures().control(d)->textureId.value() != -1);
            // The core draws the display its session shows into that display's texture.
            const int id = textures().control(0)->textureId.value();
            QVERIFY(waitFor([&] { return renderer(*m_first).framesOf(id) >= 2; }));
            return;
        }
        QVERIFY(textures().pixelbufferDisplays().empty());
        QVERIFY(textures().gpuDisplays().empty());
        QVERIFY(textures().controlDisplays().empty());
        QList<Registration> stops;
        for (const Registration &r : registrations())
            if (r.pointer == 0)
                stops << r;
        QCOMPARE(stops, (QList<Registration>{{0, 0}, {1, 0}, {2, 0}}));
        const quint64 before = m_ffi->imageModel->framesDecoded();
        QVERIFY(waitFor([&] { return m_ffi->imageModel->framesDecoded() > before + 2; }));
    }

    void allDisplaysAreMadeAndNothingReleased()
    {
        connect(QStringLiteral("630000002"));
        m_ffi->ffiModel->pi().currentDisplay = -1;
        textures().updateCurrentDisplay(-1);
        textures().updateCurrentDisplay(-1);
        QCOMPARE(textures().pixelbufferDisplays(), (std::vector<int>{0, 1, 2}));
        QCOMPARE(textures().gpuDisplays(), (std::vector<int>{0, 1, 2}));
        QCOMPARE(keysTaken(), 3);
        for (const Registration &r : registrations())
            QVERIFY(r.pointer != 0);
        // No GPU renderer: GPU textures never reach the core and never change a control.
        QVERIFY(m_core->sim.allCalls("session_register_gpu_texture").isEmpty());
        for (int d : {0, 1, 2})
            QCOMPARE(textures().control(d)->gpuTextureId, -1);
    }

    void switchingDisplaysReleasesTheOldOneAfterTheCoreStopped()
    {
        connect(QStringLiteral("630000003"));
        const int oldId = textures().control(0)->textureId.value();
        QVERIFY(waitFor([&] { return renderer(*m_first).framesOf(oldId) >= 1; }));
        textures().updateCurrentDisplay(1);
        textures().updateCurrentDisplay(1);
        QCOMPARE(keysTaken(), 2);
        QCOMPARE(textures().pixelbufferDisplays(), std::vector<int>{1});
        QVERIFY(!textures().control(0)); // the control goes at once
        QCOMPARE(registrations().mid(1),
                 (QList<Registration>{{1, registrations()[1].pointer}, {0, 0}}));
        // The old texture outlives the stop by its grace period, then it is closed.
        QCOMPARE(renderer(*m_first).textureCount(), 2);
        QVERIFY(waitFor([&] { return renderer(*m_first).textureCount() == 1; }));
    }

    void pageDisposeReleasesEachTextureOnce()
    {
        connect(QStringLiteral("630000004"));
        m_ffi->ffiModel->pi().currentDisplay = -1;
        textures().updateCurrentDisplay(-1);
        // Twice at once, as two pages going away would: each texture is released once.
        reactive::spawn(textures().onRemotePageDispose(true), "first dispose");
        run(textures().onRemotePageDispose(true));
        QVERIFY(waitFor([&] { return renderer(*m_first).textureCount() == 0; }));
        QList<Registration> stops;
        for (const Registration &r : registrations())
            if (r.pointer == 0)
                stops << r;
        QCOMPARE(stops, (QList<Registration>{{0, 0}, {1, 0}, {2, 0}}));
    }

    void tabHandedOverAfterTheNewWindowRegistered()
    {
        connect(QStringLiteral("630000005"));
        // The new window's session object takes the same core session (rendering to textures, as
        // its start would have read) and registers its sink.
        FFI moved(*m_second, m_ffi->sessionId);
        moved.imageModel->setUseTextureRender(true);
        moved.textureModel->updateCurrentDisplay(0);
        const int newId = moved.textureModel->control(0)->textureId.value();
        const int before = registrations().size();

        run(textures().onRemotePageDispose(false));
        // Nothing told to the core: the new window's registration stands, frames go on to it.
        QCOMPARE(registrations().size(), before);
        QCOMPARE(renderer(*m_first).textureCount(), 0);
        const quint64 frames = renderer(*m_second).framesOf(newId);
        QVERIFY(waitFor([&] { return renderer(*m_second).framesOf(newId) > frames + 1; }));
        run(moved.textureModel->onRemotePageDispose(true));
    }

    void tabHandedOverBeforeTheNewWindowRegistered()
    {
        connect(QStringLiteral("630000006"));
        const int oldId = textures().control(0)->textureId.value();
        QVERIFY(waitFor([&] { return renderer(*m_first).framesOf(oldId) >= 1; }));
        // The old page goes first: the core still draws into its sink, so it is told to stop
        // before the sink is freed (ASan sees any write after that).
        run(textures().onRemotePageDispose(false));
        QCOMPARE(registrations().last(), (Registration{0, 0}));
        QCOMPARE(renderer(*m_first).textureCount(), 0);
        // The core makes frames the raw way again: the one that would have gone to the freed
        // sink has come (ASan sees a write into it).
        const auto handled = [this] {
            return m_ffi->imageModel->framesDecoded() + m_ffi->imageModel->framesRefused();
        };
        const quint64 before = handled();
        QVERIFY(waitFor([&] { return handled() > before; }));

        FFI moved(*m_second, m_ffi->sessionId);
        moved.imageModel->setUseTextureRender(true);
        moved.textureModel->updateCurrentDisplay(0);
        const int newId = moved.textureModel->control(0)->textureId.value();
        QVERIFY(waitFor([&] { return renderer(*m_second).framesOf(newId) >= 2; }));
        run(moved.textureModel->onRemotePageDispose(true));
    }

    void textureNoticesSwitchTheShownTexture()
    {
        connect(QStringLiteral("630000007"));
        m_ffi->ffiModel->pi().isSupportMultiUiSession = false;
        CurrentDisplayState::find(m_first->registry(), m_ffi->id)->set(2);
        textures().setRgbaTextureId(2, 42);
        textures().setTextureType(0, true);
        QVERIFY(textures().control(0)->isGpuTexture);
        QVERIFY(textures().control(2)->isGpuTexture);
        // A GPU texture not known yet shows nothing, even with the pixel-buffer id at hand.
        QCOMPARE(textures().control(2)->textureId.value(), -1);
        textures().setTextureType(2, false);
        QCOMPARE(textures().control(2)->textureId.value(), 42);

        m_ffi->ffiModel->pi().isSupportMultiUiSession = true;
        textures().setTextureType(1, true);
        QVERIFY(!textures().control(2)->isGpuTexture);
    }
};

LV_TEST_MAIN(TestTextureModel)
#include "tst_texture_model.moc"
