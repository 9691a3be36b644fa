// File transfer of the stand-in core through the real bridge: listings of both sides, transfers
// with progress and overwrite questions, held jobs saved at close and offered again, and the
// peer's sandbox, which no path may leave.

#include "support/session_harness.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lvtest;

namespace {

// Runs bridge calls on a session and checks both the events that come back and the files left on
// disk. init() gives each test a reset core, an empty local folder and a Linux peer whose root is
// the sandbox directory; open() then connects a session and returns the recorder of its events.
// Local listings are returned by the call itself, while remote listings and job results arrive as
// events, so a test waits on the recorder, telling jobs apart by the id it passed. Remote work
// starts with a listing of the peer's home, because that fills the sandbox.
constexpr const char *kFilesPeer = "555000111";

// Events carry their payload as JSON text inside a string field. Text that is not a JSON object
// gives an empty object, so a bad answer shows up as missing values in the comparisons that
// follow.
QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A file that cannot be opened reads as empty, so comparing with a known non-empty text also
// proves that the file is there.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held; its folder must exist already, as open() makes none. A failed
// QVERIFY in here leaves only this helper: the test is marked failed but its next line still runs.
// The data is flushed when f goes out of scope.
void writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

class TestSimFiles : public QObject
{
    Q_OBJECT

private:
    // Declared before m_hooks, which is built from its lib, so it is destroyed after it. Both live
    // through all tests; only the core's state is reset in between.
    std::unique_ptr<SimBridge> m_window;
    std::unique_ptr<SessionHooks> m_hooks;
    QTemporaryDir m_data;
    // Replaced in init(), which deletes the previous test's directory with all it held. m_data
    // stays for the whole run, as the stores are set up in it once.
    std::unique_ptr<QTemporaryDir> m_work;
    // The peer's root on this machine: the peer's "/home/user/big.bin" is m_sandbox +
    // "/home/user/big.bin" here.
    QString m_sandbox;
    QString m_local;

    // Keeps the event loop turning while it waits, so events can reach the recorder, and gives
    // false after ten seconds.
    static bool waitFor(const std::function<bool()> &cond) { return QTest::qWaitFor(cond, 10000); }

    // Must run before open() for the session to see the platform. The values go into the JSON as
    // they are, so none may hold a quote or a backslash. The three-argument arg() fills the places
    // in one pass, so a percent sign in the path is not taken for another place.
    void configurePeer(const char *platform)
    {
        const QByteArray config =
            QStringLiteral("{\"peers\": {\"%1\": {\"platform\": \"%2\", \"files_root\": \"%3\"}}}")
                .arg(kFilesPeer, platform, m_sandbox)
                .toUtf8();
        QCOMPARE(m_hooks->configure(config.constData()), 0);
    }

    // A connected file-transfer session.
    std::unique_ptr<StreamRecorder> open(QUuid &id)
    {
        // The new id goes back to the caller through the reference. A timeout gives a null
        // recorder instead of a failed QVERIFY, which cannot return from a function with a result;
        // callers check the pointer themselves.
        id = QUuid::createUuid();
        (*m_window)->sessionAddSync(id, kFilesPeer, true, false, false, false, false, QString(),
                                    false, QString(), false, std::nullopt);
        auto rec = std::make_unique<StreamRecorder>(*m_window, *m_hooks, id);
        rec->listen((*m_window)->sessionStart(id, kFilesPeer));
        // Looks through what was recorded since listen(), so an event that came before this line
        // counts too.
        if (!waitFor([&] { return !rec->named("connection_ready").isEmpty(); }))
            return nullptr;
        return rec;
    }

