// The coordinate records remote-desktop windows exchange: written with every number as a
// floating-point number in a fixed key order, read back whole, and refused whole when a key is
// missing or a value is of another type.

#include "models/display/remote_window_coords.h"
#include "support/test_registry.h"

#include <QTest>

using namespace lv;

namespace {

// Fills in distinct values, so a swapped field shows up in a comparison. The fractions (12.5,
// 0.75, 0.25) are exact in binary and survive the trip through text unchanged. Whole values such
// as -3 and 1 are there because they must still be written with a fraction, as -3.0 and 1.0.
// relativeOffset is not set here.
RemoteWindowCoords sample()
{
    RemoteWindowCoords r;
    r.windowRect = QRectF(100, 50, 1280, 800);
    r.canvas.x = 12.5;
    r.canvas.y = -3;
    r.canvas.scale = 0.75;
    r.canvas.scrollX = 0.25;
    r.canvas.scrollY = 1;
    r.canvas.scrollStyle = ScrollStyle::scrolledge;
    r.canvas.size = QSizeF(1280, 760);
    r.cursor.offset = QPointF(640, 360);
    r.remoteRect = QRectF(-1920, 0, 3840, 1080);
    return r;
}

// The exact text of sample(), with no space between the joined pieces. A change to a value in
// sample() has to be made here too, and the rows of malformedRecordsAreRefused cut their "from"
// pieces out of this text.
const char *const kSampleText =
    R"({"canvas":{"x":12.5,"y":-3.0,"scale":0.75,"scrollX":0.25,"scrollY":1.0,)"
    R"("scrollStyle":"scrolledge","size":{"w":1280.0,"h":760.0}},)"
    R"("cursor":{"offset_x":640.0,"offset_y":360.0},)"
    R"("windowRect":{"l":100.0,"t":50.0,"w":1280.0,"h":800.0},)"
    R"("remoteRect":{"l":-1920.0,"t":0.0,"w":3840.0,"h":1080.0}})";

} // namespace

class TestRemoteWindowCoords : public QObject
{
    Q_OBJECT

private slots:
    void writtenInOrderWithFractions()
    {
        QCOMPARE(sample().toJsonText(), QString::fromLatin1(kSampleText));
    }

    void readBackWhole()
    {
        const auto read = RemoteWindowCoords::fromJsonText(sample().toJsonText());
        QVERIFY(read.has_value());
        QCOMPARE(*read, sample());
        // Never written: reading leaves it at the origin.
        QCOMPARE(read->relativeOffset, QPointF(0, 0));
    }

    void canvasRoundTripKeepsAllSevenValues()
    {
        const CanvasCoords canvas = sample().canvas;
        QCOMPARE(CanvasCoords::fromJsonText(canvas.toJsonText()), std::optional(canvas));
        const CursorCoords cursor = sample().cursor;
        QCOMPARE(CursorCoords::fromJsonText(cursor.toJsonText()), std::optional(cursor));
    }

    // The value stays a JSON string, only with an unfamiliar word in it, so the record is
    // accepted. A style that is no string at all is refused, as the row "scroll style not text"
    // shows.
    void unknownScrollStyleReadsAsAuto()
    {
        QString text = sample().canvas.toJsonText();
        text.replace("scrolledge", "unknown");
        const auto canvas = CanvasCoords::fromJsonText(text);
        QVERIFY(canvas.has_value());
        QVERIFY(canvas->scrollStyle == ScrollStyle::scrollauto);
    }

    void malformedRecordsAreRefused_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("size written with integers") << R"("size":{"w":1280.0,"h":760.0})"
                                                    << R"("size":{"w":1,"h":1})";
        QTest::newRow("one integer in a rect") << R"("l":100.0)"
                                               << R"("l":100)";
        QTest::newRow("scale as text") << R"("scale":0.75)"
                                       << R"("scale":"0.75")";
        QTest::newRow("scale null") << R"("scale":0.75)"
                                    << R"("scale":null)";
        // Renaming the key keeps the number of members the same, so the refusal must come from
        // looking for offset_y itself.
        QTest::newRow("missing cursor key") << R"("offset_y":360.0)"
                                            << R"("offset_z":360.0)";
        QTest::newRow("missing scroll style") << R"("scrollStyle":"scrolledge",)"
                                              << "";
        QTest::newRow("scroll style not text") << R"("scrollStyle":"scrolledge")"
                                               << R"("scrollStyle":2.0)";
        // The old canvas object becomes the value of "x", which keeps the braces balanced. The
        // text is still valid JSON, and only the type of "canvas" is wrong.
        QTest::newRow("canvas not an object") << R"({"canvas":{)"
                                              << R"({"canvas":[],"x":{)";
        QTest::newRow("missing remote rect") << R"(,"remoteRect")"
                                             << R"(,"otherRect")";
        QTest::newRow("not JSON") << "{"
                                  << "[";
    }
    void malformedRecordsAreRefused()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QString text = QString::fromLatin1(kSampleText);
        // Without this check a "from" that no longer occurs in the sample would give an index of
        // -1. Just the first occurrence is replaced, so the row "not JSON" turns the outermost
        // brace alone into a bracket and leaves the end unmatched.
        QVERIFY2(text.contains(from), qPrintable(from));
        text.replace(text.indexOf(from), from.size(), to);
        QCOMPARE(RemoteWindowCoords::fromJsonText(text), std::nullopt);
    }

    void canvasWithIntegerSizeIsRefused()
    {
        // The other numbers here have fractions and the style is a known one, so the integers in
        // "size" are the one reason left to refuse.
        QCOMPARE(CanvasCoords::fromJsonText(
                     R"({"x":0.0,"y":0.0,"scale":1.0,"scrollX":0.0,"scrollY":0.0,)"
                     R"("scrollStyle":"scrollauto","size":{"w":1,"h":1}})"),
                 std::nullopt);
    }
};

LV_TEST_MAIN(TestRemoteWindowCoords)
#include "tst_remote_window_coords.moc"
