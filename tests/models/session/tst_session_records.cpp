// The session records and the computations over them that need no running session: display
// records from the peer's JSON, view-style equality, bounding rectangles, display queries,
// resolutions, platform additions and the quality figures.

#include "context/window_context.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/quality_monitor_model.h"
#include "models/session/session_records.h"
#include "platform/multi_window.h"
#include "support/log_capture.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace lv;

namespace {

// Drives the session models and records directly, with no peer connected: the tests feed them JSON
// objects or hand-built displays and then read back fields, change signals and captured log lines.
// Every test function, and every data row of one, starts from a fresh window context and FFI, so
// state written into the models by one row never reaches the next. The slots ending in _data
// supply rows to the slot of the same name. Event payloads are written with single quotes and
// turned into JSON by the helper here, and displays come mostly from the small builder after it.
QJsonObject singleQuotedObj(const char *singleQuoted)
{
    QByteArray text(singleQuoted);
    // Every single quote is replaced, escaped ones too: \' becomes \", which is how a JSON text
    // nested inside a JSON value, such as the fps map, can be written.
    text.replace('\'', '"');
    // A text that does not parse gives an empty object, not an error, so a typo in a payload shows
    // up as default values in the result.
    return QJsonDocument::fromJson(text).object();
}

// The original size and the cursor flag stay at the record's defaults; a test that depends on them
// sets them afterwards.
lv::Display display(double x, double y, qint64 w, qint64 h, double scale = 1.0)
{
    lv::Display d;
    d.x = x;
    d.y = y;
    d.width = w;
    d.height = h;
    d.scale = scale;
    return d;
}

// A write to a session model, and the check that it landed.
using ModelWrite = std::function<void(FfiModel &)>;
using ModelCheck = std::function<bool(const FfiModel &)>;

} // namespace

// The types used as data columns must be known to Qt's meta-type system before addColumn and
// QFETCH name them, and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(lv::Display)
Q_DECLARE_METATYPE(ModelWrite)
Q_DECLARE_METATYPE(ModelCheck)

class TestSessionRecords : public QObject
{
    Q_OBJECT

private:
    // Declared before the context and the FFI, so it is destroyed after both; the context is built
    // on it.
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_context;
    std::unique_ptr<FFI> m_ffi;

private slots:
    // Qt Test calls this before each test function and again before each data row, so the defaults
    // hold at the start of every one.
    void init()
    {
        m_context = std::make_unique<WindowContext>(m_facility, 1, QStringList());
        m_ffi = std::make_unique<FFI>(*m_context);
    }
    void cleanup()
    {
        // The FFI goes first because it was constructed on the context by reference; the reverse
        // order would leave it referring to a destroyed context.
        m_ffi.reset();
        m_context.reset();
    }

    void constructionDefaults()
    {
        const lv::Display d;
        QCOMPARE(d.width, 1080);
        QCOMPARE(d.height, 720);
        // -1 marks an original size the peer never gave. Zero is a different, meaningful value,
        // which the virtual display row further down relies on.
        QCOMPARE(d.originalWidth, -1);
        QCOMPARE(d.scale, 1.0);
        const PeerInfo &pi = m_ffi->ffiModel->pi();
        QCOMPARE(pi.currentDisplay, 0);
        QCOMPARE(pi.primaryDisplay, -1);
        QVERIFY(!pi.isSet.value());
        QVERIFY(m_ffi->ffiModel->waitForFirstImage().value());
        QVERIFY(m_ffi->ffiModel->waitForImageDialogShow().value());
        QCOMPARE(m_ffi->ffiModel->reconnectDelay(), 1);
        QVERIFY(!m_ffi->sessionId.isNull());
        QCOMPARE(m_ffi->sessionId.version(), QUuid::Random);
        QCOMPARE(m_ffi->ffiModel->sessionId(), m_ffi->sessionId);
        QCOMPARE(toString(ConnType::viewCamera), QStringLiteral("ConnType.viewCamera"));
        QCOMPARE(Resolution({1920, 1080}).toString(), QStringLiteral("Resolution(1920,1080)"));
        // A given session ID is kept.
        const QUuid given = QUuid::createUuid();
        // Builds a second FFI on the same context; with no ID passed, as in init(), a random
        // version 4 UUID is generated instead.
        QCOMPARE(FFI(*m_context, given).sessionId, given);
    }

