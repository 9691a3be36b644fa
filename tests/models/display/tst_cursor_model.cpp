// The remote cursor: shapes checked before anything is allocated, the shape cache by id, the
// size-dependent keys and native cursors registered once per key, the grace period after the peer
// moves its own mouse, blocked touch points and clearing.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_data.h"
#include "models/display/cursor_model.h"
#include "models/display/custom_cursor.h"
#include "models/display/predefined_cursor.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace lv;
using lvtest::run;

namespace {

// Colour bytes as the events carry them. Every fourth value is 255, an opaque alpha, and the
// others count up modulo 256, so pixel 0 is (0, 1, 2, 255) and pixel 1 is (4, 5, 6, 255). Distinct
// channels make a swapped colour order visible.
QJsonArray pixels(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list << (i % 4 == 3 ? 255 : i % 256);
    return list;
}

// The sizes and the hot spot travel as text, while colors is a plain QJsonValue so that a row can
// pass an array, JSON text or null. width and height are not tied to the number of colours, which
// lets a row make them disagree.
QJsonObject shape(const QString &id, int width, int height, QJsonValue colors,
                  const QString &hotx = QStringLiteral("1"))
{
    return QJsonObject{{"name", "cursor_data"},
                       {"id", id},
                       {"hotx", hotx},
                       {"hoty", "2"},
                       {"width", QString::number(width)},
                       {"height", QString::number(height)},
                       {"colors", colors}};
}

} // namespace