    // The "file_dir" answers seen so far, by path.
    static QJsonObject listingOf(const StreamRecorder &rec, const QString &path)
    {
        // The path must match the answer's own text exactly, and the first match wins if a folder
        // was listed twice. No answer for the path gives an empty object, which the sandbox test
        // relies on.
        for (const QJsonObject &e : rec.named("file_dir")) {
            const QJsonObject l = parseObject(e.value("value").toString());
            if (l.value("path").toString() == path)
                return l;
        }
        return QJsonObject();
    }
    static QStringList names(const QJsonObject &listing)
    {
        QStringList out;
        for (const QJsonValue &e : listing.value("entries").toArray())
            out << e.toObject().value("name").toString();
        // Sorting frees the tests from the order of the answer. It goes by character code, so the
        // expected lists put ".profile" before "Documents", and "big.bin" after every capitalised
        // name.
        out.sort();
        return out;
    }
    static QList<QJsonObject> ofJob(const StreamRecorder &rec, const char *name, int id)
    {
        QList<QJsonObject> out;
        // Event fields are strings, so the id is compared as text: job 21 matches "21". The
        // recorder is not emptied between steps, so the counts cover the whole session so far.
        for (const QJsonObject &e : rec.named(name))
            if (e.value("id").toString() == QString::number(id))
                out << e;
        return out;
    }
    // True for success and failure alike, so that a wait ends at once either way; the test then
    // checks which of the two it was. A cancelled job gets neither.
    static bool ended(const StreamRecorder &rec, int id)
    {
        return !ofJob(rec, "job_done", id).isEmpty() || !ofJob(rec, "job_error", id).isEmpty();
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
        // The core lets go of the last test's sessions before the assignment below deletes the
        // directory they worked in.
        m_window->sim.reset();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
        m_sandbox = m_work->filePath("sandbox");
        m_local = m_work->filePath("local");
        // Only the local side is made here. The sandbox is just a path until the peer's home is
        // first listed.
        QVERIFY(QDir().mkpath(m_local));
        // The default for each test; one that needs a Windows peer configures it again before it
        // opens a session.
        configurePeer("Linux");
    }
    // Runs after a failed test too, while m_work still exists, so no session outlives its test.
    void cleanup() { m_window->sim.reset(); }

    void listingsOfBothSides()
    {
        QUuid id;
        auto rec = open(id);
        QVERIFY(rec);
        writeBytes(m_local + "/a.txt", "abc");
        writeBytes(m_local + "/.hidden", "h");
        // The last argument leaves hidden files out, which is why ".hidden" was written: only
        // "a.txt" may be listed.
        const QJsonObject local =
            parseObject(await((*m_window)->sessionReadLocalDirSync(id, m_local, false)));
        // The default of -1 makes a missing id fail; with the usual default of 0 it would pass
        // unnoticed.
        QCOMPARE(local.value("id").toInt(-1), 0);
        QCOMPARE(local.value("path").toString(), m_local);
        QCOMPARE(names(local), QStringList{"a.txt"});
        const QJsonObject entry = local.value("entries").toArray().first().toObject();
        QCOMPARE(entry.value("entry_type").toInt(), 4);
        QCOMPARE(entry.value("size").toInt(), 3);
        QVERIFY(entry.value("modified_time").toInteger() > 0);

        // The empty path is the peer's home, seeded on first use.
        await((*m_window)->sessionReadRemoteDir(id, QString(), true));
        QVERIFY(waitFor([&] { return !rec->named("file_dir").isEmpty(); }));
        const QJsonObject home =
            parseObject(rec->named("file_dir").first().value("value").toString());
        QCOMPARE(rec->named("file_dir").first().value("is_local").toString(), QString("false"));
        QCOMPARE(home.value("path").toString(), QString("/home/user"));
        // Here hidden entries were asked for, so ".profile" is among them.
        QCOMPARE(names(home), (QStringList{".profile", "Documents", "Empty Folder", "Pictures",
                                           "Projects", "big.bin"}));
        QCOMPARE(await((*m_window)->sessionGetPlatform(id, true)), QString("Linux"));
    }

