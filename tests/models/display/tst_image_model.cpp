// The frame path against the stand-in core: every frame copied into the display's reused picture
// and handed back exactly once, also when it cannot be decoded; a bad frame keeps the last good
// picture and does not make the next one a first frame again (which would move the peer's mouse).

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/display/image_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/peer_info_sink.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::PeerInfoSink;
using lvtest::q;
using lvtest::run;

namespace {

using lvtest::waitFor;

// How a frame after the first good one is spoiled.
enum class Spoil { none, displayLargerThanFrame, displayUnknown };

} // namespace

Q_DECLARE_METATYPE(Spoil)

class TestImageModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<FFI> m_ffi;

    QByteArray sid() const { return lvtest::SessionHooks::text(m_ffi->sessionId); }
    quint64 handled() const
    {
        return m_ffi->imageModel->framesDecoded() + m_ffi->imageModel->framesRefused();
    }
    // Asks the core for one frame and waits until the model has dealt with it. The core takes
    // the ask only once the display's last frame was handed back.
    bool stepFrame()
    {
        quint64 before = 0;
        if (!waitFor([&] {
                before = handled();
                return m_hooks->step(sid().constData(), 0) == 1;
            }))
            return false;
        return waitFor([&] { return handled() > before; });
    }
    int coreCalls(const char *op) const { return int(m_core->sim.allCalls(op).size()); }

    // A remote-control session whose first frame was shown, its frames paused.
    void connect(const QString &peer)
    {
        m_ffi = std::make_unique<FFI>(*m_window);
        m_ffi->setEventSink(std::make_shared<PeerInfoSink>(m_ffi.get()));
        initSharedStates(m_window->registry(), peer);
        m_ffi->start(peer);
        QVERIFY(waitFor([&] { return m_ffi->imageModel->framesDecoded() > 0; }));
        // The first frame placed the cursor; with the frames held, the session's own first-frame
        // work, and what the frames already posted start, settle too.
        QVERIFY(waitFor([&] { return m_ffi->cursorModel->x() > -10000; }));
        QCOMPARE(m_hooks->pause(sid().constData(), 1), 0);
        QVERIFY(m_core->sim.settle());
        QVERIFY(stepFrame());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
        m_hooks->useFreshStores(m_data.path());
        m_window = std::make_unique<WindowContext>(m_facility, 1, QStringList());
        m_window->currentWindowId = 1;
        m_window->currentDesktopType = DesktopType::remote;
        run(m_window->platformFFI().init(QStringLiteral("remote")));
    }

    void init()
    {
        m_core->sim.reset();
        QCOMPARE(m_hooks->configure(q("{'frames': {'quality_interval_ms': 0}}")), 0);
    }

    void cleanup()
    {
        if (m_ffi)
            run(m_ffi->close());
        m_ffi.reset();
        QCOMPARE(m_hooks->violations(), 0);
    }

    void cleanupTestCase() { m_window.reset(); }

    void framesReachThePictureInPaintOrder()
    {
        connect(QStringLiteral("610000001"));
        QVERIFY(stepFrame());
        const QImage *picture = m_ffi->imageModel->imageOf(0);
        QVERIFY(picture);
        QCOMPARE(picture->format(), QImage::Format_RGB32);
        QCOMPARE(picture->size(), QSize(1920, 1080));
        // The core writes 'L', 'V', 'F' into the first pixel's red, green and blue.
        QCOMPARE(picture->pixel(0, 0), qRgb('L', 'V', 'F'));

        // Steady state: the same memory holds every frame.
        const uchar *memory = picture->constBits();
        for (int i = 0; i < 5; ++i)
            QVERIFY(stepFrame());
        QCOMPARE(m_ffi->imageModel->imageOf(0)->constBits(), memory);
    }

    void badFramesAreHandedBackAndKeepThePicture_data()
    {
        QTest::addColumn<Spoil>("spoil");
        QTest::newRow("good frames") << Spoil::none;
        QTest::newRow("display larger than the frame: view too short")
            << Spoil::displayLargerThanFrame;
        QTest::newRow("display not in the peer's list") << Spoil::displayUnknown;
    }
    void badFramesAreHandedBackAndKeepThePicture()
    {
        QFETCH(Spoil, spoil);
        connect(QStringLiteral("610000002"));
        QSignalSpy moves(m_ffi->cursorModel, &CursorModel::moveMouseRequested);
        const int firstFrameReads = coreCalls("session_get_edge_scroll_edge_thickness");
        const QImage good = m_ffi->imageModel->imageOf(0)->copy();
        const quint64 refusedBefore = m_ffi->imageModel->framesRefused();

        PeerInfo &pi = m_ffi->ffiModel->pi();
        const QList<lv::Display> real = pi.displays;
        if (spoil == Spoil::displayLargerThanFrame) {
            QList<lv::Display> larger = real;
            larger[0].height += 1;
            pi.setDisplays(larger);
        } else if (spoil == Spoil::displayUnknown) {
            pi.setDisplays({});
        }
        // Each frame must have been handed back, or the core would not make the next one.
        for (int i = 0; i < 3; ++i)
            QVERIFY(stepFrame());
        const quint64 refused = m_ffi->imageModel->framesRefused() - refusedBefore;
        QCOMPARE(refused, spoil == Spoil::none ? 0u : 3u);
        QVERIFY(m_ffi->imageModel->image().has_value());
        if (spoil != Spoil::none)
            QCOMPARE(*m_ffi->imageModel->imageOf(0), good);

        pi.setDisplays(real);
        QVERIFY(stepFrame());
        QVERIFY(*m_ffi->imageModel->imageOf(0) != good);
        // No second first frame: the view is not reset and the peer's mouse not moved.
        QCOMPARE(coreCalls("session_get_edge_scroll_edge_thickness"), firstFrameReads);
        QCOMPARE(moves.count(), 0);
    }

    void closingEmptiesThePictureAndTheNextFrameIsFirstAgain()
    {
        connect(QStringLiteral("610000004"));
        QSignalSpy changed(m_ffi->imageModel, &ImageModel::changed);
        QVERIFY(m_ffi->imageModel->firstFrameStepsDone());
        run(m_ffi->imageModel->update(std::nullopt));
        QVERIFY(!m_ffi->imageModel->image());
        QVERIFY(!m_ffi->imageModel->firstFrameStepsDone());
        QCOMPARE(changed.count(), 0); // emptied without painting the old picture again
        QSignalSpy moves(m_ffi->cursorModel, &CursorModel::moveMouseRequested);
        QVERIFY(stepFrame());
        QVERIFY(waitFor([&] { return moves.count() == 1; }));
        QVERIFY(m_ffi->imageModel->image());
        QVERIFY(m_ffi->imageModel->firstFrameStepsDone());
    }

    // A picture dropped while its first-frame steps wait for the core (the session closed):
    // the steps stop and neither place the cursor nor move the peer's mouse.
    void firstFrameStepsOfADroppedPictureStop()
    {
        connect(QStringLiteral("610000005"));
        run(m_ffi->imageModel->update(std::nullopt));
        m_ffi->cursorModel->clear();
        QSignalSpy moves(m_ffi->cursorModel, &CursorModel::moveMouseRequested);
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        auto steps = m_ffi->imageModel->update(picture); // waits for the core's view style
        QVERIFY(m_ffi->imageModel->image());
        QVERIFY(!m_ffi->imageModel->firstFrameStepsDone()); // frames may come; not placed yet
        run(m_ffi->imageModel->update(std::nullopt));
        run(std::move(steps));
        QCOMPARE(m_ffi->cursorModel->x(), -10000.0);
        QCOMPARE(moves.count(), 0);
        QVERIFY(!m_ffi->imageModel->firstFrameStepsDone());
    }
};

LV_TEST_MAIN(TestImageModel)
#include "tst_image_model.moc"