    void permissionsAreSharedWithTheSnapshot()
    {
        FfiModel &model = *m_ffi->ffiModel;
        model.setPermissions({{QStringLiteral("keyboard"), false}, {QStringLiteral("file"), true}});
        QCOMPARE(model.cachedPeerData().permissions->value(QStringLiteral("keyboard"), true),
                 false);
        // Compares addresses, not contents: the cached snapshot points at the very map the model
        // hands out, so a later permission change needs no copying into the snapshot.
        QCOMPARE(model.cachedPeerData().permissions.get(), &model.permissions());
        // The new map replaces the old one whole rather than merging into it: "keyboard" and
        // "file" are gone afterwards and "audio" alone remains.
        model.setPermissions({{QStringLiteral("audio"), true}});
        QCOMPARE(model.cachedPeerData().permissions->keys(), QStringList{QStringLiteral("audio")});
        // Clearing empties the same map and replaces the peer description.
        const PeerInfo *before = &model.pi();
        model.clear();
        QVERIFY(model.cachedPeerData().permissions->isEmpty());
        // After clear() the model's pi() refers to another object, so code must fetch pi() again
        // and not hold on to a reference taken earlier.
        QVERIFY(&model.pi() != before);
    }

    // Each row: the state before, the write, and what it leaves. The write notifies once; the
    // same write again is no change and notifies nothing.
    void writesNotifyOnlyARealChange_data()
    {
        QTest::addColumn<ModelWrite>("before");
        QTest::addColumn<ModelWrite>("write");
        QTest::addColumn<ModelCheck>("landed");
        // For rows whose starting state is the model's default. The write must differ from that
        // default, or the first call would count as no change and the row would fail.
        const ModelWrite nothing = [](FfiModel &) {
        };
        const QRectF area(0, 0, 1920, 1080);
        // The lambdas are wrapped in ModelWrite and ModelCheck because the row operator takes the
        // column type from its argument; a bare lambda has a type of its own that matches no
        // column.
        QTest::newRow("touch mode")
            << nothing << ModelWrite([](FfiModel &m) { m.setTouchMode(true); })
            << ModelCheck([](const FfiModel &m) { return m.touchMode(); });
        QTest::newRow("view only")
            << nothing << ModelWrite([](FfiModel &m) { m.setViewOnly(true); })
            << ModelCheck([](const FfiModel &m) { return m.viewOnly(); });
        QTest::newRow("my cursor shown")
            << nothing << ModelWrite([](FfiModel &m) { m.setShowMyCursor(true); })
            << ModelCheck([](const FfiModel &m) { return m.showMyCursor(); });
        QTest::newRow("shown area")
            << nothing << ModelWrite([area](FfiModel &m) { m.setRect(area); })
            << ModelCheck([area](const FfiModel &m) { return m.rect() == area; });
        // QRectF's fuzzy == would call these equal: the area given is the one kept.
        QTest::newRow("shown area off by a hair")
            << ModelWrite([area](FfiModel &m) { m.setRect(area); })
            << ModelWrite([](FfiModel &m) { m.setRect(QRectF(0, 0, 1920, 1080.0000000001)); })
            << ModelCheck([](const FfiModel &m) { return m.rect()->height() == 1080.0000000001; });
        // Going from a rectangle to none is a real change and notifies; setting none again does
        // not.
        QTest::newRow("shown area gone") << ModelWrite([area](FfiModel &m) { m.setRect(area); })
                                         << ModelWrite([](FfiModel &m) { m.setRect(std::nullopt); })
                                         << ModelCheck([](const FfiModel &m) { return !m.rect(); });
        QTest::newRow("reconnect delay")
            << nothing << ModelWrite([](FfiModel &m) { m.setReconnectDelay(8); })
            << ModelCheck([](const FfiModel &m) { return m.reconnectDelay() == 8; });
        // Several pieces of state go back together, the delay from 8 to 1 along with the retry
        // start and the timer, yet listeners hear one change in total.
        QTest::newRow("automatic reconnect stopped")
            << ModelWrite([](FfiModel &m) { m.setReconnectDelay(8); })
            << ModelWrite([](FfiModel &m) { m.stopAutoReconnect(); })
            << ModelCheck([](const FfiModel &m) {
                   return m.reconnectDelay() == 1 && !m.offlineRetryStart() && !m.reconnectTimer();
               });
        QTest::newRow("refreshing")
            << nothing << ModelWrite([](FfiModel &m) { m.setRefreshing(true); })
            << ModelCheck([](const FfiModel &m) { return m.isRefreshing(); });
        QTest::newRow("render path switched")
            << nothing << ModelWrite([](FfiModel &m) { m.setRendererSwitched(true); })
            << ModelCheck([](const FfiModel &m) { return m.rendererSwitched(); });
    }
    void writesNotifyOnlyARealChange()
    {
        QFETCH(ModelWrite, before);
        QFETCH(ModelWrite, write);
        QFETCH(ModelCheck, landed);
        FfiModel &model = *m_ffi->ffiModel;
        // Runs before the spy exists, so the notification from preparing the state is not counted.
        before(model);
        QSignalSpy changed(&model, &FfiModel::changed);
        write(model);
        QVERIFY(landed(model));
        QCOMPARE(changed.count(), 1);
        // The repeated write must leave both the value and the count of 1 as they were, so a
        // setter has to compare before it emits.
        write(model);
        QVERIFY(landed(model));
        QCOMPARE(changed.count(), 1);
    }