    void windowsPeerPresentsDrives()
    {
        configurePeer("Windows");
        QUuid id;
        auto rec = open(id);
        QVERIFY(rec);
        await((*m_window)->sessionReadRemoteDir(id, QString(), false));
        await((*m_window)->sessionReadRemoteDir(id, "/", false));
        await((*m_window)->sessionReadRemoteDir(id, "c:/Users/user/Documents", false));
        // Three requests give three answers in the one list, so they are counted first and then
        // picked by path. The empty path is answered under the home's full name, while the others
        // come back exactly as asked, small drive letter and forward slashes included.
        QVERIFY(waitFor([&] { return rec->named("file_dir").size() == 3; }));
        QCOMPARE(names(listingOf(*rec, "C:\\Users\\user")),
                 (QStringList{"Documents", "Empty Folder", "Pictures", "Projects", "big.bin"}));
        const QJsonObject drives = listingOf(*rec, "/");
        QCOMPARE(names(drives), QStringList{"C:"});
        // A drive is listed with type 3, where the plain file in the test above has 4.
        QCOMPARE(drives.value("entries").toArray().first().toObject().value("entry_type").toInt(),
                 3);
        QCOMPARE(names(listingOf(*rec, "c:/Users/user/Documents")),
                 (QStringList{"notes", "report.txt"}));
    }

    // Each escaping path makes the operation fail and touches nothing outside the sandbox.
    void peerPathsStayInTheSandbox_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("path");
        // Two parts down and three up: the first two ".." lead back to the peer's root and the
        // third would step out of it, to "outside" beside the sandbox. The Windows rows do the
        // same with one part down and two up.
        QTest::newRow("parent parts") << "Linux"
                                      << "/home/user/../../../outside";
        QTest::newRow("parent at root") << "Linux"
                                        << "/../outside";
        QTest::newRow("relative") << "Linux"
                                  << "../outside";
        QTest::newRow("windows parent parts") << "Windows"
                                              << "C:\\Users\\..\\..\\outside";
        QTest::newRow("windows mixed slashes") << "Windows"
                                               << "C:/Users/../../outside";
        QTest::newRow("other drive") << "Windows"
                                     << "D:\\outside";
        QTest::newRow("posix path on windows") << "Windows"
                                               << "/outside";
        // No ".." here: the link made in the test leads out of the sandbox, so checking the text
        // of the path alone would not stop it.
        QTest::newRow("through a link") << "Linux"
                                        << "/link/outside";
    }
    void peerPathsStayInTheSandbox()
    {
        QFETCH(QString, platform);
        QFETCH(QString, path);
        configurePeer(platform.toUtf8().constData());
        QUuid id;
        auto rec = open(id);
        QVERIFY(rec);
        await((*m_window)->sessionReadRemoteDir(id, QString(), false)); // seeds the sandbox
        QVERIFY(waitFor([&] { return !rec->named("file_dir").isEmpty(); }));
        // The link points at the directory that holds the sandbox, so "/link/outside" would be
        // m_work's "outside". It can only be made once the listing above has created the sandbox.
        QVERIFY(QFile::link(m_work->path(), m_sandbox + "/link"));
        const QString victim = m_work->filePath("victim.txt");
        writeBytes(victim, "keep me");
        // Removing and renaming need a target that exists: on a path with nothing behind it they
        // would fail anyway and prove nothing. "/link/outside" becomes "/link/victim.txt", a real
        // file.
        const QString escaped = QString(path).replace("outside", "victim.txt");

        await((*m_window)->sessionCreateDir(id, 901, path, true));
        await((*m_window)->sessionRemoveFile(id, 902, escaped, 0, true));
        await((*m_window)->sessionRenameFile(id, 903, escaped, "renamed.txt", true));
        // The source is an existing folder, so only the target path can make this job fail.
        await((*m_window)->sessionSendFiles(id, 904, m_local, path, 0, false, false, true));
        await((*m_window)->sessionReadDirToRemoveRecursive(id, 905, path, true, true));
        await((*m_window)->sessionRemoveAllEmptyDirs(id, 906, path, true));
        // Each operation has an id of its own, so a failure names the one that got through. A
        // job_done also ends the first wait and is then caught by the second check.
        for (int job = 901; job <= 906; ++job) {
            QVERIFY2(waitFor([&] { return ended(*rec, job); }), qPrintable(QString::number(job)));
            QVERIFY2(!ofJob(*rec, "job_error", job).isEmpty(), qPrintable(QString::number(job)));
        }
        QVERIFY(!QFileInfo::exists(m_work->filePath("outside")));
        QCOMPARE(readAll(victim), QByteArray("keep me"));
        QVERIFY(!QFileInfo::exists(m_work->filePath("renamed.txt")));
        // The recursive read answers with a "file_dir" event when it succeeds, so there must be
        // none for this path.
        QVERIFY(listingOf(*rec, path).isEmpty());
    }

