// A session's extras in the stand-in core through the real bridge: screenshots (the picture of
// the display as its frames show it, saved as PNG, copied or dropped, the errors of a save that
// cannot be written), recording (the state reported, an animated PNG in the recording folder),
// the audit server's addresses, GUID and note, and print jobs from the peer's configuration.

#include "support/session_harness.h"
#include "support/test_registry.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace lvtest;

namespace {

constexpr const char *kExtrasPeer = "300400700";

// The CRC-32 PNG chunks carry (the polynomial of zlib and Ethernet).
quint32 pngCrc(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= uchar(c);
        // One reflected CRC step: 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is mixed in without a branch. With the starting value of
        // all ones and the inversion at the end, the four bytes IEND alone give 0xae426082, the
        // checksum that ends an ordinary PNG.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The chunks of a PNG file, in order; empty when the signature or a chunk's checksum is wrong.
struct PngChunk
{
    QByteArray type;
    QByteArray data;
};

QList<PngChunk> pngChunks(const QByteArray &file)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!file.startsWith(signature))
        return {};
    QList<PngChunk> chunks;
    qsizetype at = signature.size();
    // PNG stores its numbers with the highest byte first. The caller must make sure that four
    // bytes are there; the loop's size checks do that for both uses.
    const auto bigEndian = [&file](qsizetype from) {
        return quint32(uchar(file[from])) << 24 | quint32(uchar(file[from + 1])) << 16 |
               quint32(uchar(file[from + 2])) << 8 | quint32(uchar(file[from + 3]));
    };
    // A chunk takes at least 12 bytes: four of length, four of type and four of checksum. The
    // closing IEND has no data and is exactly that long.
    while (at + 12 <= file.size()) {
        const quint32 length = bigEndian(at);
        // The length comes from the file, so it is checked before any of the chunk is read. It is
        // widened first, so that a huge value does not wrap around in 32 bits and pass the check.
        if (at + 12 + qsizetype(length) > file.size())
            return {};
        // The checksum covers the type and the data but not the length field, hence a slice that
        // starts four bytes in and is four bytes longer than the data.
        const QByteArray body = file.mid(at + 4, 4 + qsizetype(length));
        if (pngCrc(body) != bigEndian(at + 8 + qsizetype(length)))
            return {};
        chunks << PngChunk{body.left(4), body.mid(4)};
        at += 12 + qsizetype(length);
    }
    // Bytes left over after the last full chunk make the whole answer empty, so a file cut off
    // within its last 12 bytes, or one with something appended, does not count as a PNG.
    return at == file.size() ? chunks : QList<PngChunk>();
}

// Keeps the order of the log, so callers can take the first entry as the earlier action and the
// second as the later one.
QList<QJsonObject> entriesOfKind(const QJsonArray &log, const QString &kind)
{
    QList<QJsonObject> out;
    for (const auto &e : log)
        if (e.toObject().value(QLatin1String("kind")).toString() == kind)
            out << e.toObject();
    return out;
}

} // namespace

// Qt Test runs initTestCase() once, and init() and cleanup() around every test function and every
// data row. The members are destroyed in reverse order, so the recorder and the hooks go before
// the bridge they were built on.
class TestSimSessionExtras : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimBridge> m_window;
    std::unique_ptr<SessionHooks> m_hooks;
    QTemporaryDir m_data;
    QTemporaryDir m_files;
    QUuid m_id;
    std::unique_ptr<StreamRecorder> m_rec;

    // A failed QCOMPARE returns from this helper only: the test is marked as failed, but its body
    // goes on to the next line.
    void configure(const QByteArray &json) { QCOMPARE(m_hooks->configure(json.constData()), 0); }
    // Runs the event loop until the condition holds, for ten seconds at most, and returns as soon
    // as it does. Events from the core can arrive meanwhile, which a plain sleep would prevent.
    static bool waitFor(const std::function<bool()> &cond) { return QTest::qWaitFor(cond, 10000); }
    lv::bridge::LumivaneImpl &core() { return *m_window->bridge; }

    // Connects a session to the peer as configured now, frames fetched as they come.
    void connect(const QString &peer = QString::fromLatin1(kExtrasPeer))
    {
        // The recorder of an earlier session goes first, because m_id is about to be given to a
        // new one.
        m_rec.reset();
        m_id = addSession(*m_window, peer);
        m_rec = std::make_unique<StreamRecorder>(*m_window, *m_hooks, m_id);
        m_rec->listen(core().sessionStart(m_id, peer));
        // The cursor event serves as the sign that the session is up, so whatever a test does
        // after connect() meets a running session.
        QVERIFY(waitFor([&] { return !m_rec->named("cursor_id").isEmpty(); }));
    }
    // Answers the error text, empty when the picture was saved. The part before the colon is the
    // action and the rest is the path; the tests send 1 alone to copy and 2 alone to drop.
    QString save(const QString &path)
    {
        return await(core().sessionHandleScreenshot(m_id, QStringLiteral("0:") + path));
    }
    // Takes a screenshot of the display and answers its event.
    QJsonObject takeScreenshot(int display)
    {
        // The recorder keeps earlier events, so they are counted before asking; otherwise a second
        // screenshot in one session would be answered with the event of the first.
        const qsizetype before = m_rec->named(QStringLiteral("screenshot")).size();
        await(core().sessionTakeScreenshot(m_id, display));
        if (!waitFor([&] { return m_rec->named(QStringLiteral("screenshot")).size() > before; }))
            return {};
        return m_rec->named(QStringLiteral("screenshot")).last();
    }

