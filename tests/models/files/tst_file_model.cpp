// The file-transfer model: listings and their sorting, the path rules, the job rows, and a
// file-transfer session against the stand-in peer: sending folders both ways, overwrite answers,
// a held job resumed in the next session, renaming, deleting, names from the peer that would
// lead out of the destination, and local names the receiving side's rules refuse.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/files/file_controller.h"
#include "models/files/file_directory.h"
#include "models/files/file_list_model.h"
#include "models/files/file_model.h"
#include "models/files/file_prompts.h"
#include "models/files/job_controller.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "reactive/completer.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/recording_prompts.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>

using namespace lv;
using lvtest::run;
using lvtest::waitFor;

namespace {

// Used both as the key of the peer's settings in init() and as the peer that open() connects to.
// The two must match, or the session would not get the platform and folder configured there.
constexpr const char *kFileModelPeer = "700200300";

// Answers the session's file questions from scripts and records what was asked.
class ScriptedFilePrompts : public FilePrompts
{
public:
    // Taken from the front, one for each question that is not held. Once the queue is empty a
    // question gets a default FileConfirmAnswer, so a test scripts only the answers that matter to
    // it.
    std::deque<FileConfirmAnswer> overwriteAnswers;
    // Taken from the front like the overwrite answers. With none left a default RemoveAnswer is
    // given, which declines: deleteAFolderFileByFile relies on that to keep its empty folder.
    std::deque<RemoveAnswer> removeAnswers;
    std::deque<QString> renameTyped; // each is submitted in turn until one closes the dialog
    QStringList asked;               // "overwrite:<path>", "remove:<title>", "rename:<title>"
    // What the name check said about the typed names it turned down, in the order they were tried.
    // The accepted name adds nothing here.
    QStringList renameErrors;
    // The next overwrite question stays open until the test answers it through `held`.
    bool holdOverwrite = false;
    // The source of the future returned for a held question. The session goes on waiting until the
    // test calls complete() on it.
    reactive::Completer<FileConfirmAnswer> held;
    // Runs once, when the next delete question is asked, before it is answered.
    std::function<void()> onRemoveAsked;

    reactive::Future<FileConfirmAnswer> confirmOverwrite(QString, QString content,
                                                         bool isIdentical) override
    {
        // The question is recorded before it is answered or held, so a test can wait on the size
        // of `asked` to know that a question is open.
        asked << "overwrite:" + content + (isIdentical ? " (identical)" : "");
        // Exchanging the flag makes the hold count for one question; a later one is answered from
        // the script again.
        if (std::exchange(holdOverwrite, false))
            return held.future();
        FileConfirmAnswer a =
            overwriteAnswers.empty() ? FileConfirmAnswer{} : overwriteAnswers.front();
        if (!overwriteAnswers.empty())
            overwriteAnswers.pop_front();
        return reactive::Future<FileConfirmAnswer>::ready(a);
    }
    reactive::Future<RemoveAnswer> confirmRemove(QString title, QString, bool showCheckbox,
                                                 bool) override
    {
        asked << "remove:" + title + (showCheckbox ? " [box]" : "");
        // The member is emptied before the hook runs, not after. A hook can therefore install a
        // follow-up for the next question, as transferEndingDuringAFolderDelete does; clearing it
        // afterwards would wipe out the follow-up.
        if (const auto hook = std::exchange(onRemoveAsked, nullptr))
            hook();
        RemoveAnswer a = removeAnswers.empty() ? RemoveAnswer{} : removeAnswers.front();
        if (!removeAnswers.empty())
            removeAnswers.pop_front();
        return reactive::Future<RemoveAnswer>::ready(a);
    }
    // Plays a user who types until the dialog accepts a name. Each scripted name goes through the
    // caller's own check: an empty result closes the dialog with that name, any other is kept in
    // renameErrors and the next name is tried. When the script runs out the dialog ends without a
    // name.
    reactive::Future<std::optional<QString>> rename(QString title, QString,
                                                    NameCheck check) override
    {
        asked << "rename:" + title;
        while (!renameTyped.empty()) {
            const QString typed = renameTyped.front();
            renameTyped.pop_front();
            const QString error = check(typed);
            if (error.isEmpty())
                return reactive::Future<std::optional<QString>>::ready(typed);
            renameErrors << error;
        }
        return reactive::Future<std::optional<QString>>::ready(std::nullopt);
    }
};

// Builds an entry without a path, so a test that sends the entry directly must set the path
// itself. The name is a C string and would end at a NUL; sortingFollowsTheRule therefore assigns
// its names afterwards.
Entry makeEntry(int type, const char *name, qint64 size = 0, qint64 mtime = 0)
{
    Entry e;
    e.entryType = type;
    e.name = QString::fromUtf8(name);
    e.size = size;
    e.modifiedTime = mtime;
    return e;
}

QStringList namesOf(const QList<Entry> &entries)
{
    QStringList out;
    for (const Entry &e : entries)
        out << e.name;
    return out;
}

// A file that cannot be opened gives "<missing>" and not empty bytes, so a comparison can tell a
// file that was never written from an empty one and the failure message shows which it was.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The session's prompts, with a step of the test's own, once, when the loading box next shows: a
// folder delete shows it right before it asks the core for the folder's files.
class LoadingHookPrompts : public lvtest::RecordingPrompts
{
public:
    std::function<void()> onLoading;

    void loading(const QString &text, std::function<void()> onCancel) override
    {
        // The base class records the call and takes the cancel callback first, so the hook runs
        // with the loading box already noted. The hook is removed before it is called and so runs
        // once.
        RecordingPrompts::loading(text, std::move(onCancel));
        if (const auto hook = std::exchange(onLoading, nullptr))
            hook();
    }
};

// One file-transfer session object with its prompts.
struct FileSession
{
    // Declared ahead of the prompts and so built first. The constructor's body, which hands the
    // prompts over, runs after all three members exist; moving that work into the initialiser list
    // would read prompts not yet made.
    std::unique_ptr<FFI> ffi;
    std::shared_ptr<LoadingHookPrompts> prompts = std::make_shared<LoadingHookPrompts>();
    std::shared_ptr<ScriptedFilePrompts> files = std::make_shared<ScriptedFilePrompts>();

    explicit FileSession(WindowContext &context)
        : ffi(std::make_unique<FFI>(context))
    {
        ffi->setPrompts(prompts);
        ffi->fileModel->setPrompts(files);
    }
    // The accessors below lead through the FFI object, so a reference taken from them is good only
    // while this session exists. closeSession() ends that.
    FileModel &model() const { return *ffi->fileModel; }
    FileController &local() const { return model().localController(); }
    FileController &remote() const { return model().remoteController(); }
    JobController &jobs() const { return model().jobController(); }
};

// Looks a job up by the full path it was started for, which is the sender's path. The result
// points into the job table, so read or copy it before anything can change the table. It is null
// when no row has that name.
const JobProgress *rowOf(const JobController &jobs, const QString &fileName)
{
    for (const JobProgress &j : jobs.jobTable())
        if (j.fileName == fileName)
            return &j;
    return nullptr;
}

// A table without rows counts as done. A caller that must also know the jobs were added checks the
// number of rows as well, as sendingFoldersBothWays does with its four jobs.
bool allDone(const JobController &jobs)
{
    return std::all_of(jobs.jobTable().begin(), jobs.jobTable().end(),
                       [](const JobProgress &j) { return j.state == JobState::done; });
}

} // namespace

// One test core and one window context serve the whole class, while init() gives each case new
// folders, fresh stores and a configured peer. A case opens a session with open(), acts through
// its two panes, waits for the asynchronous results, and checks the files on disk, the job rows
// and the calls the core recorded. It normally ends with closeSession().
class TestFileModel : public QObject
{
    Q_OBJECT

private:
    // Declared before the hooks, which are built on its library: members are destroyed in reverse
    // order, so the hooks go while the library is still there.
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    // The window context is constructed with this object, so it stays declared ahead of m_context.
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_context;
    // Holds everything one case writes. init() assigns a new directory, and the old one removes
    // its files as it is destroyed.
    std::unique_ptr<QTemporaryDir> m_work;
    // The home folder of the local pane, and so the place where received files land unless a test
    // opens another folder.
    QString m_local;
    // The root of the peer's file system on this disk. What the peer calls /home/user/big.bin is
    // the file at m_sandbox + "/home/user/big.bin", which lets a test check the peer's side
    // directly.
    QString m_sandbox;
    // Read once before the first case changes HOME, and put back after each case.
    QByteArray m_oldHome;

    lvtest::SimControl &sim() { return m_core->sim; }
    void configure(const QByteArray &json) { QCOMPARE(m_hooks->configure(json.constData()), 0); }