    void renameTakesBareNamesOnly()
    {
        QUuid id;
        auto rec = open(id);
        QVERIFY(rec);
        await((*m_window)->sessionReadRemoteDir(id, QString(), false));
        QVERIFY(waitFor([&] { return !rec->named("file_dir").isEmpty(); }));
        // A refused rename has to leave big.bin where it is, since job 12 renames the same file
        // right after. Had job 11 gone through, the file would be at /home/big.bin and job 12
        // would find nothing.
        await((*m_window)->sessionRenameFile(id, 11, "/home/user/big.bin", "../big.bin", true));
        await((*m_window)->sessionRenameFile(id, 12, "/home/user/big.bin", "huge.bin", true));
        QVERIFY(waitFor([&] { return ended(*rec, 11) && ended(*rec, 12); }));
        QCOMPARE(ofJob(*rec, "job_error", 11).size(), 1);
        QCOMPARE(ofJob(*rec, "job_done", 12).size(), 1);
        QVERIFY(QFileInfo::exists(m_sandbox + "/home/user/huge.bin"));
        QVERIFY(!QFileInfo::exists(m_sandbox + "/home/big.bin"));
    }

    void downloadAndUploadFolders()
    {
        QUuid id;
        auto rec = open(id);
        QVERIFY(rec);
        await((*m_window)->sessionReadRemoteDir(id, QString(), false));
        QVERIFY(waitFor([&] { return !rec->named("file_dir").isEmpty(); }));

        await((*m_window)->sessionSendFiles(id, 21, "/home/user/Documents", m_local + "/Documents",
                                            0, false, true, true));
        await((*m_window)->sessionSendFiles(id, 22, "/home/user/big.bin", m_local + "/big.bin", 0,
                                            false, true, false));
        QVERIFY(waitFor([&] { return ended(*rec, 21) && ended(*rec, 22); }));
        QCOMPARE(ofJob(*rec, "job_done", 21).size(), 1);
        QCOMPARE(ofJob(*rec, "job_done", 22).size(), 1);
        QCOMPARE(readAll(m_local + "/Documents/notes/todo.txt"),
                 readAll(m_sandbox + "/home/user/Documents/notes/todo.txt"));
        QCOMPARE(readAll(m_local + "/big.bin"), readAll(m_sandbox + "/home/user/big.bin"));
        // The folder's totals, then progress that grows to the whole size.
        bool totals = false;
        for (const QJsonObject &e : rec->named("update_folder_files")) {
            const QJsonObject info = parseObject(e.value("info").toString());
            totals = totals ||
                     (info.value("id").toInt() == 21 && info.value("num_entries").toInt() == 2 &&
                      info.value("total_size").toDouble() > 0);
        }
        QVERIFY(totals);
        const QList<QJsonObject> progress = ofJob(*rec, "job_progress", 22);
        QVERIFY(progress.size() > 1);
        // big.bin has 1536 * 1024 = 1572864 bytes, and the last progress event must report them
        // all. More than one event shows that progress came in steps.
        QCOMPARE(progress.last().value("finished_size").toString(), QString::number(1536 * 1024));
        // Files are numbered from 0, so the last of the two is 1.
        QCOMPARE(ofJob(*rec, "job_done", 21).first().value("file_num").toString(), QString("1"));

        // Back up again, under another name; an empty folder's path comes with the answer.
        await((*m_window)->sessionSendFiles(id, 23, m_local + "/Documents", "/home/user/Copy", 0,
                                            false, false, true));
        // The source is the folder that job 21 brought down, so this upload depends on the
        // download before it.
        QVERIFY(waitFor([&] { return ended(*rec, 23); }));
        QCOMPARE(readAll(m_sandbox + "/home/user/Copy/report.txt"),
                 QByteArray("Quarterly report\n"));
        QVERIFY(QDir().mkpath(m_local + "/void"));
        const QJsonArray empty =
            QJsonDocument::fromJson(
                await((*m_window)->sessionReadLocalEmptyDirsRecursiveSync(id, m_local, false))
                    .toUtf8())
                .array();
        QStringList emptyPaths;
        for (const QJsonValue &l : empty)
            emptyPaths << l.toObject().value("path").toString();
        // Only "void" is listed: the downloaded "Documents" and its "notes" hold files.
        QCOMPARE(emptyPaths, QStringList{m_local + "/void"});
        await((*m_window)->sessionReadRemoteEmptyDirsRecursiveSync(id, "/home/user", false));
        QVERIFY(waitFor([&] { return !rec->named("empty_dirs").isEmpty(); }));
        const QJsonObject answer =
            parseObject(rec->named("empty_dirs").first().value("value").toString());
        QCOMPARE(answer.value("path").toString(), QString("/home/user"));
        emptyPaths.clear();
        for (const QJsonValue &l : answer.value("empty_dirs").toArray())
            emptyPaths << l.toObject().value("path").toString();
        // These paths are compared in the order of the answer, without sorting. The new "Copy" is
        // not among them, as it holds files.
        QCOMPARE(emptyPaths,
                 (QStringList{"/home/user/Empty Folder", "/home/user/Projects/empty-sub"}));
    }