// One window serves the whole run, and a new FFI with its cursor model is built for every test
// function and data row. Shapes and registered keys therefore start empty each time, but whatever
// belongs to the window, such as its cursor registry, carries over from one test to the next.
class TestCursorModel : public QObject
{
    Q_OBJECT

private:
    // Declaration order matters: members are destroyed in reverse, so the FFI goes before the
    // window it was built on, and the window before the facility it was given and the core.
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<FFI> m_ffi;
    CursorModel &cursor() { return *m_ffi->cursorModel; }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_window = std::make_unique<WindowContext>(m_facility, 1, QStringList());
        m_window->currentDesktopType = DesktopType::remote;
        run(m_window->platformFFI().init(QStringLiteral("remote")));
    }
    // Qt Test runs this before each data row too. The peer id set here becomes the first part of
    // the cursor keys.
    void init()
    {
        m_ffi = std::make_unique<FFI>(*m_window);
        cursor().setPeerId(QStringLiteral("123456789"));
    }
    void cleanup() { m_ffi.reset(); }
    void cleanupTestCase()
    {
        // The window has to go first, since closing its ports is what makes the waiting calls
        // fail. Posted events are then delivered by hand because the test no longer spins an event
        // loop here.
        m_window.reset();
        // Calls still waiting for the core fail once the window's ports close; let them end.
        QCoreApplication::sendPostedEvents();
    }

    // A shape needs exactly width * height * 4 byte values, so 2 x 3 needs 24. Several rows
    // satisfy that product on purpose, to show that the sides are checked on their own as well.
    void shapesAreCheckedBeforeUse_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<bool>("cached");
        QTest::newRow("2 x 3 with 24 bytes") << shape("5", 2, 3, pixels(24)) << true;
        QTest::newRow("colors as JSON text")
            << shape("5", 2, 3, QString::fromUtf8(QJsonDocument(pixels(24)).toJson())) << true;
        QTest::newRow("one byte short") << shape("5", 2, 3, pixels(23)) << false;
        QTest::newRow("one byte long") << shape("5", 2, 3, pixels(25)) << false;
        // Cut down to a byte, 256 would turn into 0 and pass unnoticed, so the range has to be
        // checked before any conversion.
        QTest::newRow("a value above 255") << shape("5", 1, 1, QJsonArray{1, 2, 256, 4}) << false;
        QTest::newRow("a value that is not a byte")
            << shape("5", 1, 1, QJsonArray{1, 2, 3.5, 4}) << false;
        QTest::newRow("colors missing") << shape("5", 1, 1, QJsonValue()) << false;
        // 0 * 3 * 4 equals the length of the empty list, so a length check alone would let this
        // through.
        QTest::newRow("zero width") << shape("5", 0, 3, QJsonArray()) << false;
        // -2 * -3 * 4 is 24, exactly the number of values given; only a check of the signs refuses
        // it.
        QTest::newRow("negative sides") << shape("5", -2, -3, pixels(24)) << false;
        // Refused by its size alone, before the list is looked at.
        QTest::newRow("wider than the cap") << shape("5", CursorModel::kMaxCursorSide + 1, 1,
                                                     pixels(4 * (CursorModel::kMaxCursorSide + 1)))
                                            << false;
        // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would then match the empty list.
        QTest::newRow("a product that overflows 32 bits")
            << shape("5", 65536, 65536, QJsonArray()) << false;
    }
    void shapesAreCheckedBeforeUse()
    {
        QFETCH(QJsonObject, event);
        QFETCH(bool, cached);
        // The id is set before the shape arrives, so an accepted shape becomes the current image
        // at once. It is also set before the spy exists, because setId emits changed itself and
        // would spoil the count.
        cursor().setId(QStringLiteral("5"));
        QSignalSpy changed(&cursor(), &CursorModel::changed);
        cursor().updateCursorData(event);
        QCOMPARE(cursor().cursorDataById().contains("5"), cached);
        QCOMPARE(cursor().imagesById().contains("5"), cached);
        QCOMPARE(cursor().image().has_value(), cached);
        // A refused shape leaves no entry in either cache and causes no repaint; an accepted one
        // notifies exactly once.
        QCOMPARE(changed.count(), cached ? 1 : 0);
        if (cached) {
            const CursorData &data = cursor().cursorDataById().value("5");
            QCOMPARE(data.data.size(), 24);
            // BGRA: the first pixel (0, 1, 2, 255) in RGBA.
            QCOMPARE(data.data.left(4), QByteArray("\x02\x01\x00\xff", 4));
            QCOMPARE(QPointF(cursor().hotx(), cursor().hoty()), QPointF(1, 2));
        }
    }

    // Text that does not parse as the expected number throws, unlike a readable but unusable size
    // or colour list, which is dropped quietly. The throw must come before anything is cached.
    void malformedNumbersFailTheEvent_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::newRow("hot spot not a number") << shape("5", 1, 1, pixels(4), "left");
        QJsonObject e = shape("5", 1, 1, pixels(4));
        e["width"] = "1.5";
        QTest::newRow("width not an integer") << e;
    }
    void malformedNumbersFailTheEvent()
    {
        QFETCH(QJsonObject, event);
        QVERIFY_THROWS_EXCEPTION(SessionEventError, cursor().updateCursorData(event));
        QVERIFY(cursor().cursorDataById().isEmpty());
    }

    // Walks the two ways a shape becomes current: its data arrives while the id already names it,
    // or updateCursorId looks the id up among shapes received earlier.
    void shapeCacheById()
    {
        lvtest::LogCapture log("lumivane.session");
        cursor().setId(QStringLiteral("1"));
        cursor().updateCursorData(shape("1", 1, 1, pixels(4)));
        QVERIFY(cursor().image());
        const QImage first = *cursor().image();

        // A shape not received yet: warned about, the old shape stays.
        cursor().setId(QStringLiteral("9"));
        // Created after setId, so the count of 0 below speaks of updateCursorId alone.
        QSignalSpy changed(&cursor(), &CursorModel::changed);
        cursor().updateCursorId();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(*cursor().image(), first);
        QVERIFY(log.lines().contains(
            "WARNING: updateCursorId 9, cache is null. without notifyListeners()"));

        // Its shape arrives and becomes current, since `id` already names it.
        cursor().updateCursorData(shape("9", 2, 2, pixels(16)));
        QCOMPARE(cursor().image()->size(), QSize(2, 2));
        QVERIFY(cursor().cache() && cursor().cache()->id == "9");

        // Back to the first shape from the cache.
        cursor().setId(QStringLiteral("1"));
        QCOMPARE(changed.count(), 2); // the shape that arrived, the new id
        // setId only changes the name; the image is switched by this call, which adds the third
        // notification.
        cursor().updateCursorId();
        QCOMPARE(*cursor().image(), first);
        QCOMPARE(changed.count(), 3);
    }

    // A key is made of the peer id, the shape id and the two scaled sides times ten million, so a
    // 32 pixel side at scale 0.5 gives 160000000. Two scales that end in the same size share a
    // key.
    void keysFollowTheScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("effective");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("bytes");
        QTest::newRow("scale 1") << 1.0 << 1.0 << "123456789_7_320000000_320000000" << 32 * 32 * 4;
        QTest::newRow("half size")
            << 0.5 << 0.5 << "123456789_7_160000000_160000000" << 16 * 16 * 4;
        // 32 * 0.25 would be 8 pixels. The side is raised to 12, so the scale really used is 12 /
        // 32 = 0.375.
        QTest::newRow("never below 12 pixels")
            << 0.25 << 0.375 << "123456789_7_120000000_120000000" << 12 * 12 * 4;
        QTest::newRow("double") << 2.0 << 2.0 << "123456789_7_640000000_640000000" << 64 * 64 * 4;
        // The scaled bytes are allocated from the scale: a huge one stops at the cap.
        QTest::newRow("stops growing at the cap")
            << 40.0 << 16.0 << "123456789_7_5120000000_5120000000" << 512 * 512 * 4;
        QTest::newRow("no number: natural size")
            << qQNaN() << 1.0 << "123456789_7_320000000_320000000" << 32 * 32 * 4;
        QTest::newRow("infinite: natural size")
            << qInf() << 1.0 << "123456789_7_320000000_320000000" << 32 * 32 * 4;
    }
    void keysFollowTheScale()
    {
        QFETCH(double, scale);
        QFETCH(double, effective);
        QFETCH(QString, key);
        QFETCH(int, bytes);
        QImage image(32, 32, QImage::Format_RGBA8888);
        image.fill(Qt::white);
        CursorData data(QStringLiteral("123456789"), QStringLiteral("7"), image, 1.0,
                        toBgraBytes(image), 4, 6, 32, 32);
        QCOMPARE(data.updateGetKey(scale), key);
        // The scale kept is the one after clamping, and the bytes and hot spot must agree with it.
        // At a requested 0.25 the hot spot (4, 6) becomes (1.5, 2.25), not (1, 1.5).
        QCOMPARE(data.scale, effective);
        QCOMPARE(data.data.size(), bytes);
        QCOMPARE(QPointF(data.hotx, data.hoty), QPointF(4 * effective, 6 * effective));
    }

    // Registration is counted in two places: the session's own keys and the window's registry.
    // Both must grow together, once per key, and shrink together on clear.
    void nativeCursorsRegisteredOncePerKey()
    {
        CustomCursors &registry = CustomCursors::of(*m_window);
        // The registry outlives each test's FFI, so counts are compared with this starting value
        // and not with zero.
        const int before = registry.count();
        QVERIFY(!buildCursorOfCache(*m_window, cursor(), nullptr, 1.0)); // defer to below

        cursor().updateCursorData(shape("3", 16, 16, pixels(16 * 16 * 4)));
        // value() returns a temporary, so the shape is kept in a local whose address can be passed
        // to the calls below.
        CursorData data = cursor().cursorDataById().value("3");
        QVERIFY(buildCursorOfCache(*m_window, cursor(), &data, 1.0));
        QVERIFY(buildCursorOfCache(*m_window, cursor(), &data, 1.0));
        QCOMPARE(cursor().registeredKeys().size(), 1);
        QCOMPARE(registry.count(), before + 1);
        // 16 pixels at scale 2 give 32, a different size and so a different key, which means a
        // second registration beside the first.
        const auto twice = buildCursorOfCache(*m_window, cursor(), &data, 2.0);
        QVERIFY(twice);
        QCOMPARE(twice->pixmap().size(), QSize(32, 32));
        QCOMPARE(cursor().registeredKeys().size(), 2);
        QCOMPARE(registry.count(), before + 2);

        // Clearing deletes what this session registered.
        cursor().clear();
        QCOMPARE(registry.count(), before);
        QVERIFY(cursor().registeredKeys().isEmpty());
        QVERIFY(cursor().cursorDataById().isEmpty());
        QCOMPARE(cursor().x(), -10000.0);
    }

    // The native cursor of a shape: raised to 12 pixels, capped at the longest scaled side
    // rather than refused, and a shape that is itself beyond the cap refused before any scaling.
    void nativeCursorSizes_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("shown"); // 0: no cursor of its own
        QTest::newRow("never below 12 pixels") << 32 << 0.25 << 12;
        QTest::newRow("a large custom scale stops at the cap") << 64 << 10.0 << 512;
        QTest::newRow("exactly at the cap") << 64 << 8.0 << 512;
        // Scaled, 600 * 0.5 = 300 would fit under the cap of 512; the shape is refused because its
        // own side is already too long.
        QTest::newRow("a shape beyond the cap is refused unscaled") << 600 << 0.5 << 0;
    }
    void nativeCursorSizes()
    {
        QFETCH(int, side);
        QFETCH(double, scale);
        QFETCH(int, shown);
        QImage image(side, side, QImage::Format_RGBA8888);
        image.fill(Qt::white);
        // The hot spot starts at the centre and must still be there after clamping: for 32 pixels
        // at 0.25 it is 16 * 12 / 32 = 6, half of the 12 pixels shown.
        CursorData data(cursor().peerId(), QStringLiteral("9"), image, 1.0, toBgraBytes(image),
                        side / 2.0, side / 2.0, side, side);
        const std::optional<QCursor> native = buildCursorOfCache(*m_window, cursor(), &data, scale);
        QCOMPARE(native.has_value(), shown > 0);
        // A refused shape must not leave a key behind, or clearing would later deal with a cursor
        // that was never registered.
        QCOMPARE(cursor().registeredKeys().size(), shown > 0 ? 1 : 0);
        if (!native)
            return;
        QCOMPARE(native->pixmap().size(), QSize(shown, shown));
        QCOMPARE(native->hotSpot(), QPoint(shown / 2, shown / 2));
        // Asked again, the registered cursor is answered: the same pixels, not a new copy.
        const std::optional<QCursor> again = buildCursorOfCache(*m_window, cursor(), &data, scale);
        QVERIFY(again);
        // QPixmap copies that share their data have the same cacheKey, while a pixmap built again
        // from equal bytes gets a new one. Equal keys therefore prove reuse, where comparing
        // pixels would not.
        QCOMPARE(again->pixmap().cacheKey(), native->pixmap().cacheKey());
        QCOMPARE(cursor().registeredKeys().size(), 1);
    }

    void customCursorsRefuseBadBytes_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("registered");
        QTest::newRow("exact") << 64 << 4 << 4 << true;
        QTest::newRow("short") << 63 << 4 << 4 << false;
        // The byte count is right for 513 x 1, so the side limit alone is the reason for refusal.
        QTest::newRow("above the cap") << 4 * 513 << 513 << 1 << false;
        QTest::newRow("zero") << 0 << 0 << 0 << false;
    }
    void customCursorsRefuseBadBytes()
    {
        QFETCH(int, bytes);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, registered);
        CustomCursors cursors;
        // The hot spot (100, -5) lies outside the 4 x 4 image, yet the exact row is registered: a
        // bad hot spot is no ground for refusal.
        QCOMPARE(cursors.registerCursor("k", QByteArray(bytes, '\x7f'), width, height, 100, -5),
                 registered);
        QCOMPARE(cursors.contains("k"), registered);
    }

    void peerMovingItsMouse()
    {
        lvtest::ManualClock clock;
        const QJsonObject at{{"x", "10.5"}, {"y", "20"}};
        const QDateTime before = cursor().peerMovedAt();
        cursor().updateCursorPosition(at, "123456789");
        QCOMPARE(QPointF(cursor().x(), cursor().y()), QPointF(10.5, 20));
        // The first two seconds of a connection do not count as the peer moving its mouse.
        QCOMPARE(cursor().peerMovedAt(), before);
        QVERIFY(cursor().localHasMouse());
        QVERIFY(!cursor().isPeerControlProtected());

        // Moves past the first two seconds of the connection, so the same position event now
        // counts as the peer using its mouse.
        clock.advance(3000);
        cursor().updateCursorPosition(at, "123456789");
        QVERIFY(!cursor().localHasMouse());
        QVERIFY(cursor().isPeerControlProtected());
        // The grace period lasts one second.
        clock.advance(999);
        QVERIFY(cursor().isPeerControlProtected());
        // Exactly 1000 ms after the move the protection is over; the end of the period is
        // exclusive.
        clock.advance(1);
        QVERIFY(!cursor().isPeerControlProtected());

        // x is stored before y is read, so the throw on "up" leaves a half-applied position.
        QVERIFY_THROWS_EXCEPTION(SessionEventError,
                                 cursor().updateCursorPosition({{"x", "1"}, {"y", "up"}}, ""));
        QCOMPARE(cursor().x(), 1.0); // what came before the bad value stays
    }

    void touchPointsInBlockedRegions()
    {
        cursor().setBlockedRects({QRectF(0, 0, 100, 100)});
        // The point is the rectangle's bottom right corner. A blocked move returns false and
        // leaves gestureBlocked set.
        QVERIFY(!cursor().move(100, 100)); // edges count
        QVERIFY(cursor().gestureBlocked());
        cursor().setBlockAll(true);
        // (500, 500) is outside the blocked rectangle, so only the block-all switch can be the
        // cause.
        QVERIFY(cursor().shouldBlock(500, 500));
    }

    // A touch pan whose finger leaves this window moves the peer's mouse in the session window of
    // the same peer under it (its canvas scale and cursor offset), and this window's cursor stays.
    void touchPanCrossesIntoOtherWindows_data()
    {
        QTest::addColumn<QPointF>("finger");
        QTest::addColumn<bool>("frameKnown");
        QTest::addColumn<QVariant>("expected"); // QPointF, or invalid for no move at all

        // The distance from the other window's left edge is divided by its scale and its cursor
        // offset is added: (900 - 800) / 0.5 + 100 = 300 across, 100 / 0.5 + 50 = 250 down.
        QTest::newRow("into the window on the right")
            << QPointF(900, 100) << true << QVariant(QPointF(300, 250));
        QTest::newRow("on that window's left edge")
            << QPointF(800.5, 0) << true << QVariant(QPointF(101, 50));
        QTest::newRow("inside this window") << QPointF(400, 100) << true << QVariant();
        QTest::newRow("past every window") << QPointF(2000, 100) << true << QVariant();
        // Without its own frame this window cannot tell that the finger has left it, so the same
        // finger position as in the first row moves nothing.
        QTest::newRow("this window's frame unknown") << QPointF(900, 100) << false << QVariant();
    }
    void touchPanCrossesIntoOtherWindows()
    {
        QFETCH(QPointF, finger);
        QFETCH(bool, frameKnown);
        QFETCH(QVariant, expected);
        // No displays rectangle: a pan that stays in this window moves nothing, so any move seen
        // went to the other window.
        m_ffi->ffiModel->setRect(std::nullopt);
        RemoteWindowCoords other;
        other.windowRect = QRectF(800, 0, 800, 600);
        other.relativeOffset = QPointF(800, 0);
        other.canvas.scale = 0.5;
        other.cursor.offset = QPointF(100, 50);
        cursor().setOtherWindowCoords({other});
        if (frameKnown)
            cursor().setWindowFrame(QRectF(0, 0, 800, 600));
        // A recognisable position, so the check after the pan shows that this window's cursor was
        // left alone even when the other window took the move.
        cursor().setX(5);
        cursor().setY(6);

        QSignalSpy moves(&cursor(), &CursorModel::moveMouseRequested);
        run(cursor().updatePan(QPointF(10, 0), finger, true));
        if (expected.isValid()) {
            QCOMPARE(moves.size(), 1);
            QCOMPARE(QPointF(moves[0][0].toDouble(), moves[0][1].toDouble()), expected.toPointF());
        } else {
            QCOMPARE(moves.size(), 0);
        }
        QCOMPARE(QPointF(cursor().x(), cursor().y()), QPointF(5, 6));

        cursor().clearRemoteWindowCoords();
        QVERIFY(!cursor().windowFrame());
        QVERIFY(cursor().otherWindowCoords().isEmpty());
    }

    // An opaque centre and a transparent corner together rule out an image that is blank or filled
    // all over. The arrow points from its middle, the forbidden cursor from its top left corner.
    void builtInCursors()
    {
        const PredefinedCursor &arrow = preDefaultCursor();
        QVERIFY(arrow.image);
        QCOMPARE(arrow.image->size(), QSize(32, 32));
        QVERIFY(arrow.cache);
        QCOMPARE(QPointF(arrow.cache->hotx, arrow.cache->hoty), QPointF(16, 16));
        QCOMPARE(qAlpha(arrow.image->pixel(16, 16)), 255);
        QCOMPARE(qAlpha(arrow.image->pixel(0, 0)), 0);
        const PredefinedCursor &forbidden = preForbiddenCursor();
        QVERIFY(forbidden.cache);
        QCOMPARE(QPointF(forbidden.cache->hotx, forbidden.cache->hoty), QPointF(0, 0));
        QCOMPARE(forbidden.cache->data.size(), 32 * 32 * 4);
    }
};

// QCursor and QPixmap need a GUI application object, unlike plain QImage work. The moc output is
// included below because the Q_OBJECT class lives in a source file and not in a header.
LV_TEST_MAIN(TestCursorModel)
#include "tst_cursor_model.moc"