    void evtToDisplay_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("logged");
        // The scale is the width over the scaled width: 1920 / 1280 = 1.5.
        QTest::newRow("scaled 1920 over 1280")
            << QByteArray("{'width': 1920, 'scaled_width': 1280}") << 1.5 << false;
        // 1920 / 2560 would be 0.75, but the scale does not drop below 1.0. The number given as
        // text is accepted like a plain one, without a log line.
        QTest::newRow("scaled wider than width")
            << QByteArray("{'width': 1920, 'scaled_width': '2560'}") << 1.0 << false;
        // A zero divisor cannot give a scale, so the result falls back to 1.0 and the value is
        // logged as invalid.
        QTest::newRow("scaled zero")
            << QByteArray("{'width': 1920, 'scaled_width': 0}") << 1.0 << true;
        QTest::newRow("scaled not a number")
            << QByteArray("{'width': 1920, 'scaled_width': 'wide'}") << 1.0 << true;
        // An absent field also means 1.0, but it is normal input and stays out of the log, unlike
        // a present value that cannot be used.
        QTest::newRow("no scaled width") << QByteArray("{'width': 1920}") << 1.0 << false;
    }
    void evtToDisplay()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, scale);
        QFETCH(bool, logged);
        // The capture has to be in place before the conversion runs, since the lines counted below
        // are written during that call.
        lvtest::LogCapture log("lumivane.session");
        const lv::Display d = FfiModel::evtToDisplay(singleQuotedObj(json.constData()));
        QCOMPARE(d.scale, scale);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Invalid scaled_width")).size(),
                 logged ? 1 : 0);
    }

    // A display's sizes and place from the peer are bounded: a value out of bounds leaves its
    // field at the default, with a debug line, and the rest of the display is taken as given.
    void evtToDisplayBounds_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QRectF>("rect");    // x, y, width, height
        QTest::addColumn<QSize>("original"); // original width and height
        QTest::addColumn<int>("logged");
        // The limits themselves are accepted: 1048576 either way for a place and 16384 for a side.
        // An original size of 0 is within bounds too and is stored as 0.
        QTest::newRow("the largest frame, the farthest places")
            << QByteArray("{'x': -1048576, 'y': '1048576', 'width': 16384, 'height': '16384', "
                          "'original_width': 16384, 'original_height': 0}")
            << QRectF(-1048576, 1048576, 16384, 16384) << QSize(16384, 0) << 0;
        // One past the limit is refused. The width falls back to 1080 while the valid height of
        // 900 is kept, so fields are judged one by one.
        QTest::newRow("a side beyond the largest frame")
            << QByteArray("{'width': 16385, 'height': 900}") << QRectF(0, 0, 1080, 900)
            << QSize(-1, -1) << 1;
        // Both sides fall back to 1080 by 720, with one log line for each refused field, whether
        // it came as a number or as text.
        QTest::newRow("negative sides") << QByteArray("{'width': -1920, 'height': '-1080'}")
                                        << QRectF(0, 0, 1080, 720) << QSize(-1, -1) << 2;
        QTest::newRow("sides beyond 64 bits")
            << QByteArray("{'width': 1e300, 'height': '99999999999999999999'}")
            << QRectF(0, 0, 1080, 720) << QSize(-1, -1) << 2;
        // Here y misses the lower limit by one and x by far; both become 0. The width of 800 is
        // taken and the absent height is the default 720, which adds no log line.
        QTest::newRow("places far away") << QByteArray("{'x': 1e12, 'y': -1048577, 'width': 800}")
                                         << QRectF(0, 0, 800, 720) << QSize(-1, -1) << 2;
        // Infinity and not-a-number must not get through as places: both coordinates end at 0 and
        // both are logged.
        QTest::newRow("places at infinity") << QByteArray("{'x': 'inf', 'y': 'nan', 'width': 800}")
                                            << QRectF(0, 0, 800, 720) << QSize(-1, -1) << 2;
        // Refused original sizes return to -1, so such a display counts as one whose original size
        // is unknown, not as a virtual one.
        QTest::newRow("original sizes out of bounds")
            << QByteArray("{'width': 800, 'original_width': 1e10, 'original_height': -2}")
            << QRectF(0, 0, 800, 720) << QSize(-1, -1) << 2;
    }
    void evtToDisplayBounds()
    {
        QFETCH(QByteArray, json);
        QFETCH(QRectF, rect);
        QFETCH(QSize, original);
        QFETCH(int, logged);
        lvtest::LogCapture log("lumivane.session");
        const lv::Display d = FfiModel::evtToDisplay(singleQuotedObj(json.constData()));
        QCOMPARE(QRectF(d.x, d.y, double(d.width), double(d.height)), rect);
        QCOMPARE(d.originalWidth, qint64(original.width()));
        QCOMPARE(d.originalHeight, qint64(original.height()));
        QCOMPARE(log.linesStartingWith(QStringLiteral("display ")).size(), logged);
    }

    void evtToDisplayFields()
    {
        const lv::Display d = FfiModel::evtToDisplay(
            singleQuotedObj("{'x': -1920, 'y': 10.5, 'height': 1024, 'cursor_embedded': 1,"
                            " 'original_width': 0, 'original_height': 0}"));
        QCOMPARE(d.x, -1920.0);
        QCOMPARE(d.y, 10.5);
        QCOMPARE(d.width, 1080); // absent: the default
        QCOMPARE(d.height, 1024);
        QVERIFY(d.cursorEmbedded);
        // A zero sent by the peer is kept as 0, distinct from the -1 of an absent field checked
        // below.
        QCOMPARE(d.originalWidth, 0);
        // Only the number 1 embeds the cursor.
        QVERIFY(
            !FfiModel::evtToDisplay(singleQuotedObj("{'cursor_embedded': '1'}")).cursorEmbedded);
        QCOMPARE(FfiModel::evtToDisplay(singleQuotedObj("{}")).originalHeight, -1);
        // Equality ignores the original size and the scale.
        lv::Display a = display(0, 0, 1920, 1080, 2.0), b = display(0, 0, 1920, 1080);
        // The two now differ in scale, 2.0 against 1.0, and in original width, 5 against -1, and
        // still compare equal; a change in either one cannot be detected by comparing displays.
        b.originalWidth = 5;
        QCOMPARE(a, b);
        // The cursor flag does take part in equality, so flipping it alone makes the displays
        // differ.
        b.cursorEmbedded = true;
        QVERIFY(!(a == b));
    }

    void viewStyleEquality_data()
    {
        QTest::addColumn<double>("w1");
        QTest::addColumn<double>("w2");
        QTest::addColumn<bool>("equal");
        // Widths are compared after rounding to hundredths: 100.001 and 100.004 both become
        // 100.00.
        QTest::newRow("same hundredths") << 100.001 << 100.004 << true;
        // 100.004 rounds to 100.00 and 100.006 to 100.01. They are closer together than the pair
        // above, yet unequal, because rounding decides and not the distance.
        QTest::newRow("rounded apart") << 100.004 << 100.006 << false;
        QTest::newRow("identical") << 800.0 << 800.0 << true;
    }
    void viewStyleEquality()
    {
        QFETCH(double, w1);
        QFETCH(double, w2);
        QFETCH(bool, equal);
        const ViewStyle a{QStringLiteral("adaptive"), w1, 600, 1920, 1080};
        const ViewStyle b{QStringLiteral("adaptive"), w2, 600, 1920, 1080};
        QCOMPARE(a == b, equal);
        // Equal keys must hash equally or hashed containers would miss them, so the hash has to be
        // built from the same rounded values as the comparison. Unequal keys may still collide,
        // hence no check for them.
        if (equal)
            QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == ViewStyle{QStringLiteral("original"), w1, 600, 1920, 1080}));
        QVERIFY(!(a == ViewStyle{QStringLiteral("adaptive"), w1, 600, 1920, 1081}));
    }

    void displaysRect_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("current");
        QTest::addColumn<QRectF>("rect");
        // The rectangle spans both displays: 1920 + 1280 = 3200 wide, and as high as the taller
        // one, 1080. An index of -1 stands for all displays.
        QTest::newRow("all displays") << "Windows" << -1 << QRectF(0, 0, 3200, 1080);
        QTest::newRow("second display") << "Windows" << 1 << QRectF(1920, 0, 1280, 1024);
        // For a Windows peer the size is used as sent, 3840 by 2160, although the display has a
        // scale of 2.0.
        QTest::newRow("scaled display unscaled") << "Windows" << 2 << QRectF(0, 1080, 3840, 2160);
        // For a Linux peer the same display is divided by its scale: 3840 / 2.0 = 1920 and 2160 /
        // 2.0 = 1080. The position is not divided.
        QTest::newRow("linux peer scales") << "Linux" << 2 << QRectF(0, 1080, 1920, 1080);
    }
    void displaysRect()
    {
        QFETCH(QString, platform);
        QFETCH(int, current);
        QFETCH(QRectF, rect);
        PeerInfo &pi = m_ffi->ffiModel->pi();
        pi.platform = platform;
        pi.setDisplays({display(0, 0, 1920, 1080), display(1920, 0, 1280, 1024),
                        display(0, 1080, 3840, 2160, 2.0)});
        pi.currentDisplay = current;
        if (current == -1) // the scaled third display would widen the all-displays rectangle
            pi.setDisplays(pi.displays.mid(0, 2));
        QCOMPARE(m_ffi->ffiModel->displaysRect().value(), rect);
    }

    void noDisplaysNoRect()
    {
        // Without displays the result is an empty optional, not an empty rectangle, so callers
        // must test it before reading the value.
        QVERIFY(!m_ffi->ffiModel->displaysRect());
        QVERIFY(!m_ffi->ffiModel->globalDisplaysRect());
        PeerInfo &pi = m_ffi->ffiModel->pi();
        pi.setDisplays({display(0, 0, 3840, 2160, 2.0), display(1920, 0, 1920, 1080)});
        // The first display counts as 1920 by 1080 after its scale of 2.0, and the second reaches
        // from 1920 to 3840. Unscaled, the height would be 2160. Both displays are covered even
        // though the current one is still 0, and the division needs no Linux platform here.
        QCOMPARE(m_ffi->ffiModel->globalDisplaysRect().value(), QRectF(0, 0, 3840, 1080));
    }

    void displayQueries()
    {
        PeerInfo &pi = m_ffi->ffiModel->pi();
        QVERIFY(!pi.tryGetDisplay());
        QVERIFY(!pi.tryGetDisplayIfNotAllDisplay());
        QVERIFY(pi.getCurDisplays().isEmpty());
        pi.setDisplays({display(0, 0, 1920, 1080), display(1920, 0, 1280, 1024, 1.25)});
        // Past the end of a two-display list. The queries differ on this: tryGetDisplay() falls
        // back to the first display, the other two lookups return nothing, and the scale is 1.0.
        pi.currentDisplay = 5;
        QCOMPARE(pi.tryGetDisplay()->width, 1920);
        QVERIFY(!pi.tryGetDisplayIfNotAllDisplay());
        QVERIFY(pi.getCurDisplays().isEmpty());
        QCOMPARE(pi.scaleOfDisplay(5), 1.0);
        pi.currentDisplay = 1;
        QCOMPARE(pi.tryGetDisplay()->width, 1280);
        QCOMPARE(pi.scaleOfDisplay(1), 1.25);
        // With all displays shown there is no single current one, so the strict lookup gives
        // nothing unless it is passed an index, as in the last check.
        pi.currentDisplay = -1;
        QCOMPARE(pi.getCurDisplays().size(), 2);
        QVERIFY(!pi.tryGetDisplayIfNotAllDisplay());
        QCOMPARE(pi.tryGetDisplayIfNotAllDisplay(1)->width, 1280);
    }

    void originalResolution_data()
    {
        QTest::addColumn<lv::Display>("d");
        QTest::addColumn<bool>("original");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("isVirtual");
        // The scale is taken out before comparing: 1920 / 1.5 = 1280 and 1080 / 1.5 = 720, which
        // is the original size.
        lv::Display scaled = display(0, 0, 1920, 1080, 1.5);
        scaled.originalWidth = 1280;
        scaled.originalHeight = 720;
        lv::Display changed = display(0, 0, 1600, 900);
        changed.originalWidth = 1920;
        changed.originalHeight = 1080;
        lv::Display virt = display(0, 0, 1920, 1080);
        // An original size of 0 by 0 marks a virtual display. It counts as set, since only -1
        // means unknown, but not as the original resolution.
        virt.originalWidth = virt.originalHeight = 0;
        QTest::newRow("scaled original") << scaled << true << true << false;
        QTest::newRow("changed resolution") << changed << false << true << false;
        QTest::newRow("unknown original") << display(0, 0, 1920, 1080) << false << false << false;
        QTest::newRow("virtual display") << virt << false << true << true;
    }
    void originalResolution()
    {
        QFETCH(lv::Display, d);
        QFETCH(bool, original);
        QFETCH(bool, known);
        QFETCH(bool, isVirtual);
        // The current display is still the default 0, so the single display given is the one the
        // three queries look at.
        m_ffi->ffiModel->pi().setDisplays({d});
        QCOMPARE(m_ffi->ffiModel->isOriginalResolution(), original);
        QCOMPARE(m_ffi->ffiModel->isOriginalResolutionSet(), known);
        QCOMPARE(m_ffi->ffiModel->isVirtualDisplayResolution(), isVirtual);
    }

    void resolutions_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("logged");
        // The four items after the first three are dropped without failing the list: a zero width,
        // a fractional width, a width one above the 16384 limit, and a height far above it.
        const QString list = QStringLiteral(
            "{\"resolutions\": [{\"width\": 1280, \"height\": 720}, {\"width\": 1920, \"height\": "
            "1080}, {\"width\": 1920, \"height\": 1200}, {\"width\": 0, \"height\": 600}, "
            "{\"width\": 800.5, \"height\": 600}, {\"width\": 16385, \"height\": 600}, "
            "{\"width\": 1024, \"height\": 9007199254740992}]}");
        // Wider comes first, and for equal widths the higher one: 1920 by 1200 precedes 1920 by
        // 1080.
        const QStringList sorted = {"Resolution(1920,1200)", "Resolution(1920,1080)",
                                    "Resolution(1280,720)"};
        QTest::newRow("object, sorted, bad items left out") << QJsonValue(list) << sorted << false;
        QTest::newRow("plain list")
            << QJsonValue(QStringLiteral("[{\"width\": 1024, \"height\": 768}]"))
            << QStringList{"Resolution(1024,768)"} << false;
        QTest::newRow("not json keeps the old")
            << QJsonValue(QStringLiteral("{oops")) << sorted << true;
        // The list must arrive as a text that holds JSON; any other kind of value, such as this
        // number, counts as a failure and is logged.
        QTest::newRow("not a text keeps the old") << QJsonValue(42) << sorted << true;
        // Valid JSON of the wrong shape is treated like a parse failure: logged, with the stored
        // list untouched.
        QTest::newRow("not a list keeps the old")
            << QJsonValue(QStringLiteral("{\"resolutions\": 3}")) << sorted << true;
    }
    void resolutions()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QStringList, stored);
        QFETCH(bool, logged);
        FfiModel &model = *m_ffi->ffiModel;
        // Gives the model a list to lose. The failing rows expect exactly this one back, which
        // shows that the handler parses first and replaces the list only on success.
        model.pi().resolutions = {{1920, 1200}, {1920, 1080}, {1280, 720}};
        lvtest::LogCapture log("lumivane.session");
        model.handleResolutions(value);
        QStringList got;
        for (const Resolution &r : model.pi().resolutions)
            got << r.toString();
        QCOMPARE(got, stored);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Failed to parse resolutions:")).size(),
                 logged ? 1 : 0);
    }

    void platformAdditionQueries()
    {
        PeerInfo &pi = m_ffi->ffiModel->pi();
        pi.platform = QStringLiteral("Linux");
        pi.platformAdditions = {{"headless", QStringLiteral("true")}, {"is_installed", false}};
        QVERIFY(!pi.isHeadless()); // a text "true" is not true
        QVERIFY(pi.isInstalled()); // every platform but Windows counts as installed
        pi.platform = QStringLiteral("Windows");
        // The same false entry that had no effect on Linux now decides the answer, because the
        // flag is consulted for Windows peers.
        QVERIFY(!pi.isInstalled());
        pi.platformAdditions = {{"headless", true},
                                {"is_installed", true},
                                {"idd_impl", QStringLiteral("lumivane_idd")},
                                {"lumivane_virtual_displays", QVariantList{1, 2}},
                                {"amyuni_virtual_displays", 3}};
        QVERIFY(pi.isHeadless());
        QVERIFY(pi.isInstalled());
        QVERIFY(pi.isLumiVaneIdd());
        QVERIFY(!pi.isAmyuniIdd());
        // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE(pi.lumiVaneVirtualDisplays(), (QList<int>{1, 2}));
        QCOMPARE(pi.amyuniVirtualDisplayCount(), 3);
    }

    void qualityFigures()
    {
        QualityMonitorModel &model = *m_ffi->qualityMonitorModel;
        PeerInfo &pi = m_ffi->ffiModel->pi();
        pi.setDisplays({lv::Display(), lv::Display(), lv::Display()});
        // The display count is an observable of its own, so it is set here along with the list.
        pi.displaysCount.set(3);
        pi.currentDisplay = -1;
        int notified = 0;
        connect(&model, &QualityMonitorModel::changed, this, [&] { ++notified; });

        // The fps value is itself a JSON text, mapping display index to rate, so its quotes are
        // escaped inside the outer object.
        model.updateQualityStatus(
            singleQuotedObj("{'speed': '1.2 Mb/s', 'fps': '{\\'0\\': 30, \\'1\\': 25}',"
                            " 'delay': '', 'codec_format': 'VP9'}"));
        // One notification covers the whole update, however many figures it carried.
        QCOMPARE(notified, 1);
        QCOMPARE(model.data().speedText.value(), QStringLiteral("1.2 Mb/s"));
        // With all displays shown, the rates are joined in display order; the third display is
        // missing from the map and reads 0.
        QCOMPARE(model.data().fpsText.value(), QStringLiteral("30 25 0"));
        QVERIFY(!model.data().delayText); // an empty text is not a figure
        QCOMPARE(model.data().codecText.value(), QStringLiteral("VP9"));

        // One display shown: its own figure; a map without it keeps the old text.
        pi.currentDisplay = 1;
        model.updateQualityStatus(singleQuotedObj("{'fps': '{\\'1\\': 24}'}"));
        QCOMPARE(model.data().fpsText.value(), QStringLiteral("24"));
        model.updateQualityStatus(singleQuotedObj("{'fps': '{\\'0\\': 60}'}"));
        QCOMPARE(model.data().fpsText.value(), QStringLiteral("24"));
        // The update that left the fps text alone still notified, so the count is 1 + 2 = 3; a
        // notification does not prove that a figure changed.
        QCOMPARE(notified, 3);

        // A malformed figure abandons the rest without notifying; earlier ones stay.
        model.updateQualityStatus(
            singleQuotedObj("{'speed': '9 Mb/s', 'fps': 'not json', 'chroma': '444'}"));
        // Speed is handled before fps and chroma after it, so the new speed is stored and the
        // chroma is never reached. That order is fixed by the model, as a parsed object does not
        // keep the order of the text.
        QCOMPARE(model.data().speedText.value(), QStringLiteral("9 Mb/s"));
        QVERIFY(!model.data().chromaText);
        // A figure must be a text: the number 12 is malformed as well, leaving the delay unset and
        // the count at 3.
        model.updateQualityStatus(singleQuotedObj("{'delay': 12}"));
        QVERIFY(!model.data().delayText);
        QCOMPARE(notified, 3);
    }
};

// Q_OBJECT in a source file needs the generated .moc included in that same file, after the class,
// or the meta-object code for the slots would be missing at link time.
LV_TEST_MAIN(TestSessionRecords)
#include "tst_session_records.moc"