    void overwriteQuestionsWaitForTheAnswer_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("skip") << false << false << QByteArray("old");
        QTest::newRow("overwrite") << true << false << QByteArray("Quarterly report\n");
        QTest::newRow("overwrite all") << true << true << QByteArray("Quarterly report\n");
    }
    void overwriteQuestionsWaitForTheAnswer()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, remember);
        QFETCH(QByteArray, expected);
        QUuid id;
        auto rec = open(id);
        QVERIFY(rec);
        await((*m_window)->sessionReadRemoteDir(id, QString(), false));
        QVERIFY(waitFor([&] { return !rec->named("file_dir").isEmpty(); }));
        QVERIFY(QDir().mkpath(m_local + "/Documents/notes"));
        // Both files exist already with other content, so each of the two raises a question unless
        // an earlier answer covers it.
        writeBytes(m_local + "/Documents/report.txt", "old");
        writeBytes(m_local + "/Documents/notes/todo.txt", "old");
        await((*m_window)->sessionSendFiles(id, 31, "/home/user/Documents", m_local + "/Documents",
                                            0, false, true, true));
        QVERIFY(waitFor([&] { return ofJob(*rec, "override_file_confirm", 31).size() == 1; }));
        const QJsonObject first = ofJob(*rec, "override_file_confirm", 31).first();
        QCOMPARE(first.value("file_num").toString(), QString("0"));
        QCOMPARE(first.value("read_path").toString(), m_local + "/Documents/notes/todo.txt");
        QCOMPARE(first.value("is_identical").toString(), QString("false"));
        QCOMPARE(first.value("is_upload").toString(), QString("false"));
        QVERIFY(!ended(*rec, 31)); // it waits
        await((*m_window)->sessionSetConfirmOverrideFile(id, 31, 0, overwrite, remember, false));
        // Without "remember" the next file asks again, as number 1, and only after the first was
        // answered. With it, one answer serves both, which gives the one or two questions counted
        // below.
        if (!remember) {
            QVERIFY(waitFor([&] { return ofJob(*rec, "override_file_confirm", 31).size() == 2; }));
            await((*m_window)->sessionSetConfirmOverrideFile(id, 31, 1, overwrite, false, false));
        }
        QVERIFY(waitFor([&] { return ended(*rec, 31); }));
        QCOMPARE(ofJob(*rec, "override_file_confirm", 31).size(), remember ? 1 : 2);
        // report.txt is the second file, so in the "overwrite all" row this shows that the
        // remembered answer reached it.
        QCOMPARE(readAll(m_local + "/Documents/report.txt"), expected);
        if (overwrite) {
            QCOMPARE(ofJob(*rec, "job_done", 31).size(), 1);
        } else {
            // A job whose files were all skipped ends as an error with this text, not as done.
            QCOMPARE(ofJob(*rec, "job_error", 31).first().value("err").toString(),
                     QString("skipped"));
        }
    }

    void cancelledJobStops()
    {
        // Stops a transfer after 131072 bytes, well short of big.bin's 1572864, so the job is
        // surely unfinished when it is cancelled. The peer set up in init() stays as it was.
        QCOMPARE(m_hooks->configure("{\"files\": {\"hold_after_bytes\": 131072}}"), 0);
        QUuid id;
        auto rec = open(id);
        QVERIFY(rec);
        await((*m_window)->sessionReadRemoteDir(id, QString(), false));
        QVERIFY(waitFor([&] { return !rec->named("file_dir").isEmpty(); }));
        await((*m_window)->sessionSendFiles(id, 41, "/home/user/big.bin", m_local + "/big.bin", 0,
                                            false, true, false));
        QVERIFY(waitFor([&] { return !ofJob(*rec, "job_progress", 41).isEmpty(); }));
        await((*m_window)->sessionCancelJob(id, 41));
        await((*m_window)->sessionResumeJob(id, 41, true)); // gone: nothing to resume
        // Events that must not come cannot be waited for, so the core first works off what it was
        // given; only then does their absence mean something. The one progress event is from
        // before the hold.
        QVERIFY(m_window->sim.settle());
        QVERIFY(!ended(*rec, 41));
        QCOMPARE(ofJob(*rec, "job_progress", 41).size(), 1);
    }

    void heldJobIsSavedAndResumedInTheNextSession()
    {
        QCOMPARE(m_hooks->configure("{\"files\": {\"hold_after_bytes\": 131072}}"), 0);
        QUuid id;
        auto rec = open(id);
        QVERIFY(rec);
        await((*m_window)->sessionReadRemoteDir(id, QString(), false));
        QVERIFY(waitFor([&] { return !rec->named("file_dir").isEmpty(); }));
        // 300000 bytes are more than the hold lets through, so the upload is still under way when
        // the session closes.
        writeBytes(m_local + "/up.bin", QByteArray(300000, 'u'));
        await((*m_window)->sessionSendFiles(id, 51, m_local + "/up.bin", "/home/user/up.bin", 0,
                                            true, false, false));
        QVERIFY(waitFor([&] { return !ofJob(*rec, "job_progress", 51).isEmpty(); }));
        await((*m_window)->sessionClose(id));
        QVERIFY(m_window->sim.settle());

        // Lifts the hold before the next session, or the resumed job would stop again.
        QCOMPARE(m_hooks->configure("{\"files\": null}"), 0);
        QUuid next;
        auto again = open(next);
        QVERIFY(again);
        QVERIFY(waitFor([&] { return !again->named("load_last_job").isEmpty(); }));
        const QJsonObject saved =
            parseObject(again->named("load_last_job").first().value("value").toString());
        // For an upload "remote" is the target at the peer and "to" is the local source, so the
        // job is added below with "to" first.
        QCOMPARE(saved.value("remote").toString(), QString("/home/user/up.bin"));
        QCOMPARE(saved.value("to").toString(), m_local + "/up.bin");
        // The defaults here and for file_num are values that would fail, so a field left out of
        // the saved job is noticed.
        QCOMPARE(saved.value("is_remote").toBool(true), false);
        QCOMPARE(saved.value("show_hidden").toBool(), true);
        QCOMPARE(saved.value("file_num").toInt(-1), 0);
        // Re-created as the front end does it for an upload: from "to" to "remote".
        await((*m_window)->sessionAddJob(next, 52, saved.value("to").toString(),
                                         saved.value("remote").toString(), 0, true, false));
        QVERIFY(m_window->sim.settle());
        QVERIFY(!ended(*again, 52)); // paused until resumed
        await((*m_window)->sessionResumeJob(next, 52, false));
        QVERIFY(waitFor([&] { return ended(*again, 52); }));
        QCOMPARE(ofJob(*again, "job_done", 52).size(), 1);
        // The whole content is compared, so a resumed job that lost or repeated a part would fail.
        QCOMPARE(readAll(m_sandbox + "/home/user/up.bin"), QByteArray(300000, 'u'));
        // Offered once.
        QUuid third;
        auto last = open(third);
        QVERIFY(last);
        QVERIFY(m_window->sim.settle());
        QVERIFY(last->named("load_last_job").isEmpty());
    }

    void deletingFilesAndEmptyFolders()
    {
        QUuid id;
        auto rec = open(id);
        QVERIFY(rec);
        await((*m_window)->sessionReadRemoteDir(id, QString(), false));
        QVERIFY(waitFor([&] { return !rec->named("file_dir").isEmpty(); }));
        await((*m_window)->sessionReadDirToRemoveRecursive(id, 61, "/home/user/Documents", true,
                                                           true));
        // The home listing was the first "file_dir", so the second is the answer to this read.
        QVERIFY(waitFor([&] { return rec->named("file_dir").size() == 2; }));
        const QJsonObject listing = listingOf(*rec, "/home/user/Documents");
        QCOMPARE(listing.value("id").toInt(), 61);
        // The recursive listing gives files by their path below the folder; "notes" has no entry
        // of its own.
        QCOMPARE(names(listing), (QStringList{"notes/todo.txt", "report.txt"}));
        // Not empty yet: the folder stays.
        await((*m_window)->sessionRemoveAllEmptyDirs(id, 61, "/home/user/Documents", true));
        await(
            (*m_window)->sessionRemoveFile(id, 61, "/home/user/Documents/notes/todo.txt", 0, true));
        await((*m_window)->sessionRemoveFile(id, 61, "/home/user/Documents/report.txt", 1, true));
        // All calls here share id 61, so only the counts tell them apart: two done for the two
        // files and one error for the folder call made before them, while it still held files.
        QVERIFY(waitFor([&] { return ofJob(*rec, "job_done", 61).size() == 2; }));
        QCOMPARE(ofJob(*rec, "job_error", 61).size(), 1);
        // Deleting its last file does not take the folder along; that needs the call below, which
        // removes the nested "notes" and then "Documents" itself and adds the third job_done.
        QVERIFY(QFileInfo::exists(m_sandbox + "/home/user/Documents/notes"));
        await((*m_window)->sessionRemoveAllEmptyDirs(id, 61, "/home/user/Documents", true));
        QVERIFY(waitFor([&] { return ofJob(*rec, "job_done", 61).size() == 3; }));
        QVERIFY(!QFileInfo::exists(m_sandbox + "/home/user/Documents"));
    }
};

LV_TEST_GUILESS_MAIN(TestSimFiles)
#include "tst_sim_files.moc"