private slots:
    void initTestCase()
    {
        m_window = std::make_unique<SimBridge>();
        m_hooks = std::make_unique<SessionHooks>(m_window->lib);
        QVERIFY(m_data.isValid());
        QVERIFY(m_files.isValid());
        m_hooks->useFreshStores(m_data.path());
    }
    void init()
    {
        m_window->sim.reset();
        // Display 0 is 320 by 200 and display 1 is 240 by 160; the sizes checked in the tests come
        // from here. The peer ID is spelled out in this text and in others below, so a change to
        // kExtrasPeer has to be made in them too.
        configure(
            q("{'frames': {'fps': 20, 'quality_interval_ms': 0}, 'peers': {'300400700': "
              "{'displays': [{'width': 320, 'height': 200}, {'width': 240, 'height': 160}]}}}"));
    }
    void cleanup()
    {
        m_rec.reset();
        m_window->sim.reset();
    }

    // The saved picture is the frame the display showed last, pixel for pixel (its first bytes
    // name the display), at the display's size.
    void screenshotIsTheDisplaysLastFrame()
    {
        // With frames held, the display moves on only when the test calls step(), so no newer
        // frame can replace the one being compared.
        configure(q("{'peers': {'300400700': {'frames_held': true}}}"));
        m_rec.reset();
        m_id = addSession(*m_window, QString::fromLatin1(kExtrasPeer));
        m_rec = std::make_unique<StreamRecorder>(*m_window, *m_hooks, m_id);
        // Set before listening, which is why connect() is not used here: the frame has to stay
        // pending until its bytes have been read.
        m_rec->autoFetch = false;
        m_rec->listen(core().sessionStart(m_id, QString::fromLatin1(kExtrasPeer)));
        QVERIFY(waitFor([&] { return !m_rec->named("cursor_id").isEmpty(); }));
        const QByteArray sid = SessionHooks::text(m_id);
        QCOMPARE(m_hooks->step(sid.constData(), 0), 1);
        QVERIFY(waitFor([&] { return !m_rec->pendingRgba.empty(); }));
        const qint64 size = core().sessionGetRgbaSize(m_id, 0);
        QCOMPARE(size, qint64(320 * 200 * 4));
        // This constructor copies the 256000 bytes, so the picture outlives the core's buffer once
        // the frame is fetched below.
        const QByteArray frame(reinterpret_cast<const char *>(m_hooks->getRgba(sid.constData(), 0)),
                               size);
        m_rec->fetch(0);

        const QJsonObject event = takeScreenshot(0);
        QCOMPARE(event.value("msg").toString(), QString());
        // The event carries the width as text; toString() on a JSON number would give an empty
        // string.
        QCOMPARE(event.value("width").toString(), QString("320"));
        const QString path = m_files.filePath(QStringLiteral("shot.png"));
        QCOMPARE(save(path), QString());
        QVERIFY(!pngChunks([&] {
                     QFile f(path);
                     return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                 }())
                     .isEmpty());
        QImage image(path);
        QCOMPARE(image.size(), QSize(320, 200));
        // Fixes the byte order in memory to red, green, blue, alpha, the layout the frame is
        // compared in, whatever format the decoder chose.
        image.convertTo(QImage::Format_RGBA8888);
        QByteArray pixels;
        // Takes exactly 320 * 4 = 1280 bytes from each row, so padding at the end of a scan line
        // could not get into the comparison; 200 rows make the 256000 bytes of the frame.
        for (int y = 0; y < image.height(); ++y)
            pixels += QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)),
                                 image.width() * 4);
        // The length is given because the text holds a zero byte. That byte is the first pixel's
        // alpha, so a premultiplied format anywhere on the way would have wiped out the three
        // letters before it.
        QCOMPARE(pixels.left(4), QByteArray("LVF\x00", 4));
        QVERIFY(pixels == frame);

        const QList<QJsonObject> actions = entriesOfKind(m_hooks->input(m_id), "screenshot_action");
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0].value("action").toString(), QString("save"));
        QCOMPARE(actions[0].value("path").toString(), path);
    }

    // What the front end says to do with the picture, and what that leaves: a failed save keeps
    // the picture for another try (and writes no file), every other answer uses it up.
    void screenshotActions_data()
    {
        QTest::addColumn<QString>("action"); // "save:<name>" saves into the test's folder
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("answer"); // the start of the expected answer
        QTest::addColumn<bool>("kept");
        QTest::newRow("saved") << "save:a.png" << true << "" << false;
        QTest::newRow("copied") << "1" << true << "" << false;
        QTest::newRow("dropped") << "2" << true << "" << false;
        // Nothing creates the folder "missing", so the path is absolute but cannot be written.
        QTest::newRow("folder missing")
            << "save:missing/a.png" << true << "Cannot save the screenshot to " << true;
        // Without the "save:" prefix the text is sent as it stands, so the path stays relative.
        QTest::newRow("relative path")
            << "0:a.png" << true << "Cannot save the screenshot: not an absolute path" << true;
        // An action the core does not know leaves the picture in place as well, as a failed save
        // does.
        QTest::newRow("unknown action") << "7" << true << "Unknown screenshot action: 7" << true;
        QTest::newRow("nothing taken") << "save:a.png" << false << "No screenshot to save" << false;
    }
    void screenshotActions()
    {
        QFETCH(QString, action);
        QFETCH(bool, taken);
        QFETCH(QString, answer);
        QFETCH(bool, kept);
        connect();
        if (taken)
            QCOMPARE(takeScreenshot(0).value("msg").toString(), QString());
        QString sent = action;
        QString written;
        if (action.startsWith(QLatin1String("save:"))) {
            // Drops the five characters of "save:", so "save:missing/a.png" becomes missing/a.png
            // inside the test's folder.
            written = m_files.filePath(action.mid(5));
            sent = QStringLiteral("0:") + written;
        }
        const QString got = await(core().sessionHandleScreenshot(m_id, sent));
        // Every text starts with the empty string, so an expected success has to be checked as an
        // empty answer and not by its start.
        QVERIFY2(answer.isEmpty() ? got.isEmpty() : got.startsWith(answer), qPrintable(got));
        if (!written.isEmpty())
            QCOMPARE(QFile::exists(written), got.isEmpty());

        // Whether the picture is still there: a save to a good path tells.
        const QString again = m_files.filePath(QStringLiteral("again.png"));
        QFile::remove(again);
        // This save uses the picture up if it is still there, so the check can be made only once
        // in a test.
        QCOMPARE(save(again).isEmpty(), kept);
        // Loading a file that does not exist gives a null image of size 0 by 0, which is what a
        // picture already used up must lead to.
        QCOMPARE(QImage(again).size(), kept ? QSize(320, 200) : QSize(0, 0));
        QFile::remove(again);
        // The rows share one folder. The row with nothing taken expects a.png not to exist, so the
        // file of the "saved" row must not stay behind.
        QFile::remove(m_files.filePath(QStringLiteral("a.png")));
    }

    // "Copy to clipboard" puts the picture on the clipboard of the program's interface, whole.
    void screenshotCopiedToTheClipboard()
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        QVERIFY(clipboard->image().isNull());
        connect();
        QCOMPARE(takeScreenshot(0).value("msg").toString(), QString());
        QCOMPARE(await(core().sessionHandleScreenshot(m_id, QStringLiteral("1"))), QString());
        // The clipboard is waited for separately, so the test does not depend on it being filled
        // by the time the answer arrives.
        QVERIFY(waitFor([&] { return !clipboard->image().isNull(); }));
        const QImage copied = clipboard->image();
        QCOMPARE(copied.size(), QSize(320, 200));
        QCOMPARE(copied.pixelColor(160, 150), QColor(0x1d, 0x4e, 0x6e));
        const QList<QJsonObject> actions = entriesOfKind(m_hooks->input(m_id), "screenshot_action");
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0].value("action").toString(), QString("copy"));
        QVERIFY(!actions[0].contains("error"));
        clipboard->clear();
    }

    // A screenshot that cannot be taken comes back as the event's message.
    void screenshotRefused_data()
    {
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<int>("display");
        QTest::addColumn<QString>("msg");
        // init() gives the peer displays 0 and 1, so 5 names none.
        QTest::newRow("no such display") << QByteArray("{}") << 5 << "No display 5";
        QTest::newRow("not supported")
            << q("{'screenshot': false}") << 0 << "The remote side does not support screenshots";
    }
    void screenshotRefused()
    {
        QFETCH(QByteArray, peer);
        QFETCH(int, display);
        QFETCH(QString, msg);
        configure("{\"peers\": {\"300400700\": " + peer + "}}");
        connect();
        QCOMPARE(takeScreenshot(display).value("msg").toString(), msg);
        // A refusal leaves no picture behind, so a save that follows finds nothing and creates no
        // file.
        QCOMPARE(save(m_files.filePath(QStringLiteral("b.png"))), QString("No screenshot to save"));
        QVERIFY(!QFile::exists(m_files.filePath(QStringLiteral("b.png"))));
    }

    // Starting reports the state and opens an animated PNG in the recording folder, which
    // grows by frames while the session runs; stopping reports the state again and leaves a
    // whole file whose frame count matches its frames.
    void recordingStartsAndStops()
    {
        const QString folder = m_files.filePath(QStringLiteral("recordings"));
        configure("{\"recording_dir\": \"" + folder.toUtf8() + "\"}");
        connect();
        QCOMPARE(core().sessionGetIsRecording(m_id), false);
        await(core().sessionRecordScreen(m_id, true));
        QVERIFY(waitFor([&] { return !m_rec->named("record_status").isEmpty(); }));
        QCOMPARE(m_rec->named("record_status").last().value("start").toString(), QString("true"));
        QCOMPARE(core().sessionGetIsRecording(m_id), true);
        // The test only made up the folder's name, so a file in it also shows that the core
        // created the folder.
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(files[0].startsWith(QLatin1String(kExtrasPeer)));
        const QString path = QDir(folder).filePath(files[0]);
        // Answers the number of frames, or -1 while the file is not a complete animation, so a
        // wait on it simply tries again. Complete means acTL right after the header chunk, IEND at
        // the end, and as many fcTL chunks, one for each frame, as acTL announces. The smallest
        // such file has five chunks: IHDR, acTL, fcTL, IDAT and IEND.
        const auto frameCount = [&path] {
            QFile f(path);
            const QList<PngChunk> chunks =
                pngChunks(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
            int controls = 0;
            for (const PngChunk &c : chunks)
                controls += c.type == "fcTL";
            // The frame count is the first field of acTL, highest byte first, so data[3] is its
            // low byte; the comparison covers recordings of up to 255 frames. The chunk count is
            // tested first so that chunks[1] exists.
            const bool whole = chunks.size() > 3 && chunks[1].type == "acTL" &&
                               chunks.last().type == "IEND" &&
                               quint32(uchar(chunks[1].data[3])) == quint32(controls);
            return whole ? controls : -1;
        };
        // Checked without a wait: by the time the start is reported, the file must already be
        // whole and hold one frame.
        QCOMPARE(frameCount(), 1);
        QVERIFY(waitFor([&] { return frameCount() >= 3; }));

        await(core().sessionRecordScreen(m_id, false));
        QVERIFY(waitFor([&] { return m_rec->named("record_status").size() == 2; }));
        QCOMPARE(m_rec->named("record_status").last().value("start").toString(), QString("false"));
        QCOMPARE(core().sessionGetIsRecording(m_id), false);
        const int frames = frameCount();
        QVERIFY(frames >= 3);
        // Its first frame is the display's picture; viewers without animation show that.
        const QImage first(path);
        QCOMPARE(first.size(), QSize(320, 200));
        QCOMPARE(first.pixelColor(160, 150), QColor(0x1d, 0x4e, 0x6e));

        const QJsonArray log = m_hooks->input(m_id);
        const QList<QJsonObject> record = entriesOfKind(log, "record");
        // One entry for the start and one for the stop.
        QCOMPARE(record.size(), 2);
        QCOMPARE(record[0].value("file").toString(), path);
        const QList<QJsonObject> end = entriesOfKind(log, "recording_end");
        QCOMPARE(end.size(), 1);
        // Three counts have to agree here: the fcTL chunks found, the number in acTL and the
        // number of frames the core logged when it closed the file.
        QCOMPARE(end[0].value("frames").toInt(), frames);
    }

    // The recording is named after the peer ID made a bare file name: whatever the ID a session
    // was started with (a link can carry any), the file lands in the recording folder.
    void recordingStaysInItsFolder_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("stem");
        QTest::newRow("plain ID") << "300400700"
                                  << "300400700";
        // Separators, dots, "@" and ":" do not survive in the name. Inside an ID they turn into
        // underscores, as in 123_srv_example_21116, and at its start they vanish, so "../../x"
        // leaves x and "/tmp/x" leaves tmp_x.
        QTest::newRow("parent folders") << "../../x"
                                        << "x";
        QTest::newRow("absolute path") << "/tmp/x"
                                       << "tmp_x";
        QTest::newRow("ID with a server") << "123@srv.example:21116"
                                          << "123_srv_example_21116";
        // When nothing is left of the ID, the fixed word "peer" takes its place, so the file still
        // has a stem.
        QTest::newRow("nothing usable") << ".."
                                        << "peer";
    }
    void recordingStaysInItsFolder()
    {
        QFETCH(QString, peer);
        QFETCH(QString, stem);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The folder lies three levels below the root so that a name that climbs is still found:
        // "../../x" taken literally would end up as a/x, inside the tree searched below.
        const QString folder = root.filePath(QStringLiteral("a/b/recordings"));
        QJsonObject peers;
        // The configuration is built as JSON objects and not pasted together as text, so an ID
        // with any characters in it is escaped properly. The peer needs its own entry, as init()
        // describes only the usual one.
        peers.insert(peer, QJsonObject{{"displays",
                                        QJsonArray{QJsonObject{{"width", 64}, {"height", 48}}}}});
        configure(QJsonDocument(QJsonObject{{"recording_dir", folder}, {"peers", peers}})
                      .toJson(QJsonDocument::Compact));
        connect(peer);
        await(core().sessionRecordScreen(m_id, true));
        QVERIFY(waitFor([&] { return !m_rec->named("record_status").isEmpty(); }));
        QCOMPARE(core().sessionGetIsRecording(m_id), true);
        await(core().sessionRecordScreen(m_id, false));
        QVERIFY(waitFor([&] { return m_rec->named("record_status").size() == 2; }));

        QStringList written;
        QDirIterator all(root.path(), QDir::Files, QDirIterator::Subdirectories);
        while (all.hasNext())
            written << QDir(root.path()).relativeFilePath(all.next());
        // Looks through the whole tree, so a stray file beside the recording fails the test as
        // surely as a missing one.
        QCOMPARE(written.size(), 1);
        // The underscore after the stem marks where it ends, so a longer stem that merely begins
        // the same way does not match.
        QVERIFY2(written[0].startsWith(QStringLiteral("a/b/recordings/") + stem + '_'),
                 qPrintable(written[0]));
        const QList<QJsonObject> record = entriesOfKind(m_hooks->input(m_id), "record");
        QCOMPARE(record.size(), 2);
        QCOMPARE(record[0].value("file").toString(), root.filePath(written[0]));
    }

    // A recording that cannot start reports the state unchanged, and says why.
    void recordingRefused_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("why");
        QTest::newRow("peer forbids")
            << q("{'peers': {'300400700': {'permissions': {'recording': false}}}}")
            << "The remote side does not allow recording";
        // On Linux /proc is a virtual file system in which not even root can create a folder, so
        // the row also fails as intended when the tests run as root.
        QTest::newRow("folder not writable") << q("{'recording_dir': '/proc/no-recordings-here'}")
                                             << "Cannot create the recording folder";
    }
    void recordingRefused()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, why);
        configure(config);
        connect();
        await(core().sessionRecordScreen(m_id, true));
        QVERIFY(waitFor([&] { return !m_rec->named("record_status").isEmpty(); }));
        QCOMPARE(m_rec->named("record_status").last().value("start").toString(), QString("false"));
        QCOMPARE(core().sessionGetIsRecording(m_id), false);
        // The message is read without another wait, so the core has to send it no later than the
        // state it reports.
        const QList<QJsonObject> boxes = m_rec->named("msgbox");
        QVERIFY(!boxes.isEmpty());
        QVERIFY2(boxes.last().value("text").toString().startsWith(why),
                 qPrintable(boxes.last().value("text").toString()));
    }

    // The setting is either one base address, from which the audit paths are made, or an object
    // with an address for each kind. An empty answer means there is no address for that kind.
    void auditServerAddresses_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("address");
        // The base ends in a slash, yet the expected addresses have a single one before "api", so
        // the two must be joined without doubling it.
        const QByteArray base = q("'http://audit.test:21114/'");
        QTest::newRow("base, conn") << base << "conn"
                                    << "http://audit.test:21114/api/audit/conn";
        QTest::newRow("base, conn/active") << base << "conn/active"
                                           << "http://audit.test:21114/api/audit/conn/active";
        QTest::newRow("base, other kind") << base << "file"
                                          << "";
        // An address given by kind is used as it stands, with no audit path added, and a kind that
        // is not listed does not borrow another's.
        const QByteArray byKind = q("{'conn': 'http://notes.test/n'}");
        QTest::newRow("by kind, given") << byKind << "conn"
                                        << "http://notes.test/n";
        QTest::newRow("by kind, missing") << byKind << "conn/active"
                                          << "";
        QTest::newRow("none") << QByteArray("null") << "conn"
                              << "";
    }
    void auditServerAddresses()
    {
        QFETCH(QByteArray, server);
        QFETCH(QString, kind);
        QFETCH(QString, address);
        configure("{\"audit_server\": " + server + "}");
        connect();
        QCOMPARE(core().sessionGetAuditServerSync(m_id, kind), address);
    }

    // The GUID and the note are the session's: read back at once, the note logged under the
    // GUID it was filed under.
    void auditGuidAndNote()
    {
        connect();
        QCOMPARE(core().sessionGetAuditGuid(m_id), QString());
        QCOMPARE(core().sessionGetLastAuditNote(m_id), QString());
        core().sessionSetAuditGuid(m_id, QStringLiteral("guid-1"));
        QCOMPARE(core().sessionGetAuditGuid(m_id), QString("guid-1"));
        // Sent after the GUID was set, because the log entry takes the GUID that holds at that
        // moment.
        core().sessionSendNote(m_id, QStringLiteral("fixed the printer"));
        QCOMPARE(core().sessionGetLastAuditNote(m_id), QString("fixed the printer"));
        const QList<QJsonObject> notes = entriesOfKind(m_hooks->input(m_id), "note");
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].value("text").toString(), QString("fixed the printer"));
        QCOMPARE(notes[0].value("guid").toString(), QString("guid-1"));
        // Another session of another peer has its own.
        const QUuid other = addSession(*m_window, QStringLiteral("300400701"));
        // This session was only added, never started, and can be asked all the same.
        QCOMPARE(core().sessionGetAuditGuid(other), QString());
        QCOMPARE(core().sessionGetLastAuditNote(other), QString());
    }

    // A print job goes out while the session runs: once the peer has drawn its frames, in order.
    void printJobsWaitForTheirFrames()
    {
        configure(q("{'peers': {'300400700': {'frames_held': true, 'print_jobs': [{'path': "
                    "'first', 'after_frames': 0}, {'path': 'second', 'after_frames': 2}]}}}"));
        connect();
        const QByteArray sid = SessionHooks::text(m_id);
        // Lets the core finish its pending work first, so that finding no job means none was due,
        // and not that it was still on its way.
        QVERIFY(m_window->sim.settle());
        QVERIFY(m_rec->named("printer_request").isEmpty());
        for (int frame = 1; frame <= 2; ++frame) {
            const size_t framesBefore = m_rec->frames.size();
            QCOMPARE(m_hooks->step(sid.constData(), 0), 1);
            QVERIFY(waitFor([&] { return m_rec->frames.size() > framesBefore; }));
            QVERIFY(m_window->sim.settle());
            const QList<QJsonObject> jobs = m_rec->named("printer_request");
            // One job after the first frame and two after the second. The job with after_frames 0
            // still needs the first frame, and settling beforehand would expose a second job sent
            // too early.
            QCOMPARE(jobs.size(), frame);
            QCOMPARE(jobs.last().value("path").toString(),
                     QString(frame == 1 ? "first" : "second"));
        }
    }

    // The peer's print jobs arrive while the session runs; an answer prints a job that was sent,
    // on the printer asked for or the machine's default.
    void printJobs_data()
    {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("printedOn");
        QTest::addColumn<QString>("error");
        // No default is named here, so the first printer of the list, Office, stands in for it.
        const QByteArray two = q("{'printers': ['Office', 'Lab']}");
        QTest::newRow("default printer") << two << 1 << "C:/a.pdf"
                                         << ""
                                         << "Office"
                                         << "";
        QTest::newRow("configured default")
            << q("{'printers': ['Office', 'Lab'], 'default_printer': 'Lab'}") << 1 << "C:/a.pdf"
            << ""
            << "Lab"
            << "";
        QTest::newRow("chosen printer") << two << 2 << "C:/b.pdf"
                                        << "Lab"
                                        << "Lab"
                                        << "";
        // The log keeps the printer that was asked for even though the machine has none of that
        // name; only the error tells that nothing was printed.
        QTest::newRow("unknown printer") << two << 2 << "C:/b.pdf"
                                         << "Garage"
                                         << "Garage"
                                         << "No printer named Garage";
        QTest::newRow("no printers") << q("{'printers': []}") << 1 << "C:/a.pdf"
                                     << ""
                                     << ""
                                     << "No printer";
        QTest::newRow("unknown job") << two << 9 << "C:/a.pdf"
                                     << ""
                                     << ""
                                     << "No print job 9";
        // Job 1 exists but its path is C:/a.pdf; the ID and the path must both match.
        QTest::newRow("other path") << two << 1 << "C:/b.pdf"
                                    << ""
                                    << ""
                                    << "The print job 1 is not C:/b.pdf";
    }
    void printJobs()
    {
        QFETCH(QByteArray, machine);
        QFETCH(int, id);
        QFETCH(QString, path);
        QFETCH(QString, printer);
        QFETCH(QString, printedOn);
        QFETCH(QString, error);
        // Of the four entries only two describe a job, one as a plain path and one as an object.
        // The number 5 and the object without a path are passed over and use up no ID, so the jobs
        // are numbered 1 and 2.
        configure("{\"machine\": " + machine +
                  q(", 'peers': {'300400700': {'print_jobs': ['C:/a.pdf', {'path': 'C:/b.pdf'}, "
                    "5, {'name': 'no path'}]}}}"));
        connect();
        QVERIFY(waitFor([&] { return m_rec->named("printer_request").size() == 2; }));
        const QList<QJsonObject> jobs = m_rec->named("printer_request");
        QCOMPARE(jobs[0].value("id"), QJsonValue(1));
        QCOMPARE(jobs[0].value("path").toString(), QString("C:/a.pdf"));
        QCOMPARE(jobs[1].value("id"), QJsonValue(2));
        QCOMPARE(jobs[1].value("path").toString(), QString("C:/b.pdf"));

        await(core().sessionPrinterResponse(m_id, id, path, printer));
        // Answered once: the same answer again names no job.
        await(core().sessionPrinterResponse(m_id, id, path, printer));
        const QList<QJsonObject> printed = entriesOfKind(m_hooks->input(m_id), "print");
        QCOMPARE(printed.size(), 2);
        QCOMPARE(printed[0].value("printer").toString(), printedOn);
        QCOMPARE(printed[0].value("requested").toString(), printer);
        QCOMPARE(printed[0].value("error").toString(), error);
        // An answer that reached a job uses it up even if the printer was wrong: the Garage row
        // first gets "No printer named Garage" and then "No print job 2". An answer with an
        // unknown ID or the wrong path touches no job, so its error is the same both times.
        QCOMPARE(printed[1].value("error").toString(),
                 error.isEmpty() || error.startsWith(QLatin1String("No printer"))
                     ? QStringLiteral("No print job %1").arg(id)
                     : error);
    }
};

// The class with Q_OBJECT is defined in this source file, so the code moc generates for it has to
// be included after it; without that the slots could not be found and the program would not link.
LV_TEST_MAIN(TestSimSessionExtras)
#include "tst_sim_session_extras.moc"