    // A started session whose panes show the local folder and the peer's home.
    std::unique_ptr<FileSession> open()
    {
        auto s = std::make_unique<FileSession>(*m_context);
        FFI::StartOptions options;
        options.isFileTransfer = true;
        s->ffi->start(kFileModelPeer, options);
        // The session is ready only when both panes have shown their first listing, because
        // select() works on what is listed. On a timeout the result is null, so callers check it
        // before use.
        if (!waitFor([&] {
                return s->local().directory().path == m_local &&
                       s->remote().directory().path == "/home/user";
            }))
            return nullptr;
        return s;
    }
    // Selects by name among the entries the pane lists at this moment. A file written since the
    // last listing is not found until the pane is refreshed.
    void select(FileController &pane, const QStringList &names)
    {
        pane.selectedItems().clear();
        for (const Entry &e : pane.directory().entries)
            if (names.contains(e.name))
                pane.selectedItems().add(e);
        // Catches a name missing from the listing, which would otherwise make the test act on
        // fewer files than it says. A failed check returns from this helper only: the failure is
        // recorded, but the calling test runs on.
        QCOMPARE(pane.selectedItems().items().size(), names.size());
    }
    // Posts an event on the session's stream as the core would send it.
    bool inject(const FileSession &s, const QJsonObject &evt)
    {
        // The byte arrays are temporaries that live until the end of this full expression, which
        // covers the call that reads their pointers. Splitting the expression would need named
        // variables.
        return m_hooks->event(lvtest::SessionHooks::text(s.ffi->sessionId).constData(),
                              QJsonDocument(evt).toJson(QJsonDocument::Compact).constData()) == 1;
    }
    // Creates the parent folders first, so a name such as "sub/b.txt" can be written in one step.
    // The QFile closes when it goes out of scope, so the content is on disk when the function
    // returns.
    void writeFile(const QString &path, const QByteArray &content)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The model is closed before the FFI it belongs to, and the core is left to settle before the
    // object is destroyed, so that work still under way does not meet a session that is gone. The
    // pointer is null afterwards and the caller can open the next session in the same variable.
    void closeSession(std::unique_ptr<FileSession> &s)
    {
        run(s->model().close());
        run(s->ffi->close());
        QVERIFY(sim().settle());
        s.reset();
    }

private slots:
    // The order matters: the hooks need the core's library, the stores are pointed at a temporary
    // folder before the context starts its platform FFI, and HOME is saved before init() replaces
    // it.
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
        m_hooks->useFreshStores(m_data.path());
        m_oldHome = qgetenv("HOME");
        m_context = std::make_unique<WindowContext>(m_facility, 2, QStringList());
        m_context->currentWindowId = 2;
        m_context->currentDesktopType = DesktopType::fileTransfer;
        run(m_context->platformFFI().init(QStringLiteral("file transfer")));
    }
    // Prepares a case in dependent steps: the folders come first, then the stores and HOME that
    // point into them, and last the peer's configuration, which names the sandbox. The local
    // folder is created here. The sandbox is only named.
    void init()
    {
        sim().reset();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
        m_local = m_work->filePath("local");
        m_sandbox = m_work->filePath("sandbox");
        QVERIFY(QDir().mkpath(m_local));
        // Each case starts without the folders an earlier session of the peer left open.
        m_hooks->useFreshStores(m_work->filePath("data"));
        // The local pane starts in the home folder the core names.
        qputenv("HOME", m_local.toUtf8());
        // The path is put into the JSON text as it stands, so it must hold nothing that JSON would
        // need escaped.
        configure("{\"peers\": {\"" + QByteArray(kFileModelPeer) +
                  "\": {\"platform\": \"Linux\", \"files_root\": \"" + m_sandbox.toUtf8() +
                  "\"}}}");
    }
    // Qt runs this after each case, also after one that failed halfway, so HOME is restored in any
    // event. The core settles before it is reset, so that work left over from one case does not
    // run into the next.
    void cleanup()
    {
        QVERIFY(sim().settle());
        sim().reset();
        qputenv("HOME", m_oldHome);
    }
    void cleanupTestCase()
    {
        // The context is released here, after the core came to rest, and while the core and the
        // hooks still exist.
        QVERIFY(sim().settle());
        m_context.reset();
    }

    // The expected orders belong to the six entries in sorting(): types 0, 1 and 3 sort as
    // directories, 4 and 5 as files. Names compare without regard to case, which puts "docs"
    // before "Zeta".
    void sorting_data()
    {
        QTest::addColumn<int>("sortBy");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        const auto row = [](const char *name, SortBy by, bool asc, QStringList expected) {
            QTest::newRow(name) << int(by) << asc << expected;
        };
        row("name", SortBy::name, true, {"C:", "docs", "Zeta", "a.TXT", "b.md", "c"});
        // Descending does not turn the whole list round. Directories stay ahead, and each group is
        // reversed by itself.
        row("name descending", SortBy::name, false, {"Zeta", "docs", "C:", "c", "b.md", "a.TXT"});
        // A file sorts by what follows its last dot, or by its whole name if it has none. The keys
        // here are "c", "md" and "txt", which gives c, b.md, a.TXT.
        row("type", SortBy::type, true, {"C:", "docs", "Zeta", "c", "b.md", "a.TXT"});
        // "Ascending" by size means the largest first: 300, 100, 5 gives b.md, c, a.TXT. The sizes
        // of directories play no part, and they keep their order by name.
        row("size: directories by name, files largest first", SortBy::size, true,
            {"C:", "docs", "Zeta", "b.md", "c", "a.TXT"});
        row("size descending", SortBy::size, false, {"Zeta", "docs", "C:", "a.TXT", "c", "b.md"});
        // Time alone decides here and directories get no precedence: 50, 40, 30, 20, 10, 1 is c,
        // docs, a.TXT, Zeta, b.md, C:.
        row("modified interleaves, newest first", SortBy::modified, true,
            {"c", "docs", "a.TXT", "Zeta", "b.md", "C:"});
        row("modified descending", SortBy::modified, false,
            {"C:", "b.md", "Zeta", "a.TXT", "docs", "c"});
    }
    void sorting()
    {
        QFETCH(int, sortBy);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        FileDirectory dir;
        dir.entries = {makeEntry(4, "b.md", 300, 10), makeEntry(0, "Zeta", 0, 20),
                       makeEntry(4, "a.TXT", 5, 30),  makeEntry(3, "C:", 0, 1),
                       makeEntry(1, "docs", 0, 40),   makeEntry(5, "c", 100, 50)};
        dir.changeSortStyle(SortBy(sortBy), ascending);
        QCOMPARE(namesOf(dir.entries), expected);
        // An empty listing must pass through each order and direction without harm and stay empty.
        FileDirectory empty;
        empty.changeSortStyle(SortBy(sortBy), ascending);
        QVERIFY(empty.entries.isEmpty());
    }

    void listingParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // The entry carries an extra member "x". A listing with members the reader does not know
        // is still valid.
        QTest::newRow("complete")
            << R"({"id":0,"path":"/p","entries":[{"entry_type":4,"modified_time":5,"name":"a","size":1,"x":1}]})"
            << true;
        QTest::newRow("entry lacks size")
            << R"({"id":0,"path":"/p","entries":[{"entry_type":4,"modified_time":5,"name":"a"}]})"
            << false;
        QTest::newRow("name is a number")
            << R"({"id":0,"path":"/p","entries":[{"entry_type":4,"modified_time":5,"name":1,"size":1}]})"
            << false;
        // Sizes are whole numbers of bytes. 1.5 fails the whole listing; it is not rounded.
        QTest::newRow("size is fractional")
            << R"({"id":0,"path":"/p","entries":[{"entry_type":4,"modified_time":5,"name":"a","size":1.5}]})"
            << false;
        QTest::newRow("no id") << R"({"path":"/p","entries":[]})" << false;
        QTest::newRow("entries not a list") << R"({"id":0,"path":"/p","entries":{}})" << false;
        QTest::newRow("not json") << "{" << false;
    }
    void listingParsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // Stays false when fromText() throws, which is how it reports a bad listing. The path is
        // compared as well, so a listing that was read but came out wrong does not count as
        // parsed.
        bool parsed = false;
        try {
            const FileDirectory d = FileDirectory::fromText(text);
            parsed = d.path == "/p";
        } catch (const std::exception &) {
        }
        QCOMPARE(parsed, valid);
    }

    // The listing reader takes each text exactly as the JSON reader and FileDirectory::fromJson
    // do: the same entries, and a failure wherever they fail.
    void listingTextReadsAsJson_data()
    {
        // The rows carry no expected result. QJsonDocument together with fromJson() decides for
        // each text, so a new row needs only a text, and a difference between the two readers is
        // the failure.
        QTest::addColumn<QString>("text");
        const auto row = [](const char *name, const QString &text) {
            QTest::newRow(name) << text;
        };
        // Wraps the entries in an otherwise complete listing; `one` below does the same for the
        // members of a single entry. The fault in a row is then the one its name tells.
        const auto listing = [](const QString &entries) {
            return QStringLiteral(R"({"id":3,"path":"/p","entries":[)") + entries + "]}";
        };
        const auto one = [&](const QString &members) {
            return listing("{" + members + "}");
        };
        // Ends in a comma, so that a row can append its own "name" member straight after it.
        const QString base = QStringLiteral(R"("entry_type":4,"modified_time":5,"size":7,)");
        row("plain",
            listing(R"({"entry_type":0,"modified_time":-5,"name":"d","size":0},)"
                    R"({"entry_type":4,"modified_time":0,"name":"f.txt","size":123456789012345})"));
        row("spaces everywhere",
            " \t\r\n{ \"entries\" : [ { \"size\" : 1 , \"name\" : \"a\" , \"modified_time\" : 2 ,"
            " \"entry_type\" : 4 } ] , \"path\" : \"/p\" , \"id\" : -0 } \n");
        row("no entries", R"({"id":0,"path":"","entries":[]})");
        row("other members of every kind",
            QStringLiteral(R"({"x":{"a":[1,-2,{"b":null}],"":true},"id":1,"y":[],"z":{},)") +
                R"("path":"/p","w":false,"entries":[{)" + base +
                "\"name\":\"a\",\"q\":\"\\u0041\\\"\",\"r\":[[[]]]}]}");
        row("escapes", one(base + "\"name\":\"q\\\"b\\\\s\\/f\\bf\\fn\\nr\\rt\\t\\u00e9\\u00C9\""));
        row("escaped pair", one(base + R"("name":"\ud83d\ude00")"));
        row("escaped lone surrogate", one(base + R"("name":"a\udc00b")"));
        row("escaped high surrogate at the end", one(base + R"("name":"a\ud800")"));
        row("escaped nul", one(base + R"("name":"a\u0000b")"));
        row("escaped path", R"({"id":0,"path":"C:\\Users\\me","entries":[]})");
        row("non-ascii", one(base + QStringLiteral("\"name\":\"\u00e9\u4e2d\U0001F600\"")));
        row("non-characters", one(base + QStringLiteral("\"name\":\"\uFFFE\uFDD0\U0010FFFF\"")));
        row("text starting with a byte order mark",
            one(base + "\"name\":\"" + QChar(0xfeff) + "a\""));
        row("lone surrogate", one(base + "\"name\":\"a" + QChar(0xdc00) + "b\""));
        row("lone high surrogate", one(base + "\"name\":\"a" + QChar(0xd800) + "\""));
        row("control character", one(base + "\"name\":\"a\tb\""));
        row("nul character", one(base + "\"name\":\"a" + QChar(0) + "b\""));
        row("bad escape", one(base + R"("name":"a\x")"));
        row("short unicode escape", one(base + R"("name":"a\u12")"));
        row("escaped member name",
            one(R"("entry_type":4,"modified_time":5,"size":7,"n\u0061me":"a")"));
        // This row and the next two separate the spelling of a number from its value: 5.0 and 5e2
        // are whole numbers written in an unusual way, 5.5 is not whole.
        row("fraction", one(R"("entry_type":4,"modified_time":5.0,"size":7,"name":"a")"));
        row("fraction not whole", one(R"("entry_type":4,"modified_time":5.5,"size":7,"name":"a")"));
        row("exponent", one(R"("entry_type":4,"modified_time":5e2,"size":7,"name":"a")"));
        row("huge exponent", one(R"("entry_type":4,"modified_time":5,"size":7e999,"name":"a")"));
        // This is 2^53 + 1, the first whole number a double cannot hold. Passing through a double
        // would give 9007199254740992.
        row("sixteen digits",
            one(R"("entry_type":4,"modified_time":5,"size":9007199254740993,"name":"a")"));
        row("fifteen digits",
            one(R"("entry_type":4,"modified_time":-999999999999999,"size":7,"name":"a")"));
        // Larger than a signed 64-bit number can be (about 9.22e18), so it cannot be read by plain
        // integer arithmetic without overflow.
        row("beyond 64 bits",
            one(R"("entry_type":4,"modified_time":5,"size":99999999999999999999,"name":"a")"));
        // This is 2^32 + 4. Cutting it down to 32 bits would leave 4, a valid type of a file, and
        // hide that the number did not fit.
        row("type beyond int",
            one(R"("entry_type":4294967300,"modified_time":5,"size":7,"name":"a")"));
        row("leading zero", one(R"("entry_type":04,"modified_time":5,"size":7,"name":"a")"));
        row("plus sign", one(R"("entry_type":+4,"modified_time":5,"size":7,"name":"a")"));
        row("minus alone", one(R"("entry_type":-,"modified_time":5,"size":7,"name":"a")"));
        row("number as text", one(R"("entry_type":"4","modified_time":5,"size":7,"name":"a")"));
        row("name null", one(R"("entry_type":4,"modified_time":5,"size":7,"name":null)"));
        // Here the members repeat with different values, so the readers must agree on which of the
        // two counts.
        row("member twice", one(base + R"("name":"a","name":"b")"));
        row("top member twice", R"({"id":0,"path":"/p","entries":[],"path":"/q"})");
        row("other member twice", one(base + R"("name":"a","x":1,"x":[2])"));
        row("member missing", one(R"("entry_type":4,"modified_time":5,"name":"a")"));
        row("entry not an object", listing("1"));
        row("entry null", listing("null"));
        row("trailing comma in list", listing("{" + base + R"("name":"a"},)"));
        row("trailing comma in object", one(base + R"("name":"a",)"));
        row("missing colon", one(base + R"("name" "a")"));
        row("unterminated text", one(base + "\"name\":\"a"));
        // Dropping the last character removes the closing brace of the listing. Everything before
        // it is well formed.
        row("truncated", listing("{" + base + R"("name":"a"})").chopped(1));
        row("garbage after", R"({"id":0,"path":"/p","entries":[]} x)");
        row("second document", R"({"id":0,"path":"/p","entries":[]}{})");
        row("byte order mark",
            QChar(0xfeff) + QStringLiteral(R"({"id":0,"path":"/p","entries":[]})"));
        row("top list", "[]");
        row("empty", "");
        row("bad literal", one(base + R"("name":"a","x":tru)"));
        // 200 nested lists inside a member the listing does not use: a member that is skipped
        // still has to be followed to its matching end.
        row("deep other member",
            one(base + R"("name":"a","x":)" + QString(200, u'[') + QString(200, u']')));
    }
    void listingTextReadsAsJson()
    {
        QFETCH(QString, text);
        // The reference result. It stays empty if the text is no JSON, if its top level is no
        // object, or if fromJson() throws, so three kinds of failure become one.
        std::optional<FileDirectory> viaJson;
        QJsonParseError error;
        // The JSON reader takes UTF-8, which has no form for a lone surrogate. The conversion does
        // not keep such a character, so for those rows the reference holds what the conversion
        // made of it, and the direct reader must match that.
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        try {
            if (error.error == QJsonParseError::NoError && doc.isObject())
                viaJson = FileDirectory::fromJson(doc.object());
        } catch (const std::exception &) {
        }
        std::optional<FileDirectory> viaText;
        try {
            viaText = FileDirectory::fromText(text);
        } catch (const std::exception &) {
        }
        // Whether both succeeded is settled first. After that, one check on viaText is enough to
        // make both values safe to read.
        QCOMPARE(viaText.has_value(), viaJson.has_value());
        if (!viaText)
            return;
        // The single fields are compared ahead of the whole, since a failed QCOMPARE prints the
        // two values while the last check can only say that something differs.
        QCOMPARE(viaText->id, viaJson->id);
        QCOMPARE(viaText->path, viaJson->path);
        QCOMPARE(namesOf(viaText->entries), namesOf(viaJson->entries));
        QVERIFY(*viaText == *viaJson);
    }

    // Every order on a listing large enough for the sort's own strategies, with names that share
    // long beginnings, differ only in case, hold non-ASCII characters and NULs, against the rule
    // stated plainly: directories first, names compared lower-cased by their UTF-16 units, larger
    // and newer first, equal keys in the order they had, descending the reverse of each group.
    void sortingFollowsTheRule_data()
    {
        QTest::addColumn<int>("sortBy");
        QTest::addColumn<bool>("ascending");
        for (SortBy by : {SortBy::name, SortBy::type, SortBy::size, SortBy::modified}) {
            for (bool ascending : {true, false})
                QTest::addRow("%s %s", qPrintable(sortByText(by)), ascending ? "up" : "down")
                    << int(by) << ascending;
        }
    }
    void sortingFollowsTheRule()
    {
        QFETCH(int, sortBy);
        QFETCH(bool, ascending);
        // The mix holds pairs that differ only in case, also outside ASCII. It also tells UTF-16
        // order from code point order: U+1F600 begins with the unit D83D and so sorts before
        // U+FF46, although its code point is larger.
        const QStringList pieces = {
            "a",      "A",      "b",           "z",          "_",
            "0",      "9",      ".",           "\u00e9",     "\u00c9",
            "\u017e", "\u4e2d", "\U0001F600",  "\uff46",     QString(QChar(0)),
            "txt",    "TXT",    "IMG_0000000", "img_0000000"};
        // A fixed seed with a simple generator gives the same 600 names in each run, so a failure
        // can be repeated. The unsigned arithmetic wraps by definition, and the shift drops the
        // low bits, which repeat soonest in such a generator.
        quint32 seed = 7;
        const auto next = [&seed](quint32 bound) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % bound;
        };
        FileDirectory dir;
        for (int i = 0; i < 600; ++i) {
            QString name;
            for (quint32 k = 0, count = 1 + next(5); k < count; ++k)
                name += pieces.at(qsizetype(next(quint32(pieces.size()))));
            const int type = int(next(6));
            // Sizes run from -5 to 34 and times from 0 to 39. With 600 entries on 40 values there
            // are many equal keys, which is what puts the rule about keeping their order to the
            // test.
            Entry e = makeEntry(type, "", qint64(next(40)) - 5, qint64(next(40)));
            e.name = name;
            dir.entries << e;
        }
        const SortBy by = SortBy(sortBy);
        // The key for names, and for files sorted by type the part after the last dot: "a.b.TXT"
        // gives "txt", a name without a dot gives itself, and a name ending in a dot gives an
        // empty key.
        const auto textKey = [by](const Entry &e) {
            if (by == SortBy::type && e.isFile()) {
                const qsizetype dot = e.name.lastIndexOf(u'.');
                return (dot >= 0 ? e.name.mid(dot + 1) : e.name).toLower();
            }
            return e.name.toLower();
        };
        QList<Entry> expected = dir.entries;
        // The rule as a plain comparison. Time is looked at before the split into directories and
        // files, because that order mixes them. Equal keys compare as neither before the other,
        // which leaves their order to the stable sort.
        const auto before = [&](const Entry &x, const Entry &y) {
            if (by == SortBy::modified)
                return x.modifiedTime > y.modifiedTime;
            if (x.isFile() != y.isFile())
                return !x.isFile();
            if (by == SortBy::size && x.isFile())
                return x.size > y.size;
            return textKey(x) < textKey(y);
        };
        std::stable_sort(expected.begin(), expected.end(), before);
        // Reversing after the stable sort also reverses entries with equal keys. That is the
        // expected result for descending, and it differs from sorting with the comparison turned
        // round. By time the split is at the end, so the second reverse has nothing to do.
        if (!ascending) {
            const auto split = by == SortBy::modified
                                   ? expected.end()
                                   : std::find_if(expected.begin(), expected.end(),
                                                  [](const Entry &e) { return e.isFile(); });
            std::reverse(expected.begin(), split);
            std::reverse(split, expected.end());
        }
        dir.changeSortStyle(by, ascending);
        QCOMPARE(namesOf(dir.entries), namesOf(expected));
        QVERIFY(dir.entries == expected);
    }

    // "op" picks the function called in paths(), and "windows" says whose rules it follows. For
    // "other" that flag describes the side the path comes from, and a fourth argument of "w" makes
    // the destination a Windows side.
    void paths_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("join posix") << "join" << false << QStringList{"/a", "b"} << "/a/b";
        QTest::newRow("join posix root") << "join" << false << QStringList{"/", "b"} << "/b";
        QTest::newRow("join windows") << "join" << true << QStringList{"C:\\a", "b"} << "C:\\a\\b";
        QTest::newRow("join windows drive list")
            << "join" << true << QStringList{"/", "C:"} << "C:";
        QTest::newRow("dirname posix") << "dirname" << false << QStringList{"/a/b/"} << "/a";
        QTest::newRow("dirname posix root") << "dirname" << false << QStringList{"/"} << "/";
        // The parent of a folder directly under a drive keeps its backslash, so the result is the
        // root of the drive, and the next row shows that a root is its own parent.
        QTest::newRow("dirname windows") << "dirname" << true << QStringList{"C:\\a"} << "C:\\";
        QTest::newRow("dirname windows root") << "dirname" << true << QStringList{"C:\\"} << "C:\\";
        // On a Windows side both kinds of slash separate, so C:\a/b falls into three parts.
        QTest::newRow("split windows") << "split" << true << QStringList{"C:\\a/b"} << "C:\\|a|b";
        // Taking /home/u off the front leaves a/b. Its parts are joined to C:\tmp by the
        // destination's rules, which turns the slash between them into a backslash.
        QTest::newRow("other side below")
            << "other" << false << QStringList{"/home/u", "/home/u/a/b", "C:\\tmp", "w"}
            << "C:\\tmp\\a\\b";
        QTest::newRow("other side outside is refused")
            << "other" << false << QStringList{"/home/u", "/etc/x", "/tmp", ""} << "<none>";
        // As plain text the path begins with /home/u and would pass a test of its beginning. Its
        // ".." parts lead out again, so no path is given.
        QTest::newRow("other side parent part is refused")
            << "other" << false << QStringList{"/home/u", "/home/u/../../etc", "/tmp", ""}
            << "<none>";
        QTest::newRow("valid windows name") << "valid" << true << QStringList{"a:b"} << "false";
        QTest::newRow("valid posix name") << "valid" << false << QStringList{"a:b"} << "true";
        // On a posix side a backslash is an ordinary character, so this is a single odd name. The
        // next row reads the same text on Windows, where it climbs.
        QTest::newRow("bare name, posix") << "bare" << false << QStringList{"..\\x"} << "true";
        QTest::newRow("bare name, windows") << "bare" << true << QStringList{"..\\x"} << "false";
        QTest::newRow("bare drive, posix") << "bare" << false << QStringList{"C:"} << "true";
        QTest::newRow("bare drive, windows") << "bare" << true << QStringList{"C:"} << "false";
        QTest::newRow("bare slash, windows") << "bare" << true << QStringList{"a/b"} << "false";
        QTest::newRow("bare dots, windows") << "bare" << true << QStringList{"."} << "false";
        QTest::newRow("below posix, backslash")
            << "below" << false << QStringList{"s/a\\b"} << "true";
        // The path would end at "x", still below the folder, and is refused all the same: a ".."
        // part is enough.
        QTest::newRow("below windows, backslash climbing")
            << "below" << true << QStringList{"s\\..\\x"} << "false";
        QTest::newRow("below posix, climbing")
            << "below" << false << QStringList{"s/../../x"} << "false";
        QTest::newRow("bare dots") << "bare" << false << QStringList{".."} << "false";
        QTest::newRow("bare slash") << "bare" << false << QStringList{"a/b"} << "false";
        QTest::newRow("bare absolute") << "bare" << false << QStringList{"/etc"} << "false";
        QTest::newRow("bare plain") << "bare" << false << QStringList{"notes.txt"} << "true";
    }
    void paths()
    {
        QFETCH(QString, op);
        QFETCH(bool, windows);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QString got;
        // Each branch turns its result into text so that one column can hold the expectation. The
        // last branch takes "bare" and anything not named above, so a new operation needs its own
        // branch before it.
        if (op == "join")
            got = PathUtil::join(args[0], args[1], windows);
        else if (op == "dirname")
            got = PathUtil::dirname(args[0], windows);
        else if (op == "split")
            got = PathUtil::split(args[0], windows).join("|");
        else if (op == "other")
            got = PathUtil::getOtherSidePath(args[0], args[1], windows, args[2], args[3] == "w")
                      .value_or("<none>");
        else if (op == "valid")
            got = PathUtil::validName(args[0], windows) ? "true" : "false";
        else if (op == "below")
            got = PathUtil::isRelativeBelow(args[0], windows) ? "true" : "false";
        else
            got = PathUtil::isBareName(args[0], windows) ? "true" : "false";
        QCOMPARE(got, expected);
    }

    void statusLines_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("fileNum");
        QTest::addColumn<int>("fileCount");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("percent");
        // fileNum counts from zero, so 2 is shown as the third of five files. The finished size is
        // half the total, as set in statusLines(): 1024 of 2048 bytes, hence 1.00 KB and 50%.
        QTest::newRow("transfer in progress")
            << int(JobType::transfer) << int(JobState::inProgress) << "" << 2 << 5 << qint64(2048)
            << "3/5 files, 1.00 KB / 2.00 KB"
            << "50%";
        // The same numbers as above, but a finished job shows all its files, the total and 100%,
        // whatever progress was last reported.
        QTest::newRow("transfer finished")
            << int(JobType::transfer) << int(JobState::done) << "" << 2 << 5 << qint64(2048)
            << "Finished, 5/5 files, 2.00 KB"
            << "100%";
        // 9 would be shown as 10 of 5 files; the number shown stops at the file count.
        QTest::newRow("count capped") << int(JobType::transfer) << int(JobState::inProgress) << ""
                                      << 9 << 5 << qint64(2048) << "5/5 files, 1.00 KB / 2.00 KB"
                                      << "50%";
        // With a total of zero the status leaves out the size, and the percentage is 0 without a
        // division by zero.
        QTest::newRow("skipped") << int(JobType::transfer) << int(JobState::done) << "skipped" << 0
                                 << 1 << qint64(0) << "Skipped, 1/1 files"
                                 << "0%";
        QTest::newRow("cancelled file delete") << int(JobType::deleteFile) << int(JobState::error)
                                               << "cancel" << 0 << 0 << qint64(0) << "Cancel"
                                               << "0%";
        // Cancelling a folder delete reads as an error with its progress, unlike the single file
        // above, where the line is just "Cancel".
        QTest::newRow("cancelled folder delete")
            << int(JobType::deleteDir) << int(JobState::error) << "cancel" << 0 << 3 << qint64(2048)
            << "Error 1/3 files, 2.00 KB"
            << "50%";
    }
    void statusLines()
    {
        QFETCH(int, type);
        QFETCH(int, state);
        QFETCH(QString, err);
        QFETCH(int, fileNum);
        QFETCH(int, fileCount);
        QFETCH(qint64, total);
        QFETCH(QString, status);
        QFETCH(QString, percent);
        JobProgress job;
        job.type = JobType(type);
        job.state = JobState(state);
        job.err = err;
        job.fileNum = fileNum;
        job.fileNumReported = true;
        job.fileCount = fileCount;
        job.totalSize = total;
        job.finishedSize = total / 2;
        QCOMPARE(job.getStatus(*m_context), status);
        QCOMPARE(job.percentText(), percent);
    }

    // The sizes of a peer's recursive listing are summed for its job: a size below zero counts as
    // none and the sum stops at the most a job records, instead of overflowing.
    void listingSizesSummedForTheJob_data()
    {
        QTest::addColumn<QByteArray>("sizes");
        QTest::addColumn<qint64>("total");
        // 17 and 19 add up to 36, the plain case beside the limits below.
        QTest::newRow("ordinary") << QByteArray("17, 19") << qint64(36);
        QTest::newRow("a negative size counts as none") << QByteArray("-5, 10") << qint64(10);
        // Together 1.8e19, beyond the 9.22e18 or so that a signed 64-bit number holds. A plain
        // addition would overflow, which is undefined in C++.
        QTest::newRow("two sizes that overflow together")
            << QByteArray("9000000000000000000, 9000000000000000000") << kMaxJobBytes;
        // The limit is reached before the negative size comes. That size counts as zero, so it
        // does not pull the total down from the limit again.
        QTest::newRow("the most and one more")
            << QByteArray("9000000000000000000, 1, -9000000000000000000") << kMaxJobBytes;
    }
    void listingSizesSummedForTheJob()
    {
        QFETCH(QByteArray, sizes);
        QFETCH(qint64, total);
        // No session is started: the job is added and the listing handed in directly, so the sum
        // does not depend on the peer.
        FFI ffi(*m_context);
        JobController &jobs = ffi.fileModel->jobController();
        Entry folder;
        folder.name = QStringLiteral("Folder");
        folder.path = QStringLiteral("/home/user/Folder");
        folder.entryType = 0;
        // This id goes into the listing below, and it is what ties the listing to the job.
        const int id = jobs.addTransferJob(folder, true);
        QByteArray listing = "{\"id\":" + QByteArray::number(id) +
                             ",\"path\":\"/home/user/Folder\","
                             "\"entries\":[";
        const QList<QByteArray> each = sizes.split(',');
        for (int i = 0; i < each.size(); ++i)
            listing += (i ? "," : "") +
                       QByteArray("{\"entry_type\":4,\"modified_time\":1,"
                                  "\"name\":\"f") +
                       QByteArray::number(i) + "\",\"size\":" + each[i].trimmed() + "}";
        listing += "]}";
        ffi.fileModel->remoteController().initDirAndHome(
            {{"name", "file_dir"}, {"value", QString::fromUtf8(listing)}});
        // The result is a position in the job table and is negative when there is no such job, so
        // it is checked before it is used as an index.
        const int row = jobs.getJob(id);
        QVERIFY(row >= 0);
        QCOMPARE(jobs.jobTable().at(row).totalSize, total);
        QCOMPARE(jobs.jobTable().at(row).fileCount, int(each.size()));
    }

    // The item model follows the pane: its rows, the search text, and sorting by a column; its
    // titles are in the user's language and its tooltips show names as written.
    void listModelFollowsThePane()
    {
        // Only "Modified" gets a translation. "Name" has none, so its title shows the text used
        // when a translation is lacking.
        configure(R"({"translations": {"*": {"Modified": "Changed on"}}})");
        FFI ffi(*m_context);
        FileController &pane = ffi.fileModel->remoteController();
        FileListModel list(*m_context, pane);
        const QByteArray listing =
            R"({"id":0,"path":"/p","entries":[)"
            R"({"entry_type":4,"modified_time":100,"name":"b.txt","size":2048},)"
            R"({"entry_type":0,"modified_time":300,"name":"R&D","size":0},)"
            R"({"entry_type":4,"modified_time":200,"name":"<b>a</b>.md","size":10}]})";
        pane.initDirAndHome({{"name", "file_dir"}, {"value", QString::fromUtf8(listing)}});
        QCOMPARE(list.rowCount(), 3);
        const auto column = [&](int c) {
            QStringList out;
            for (int r = 0; r < list.rowCount(); ++r)
                out << list.index(r, c).data().toString();
            return out;
        };
        // The directory comes first although its name would sort last, and "<" stands before "b"
        // in the character order. Its size cell is empty, as the next check shows.
        QCOMPARE(column(FileListModel::NameColumn), (QStringList{"R&D", "<b>a</b>.md", "b.txt"}));
        QCOMPARE(column(FileListModel::SizeColumn), (QStringList{"", "10.00 B", "2.00 KB"}));
        QCOMPARE(list.index(0, 0).data(FileListModel::PathRole).toString(), QString("/p/R&D"));
        // A tooltip is shown as Qt shows it: taken for markup or not, then read as text.
        const auto shownToolTip = [&](int row) {
            // Qt guesses from the text whether a tooltip is markup. Given as it stands,
            // "<b>a</b>.md" would be shown as a bold "a" and ".md"; the check reads back what a
            // user would see.
            const QString tip = list.index(row, 0).data(Qt::ToolTipRole).toString();
            return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText()
                                            : tip;
        };
        QCOMPARE(shownToolTip(0), QString("R&D"));
        QCOMPARE(shownToolTip(1), QString("<b>a</b>.md"));
        QCOMPARE(shownToolTip(2), QString("b.txt"));
        QCOMPARE(list.headerData(FileListModel::NameColumn, Qt::Horizontal).toString(),
                 QString("Name"));
        QCOMPARE(list.headerData(FileListModel::ModifiedColumn, Qt::Horizontal).toString(),
                 QString("Changed on"));
        // Descending by size is the smallest first, since ascending starts with the largest: 10
        // bytes come before 2048. Sorting by time below gives the same rows, because 300, 200, 100
        // is newest first.
        list.sort(FileListModel::SizeColumn, Qt::DescendingOrder);
        QCOMPARE(pane.sortBy(), SortBy::size);
        QCOMPARE(column(FileListModel::NameColumn), (QStringList{"R&D", "<b>a</b>.md", "b.txt"}));
        list.sort(FileListModel::ModifiedColumn);
        QCOMPARE(column(FileListModel::NameColumn), (QStringList{"R&D", "<b>a</b>.md", "b.txt"}));
        list.setSearchText("b.t");
        QCOMPARE(column(FileListModel::NameColumn), QStringList{"b.txt"});
        // The filter takes the case as typed.
        list.setSearchText("B.T");
        QCOMPARE(list.rowCount(), 0);
        list.setSearchText("b.t");
        // Only one row is left after the filter, so row 1 is out of range though the pane itself
        // still holds three entries.
        QVERIFY(!list.entryAt(1));
    }

    // Receives three folders and a file, then sends one of the folders back to another place on
    // the peer, and compares the files on disk after each direction.
    void sendingFoldersBothWays()
    {
        auto s = open();
        QVERIFY(s);
        QCOMPARE(s->remote().options().home, QString("/home/user"));
        QVERIFY(!s->remote().options().isWindows);
        select(s->remote(), {"Documents", "Empty Folder", "big.bin", "Projects"});
        run(s->remote().sendSelection());
        // Each selected item becomes one job. The number of rows is part of the condition because
        // a table that is still empty would count as done.
        QVERIFY(waitFor([&] { return s->jobs().jobTable().size() == 4 && allDone(s->jobs()); }));
        QCOMPARE(contentOf(m_local + "/Documents/notes/todo.txt"),
                 contentOf(m_sandbox + "/home/user/Documents/notes/todo.txt"));
        QCOMPARE(contentOf(m_local + "/big.bin"), contentOf(m_sandbox + "/home/user/big.bin"));
        // Empty folders come along, at their level.
        QVERIFY(waitFor([&] {
            return QFileInfo(m_local + "/Empty Folder").isDir() &&
                   QFileInfo(m_local + "/Projects/empty-sub").isDir();
        }));
        // The row is copied, since the table goes on changing while the session runs.
        JobProgress big = *rowOf(s->jobs(), "/home/user/big.bin");
        QCOMPARE(big.getStatus(*m_context), QString("Finished, 1/1 files, 1.50 MB"));
        QVERIFY(big.isRemoteToLocal);
        JobProgress docs = *rowOf(s->jobs(), "/home/user/Documents");
        QCOMPARE(docs.fileCount, 2);
        QCOMPARE(docs.totalSize, qint64(17 + 19));

        // The local pane refreshed when the jobs were done, and sends a folder back.
        QVERIFY(waitFor([&] { return s->local().directory().entries.size() == 4; }));
        // An empty folder made inside the received one. No file transfer would create it on the
        // other side, so its arrival shows that empty folders are sent too.
        QVERIFY(QDir().mkpath(m_local + "/Documents/blank"));
        run(s->local().refresh());
        select(s->local(), {"Documents"});
        // A selection is sent to the folder the other pane shows, so the remote pane has to be in
        // Pictures before the local pane sends.
        run(s->remote().openDirectory("/home/user/Pictures"));
        QCOMPARE(s->remote().directory().path, QString("/home/user/Pictures"));
        run(s->local().sendSelection());
        QVERIFY(waitFor([&] {
            return allDone(s->jobs()) &&
                   QFileInfo(m_sandbox + "/home/user/Pictures/Documents/blank").isDir();
        }));
        QCOMPARE(contentOf(m_sandbox + "/home/user/Pictures/Documents/report.txt"),
                 QByteArray("Quarterly report\n"));
        QVERIFY(!rowOf(s->jobs(), m_local + "/Documents")->isRemoteToLocal);
        closeSession(s);
    }

    void overwriteAnswers_data()
    {
        // Three answers are told apart: true overwrites, false cancels the job and an empty value
        // skips the file. "remember" extends the answer to the files that follow, which is why
        // those rows expect one dialog and not two.
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("display");
        QTest::newRow("overwrite each") << std::optional<bool>(true) << false << 2
                                        << QByteArray("Quarterly report\n") << "Finished";
        QTest::newRow("skip all") << std::optional<bool>() << true << 1 << QByteArray("old")
                                  << "Skipped";
        QTest::newRow("overwrite all") << std::optional<bool>(true) << true << 1
                                       << QByteArray("Quarterly report\n") << "Finished";
        QTest::newRow("cancel") << std::optional<bool>(false) << false << 1 << QByteArray("old")
                                << "Finished";
    }
    void overwriteAnswers()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, remember);
        QFETCH(int, dialogs);
        QFETCH(QByteArray, report);
        QFETCH(QString, display);
        QVERIFY(QDir().mkpath(m_local + "/Documents/notes"));
        // Both files of the folder exist already with other content, so each of them raises the
        // overwrite question.
        for (const char *name : {"/Documents/report.txt", "/Documents/notes/todo.txt"}) {
            QFile f(m_local + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        auto s = open();
        QVERIFY(s);
        // Two answers are scripted for two files. The second is used only when the first neither
        // is remembered nor cancels.
        s->files->overwriteAnswers = {{answer, remember}, {answer, false}};
        select(s->remote(), {"Documents"});
        run(s->remote().sendSelection());
        QVERIFY(waitFor([&] { return allDone(s->jobs()); }));
        QVERIFY(sim().settle());
        QCOMPARE(s->files->asked.size(), dialogs);
        QCOMPARE(s->files->asked.first(), "overwrite:" + m_local + "/Documents/notes/todo.txt");
        QCOMPARE(contentOf(m_local + "/Documents/report.txt"), report);
        const QJsonArray answers = sim().allCalls("session_set_confirm_override_file");
        // A remembered answer is the core's to apply: it does not ask again.
        QCOMPARE(answers.size(), answer == false ? 0 : remember ? 1 : 2);
        for (const QJsonValue &a : answers) {
            // An optional without a value equals neither true nor false. A skip is therefore sent
            // as false here, and is not mistaken for a cancel in the count above or the check
            // below.
            QCOMPARE(a.toArray().at(3).toBool(), answer == true);
            QCOMPARE(a.toArray().at(4).toBool(), remember);
        }
        // Cancel travels as its own call and not as an answer: one cancelled job and no call to
        // confirm.
        QCOMPARE(sim().allCalls("session_cancel_job").size(), answer == false ? 1 : 0);
        QCOMPARE(s->jobs().jobTable().first().display(*m_context), display);
        closeSession(s);
    }

    // Closing the model while a question is open: the open one ends unanswered (skip), the ones
    // queued behind it get no dialog and no answer.
    void questionsQueuedAtCloseAreNotAnswered()
    {
        auto s = open();
        QVERIFY(s);
        // Keeps the first question open, so the other two have to wait behind it when the model is
        // closed.
        s->files->holdOverwrite = true;
        for (int id : {91, 92, 93})
            s->model().postOverrideFileConfirm(
                {{"id", QString::number(id)},
                 {"file_num", "0"},
                 {"read_path", QStringLiteral("/home/user/f%1.txt").arg(id)},
                 {"is_identical", "false"},
                 {"is_upload", "false"}});
        QVERIFY(waitFor([&] { return s->files->asked.size() == 1; }));
        // The model closes while the first question is still open. Only then is that question
        // answered, with the empty answer of a dialog that went away.
        run(s->model().close());
        s->files->held.complete(FileConfirmAnswer{});
        // Waits until the loop of queued events has run dry, and not only until the held answer
        // arrived. Otherwise a question for 92 or 93 could still come after the checks.
        QVERIFY(waitFor([&] {
            return s->files->held.future().isFinished() && !s->model().evtLoop().isDraining();
        }));
        QVERIFY(sim().settle());
        QCOMPARE(s->files->asked, QStringList{"overwrite:/home/user/f91.txt"});
        const QJsonArray answers = sim().allCalls("session_set_confirm_override_file");
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0).toArray().at(1).toInt(), 91);
        // The open question ends as a skip, sent as false for job 91. Nothing was sent for 92 and
        // 93.
        QCOMPARE(answers.at(0).toArray().at(3).toBool(), false);
        // The model has been closed above, so the rest of closeSession() is written out here.
        run(s->ffi->close());
        QVERIFY(sim().settle());
        s.reset();
    }

    void heldJobResumesInTheNextSession()
    {
        // The core stops the transfer after 131072 bytes, so the 1.50 MB file is certain to be
        // unfinished when the session closes.
        configure("{\"files\": {\"hold_after_bytes\": 131072}}");
        auto s = open();
        QVERIFY(s);
        select(s->remote(), {"big.bin"});
        run(s->remote().sendSelection());
        QVERIFY(waitFor([&] { return s->jobs().jobTable().first().finishedSize > 0; }));
        QCOMPARE(s->jobs().jobTable().first().state, JobState::inProgress);
        closeSession(s);

        // Null takes the hold away again; without this the resumed job would stop at the same
        // place.
        configure("{\"files\": null}");
        s = open();
        QVERIFY(s);
        QVERIFY(waitFor([&] { return s->jobs().jobTable().size() == 1; }));
        // A copy, because resuming the job changes the row. The restored job is paused and waits
        // for resumeJob(); it does not start by itself.
        const JobProgress restored = s->jobs().jobTable().first();
        QCOMPARE(restored.state, JobState::paused);
        QCOMPARE(restored.fileName, QString("/home/user/big.bin"));
        QVERIFY(restored.isRemoteToLocal);
        // The job must be known to the core of the new session before it can be resumed, so the
        // test waits for that call.
        QVERIFY(waitFor([&] { return sim().allCalls("session_add_job").size() == 1; }));
        s->jobs().resumeJob(restored.id);
        QCOMPARE(s->jobs().jobTable().first().state, JobState::inProgress);
        QVERIFY(waitFor([&] { return allDone(s->jobs()); }));
        QCOMPARE(contentOf(m_local + "/big.bin"), contentOf(m_sandbox + "/home/user/big.bin"));
        closeSession(s);
    }

    // A cancelled transfer stops where it is and leaves no part of its file under the file's
    // name at the destination; both panes show that at once.
    void cancelStopsAJob_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::newRow("receiving from the peer") << true;
        QTest::newRow("sending to the peer") << false;
    }
    void cancelStopsAJob()
    {
        QFETCH(bool, receive);
        // 1536 * 1024 bytes is twelve times the amount after which the core holds, so the sending
        // case is stopped partway too.
        writeFile(m_local + "/large.bin", QByteArray(1536 * 1024, 'x'));
        configure("{\"files\": {\"hold_after_bytes\": 131072}}");
        auto s = open();
        QVERIFY(s);
        // The two panes swap roles by row, and the steps below are the same for both directions.
        FileController &from = receive ? s->remote() : s->local();
        FileController &to = receive ? s->local() : s->remote();
        const QString name = receive ? "big.bin" : "large.bin";
        const QString written = receive ? m_local + "/" + name : m_sandbox + "/home/user/" + name;
        const auto listed = [&] {
            const auto &e = to.directory().entries;
            return std::any_of(e.begin(), e.end(), [&](const Entry &x) { return x.name == name; });
        };
        select(from, {name});
        run(from.sendSelection());
        QVERIFY(waitFor([&] { return s->jobs().jobTable().first().finishedSize > 0; }));
        // The part written so far is in the destination's listing.
        run(to.refresh());
        QVERIFY(QFileInfo::exists(written));
        QVERIFY(listed());
        const int id = s->jobs().jobTable().first().id;
        run(s->jobs().cancelJob(id));
        // Resuming a cancelled job must do nothing. If it did start again, the finished size
        // checked below would move past 131072.
        s->jobs().resumeJob(id);
        QVERIFY(sim().settle());
        QCOMPARE(s->jobs().jobTable().first().finishedSize, qint64(131072));
        QVERIFY(!QFileInfo::exists(written));
        QVERIFY(waitFor([&] { return !listed(); }));
        closeSession(s);
    }

    void renameChecksTheName()
    {
        auto s = open();
        QVERIFY(s);
        // The iterator points into the pane's listing. It is used before the rename refreshes the
        // pane, after which it would no longer be valid.
        const auto docs = std::find_if(s->remote().directory().entries.begin(),
                                       s->remote().directory().entries.end(),
                                       [](const Entry &e) { return e.name == "Documents"; });
        // Three names fail the check, the first because big.bin is listed already, the other two
        // because they are no bare names. "Papers" passes and closes the dialog.
        s->files->renameTyped = {"big.bin", "../up", "a/b", "Papers"};
        run(s->remote().renameAction(*docs, false));
        QCOMPARE(s->files->renameErrors,
                 (QStringList{"Already exists", "Invalid folder name", "Invalid folder name"}));
        QVERIFY(waitFor([&] { return QFileInfo(m_sandbox + "/home/user/Papers").isDir(); }));
        // The action was done: both panes refresh.
        QVERIFY(waitFor([&] {
            const auto &e = s->remote().directory().entries;
            return std::any_of(e.begin(), e.end(),
                               [](const Entry &x) { return x.name == "Papers"; });
        }));
        closeSession(s);
    }

    void deleteAFolderFileByFile()
    {
        auto s = open();
        QVERIFY(s);
        select(s->remote(), {"Documents", "big.bin"});
        // The first file of the folder with the box ticked: the rest go without asking.
        s->files->removeAnswers = {{true, true}, {true, false}};
        // The title of the first question counts 1 of 2 files in the folder. With its box ticked
        // the second file goes unasked, and the next question is about big.bin, which stands by
        // itself and has no box.
        run(s->remote().removeAction(s->remote().selectedItems().items(), false));
        QCOMPARE(s->files->asked,
                 (QStringList{"remove:Not an empty directory (1/2) [box]",
                              "remove:Are you sure you want to delete this file?"}));
        QVERIFY(!QFileInfo::exists(m_sandbox + "/home/user/Documents"));
        QVERIFY(!QFileInfo::exists(m_sandbox + "/home/user/big.bin"));
        QVERIFY(waitFor([&] { return allDone(s->jobs()); }));
        // A declined empty folder stays.
        select(s->remote(), {"Empty Folder"});
        // The script is empty by now, so the question gets the default answer and the folder is
        // kept. Its job still ends as done.
        run(s->remote().removeAction(s->remote().selectedItems().items(), false));
        QVERIFY(QFileInfo(m_sandbox + "/home/user/Empty Folder").isDir());
        QCOMPARE(s->jobs().jobTable().last().state, JobState::done);
        closeSession(s);
    }

    // A transfer that ends while a folder is deleted file by file: its result is not taken for
    // the result of a file of the delete, and the emptied folder still goes.
    void transferEndingDuringAFolderDelete()
    {
        // The held transfer stays in progress for as long as the delete runs, so its end comes
        // exactly when the test injects it.
        configure("{\"files\": {\"hold_after_bytes\": 131072}}");
        auto s = open();
        QVERIFY(s);
        select(s->remote(), {"big.bin"});
        run(s->remote().sendSelection());
        QVERIFY(waitFor([&] { return s->jobs().jobTable().first().finishedSize > 0; }));
        const int transfer = s->jobs().jobTable().first().id;
        // The transfer's end reaches the session right after the last question is answered,
        // before that file's own result.
        const auto transferEnds = [&] {
            QVERIFY(inject(*s, {{"name", "job_done"},
                                {"id", QString::number(transfer)},
                                {"file_num", "0"},
                                {"speed", "0"}}));
        };
        // The first question does nothing but install the real step for the second, so the
        // transfer ends during the folder's last file.
        s->files->onRemoveAsked = [&] {
            s->files->onRemoveAsked = transferEnds;
        };
        // Neither answer ticks the box, so both files are asked for, and the second question is
        // there to hang the hook on.
        s->files->removeAnswers = {{true, false}, {true, false}};
        select(s->remote(), {"Documents"});
        run(s->remote().removeAction(s->remote().selectedItems().items(), false));
        QCOMPARE(s->files->asked, (QStringList{"remove:Not an empty directory (1/2) [box]",
                                               "remove:Not an empty directory (2/2) [box]"}));
        QVERIFY(waitFor([&] { return !QFileInfo::exists(m_sandbox + "/home/user/Documents"); }));
        // The first row is the transfer, finished by the injected event, and the last is the
        // delete. Both are done, so neither result was credited to the other.
        QCOMPARE(s->jobs().jobTable().first().state, JobState::done);
        QCOMPARE(s->jobs().jobTable().last().state, JobState::done);
        closeSession(s);
    }

    // Answers to the read of a local folder before it is deleted, each arriving ahead of the
    // core's own: one from the peer, one for another folder, and names that lead out of the
    // folder. None of them leads the delete to a file outside the folder; the folder's own files
    // are deleted and the folder goes.
    void hostileAnswersToAFolderDelete_data()
    {
        QTest::addColumn<QString>("isLocal");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("names");
        // The names are files in the folder, written before the delete.
        QTest::addColumn<bool>("onDisk");
        // Entries refused: the job ends in error saying how many.
        QTest::addColumn<int>("left");
        const auto row = [](const char *name, const char *isLocal, const char *folder,
                            const QStringList &names, bool onDisk, int left) {
            QTest::newRow(name) << isLocal << folder << names << onDisk << left;
        };
        // An answer from the wrong side or for another folder is ignored as a whole, so nothing
        // counts as refused and the job ends as done by the core's own listing.
        row("from the peer", "false", "victim", {"planted.txt"}, false, 0);
        row("from the peer, of another folder", "false", "outside", {"keep.txt"}, false, 0);
        row("from no side told plainly", "yes", "victim", {"planted.txt"}, false, 0);
        row("of another folder", "true", "outside", {"keep.txt"}, false, 0);
        // An answer of the right side and folder is used, but entry by entry: the name that leads
        // out is refused and counted, and the two proper files are still deleted.
        row("name climbing out", "true", "victim", {"../outside/keep.txt"}, false, 1);
        row("name climbing out from below", "true", "victim", {"sub/../../outside/keep.txt"}, false,
            1);
        // "<outside>" is replaced by the real path in the test itself. Qt runs this data function
        // before init() has made the folders for the row, so the path is not known here.
        row("absolute name", "true", "victim", {"<outside>/keep.txt"}, false, 1);
        row("name of the parent", "true", "victim", {".."}, false, 1);
        row("name of the folder", "true", "victim", {"."}, false, 1);
        row("empty name", "true", "victim", {""}, false, 1);
        row("refused among bare names", "true", "victim", {"..", "../x"}, false, 2);
        // On this side "\" and ":" are characters of a name like any other.
        row("backslashes are part of a name", "true", "victim", {"..\\outside\\keep.txt"}, true, 0);
        row("backslash in a name", "true", "victim", {"a\\b.txt"}, true, 0);
        row("drive-like name", "true", "victim", {"C:"}, true, 0);
    }
    void hostileAnswersToAFolderDelete()
    {
        QFETCH(QString, isLocal);
        QFETCH(QString, folder);
        QFETCH(QStringList, names);
        QFETCH(bool, onDisk);
        QFETCH(int, left);
        const QString victim = m_local + "/victim";
        const QString outside = m_local + "/outside";
        writeFile(victim + "/a.txt", "a");
        writeFile(victim + "/sub/b.txt", "b");
        writeFile(outside + "/keep.txt", "keep");
        // The names of these rows are real files in the folder. They must be deleted like the
        // others, or the folder would not be empty and could not go.
        if (onDisk)
            for (const QString &name : names)
                writeFile(victim + "/" + name, "x");
        auto s = open();
        QVERIFY(s);
        QJsonArray entries;
        // The two files the folder really holds come first, followed by the names of the row, so a
        // refused name is met after proper ones.
        for (const QString &name : QStringList{"a.txt", "sub/b.txt"} + names)
            entries.append(QJsonObject{{"entry_type", 4},
                                       {"modified_time", 1},
                                       {"name", QString(name).replace("<outside>", outside)},
                                       {"size", 1}});
        // The read's job id is the next one the core gives: the answer is there before the core's.
        s->prompts->onLoading = [&] {
            // The guess holds only if nothing else takes a job id between this line and the read
            // that follows, which is why it is made in the loading hook and not earlier.
            const int readId =
                m_context->platformFFI().ffiBind().mainGetCommonSync("transfer-job-id").toInt() + 1;
            const QJsonObject listing{
                {"id", readId}, {"path", m_local + "/" + folder}, {"entries", entries}};
            QVERIFY(inject(*s, {{"name", "file_dir"},
                                {"is_local", isLocal},
                                {"value", QString::fromUtf8(QJsonDocument(listing).toJson(
                                              QJsonDocument::Compact))}}));
        };
        // Deleting each file of the folder, ticked "for all" at the first.
        s->files->removeAnswers = {{true, true}};
        select(s->local(), {"victim"});
        run(s->local().removeAction(s->local().selectedItems().items(), true));
        // The hook empties itself when it runs. This shows that the injected answer was indeed
        // sent; without it the row would pass on the core's listing alone.
        QVERIFY(!s->prompts->onLoading);
        QVERIFY(waitFor([&] { return !QFileInfo::exists(victim); }));
        QVERIFY(sim().settle());
        // Collects the path of each file the core was told to remove. Comparing the whole list in
        // order shows both that nothing outside was touched and that nothing inside was left out.
        QStringList removed;
        for (const QJsonValue &call : sim().allCalls("session_remove_file"))
            removed << call.toArray().at(2).toString();
        QStringList expected{victim + "/a.txt", victim + "/sub/b.txt"};
        if (onDisk)
            for (const QString &name : names)
                expected << victim + "/" + name;
        QCOMPARE(removed, expected);
        QCOMPARE(contentOf(outside + "/keep.txt"), QByteArray("keep"));
        QVERIFY(waitFor([&] { return s->jobs().jobTable().last().state != JobState::none; }));
        const JobProgress job = s->jobs().jobTable().last();
        QCOMPARE(job.state, left > 0 ? JobState::error : JobState::done);
        // The message must state how many entries were left, 2 in the row "refused among bare
        // names".
        if (left > 0)
            QVERIFY2(job.display(*m_context).contains(QString::number(left)),
                     qPrintable(job.display(*m_context)));
        closeSession(s);
    }

    // A job restored to start by itself has no row; Cancel at its overwrite question still tells
    // the core, which otherwise holds the job waiting for an answer.
    void cancelAnswersARestoredJob()
    {
        writeFile(m_local + "/report.txt", "old");
        auto s = open();
        QVERIFY(s);
        s->files->overwriteAnswers = {{false, false}};
        // The shape in which an earlier session's job is handed back. With "auto_start" set it
        // runs without the user, and the existing report.txt then raises the overwrite question.
        const QJsonObject job{{"remote", "/home/user/Documents/report.txt"},
                              {"to", m_local + "/report.txt"},
                              {"show_hidden", false},
                              {"file_num", 0},
                              {"is_remote", true},
                              {"auto_start", true},
                              {"id", 9001}};
        QVERIFY(inject(
            *s, {{"name", "load_last_job"},
                 {"value", QString::fromUtf8(QJsonDocument(job).toJson(QJsonDocument::Compact))}}));
        QVERIFY(waitFor([&] { return !s->files->asked.isEmpty(); }));
        QVERIFY(sim().settle());
        QCOMPARE(s->files->asked, QStringList{"overwrite:" + m_local + "/report.txt"});
        QVERIFY(s->jobs().jobTable().isEmpty());
        // There is no row to take the job from, so the id in the cancel call must come from the
        // question itself: 9001, as injected.
        const QJsonArray cancels = sim().allCalls("session_cancel_job");
        QCOMPARE(cancels.size(), 1);
        QCOMPARE(cancels.at(0).toArray().at(1).toInt(), 9001);
        QVERIFY(sim().allCalls("session_set_confirm_override_file").isEmpty());
        QCOMPARE(contentOf(m_local + "/report.txt"), QByteArray("old"));
        closeSession(s);
    }

    // A peer's listing with names that lead elsewhere: nothing of it is written outside the
    // destination folder, and the names refused reach the log on one line each.
    void traversalNamesAreRefused()
    {
        auto s = open();
        QVERIFY(s);
        // The text is a raw string, so its escapes belong to JSON: \n becomes a real line break in
        // the name, and two backslashes become one.
        const QByteArray listing =
            R"({"id":0,"path":"/evil","entries":[)"
            R"({"entry_type":4,"modified_time":1,"name":"..","size":1},)"
            R"({"entry_type":4,"modified_time":1,"name":"../escape.txt","size":1},)"
            R"({"entry_type":4,"modified_time":1,"name":"/etc/escape.txt","size":1},)"
            R"({"entry_type":4,"modified_time":1,"name":"../x\nFORGED line","size":1},)"
            R"({"entry_type":4,"modified_time":1,"name":"..\\escape.txt","size":1},)"
            R"({"entry_type":0,"modified_time":1,"name":"sub/dir","size":0}]})";
        QJsonObject evt{
            {"name", "file_dir"}, {"is_local", "false"}, {"value", QString::fromUtf8(listing)}};
        // The read waits for the peer; the injected answer takes its place.
        auto read = s->remote().openDirectory("/evil");
        // The pane must be waiting for this read before the answer is injected. Seeing the call in
        // the core's record shows that it is.
        QVERIFY(waitFor([&] { return !sim().allCalls("session_read_remote_dir").isEmpty(); }));
        QCOMPARE(m_hooks->event(lvtest::SessionHooks::text(s->ffi->sessionId).constData(),
                                QJsonDocument(evt).toJson(QJsonDocument::Compact).constData()),
                 1);
        run(std::move(read));
        // All six names are listed. The refusal comes when they are to be received, not when the
        // listing is shown.
        QCOMPARE(s->remote().directory().entries.size(), 6);
        const qsizetype before = sim().allCalls("session_send_files").size();
        lvtest::LogCapture log("lumivane.files");
        s->remote().selectedItems().selectAll(s->remote().directory().entries);
        run(s->remote().sendSelection());
        QVERIFY(sim().settle());
        // Only the name with backslashes is a name here (they separate nothing on this side): it
        // is received under that name, in the destination folder.
        const QJsonArray sends = sim().allCalls("session_send_files");
        QCOMPARE(sends.size(), before + 1);
        QCOMPARE(sends.last().toArray().at(3).toString(), m_local + "/..\\escape.txt");
        QVERIFY(!QFileInfo::exists(m_work->filePath("escape.txt")));
        const QStringList refused = log.linesStartingWith("Refused to receive");
        QCOMPARE(refused.size(), 5);
        // The line break in the name appears in the log as a backslash and an "n", so the name
        // cannot begin a line of its own there.
        QVERIFY2(refused.contains("Refused to receive a file named ../x\\nFORGED line"),
                 qPrintable(refused.join(" | ")));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(u'\n') && !line.startsWith("FORGED"), qPrintable(line));
        closeSession(s);
    }

    // The names a receiving side cannot hold in its folder, and why: a Windows side refuses the
    // characters its file system forbids, a dot or space at the end and a device's name; a Linux
    // side takes all of those, and both refuse a name that is no bare name there.
    void receivingSideNameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("windows"); // why a Windows side refuses it; "" it takes it
        QTest::addColumn<QString>("posix");   // the same for a Linux side
        struct Case
        {
            const char *row;
            QString name;
            const char *windows;
            const char *posix;
        };
        // A device name is taken without regard to case, up to the first dot and without spaces at
        // its end: "CON .txt" and "nul.tar.gz" are devices, "nul-report.txt" is not. The
        // superscripts one to three count as port numbers and four does not. Where two reasons
        // could apply, "not a name" comes first: "C:notes.txt" is a drive, while the colon in
        // "report 10:30.txt" is a forbidden character.
        const Case cases[] = {
            {"a colon inside", "report 10:30.txt", "character", ""},
            {"a question mark", "a?b.txt", "character", ""},
            {"less than", "a<b.txt", "character", ""},
            {"greater than", "a>b.txt", "character", ""},
            {"a bar", "a|b.txt", "character", ""},
            {"a double quote", "say \"hi\".txt", "character", ""},
            {"an asterisk", "all*.txt", "character", ""},
            {"a tab", "tab\there.txt", "character", ""},
            {"a line break", "two\nlines.txt", "character", ""},
            {"an escape", QString("esc") + QChar(0x1b) + ".txt", "character", ""},
            {"the last control character", QString("unit") + QChar(0x1f), "character", ""},
            {"a trailing dot", "notes.", "ending", ""},
            {"a trailing space", "notes.txt ", "ending", ""},
            {"CON", "CON", "device", ""},
            {"prn in lower case", "prn", "device", ""},
            {"AUX with an extension", "Aux.log", "device", ""},
            {"NUL with two extensions", "nul.tar.gz", "device", ""},
            {"COM1", "COM1", "device", ""},
            {"COM9 with an extension", "com9.txt", "device", ""},
            {"LPT1", "LPT1", "device", ""},
            {"LPT9 with an extension", "lPt9.dat", "device", ""},
            {"a device with spaces before its extension", "CON .txt", "device", ""},
            {"COM with a superscript one", QString::fromUtf8("COM¹"), "device", ""},
            {"LPT with a superscript three", QString::fromUtf8("lpt³.txt"), "device", ""},
            {"the console's input", "CONIN$", "device", ""},
            {"the console's output in lower case", "conout$", "device", ""},
            {"the console's input with an extension", "CoNiN$.txt", "device", ""},
            {"the console's output with spaces and two extensions", "CONOUT$ .tar.gz", "device",
             ""},
            {"backslashes", "..\\notes.txt", "not a name", ""},
            {"a drive", "C:notes.txt", "not a name", ""},
            {"dots", "..", "not a name", "not a name"},
            {"a slash", "a/b.txt", "not a name", "not a name"},
            {"empty", "", "not a name", "not a name"},
            {"a plain name", "notes.txt", "", ""},
            {"spaces inside", "name with spaces inside.txt", "", ""},
            {"dots inside", "archive.tar.gz", "", ""},
            {"a leading dot", ".profile", "", ""},
            {"unicode", QString::fromUtf8("résumé 履歴.txt"), "", ""},
            {"a device's name inside a longer one", "CONSOLE.txt", "", ""},
            {"a device's name at the start", "nul-report.txt", "", ""},
            {"a port past nine", "COM10.txt", "", ""},
            {"a port without a number", "LPT.txt", "", ""},
            {"a port with a letter", "COM1x.txt", "", ""},
            {"a port with a superscript four", QString::fromUtf8("COM⁴.txt"), "", ""},
            {"the console's buffer without its dollar", "CONIN.txt", "", ""},
            {"the console's buffer with more after its dollar", "CONOUT$2.txt", "", ""},
            {"a dollar after another device", "CON$.txt", "", ""},
            {"a delete character", QString("del") + QChar(0x7f), "", ""},
        };
        for (const Case &c : cases)
            QTest::newRow(c.row) << c.name << QString(c.windows) << QString(c.posix);
    }
    void receivingSideNameRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, windows);
        QFETCH(QString, posix);
        // Turns the reason into the word used in the table. The switch has no default, so a
        // compiler can warn when a reason is added; the "?" after it matches no row.
        const auto why = [&](bool isWindows) -> QString {
            switch (PathUtil::nameRefusal(name, isWindows)) {
            case PathUtil::NameRefusal::none:
                return "";
            case PathUtil::NameRefusal::notAName:
                return "not a name";
            case PathUtil::NameRefusal::forbiddenCharacter:
                return "character";
            case PathUtil::NameRefusal::trailingDotOrSpace:
                return "ending";
            case PathUtil::NameRefusal::deviceName:
                return "device";
            }
            return "?";
        };
        QCOMPARE(why(true), windows);
        QCOMPARE(why(false), posix);
    }

    // A local file is sent under its name joined by the receiving side's rules: a name that is
    // a plain name here but a way out of the folder chosen there (a backslash or a drive on a
    // Windows peer), or one a Windows peer's file system does not take, is not sent, and the user
    // is told which and why. A Linux peer takes all of those but the way out.
    void localNamesFollowTheReceivingSidesRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("to");   // empty: refused
        QTest::addColumn<QString>("told"); // the toast of a refused name
        // Puts the expected toast together from the reason and the name, the way the user sees it:
        // "Not sent, ", the reason, a colon and the name.
        const auto notSent = [](const QString &why, const QString &name) {
            return "Not sent, " + why + ": " + name;
        };
        const QString notAName = "the name is not a file name on the receiving side";
        const QString character = "the name holds a character Windows does not allow in a file "
                                  "name (< > : \" | ? * or a control character)";
        const QString ending = "the name ends in a dot or a space, which Windows drops";
        const QString device = "the name is reserved for a device on Windows";
        QTest::newRow("backslashes to Windows")
            << "..\\notes.txt" << true << "" << notSent(notAName, "..\\notes.txt");
        QTest::newRow("a drive to Windows")
            << "C:notes.txt" << true << "" << notSent(notAName, "C:notes.txt");
        QTest::newRow("a plain name to Windows") << "notes.txt" << true << "C:\\dest\\notes.txt"
                                                 << "";
        QTest::newRow("backslashes to Linux")
            << "..\\notes.txt" << false << "/home/user/..\\notes.txt"
            << "";
        QTest::newRow("a colon to Windows")
            << "report 10:30.txt" << true << "" << notSent(character, "report 10:30.txt");
        QTest::newRow("a colon to Linux")
            << "report 10:30.txt" << false << "/home/user/report 10:30.txt"
            << "";
        // A control character is shown as an escape: the toast keeps its lines.
        QTest::newRow("a line break to Windows")
            << "two\nlines.txt" << true << "" << notSent(character, "two\\x0alines.txt");
        QTest::newRow("a trailing dot to Windows")
            << "notes." << true << "" << notSent(ending, "notes.");
        QTest::newRow("a device to Windows")
            << "Nul.txt" << true << "" << notSent(device, "Nul.txt");
        QTest::newRow("a device to Linux") << "Nul.txt" << false << "/home/user/Nul.txt"
                                           << "";
        QTest::newRow("unicode with spaces to Windows")
            << QString::fromUtf8("résumé 履歴.tar.gz") << true
            << QString::fromUtf8("C:\\dest\\résumé 履歴.tar.gz") << "";
    }
    void localNamesFollowTheReceivingSidesRules()
    {
        QFETCH(QString, name);
        QFETCH(bool, windows);
        QFETCH(QString, to);
        QFETCH(QString, told);
        // The file really exists under this name, which this side's file system must allow. A
        // refusal then comes from the receiving side's rules and not from a missing file.
        writeFile(m_local + "/" + name, "notes");
        auto s = open();
        QVERIFY(s);
        Entry entry = makeEntry(4, name.toUtf8().constData(), 5);
        entry.path = m_local + "/" + name;
        // The receiving side is described by hand, because the configured peer is a Linux one.
        // sendFiles() goes by the rules and the folder given here, so Windows rules can be tested
        // without a Windows peer.
        DirectoryData receiving;
        receiving.options.isWindows = windows;
        receiving.directory.path =
            windows ? QStringLiteral("C:\\dest") : QStringLiteral("/home/user");
        const qsizetype before = sim().allCalls("session_send_files").size();
        lvtest::LogCapture log("lumivane.files");
        run(s->local().sendFiles({entry}, true, receiving));
        QVERIFY(sim().settle());
        const QJsonArray sends = sim().allCalls("session_send_files");
        QStringList toasts;
        // Looks at error toasts only, so other messages do not count as a refusal.
        for (const auto &call : s->prompts->calls) {
            if (call.kind == QLatin1String("toast") && call.toast.error)
                toasts << call.text;
        }
        if (!to.isEmpty()) {
            QCOMPARE(sends.size(), before + 1);
            QCOMPARE(sends.last().toArray().at(3).toString(), to);
            QVERIFY2(toasts.isEmpty(), qPrintable(toasts.join(" | ")));
        } else {
            // A refused name leaves no trace of a job: no call to the core and no row. The user
            // gets one toast and the log one line.
            QCOMPARE(sends.size(), before);
            QVERIFY(s->jobs().jobTable().isEmpty());
            QCOMPARE(toasts.size(), 1);
            QCOMPARE(toasts.constFirst(), told);
            QCOMPARE(log.linesStartingWith("Refused to send a file named").size(), 1);
        }
        closeSession(s);
    }

    // Names refused for different reasons in one selection: what can go goes, and one toast
    // tells the rest, a line for each reason.
    void refusedNamesAreToldByReason()
    {
        const QStringList names{"b|c.txt", "CON.txt", "notes.txt", "draft.", "a?b.txt"};
        for (const QString &name : names)
            writeFile(m_local + "/" + name, "notes");
        auto s = open();
        QVERIFY(s);
        // select() works on the pane's listing, so the files just written have to be in it.
        run(s->local().refresh());
        select(s->local(), names);
        DirectoryData receiving;
        receiving.options.isWindows = true;
        receiving.directory.path = QStringLiteral("C:\\dest");
        const qsizetype before = sim().allCalls("session_send_files").size();
        run(s->local().sendFiles(s->local().selectedItems().items(), true, receiving));
        QVERIFY(sim().settle());
        const QJsonArray sends = sim().allCalls("session_send_files");
        // Of five names only notes.txt can go, and it goes even though the others are refused.
        QCOMPARE(sends.size(), before + 1);
        QCOMPARE(sends.last().toArray().at(3).toString(), QString("C:\\dest\\notes.txt"));
        QStringList toasts;
        for (const auto &call : s->prompts->calls)
            if (call.kind == QLatin1String("toast"))
                toasts << call.text;
        QCOMPARE(toasts.size(), 1);
        // The names of a reason in the order of the selection (the listing's, by name).
        QStringList lines = toasts.constFirst().split(u'\n');
        // Sorted because the order of the reasons is not part of the rule. The order of names
        // within a line is: a?b.txt comes before b|c.txt, as listed, although it was written after
        // it.
        lines.sort();
        QCOMPARE(lines, (QStringList{
                            "Not sent, the name ends in a dot or a space, which Windows drops: "
                            "draft.",
                            "Not sent, the name holds a character Windows does not allow in a "
                            "file name (< > : \" | ? * or a control character): a?b.txt, b|c.txt",
                            "Not sent, the name is reserved for a device on Windows: CON.txt",
                        }));
        closeSession(s);
    }

    // A name from the peer that this computer cannot take is not received, and the user is
    // told so in the words of a receive.
    void refusedReceiveIsToldAsNotReceived()
    {
        auto s = open();
        QVERIFY(s);
        // The entries are made by hand with their paths, so the refused name does not depend on
        // what the peer lists.
        Entry climbing = makeEntry(4, "..", 1);
        climbing.path = "/home/user/..";
        Entry plain = makeEntry(4, "report.txt", 1);
        plain.path = "/home/user/Documents/report.txt";
        const qsizetype before = sim().allCalls("session_send_files").size();
        run(s->remote().sendFiles({climbing, plain}, false, s->local().directoryData()));
        QVERIFY(sim().settle());
        // The second entry is still received, which shows that one refused name does not stop the
        // rest of the selection.
        QCOMPARE(sim().allCalls("session_send_files").size(), before + 1);
        QStringList toasts;
        for (const auto &call : s->prompts->calls)
            if (call.kind == QLatin1String("toast"))
                toasts << call.text;
        QCOMPARE(
            toasts,
            QStringList{"Not received, the name is not a file name on the receiving side: .."});
        closeSession(s);
    }

    // A listing that comes back after the user went to another folder is not shown: the pane
    // stays in the folder the user went to.
    void listingOfAFolderLeftBehindIsDropped()
    {
        auto s = open();
        QVERIFY(s);
        // The peer has not answered for "/evil" yet when the user goes on to Documents.
        auto late = s->remote().openDirectory("/evil");
        // The first read must have reached the core before the user moves on, otherwise there
        // would be no late answer to drop.
        QVERIFY(waitFor([&] { return !sim().allCalls("session_read_remote_dir").isEmpty(); }));
        run(s->remote().openDirectory("/home/user/Documents"));
        QCOMPARE(s->remote().directory().path, QString("/home/user/Documents"));
        const QByteArray listing =
            R"({"id":0,"path":"/evil","entries":[{"entry_type":4,"modified_time":1,)"
            R"("name":"late.txt","size":1}]})";
        QJsonObject evt{
            {"name", "file_dir"}, {"is_local", "false"}, {"value", QString::fromUtf8(listing)}};
        QCOMPARE(m_hooks->event(lvtest::SessionHooks::text(s->ffi->sessionId).constData(),
                                QJsonDocument(evt).toJson(QJsonDocument::Compact).constData()),
                 1);
        // The abandoned request still has to finish. It ends without changing the folder shown.
        run(std::move(late));
        QCOMPARE(s->remote().directory().path, QString("/home/user/Documents"));
        // The folder shown is still refreshed as before.
        run(s->remote().refresh());
        QCOMPARE(s->remote().directory().path, QString("/home/user/Documents"));
        closeSession(s);
    }

    // A refresh asked while the pane opens another folder (a transfer ending just after the user
    // went up) refreshes the folder being opened, not the one being left.
    void refreshWhileOpeningAnotherFolder()
    {
        QVERIFY(QDir().mkpath(m_local + "/many"));
        auto s = open();
        QVERIFY(s);
        run(s->local().openDirectory(m_local + "/many"));
        QCOMPARE(s->local().directory().path, m_local + "/many");
        // Neither task is waited for before the other is started, so the refresh is asked while
        // the pane still shows "many" and the folder above is on its way.
        auto up = s->local().openDirectory(m_local);
        auto refreshed = s->local().refresh();
        run(std::move(up));
        run(std::move(refreshed));
        QVERIFY(sim().settle());
        // A refresh of the folder being left would bring its listing last and put the pane back
        // into "many".
        QCOMPARE(s->local().directory().path, m_local);
        closeSession(s);
    }

    // Home and another folder asked one after the other before the peer answers: the folder
    // asked last is the one the pane shows, and the peer's home is still known.
    void folderAskedLastWins_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("shown");
        // "" is the Home button.
        QTest::newRow("home, then a folder") << ""
                                             << "/home/user/Documents"
                                             << "/home/user/Documents";
        QTest::newRow("a folder, then home") << "/home/user/Documents"
                                             << ""
                                             << "/home/user";
    }
    void folderAskedLastWins()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, shown);
        auto s = open();
        QVERIFY(s);
        FileController &pane = s->remote();
        // Neither way waits for an answer. openDirectory() returns a task, which is handed to
        // spawn() so that it can run on by itself.
        const auto ask = [&](const QString &path) {
            if (path.isEmpty())
                pane.goToHomeDirectory();
            else
                reactive::spawn(pane.openDirectory(path), "open directory");
        };
        const qsizetype before = sim().allCalls("session_read_remote_dir").size();
        // Both asked before the event loop runs: neither answer can come in between.
        ask(first);
        ask(second);
        // Both requests must have reached the core. The count is "at least", since a further read
        // does no harm here.
        QVERIFY(waitFor(
            [&] { return sim().allCalls("session_read_remote_dir").size() >= before + 2; }));
        QVERIFY(sim().settle());
        QVERIFY(waitFor([&] { return pane.directory().path == shown; }));
        // The folder may be right for a moment and then be replaced by the slower answer. Settling
        // again and delivering the events still queued gives that answer its chance before the
        // final check.
        QVERIFY(sim().settle());
        QCoreApplication::processEvents();
        QCOMPARE(pane.directory().path, shown);
        // The home folder is learned from the answer to the Home request. It must be kept even
        // when the listing that brought it is not the one shown.
        QCOMPARE(pane.options().home, QString("/home/user"));
        closeSession(s);
    }
};

LV_TEST_MAIN(TestFileModel)
#include "tst_file_model.moc"
