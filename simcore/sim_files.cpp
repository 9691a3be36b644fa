// File transfer of the stand-in core. The local side is this machine's real file system; the
// peer's side is a sandbox directory of its own (seeded with a small tree on first use) that the
// peer presents with its platform's path rules: "C:\..." for a Windows peer, "/..." otherwise.
// Every peer path is mapped into the sandbox and refused when it would leave it (a ".." part,
// another drive, a link pointing out of it).
//
// Transfers run as jobs on the session's connection worker, one chunk per turn, so reads,
// answers and other jobs interleave with them. A job stops at an existing destination file until
// the front end answers the overwrite question, and is held by the core when a test configured
// "files": {"hold_after_bytes": n}; session_resume_job continues it. A job left unfinished when
// its session closes is saved per peer and offered again ("load_last_job") by the next
// file-transfer session with that peer.

#include "generated_operations.h"
#include "sim_config.h"
#include "sim_options.h"
#include "sim_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <variant>

namespace lvsim {

namespace ops = lv::ops;
namespace fs = std::filesystem;

namespace {

// Bytes copied in one turn of a job, here 131072. sameContent compares files in blocks of the same
// size. A larger value would hold up the connection's other work for longer, since a chunk is read
// and written without a break.
constexpr size_t kChunk = 128 * 1024;
// Key in the persistent store. Below it lies an object that maps a peer's ID to an array of saved
// jobs; savedJobs reads it, filesViewClosed writes it and emitSavedJobs erases a peer's entry.
constexpr const char *kSavedJobs = "file_jobs";

// ---- Paths ----

struct Side
{
    bool peer = false;    // the sandbox, else the real file system
    bool windows = false; // the peer's path rules
    // toFs compares resolved paths with this one, so it has to be resolved as well. It stays empty
    // for the local side.
    fs::path root;        // the sandbox (canonical), for the peer side
    std::string home;     // the presented home directory
};

// Locks conn.mutex itself, so a caller should not hold it already; peerSide calls it outside its
// own locked block. A platform that is missing, is not a string or is spelled otherwise gives the
// "/" path rules.
bool peerIsWindows(Connection &conn)
{
    std::lock_guard lock(conn.mutex);
    auto it = conn.peer.find("platform");
    return it != conn.peer.end() && it->is_string() && it->get<std::string>() == "Windows";
}

// Locks conn.mutex itself, like peerIsWindows. A name that is missing, is not a string or is not a
// bare name is replaced by "user", so "a/b" gives the home folder "user" and not a nested one.
std::string peerUser(Connection &conn)
{
    std::lock_guard lock(conn.mutex);
    auto it = conn.peer.find("username");
    std::string user = it != conn.peer.end() && it->is_string() ? it->get<std::string>() : "user";
    // The user name becomes a folder name of the sandbox: only a bare name will do.
    if (user.empty() || user == "." || user == ".." ||
        user.find_first_of("/\\:") != std::string::npos || user.find('\0') != std::string::npos)
        user = "user";
    return user;
}

// Replaces what the file held. A failed open or write is not reported; the function serves just to
// seed the sandbox.
void writeFile(const fs::path &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The peer's files: configured per peer ("files_root"), else a folder of the data directory.
// Seeded once, when the home directory is missing.
Side peerSide(Connection &conn)
{
    // This runs again for nearly every peer request and for each turn of a job, so after the first
    // call it should cost little more than a look for the home directory. If the home directory is
    // gone, the next call seeds the tree anew.
    Side s;
    s.peer = true;
    s.windows = peerIsWindows(conn);
    std::string configured;
    {
        std::lock_guard lock(conn.mutex);
        auto it = conn.peer.find("files_root");
        if (it != conn.peer.end() && it->is_string())
            configured = it->get<std::string>();
    }
    // The ID has to stay a single folder name below "peer-files". Separators become underscores,
    // so "a/b" gives "a_b", and the names that mean the current or the parent directory are
    // replaced below.
    std::string folder = conn.peerId;
    std::replace_if(
        folder.begin(), folder.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
    if (folder.empty() || folder == "." || folder == "..")
        folder = "peer";
    // A configured root is taken as it stands and the peer's ID then plays no part, so two peers
    // configured with the same root share their files.
    const fs::path root = configured.empty() ? fs::path(dataDirectory()) / "peer-files" / folder
                                             : fs::path(configured);
    const std::string user = peerUser(conn);
    const fs::path homeRel = s.windows ? fs::path("Users") / user : fs::path("home") / user;
    std::error_code ec;
    if (!fs::exists(root / homeRel, ec)) {
        const fs::path home = root / homeRel;
        fs::create_directories(home / "Documents" / "notes", ec);
        fs::create_directories(home / "Pictures", ec);
        fs::create_directories(home / "Empty Folder", ec);
        fs::create_directories(home / "Projects" / "empty-sub", ec);
        writeFile(home / "Documents" / "report.txt", "Quarterly report\n");
        writeFile(home / "Documents" / "notes" / "todo.txt", "- water the plants\n");
        writeFile(home / "Pictures" / "photo.png", std::string(40000, '\x7f'));
        writeFile(home / "Projects" / "readme.md", "# Projects\n");
        writeFile(home / ".profile", "export EDITOR=vi\n");
        // 1572864 bytes, which is exactly twelve chunks of 131072. The file is large enough for a
        // transfer to be held, cancelled or saved partway.
        std::string big(1536 * 1024, '\0');
        // The byte depends on the offset, so a chunk written in the wrong place shows up in a
        // comparison. Offset 0 gives 0, while offset 4096 gives 1, because 4096 * 131 is a
        // multiple of 256 and i / 4096 adds one. Chunks that follow each other differ by 32 in
        // every byte, and the pattern repeats after 1 MiB.
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = char((i * 131 + i / 4096) & 0xff);
        writeFile(home / "big.bin", big);
    }
    // Links in the root's own path are resolved here. Without this, a data directory reached
    // through a link would make the resolved paths in toFs look as if they lay outside the
    // sandbox.
    s.root = fs::weakly_canonical(root, ec);
    s.home = s.windows ? "C:\\Users\\" + user : "/home/" + user;
    return s;
}

// Leaves peer false and root empty, so toFs applies no sandbox check to this side. Without HOME,
// listings of an empty path start at "/".
Side localSide()
{
    Side s;
    const char *home = std::getenv("HOME");
    s.home = home ? home : "/";
    return s;
}

// The parts of a presented peer path below the sandbox root; nothing when the path leaves it.
std::optional<std::vector<std::string>> peerParts(const Side &s, const std::string &path)
{
    // The system's file calls end a path at the first NUL, so the path used would not be the path
    // checked here.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    std::string rest = path;
    if (s.windows) {
        // Drive C, in either case, stands for the sandbox root, and no other drive exists.
        if (rest.size() < 2 || rest[1] != ':' || (rest[0] != 'C' && rest[0] != 'c'))
            return std::nullopt;
        rest = rest.substr(2);
        if (!rest.empty() && rest[0] != '\\' && rest[0] != '/')
            return std::nullopt; // "C:foo" is relative to a current directory the peer has not
    } else if (rest.empty() || rest[0] != '/') {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // start may equal the size: after a trailing separator, or with an empty rest, one last empty
    // part is read and dropped below. The loop then ends because start moves past the size.
    while (start <= rest.size()) {
        size_t end = s.windows ? rest.find_first_of("\\/", start) : rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string part = rest.substr(start, end - start);
        // A ".." part is refused even where it would stay inside: "/home/../home" is not accepted.
        // So no later step has to work out where such a path leads.
        if (part == "..")
            return std::nullopt;
        if (s.windows && part.find(':') != std::string::npos)
            return std::nullopt; // another drive or a stream name
        // Doubled and trailing separators and "." parts vanish: "/a//./b/" gives "a" and "b".
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// A presented path of the side as a path of this machine. The peer's is checked to stay inside
// its sandbox also after links are followed.
std::optional<fs::path> toFs(const Side &s, const std::string &path)
{
    // A local path must be absolute. Its ".." parts are resolved on the text alone, so "/a/../b"
    // becomes "/b", and links are neither looked up nor followed here.
    if (!s.peer) {
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
            return std::nullopt;
        return fs::path(path).lexically_normal();
    }
    const auto parts = peerParts(s, path);
    if (!parts)
        return std::nullopt;
    fs::path p = s.root;
    for (const auto &part : *parts)
        p /= part;
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and appends the rest, so the
    // destination of a transfer can be mapped before it is created.
    const fs::path real = fs::weakly_canonical(p, ec);
    if (ec)
        return std::nullopt;
    // For the root itself this gives ".", which is accepted. Callers that must not touch the root,
    // such as rename and the removal of empty directories, compare with side.root themselves.
    const auto rel = real.lexically_relative(s.root);
    if (rel.empty() || *rel.begin() == "..")
        return std::nullopt;
    // Links have been followed by now, so the caller works on what a link points to and not on the
    // link.
    return real;
}

// Adds a separator only where dir has none at its end: "/" and "a" give "/a", not "//a". Under
// Windows rules a trailing "/" counts as well, since peerParts accepts both kinds.
std::string joinPresented(const Side &s, const std::string &dir, const std::string &name)
{
    const char sep = s.windows ? '\\' : '/';
    if (dir.empty())
        return name;
    if (dir.back() == sep || (s.windows && dir.back() == '/'))
        return dir + name;
    return dir + sep + name;
}

// A relative path ("a/b") in the side's style.
std::string presentedRelative(const Side &s, const fs::path &rel)
{
    std::string out = rel.generic_string();
    if (s.windows)
        std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// The leading dot decides on both sides, also for a peer with Windows rules.
bool hiddenName(const std::string &name)
{
    return !name.empty() && name[0] == '.';
}

// Seconds since the Unix epoch, or 0 when the time can't be read. The conversion to the system
// clock is needed because the file clock may count from another epoch.
int64_t mtimeOf(const fs::directory_entry &e)
{
    std::error_code ec;
    const auto t = e.last_write_time(ec);
    if (ec)
        return 0;
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

// The type codes used here are 0 for a directory, 1 for a link to one, 3 for a drive, 4 for a file
// and 5 for a link to a file. readDir relies on the order: 4 and above have a size.
ordered_json entryJson(int type, int64_t mtime, const std::string &name, uint64_t size)
{
    ordered_json e;
    e["entry_type"] = type;
    e["modified_time"] = mtime;
    e["name"] = name;
    e["size"] = size;
    return e;
}

// The type of a listed item; links are listed on the local side and left out of the sandbox.
std::optional<int> entryType(const Side &s, const fs::directory_entry &e)
{
    std::error_code ec;
    // is_symlink looks at the item itself, while the two tests below follow a link to its target.
    // A link whose target is missing passes neither of them and is left out of the listing.
    const bool link = e.is_symlink(ec);
    if (link && s.peer)
        return std::nullopt;
    if (e.is_directory(ec))
        return link ? 1 : 0;
    if (e.is_regular_file(ec))
        return link ? 5 : 4;
    return std::nullopt;
}

// Directory listings carry the id 0. The recursive listing made before a removal carries the id of
// the request instead.
ordered_json listing(int id, const std::string &path, ordered_json entries)
{
    ordered_json l;
    l["id"] = id;
    l["path"] = path;
    l["entries"] = std::move(entries);
    return l;
}

// The listing of a directory, or an error text.
std::variant<ordered_json, std::string> readDir(const Side &s, std::string path, bool showHidden)
{
    if (path.empty())
        path = s.home;
    // This has to come before toFs, which refuses a Windows path without a drive letter. The
    // answer is the one drive the sandbox presents.
    if (s.windows && (path == "/" || path == "\\")) {
        ordered_json drives = ordered_json::array();
        drives.push_back(entryJson(3, 0, "C:", 0));
        return listing(0, path, std::move(drives));
    }
    const auto dir = toFs(s, path);
    std::error_code ec;
    if (!dir || !fs::is_directory(*dir, ec))
        return std::string("No such directory: ") + path;
    ordered_json entries = ordered_json::array();
    for (const auto &e :
         fs::directory_iterator(*dir, fs::directory_options::skip_permission_denied, ec)) {
        const std::string name = e.path().filename().string();
        if (!showHidden && hiddenName(name))
            continue;
        const auto type = entryType(s, e);
        if (!type)
            continue;
        std::error_code sizeEc;
        // Directories and links to them report 0. A file whose size can't be read also reports 0
        // and stays in the listing.
        const uint64_t size = *type >= 4 ? e.file_size(sizeEc) : 0;
        entries.push_back(entryJson(*type, mtimeOf(e), name, sizeEc ? 0 : size));
    }
    // A directory that may not be read does not end up here: skip_permission_denied opens it as an
    // empty one, so it is listed without entries.
    if (ec)
        return std::string("Cannot read ") + path + ": " + ec.message();
    return listing(0, path, std::move(entries));
}

// Every file beneath dir, as paths relative to it, in a stable order.
std::vector<fs::path> filesBeneath(const Side &s, const fs::path &dir, bool showHidden)
{
    std::vector<fs::path> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    // An error while walking ends the loop, and the files found so far are still returned. Links
    // to directories are not entered, as the iterator does not follow them by default.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code e2;
        if ((!showHidden && hiddenName(name)) || (s.peer && it->is_symlink(e2))) {
            // Skipping the entry alone would still descend into it. This keeps out the contents of
            // a hidden folder as well, so ".git/config" does not appear when hidden items are off.
            if (it->is_directory(e2))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(e2))
            out.push_back(it->path().lexically_relative(dir));
    }
    // Directory order is unspecified, but jobs refer to files by their index. A saved job that
    // stopped at file 3 finds the same file again only if an unchanged tree gives the same order.
    std::sort(out.begin(), out.end());
    return out;
}

// Directories beneath dir (itself included) that hold nothing.
std::vector<fs::path> emptyDirsBeneath(const Side &s, const fs::path &dir, bool showHidden)
{
    std::vector<fs::path> out;
    std::error_code ec;
    // Emptiness is judged by what would be shown: a folder that holds just ".cache" counts as
    // empty when hidden items are off. A folder that can't be opened does not count as empty.
    auto isEmpty = [&](const fs::path &d) {
        std::error_code e2;
        for (const auto &child : fs::directory_iterator(d, e2)) {
            if (showHidden || !hiddenName(child.path().filename().string()))
                return false;
        }
        return !e2;
    };
    // The recursive iterator does not return its starting directory, so that one is tested here.
    // An empty relative path stands for it, and the caller turns it back into the path asked for.
    if (isEmpty(dir))
        out.push_back(fs::path());
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        const std::string name = it->path().filename().string();
        if ((!showHidden && hiddenName(name)) || (s.peer && it->is_symlink(e2))) {
            if (it->is_directory(e2))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory(e2) && isEmpty(it->path()))
            out.push_back(it->path().lexically_relative(dir));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- Events ----

ordered_json fileEvent(const char *name)
{
    ordered_json e;
    e["name"] = name;
    return e;
}

// Numbers travel as text in these events, so id 7 is sent as "7". Requests without a Job, such as
// creating or renaming, end with this event too and leave the speed at 0.
void emitJobDone(Connection &conn, const std::shared_ptr<View> &view, int id, int fileNum,
                 double speed = 0)
{
    ordered_json e = fileEvent("job_done");
    e["id"] = std::to_string(id);
    e["file_num"] = std::to_string(fileNum);
    e["speed"] = std::to_string(speed);
    emitTo(conn, view, e);
}

// Used both for jobs and for single requests that failed. It does not touch the registry, so a
// caller that gives up a registered job drops it first.
void emitJobError(Connection &conn, const std::shared_ptr<View> &view, int id,
                  const std::string &err, int fileNum)
{
    ordered_json e = fileEvent("job_error");
    e["id"] = std::to_string(id);
    e["err"] = err;
    e["file_num"] = std::to_string(fileNum);
    emitTo(conn, view, e);
}

void emitDir(Connection &conn, const std::shared_ptr<View> &view, const ordered_json &l,
             bool isLocal)
{
    ordered_json e = fileEvent("file_dir");
    // The listing goes in as JSON text inside the event, not as a nested object, so the receiver
    // has to parse it a second time.
    e["value"] = l.dump();
    e["is_local"] = isLocal ? "true" : "false";
    emitTo(conn, view, e);
}

// ---- Jobs ----

struct Job
{
    int id = 0;
    // A queued step keeps the job alive but not the view. Once the view is gone, stepJob returns
    // without queueing another turn.
    std::weak_ptr<View> view;
    bool isRemote = false; // the source is the peer
    bool isDir = false;
    bool includeHidden = false;
    std::string from;            // presented, on the source side
    std::string to;              // presented, on the destination side
    std::vector<fs::path> files; // relative to the source (one empty path for a single file)
    uint64_t totalSize = 0;
    // Bytes done over all files. Skipped files count in full, as do files and bytes done before a
    // job was re-created, so the value can be set against totalSize.
    uint64_t finished = 0;
    // Index into files of the one being worked on. When it reaches files.size() the next turn ends
    // the job.
    size_t fileNum = 0;
    uint64_t offset = 0;  // within the current file
    bool decided = false; // the current file may be written
    // Set together with the overwrite question. While it is set stepJob does nothing, and just the
    // answer to that question clears it.
    bool waitingAnswer = false;
    bool paused = false;                 // held by the core, or re-created and not yet resumed
    std::atomic<bool> cancelled = false; // also set by a reset, from the test's thread
    bool running = false;                // a step is queued
    // The answer to apply to later existing files of this job. While it is empty, the front end is
    // asked for each of them.
    std::optional<bool> rememberedOverwrite;
    // When this equals the number of files, finishJob reports the job as skipped and not as done.
    size_t skipped = 0;
    uint64_t heldAt = 0; // bytes done when the core last held the job
    // Speeds are averages since the job was created, so time spent waiting for an answer or held
    // lowers them.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

struct JobRegistry
{
    // Guards the two maps but not the fields of the jobs in them. The functions here hold it
    // briefly and let go before they emit events or touch the store.
    std::mutex mutex;
    // By session ID, then job id. Job state is touched only on the connection's worker.
    std::map<std::string, std::map<int, std::shared_ptr<Job>>> bySession;
    // The saved jobs offered to a peer's session, by peer: re-creating one continues the file
    // it stopped in where it stopped.
    std::map<std::string, std::vector<json>> offered;
};

JobRegistry &jobs()
{
    static JobRegistry r;
    return r;
}

// Returns a shared owner, so the job stays valid for the caller even if it is dropped from the
// registry right after the lock is released.
std::shared_ptr<Job> findJob(const std::string &sessionId, int id)
{
    std::lock_guard lock(jobs().mutex);
    auto s = jobs().bySession.find(sessionId);
    if (s == jobs().bySession.end())
        return nullptr;
    auto j = s->second.find(id);
    return j == s->second.end() ? nullptr : j->second;
}

// An unknown session or id is ignored. A step that is already queued holds its own reference to
// the job, so dropping it does not stop that step; cancelled does.
void dropJob(const std::string &sessionId, int id)
{
    std::lock_guard lock(jobs().mutex);
    if (auto s = jobs().bySession.find(sessionId); s != jobs().bySession.end())
        s->second.erase(id);
}

struct JobSides
{
    Side src;
    Side dst;
};

// Builds both sides afresh, which includes the check for the peer's home directory, and orders
// them by direction: a download reads from the peer, an upload writes to it.
JobSides sidesOf(Connection &conn, const Job &job)
{
    const Side peer = peerSide(conn);
    const Side local = localSide();
    return job.isRemote ? JobSides{peer, local} : JobSides{local, peer};
}

// An empty relative path marks a job of a single file, whose source is from itself. For a folder
// "/home/user/Projects" and the file "readme.md" the result is "/home/user/Projects/readme.md".
// The index must be below files.size().
std::string presentedSource(const JobSides &s, const Job &job, size_t i)
{
    return job.files[i].empty()
               ? job.from
               : joinPresented(s.src, job.from, presentedRelative(s.src, job.files[i]));
}

std::string presentedDestination(const JobSides &s, const Job &job, size_t i)
{
    return job.files[i].empty()
               ? job.to
               : joinPresented(s.dst, job.to, presentedRelative(s.dst, job.files[i]));
}

bool sameContent(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    // Different sizes settle the question without reading any content.
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec)
        return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(kChunk), bb(kChunk);
    while (fa && fb) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        // The last read is short, so the counts are compared and only that many bytes of the
        // buffers; what lies behind them is left from the block before.
        if (fa.gcount() != fb.gcount() ||
            !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
    }
    return true;
}

void stepJob(Connection &conn, const std::string &sessionId, const std::shared_ptr<Job> &job);

void scheduleStep(Connection &conn, const std::string &sessionId, const std::shared_ptr<Job> &job)
{
    // At most one step of a job is queued at a time. A resume or an answer that arrives while one
    // is waiting does not give the job a second chain of turns.
    if (job->running)
        return;
    job->running = true;
    Connection *c = &conn;
    conn.post([c, sessionId, job] {
        // Cleared before the step runs, because stepJob queues the next turn itself. If it were
        // still set then, the job would stop after one chunk.
        job->running = false;
        stepJob(*c, sessionId, job);
    });
}

void finishJob(Connection &conn, const std::shared_ptr<View> &view, const std::string &sessionId,
               const std::shared_ptr<Job> &job)
{
    dropJob(sessionId, job->id);
    const int last = job->files.empty() ? 0 : int(job->files.size()) - 1;
    // An empty folder has no files and is reported as done with file number 0, not as skipped.
    // With three files, three skips give the error with file number 2, while two skips still give
    // job_done.
    if (!job->files.empty() && job->skipped == job->files.size()) {
        emitJobError(conn, view, job->id, "skipped", last);
        return;
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - job->started).count();
    emitJobDone(conn, view, job->id, last, secs > 0 ? double(job->finished) / secs : 0);
}

// One turn of a job: a question, a chunk, or the end.
void stepJob(Connection &conn, const std::string &sessionId, const std::shared_ptr<Job> &job)
{
    const std::shared_ptr<View> view = job->view.lock();
    // Returns without queueing another turn. Whoever clears paused or waitingAnswer therefore has
    // to call scheduleStep, or the job stays where it is.
    if (!view || job->cancelled || job->paused || job->waitingAnswer)
        return;
    if (job->fileNum >= job->files.size()) {
        finishJob(conn, view, sessionId, job);
        return;
    }
    const JobSides sides = sidesOf(conn, *job);
    const size_t i = job->fileNum;
    // Both paths are mapped and checked again on every turn, since files and links may have
    // changed since the last one.
    const auto src = toFs(sides.src, presentedSource(sides, *job, i));
    const auto dst = toFs(sides.dst, presentedDestination(sides, *job, i));
    if (!src || !dst) {
        dropJob(sessionId, job->id);
        emitJobError(conn, view, job->id, "Invalid path", int(i));
        return;
    }
    std::error_code ec;
    // The question belongs to the start of a file. decided keeps it from being asked again after
    // an answer, or after a hold that came before the first byte was written.
    if (!job->decided && job->offset == 0) {
        if (fs::exists(*dst, ec)) {
            if (job->rememberedOverwrite) {
                job->decided = true;
                if (!*job->rememberedOverwrite) {
                    job->skipped++;
                    // The bytes of a skipped file count as done, so progress can still reach the
                    // total.
                    job->finished += fs::file_size(*src, ec);
                    job->fileNum++;
                    job->decided = false;
                    scheduleStep(conn, sessionId, job);
                    return;
                }
            } else {
                // No further turn is queued from here. The job goes on when
                // session_set_confirm_override_file brings an answer for this file number.
                job->waitingAnswer = true;
                ordered_json e = fileEvent("override_file_confirm");
                e["id"] = std::to_string(job->id);
                e["file_num"] = std::to_string(i);
                e["read_path"] = presentedDestination(sides, *job, i);
                // Files of equal size are compared in full within this one turn, so a large pair
                // delays the connection's other work.
                e["is_identical"] = sameContent(*src, *dst) ? "true" : "false";
                e["is_upload"] = job->isRemote ? "false" : "true";
                emitTo(conn, view, e);
                return;
            }
        }
        job->decided = true;
    }
    // Read on every turn, so a changed setting also affects a running job. A missing value, or one
    // that is not an unsigned number, gives 0 and means no hold.
    const uint64_t hold = [] {
        const json files = configValue("files", json::object());
        const json h = files.is_object() ? files.value("hold_after_bytes", json()) : json();
        return h.is_number_unsigned() ? h.get<uint64_t>() : uint64_t(0);
    }();
    // Checked before a chunk, so holds fall on chunk ends. With a limit of 200000 and one large
    // file, the job stops at 262144 bytes, the first chunk end past the limit. After a resume it
    // counts from there and stops next at 524288.
    if (hold > 0 && job->finished - job->heldAt >= hold) {
        job->heldAt = job->finished;
        job->paused = true;
        return;
    }
    // The job lists files and not their folders, so the folder of a nested file is created when
    // its turn comes.
    fs::create_directories(dst->parent_path(), ec);
    std::ifstream in(*src, std::ios::binary);
    // With trunc the file is created or emptied, which is right for the first chunk alone. Later
    // turns open it without trunc: what was written stays, and the open fails if the file has been
    // removed meanwhile.
    std::fstream out(*dst, std::ios::binary | std::ios::in | std::ios::out |
                               (job->offset == 0 ? std::ios::trunc : std::ios::openmode()));
    if (!in || !out) {
        dropJob(sessionId, job->id);
        emitJobError(conn, view, job->id, "Cannot open " + presentedSource(sides, *job, i), int(i));
        return;
    }
    in.seekg(std::streamoff(job->offset));
    out.seekp(std::streamoff(job->offset));
    std::vector<char> buf(kChunk);
    in.read(buf.data(), std::streamsize(buf.size()));
    const auto got = size_t(in.gcount());
    out.write(buf.data(), std::streamsize(got));
    // Closing writes out the buffered data before the file may be resized below and before the
    // next turn opens it again.
    out.close();
    job->offset += got;
    job->finished += got;
    // The size is read again after each chunk, so a source that grows during the transfer is
    // followed to its new end. An empty file is complete after one turn, as offset 0 already
    // reaches size 0.
    const uint64_t size = fs::file_size(*src, ec);
    if (job->offset >= size) {
        // A continued job may find a destination longer than the source, and this cuts off the
        // surplus at the end.
        fs::resize_file(*dst, size, ec);
        // The three fields change together: the next file starts at its first byte and gets its
        // own check for an existing destination.
        job->fileNum++;
        job->offset = 0;
        job->decided = false;
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - job->started).count();
    ordered_json e = fileEvent("job_progress");
    e["id"] = std::to_string(job->id);
    // i is the file this chunk belonged to, even when fileNum has just moved on to the next.
    e["file_num"] = std::to_string(std::min(i, job->files.size() - 1));
    e["speed"] = std::to_string(secs > 0 ? double(job->finished) / secs : 0.0);
    e["finished_size"] = std::to_string(job->finished);
    emitTo(conn, view, e);
    // Also queued after the last chunk. That extra turn finds no file left and ends the job, so
    // job_done follows the last progress event: big.bin takes twelve turns with a chunk and a
    // thirteenth to finish.
    scheduleStep(conn, sessionId, job);
}

// Builds a job from its presented paths; an error text when they are not usable.
std::variant<std::shared_ptr<Job>, std::string>
makeJob(Connection &conn, const std::shared_ptr<View> &view, int id, const std::string &from,
        const std::string &to, bool includeHidden, bool isRemote)
{
    auto job = std::make_shared<Job>();
    job->id = id;
    job->view = view;
    // Has to be set before sidesOf is called below, which picks source and destination by it.
    job->isRemote = isRemote;
    job->includeHidden = includeHidden;
    job->from = from;
    job->to = to;
    const JobSides sides = sidesOf(conn, *job);
    const auto src = toFs(sides.src, from);
    const auto dst = toFs(sides.dst, to);
    std::error_code ec;
    // Just the source has to exist. The destination needs only to be a path its side accepts.
    if (!src || !dst || !fs::exists(*src, ec))
        return std::string("Invalid path");
    job->isDir = fs::is_directory(*src, ec);
    if (job->isDir) {
        // Created at once, because the job carries files alone: an empty folder would otherwise
        // leave nothing at the destination.
        fs::create_directories(*dst, ec);
        job->files = filesBeneath(sides.src, *src, includeHidden);
    } else {
        job->files.push_back(fs::path());
    }
    for (size_t i = 0; i < job->files.size(); ++i) {
        std::error_code e2;
        // An empty part must not be appended: it would add a trailing separator, and a file can't
        // be opened as "name/".
        const auto size = fs::file_size(job->files[i].empty() ? *src : *src / job->files[i], e2);
        job->totalSize += e2 ? 0 : size;
    }
    return job;
}

// The offset a saved job stopped at, when the re-created job is one that was offered.
uint64_t takeOfferedOffset(const std::string &peerId, const Job &job)
{
    // The job's fileNum must be set before this call, as it is part of the match along with both
    // paths and the direction. A job stopped in file 2 gives its offset to a job re-created at
    // file 2, while one at file 0 gets 0.
    std::lock_guard lock(jobs().mutex);
    auto &offered = jobs().offered[peerId];
    // Saved jobs name their paths by side and not by direction, as filesViewClosed writes them, so
    // source and destination are sorted the same way here.
    const std::string remote = job.isRemote ? job.from : job.to;
    const std::string local = job.isRemote ? job.to : job.from;
    for (auto it = offered.begin(); it != offered.end(); ++it) {
        if (it->value("remote", "") == remote && it->value("to", "") == local &&
            it->value("is_remote", false) == job.isRemote &&
            it->value("file_num", 0) == int(job.fileNum)) {
            const json o = it->value("offset", json());
            // An offer is used up by the first job that matches. A second job with the same paths
            // starts its file from the beginning.
            offered.erase(it);
            return o.is_number_unsigned() ? o.get<uint64_t>() : 0;
        }
    }
    return 0;
}

// Makes the job reachable for resume, cancel and answers, and lets filesViewClosed save it. It
// does not start the job.
void registerJob(const std::string &sessionId, const std::shared_ptr<Job> &job)
{
    std::lock_guard lock(jobs().mutex);
    jobs().bySession[sessionId][job->id] = job;
}

// Runs work on the session's worker with its view; a closed session ignores the call.
void onWorker(
    const Request &r, const Responder &reply,
    std::function<void(Connection &, const std::shared_ptr<View> &, const std::string &)> work)
{
    const std::string sessionId = sessionArg(r);
    Bound b = findSession(sessionId);
    if (!b) {
        reply.ok();
        return;
    }
    Connection *conn = b.conn.get();
    // The reply follows the work, so events sent by the work come before it. It is ok even when
    // the work failed; such failures are reported as events.
    b.conn->post([conn, view = b.view, sessionId, work = std::move(work), reply] {
        work(*conn, view, sessionId);
        reply.ok();
    });
}

Side sideFor(Connection &conn, bool isRemote)
{
    return isRemote ? peerSide(conn) : localSide();
}

// A new name must not move the item elsewhere, so both separators are refused whatever the side's
// path rules are.
bool bareName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

json savedJobs(const std::string &peerId)
{
    const json all = storeRead(kSavedJobs);
    // value() throws when called on something that is not an object, so a store without usable
    // saved jobs is turned into an empty list first.
    if (!all.is_object())
        return json::array();
    const json list = all.value(peerId, json::array());
    return list.is_array() ? list : json::array();
}

void startTransfer(Connection &conn, const std::shared_ptr<View> &view, const std::string &sid,
                   const Request &r)
{
    // The arguments are laid out as for session_add_job, but the file number at index 4 is not
    // read here: a new transfer starts at its first file.
    const int id = int(intArg(r, 1));
    auto made = makeJob(conn, view, id, r.text(2), r.text(3), boolArg(r, 5), boolArg(r, 6));
    if (auto *err = std::get_if<std::string>(&made)) {
        emitJobError(conn, view, id, *err, 0);
        return;
    }
    auto job = std::get<std::shared_ptr<Job>>(made);
    // Registered before the front end hears of the job, so a request that names its id finds it.
    registerJob(sid, job);
    {
        ordered_json info;
        info["id"] = id;
        info["num_entries"] = job->files.size();
        info["total_size"] = double(job->totalSize);
        ordered_json e = fileEvent("update_folder_files");
        // Sent before the first step is queued, so the number of files and the total size arrive
        // ahead of any progress or question.
        e["info"] = info.dump();
        emitTo(conn, view, e);
    }
    scheduleStep(conn, sid, job);
}

void removeAllEmptyDirs(Connection &conn, const std::shared_ptr<View> &view, const Request &r)
{
    const int id = int(intArg(r, 1));
    const Side side = sideFor(conn, boolArg(r, 3));
    const auto dir = toFs(side, r.text(2));
    std::error_code ec;
    // The sandbox root is refused even when it holds nothing but directories. On the local side
    // there is no such exception.
    if (!dir || !fs::is_directory(*dir, ec) || (side.peer && *dir == side.root)) {
        emitJobError(conn, view, id, "Invalid path", 0);
        return;
    }
    // Only directories may be left: a file beneath keeps everything.
    for (auto it = fs::recursive_directory_iterator(*dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        // is_directory follows links, so a link to a directory needs its own test and counts as
        // content. The walk ends before anything is removed, so a refusal leaves the whole tree as
        // it was.
        if (!it->is_directory(e2) || it->is_symlink(e2)) {
            emitJobError(conn, view, id, "Directory not empty", 0);
            return;
        }
    }
    fs::remove_all(*dir, ec);
    if (ec)
        emitJobError(conn, view, id, ec.message(), 0);
    else
        emitJobDone(conn, view, id, 0);
}

} // namespace

void emitSavedJobs(Connection &conn)
{
    // The offset is not part of the event below. It stays in the registry's offered list, where
    // takeOfferedOffset finds it if the front end re-creates the job.
    const json list = savedJobs(conn.peerId);
    for (const auto &saved : list) {
        ordered_json value;
        value["remote"] = saved.value("remote", "");
        value["to"] = saved.value("to", "");
        value["show_hidden"] = saved.value("show_hidden", false);
        value["file_num"] = saved.value("file_num", 0);
        value["is_remote"] = saved.value("is_remote", false);
        value["id"] = saved.value("id", 0);
        value["auto_start"] = saved.value("auto_start", false);
        ordered_json e = fileEvent("load_last_job");
        e["value"] = value.dump();
        emitAll(conn, e);
    }
    {
        std::lock_guard lock(jobs().mutex);
        auto &offered = jobs().offered[conn.peerId];
        offered.insert(offered.end(), list.begin(), list.end());
    }
    // The peer's jobs leave the store once they are offered, so a later session does not offer
    // them again unless they were saved anew when their session closed.
    storeUpdate([&](json &doc) {
        if (doc.contains(kSavedJobs) && doc[kSavedJobs].is_object())
            doc[kSavedJobs].erase(conn.peerId);
    });
}

void filesViewClosed(Connection &conn, const std::string &sessionId)
{
    std::map<int, std::shared_ptr<Job>> left;
    {
        std::lock_guard lock(jobs().mutex);
        if (auto s = jobs().bySession.find(sessionId); s != jobs().bySession.end()) {
            // The jobs are taken out under the lock, and the store is then read and written
            // without it.
            left.swap(s->second);
            jobs().bySession.erase(s);
        }
    }
    if (left.empty())
        return;
    // Starts from what is already stored for this peer, so closing a second session adds its jobs
    // to those of the first.
    json list = savedJobs(conn.peerId);
    for (auto &[id, job] : left) {
        // Stops a step that is still queued: it holds its own reference to the job and would
        // otherwise write another chunk after the position was saved.
        job->cancelled = true;
        if (job->files.empty())
            continue;
        // The peer-side and local paths of the job, whichever way it goes.
        json saved;
        saved["remote"] = job->isRemote ? job->from : job->to;
        saved["to"] = job->isRemote ? job->to : job->from;
        saved["show_hidden"] = job->includeHidden;
        // File number and offset together mark where to go on: file 2 at 262144 means that files 0
        // and 1 are behind and two chunks of the third are written.
        saved["file_num"] = int(job->fileNum);
        saved["is_remote"] = job->isRemote;
        saved["id"] = id;
        saved["offset"] = job->offset;
        list.push_back(saved);
    }
    storeUpdate([&](json &doc) {
        if (!doc.contains(kSavedJobs) || !doc[kSavedJobs].is_object())
            doc[kSavedJobs] = json::object();
        doc[kSavedJobs][conn.peerId] = list;
    });
}

void installFileHandlers()
{
    // Local reads need no session worker: the result or the error text goes straight into the
    // reply. Requests that work on a session's files go through onWorker and report by events.
    setAsyncHandler(ops::session_read_local_dir_sync, [](const Request &r, const Responder &reply) {
        auto result = readDir(localSide(), r.text(1), boolArg(r, 2));
        if (auto *l = std::get_if<ordered_json>(&result))
            reply.ok(l->dump());
        else
            reply.error(kCoreErrorCode, std::get<std::string>(result));
    });
    setAsyncHandler(ops::session_read_remote_dir, [](const Request &r, const Responder &reply) {
        onWorker(r, reply,
                 [r](Connection &conn, const std::shared_ptr<View> &view, const std::string &) {
                     const Side side = peerSide(conn);
                     std::string path = r.text(1);
                     auto result = readDir(side, path, boolArg(r, 2));
                     // An unreadable directory gets no answer: the front end's wait runs out.
                     if (auto *l = std::get_if<ordered_json>(&result))
                         emitDir(conn, view, *l, false);
                 });
    });

    // Shared by the local and the remote request below. Both capture it by value, since this local
    // variable is gone when the handlers run.
    auto emptyDirs = [](const Side &side, const std::string &path,
                        bool showHidden) -> std::optional<ordered_json> {
        const auto dir = toFs(side, path);
        std::error_code ec;
        if (!dir || !fs::is_directory(*dir, ec))
            return std::nullopt;
        ordered_json out = ordered_json::array();
        for (const auto &rel : emptyDirsBeneath(side, *dir, showHidden))
            out.push_back(listing(
                0, rel.empty() ? path : joinPresented(side, path, presentedRelative(side, rel)),
                ordered_json::array()));
        return out;
    };
    setAsyncHandler(ops::session_read_local_empty_dirs_recursive_sync,
                    [emptyDirs](const Request &r, const Responder &reply) {
                        const auto out = emptyDirs(localSide(), r.text(1), boolArg(r, 2));
                        if (out)
                            reply.ok(out->dump());
                        else
                            reply.error(kCoreErrorCode, "No such directory: " + r.text(1));
                    });
    setAsyncHandler(ops::session_read_remote_empty_dirs_recursive_sync,
                    [emptyDirs](const Request &r, const Responder &reply) {
                        onWorker(r, reply,
                                 [r, emptyDirs](Connection &conn, const std::shared_ptr<View> &view,
                                                const std::string &) {
                                     const auto out =
                                         emptyDirs(peerSide(conn), r.text(1), boolArg(r, 2));
                                     // No event is sent for a path that is not a directory; the
                                     // request itself is still answered with ok.
                                     if (!out)
                                         return;
                                     ordered_json value;
                                     value["path"] = r.text(1);
                                     value["empty_dirs"] = *out;
                                     ordered_json e = fileEvent("empty_dirs");
                                     e["value"] = value.dump();
                                     e["is_local"] = "false";
                                     emitTo(conn, view, e);
                                 });
                    });

    setAsyncHandler(ops::session_send_files, [](const Request &r, const Responder &reply) {
        onWorker(r, reply,
                 [r](Connection &conn, const std::shared_ptr<View> &view, const std::string &sid) {
                     startTransfer(conn, view, sid, r);
                 });
    });
    setAsyncHandler(ops::session_add_job, [](const Request &r, const Responder &reply) {
        onWorker(r, reply,
                 [r](Connection &conn, const std::shared_ptr<View> &view, const std::string &sid) {
                     const int id = int(intArg(r, 1));
                     auto made = makeJob(conn, view, id, r.text(2), r.text(3), boolArg(r, 5),
                                         boolArg(r, 6));
                     if (auto *err = std::get_if<std::string>(&made)) {
                         emitJobError(conn, view, id, *err, 0);
                         return;
                     }
                     auto job = std::get<std::shared_ptr<Job>>(made);
                     // The job is registered but not queued. It waits for session_resume_job, also
                     // when it continues a saved one.
                     job->paused = true;
                     job->fileNum = size_t(std::max<int64_t>(0, intArg(r, 4)));
                     const JobSides sides = sidesOf(conn, *job);
                     // Files before the starting one count as done, so progress goes on from where
                     // it stood. The number comes from the caller and may lie past the end, hence
                     // the second condition.
                     for (size_t i = 0; i < job->fileNum && i < job->files.size(); ++i) {
                         std::error_code ec;
                         if (const auto src = toFs(sides.src, presentedSource(sides, *job, i)))
                             job->finished += fs::file_size(*src, ec);
                     }
                     const uint64_t offset = takeOfferedOffset(conn.peerId, *job);
                     if (offset > 0 && job->fileNum < job->files.size()) {
                         // The part written before is kept when it is still there.
                         std::error_code ec;
                         const auto dst =
                             toFs(sides.dst, presentedDestination(sides, *job, job->fileNum));
                         // The offset counts only if the destination still holds that many bytes.
                         // With an offset of 262144, a file of 262144 bytes is continued, while
                         // one of 100000 is started over after the overwrite question. file_size
                         // returns a huge value on failure, so ec has to be tested too.
                         if (dst && fs::file_size(*dst, ec) >= offset && !ec) {
                             job->offset = offset;
                             job->finished += offset;
                             // The existing file is the job's own unfinished part, so no overwrite
                             // question is asked for it.
                             job->decided = true;
                         }
                     }
                     registerJob(sid, job);
                 });
    });
    setAsyncHandler(ops::session_resume_job, [](const Request &r, const Responder &reply) {
        onWorker(r, reply,
                 [r](Connection &conn, const std::shared_ptr<View> &, const std::string &sid) {
                     if (auto job = findJob(sid, int(intArg(r, 1)))) {
                         // Serves both a job held by the core and one re-created from a saved job.
                         // If it also waits for an overwrite answer, the queued step returns at
                         // once and the question stays open.
                         job->paused = false;
                         scheduleStep(conn, sid, job);
                     }
                 });
    });
    setAsyncHandler(ops::session_cancel_job, [](const Request &r, const Responder &reply) {
        onWorker(
            r, reply, [r](Connection &conn, const std::shared_ptr<View> &, const std::string &sid) {
                const int id = int(intArg(r, 1));
                if (auto job = findJob(sid, id)) {
                    // Stops a step that is already queued, while dropping the job also keeps it
                    // from being saved when the session closes.
                    job->cancelled = true;
                    dropJob(sid, id);
                    // The file being written is not whole: it goes, as a core removes
                    // the part of a file it did not finish.
                    if (job->decided && job->fileNum < job->files.size()) {
                        const JobSides sides = sidesOf(conn, *job);
                        std::error_code ec;
                        if (const auto dst =
                                toFs(sides.dst, presentedDestination(sides, *job, job->fileNum)))
                            fs::remove(*dst, ec);
                    }
                }
            });
    });
    setAsyncHandler(
        ops::session_set_confirm_override_file, [](const Request &r, const Responder &reply) {
            onWorker(r, reply,
                     [r](Connection &conn, const std::shared_ptr<View> &, const std::string &sid) {
                         auto job = findJob(sid, int(intArg(r, 1)));
                         // An answer counts just while the job waits and only for the file it
                         // asked about, so a late or repeated answer can't decide about the next
                         // file.
                         if (!job || !job->waitingAnswer || intArg(r, 2) != int64_t(job->fileNum))
                             return;
                         const bool overwrite = boolArg(r, 3);
                         // The choice is kept for the rest of the job, whichever way it went;
                         // stepJob then applies it without asking.
                         if (boolArg(r, 4))
                             job->rememberedOverwrite = overwrite;
                         job->waitingAnswer = false;
                         if (overwrite) {
                             // The next turn passes the check for an existing file and opens it
                             // with trunc, as the offset is still 0.
                             job->decided = true;
                         } else {
                             std::error_code ec;
                             const JobSides sides = sidesOf(conn, *job);
                             if (const auto src =
                                     toFs(sides.src, presentedSource(sides, *job, job->fileNum)))
                                 job->finished += fs::file_size(*src, ec);
                             job->skipped++;
                             // decided stays false, so the next file gets its own check.
                             job->fileNum++;
                         }
                         scheduleStep(conn, sid, job);
                     });
        });

    setAsyncHandler(ops::session_create_dir, [](const Request &r, const Responder &reply) {
        onWorker(r, reply,
                 [r](Connection &conn, const std::shared_ptr<View> &view, const std::string &) {
                     const int id = int(intArg(r, 1));
                     const auto dir = toFs(sideFor(conn, boolArg(r, 3)), r.text(2));
                     std::error_code ec;
                     if (dir)
                         fs::create_directories(*dir, ec);
                     if (!dir || ec)
                         emitJobError(conn, view, id, dir ? ec.message() : "Invalid path", 0);
                     else
                         emitJobDone(conn, view, id, 0);
                 });
    });
    setAsyncHandler(ops::session_rename_file, [](const Request &r, const Responder &reply) {
        onWorker(r, reply,
                 [r](Connection &conn, const std::shared_ptr<View> &view, const std::string &) {
                     const int id = int(intArg(r, 1));
                     const Side side = sideFor(conn, boolArg(r, 4));
                     const auto from = toFs(side, r.text(2));
                     const std::string newName = r.text(3);
                     std::error_code ec;
                     // Renaming the sandbox root would take the whole tree away from under the
                     // peer's paths.
                     if (!from || !bareName(newName) || (side.peer && *from == side.root) ||
                         !fs::exists(*from, ec)) {
                         emitJobError(conn, view, id, "Invalid path", 0);
                         return;
                     }
                     const fs::path to = from->parent_path() / newName;
                     // On this platform rename replaces an existing file without asking, so the
                     // target is checked first.
                     if (fs::exists(to, ec)) {
                         emitJobError(conn, view, id, "Already exists", 0);
                         return;
                     }
                     fs::rename(*from, to, ec);
                     if (ec)
                         emitJobError(conn, view, id, ec.message(), 0);
                     else
                         emitJobDone(conn, view, id, 0);
                 });
    });
    setAsyncHandler(
        ops::session_read_dir_to_remove_recursive, [](const Request &r, const Responder &reply) {
            onWorker(r, reply,
                     [r](Connection &conn, const std::shared_ptr<View> &view, const std::string &) {
                         const int id = int(intArg(r, 1));
                         const bool isRemote = boolArg(r, 3);
                         const Side side = sideFor(conn, isRemote);
                         const std::string path = r.text(2);
                         const auto dir = toFs(side, path);
                         std::error_code ec;
                         if (!dir || !fs::is_directory(*dir, ec)) {
                             emitJobError(conn, view, id, "No such directory: " + path, 0);
                             return;
                         }
                         // Nothing is removed here: the front end gets the files as paths relative
                         // to the directory. Type 4 and time 0 are fixed values, and just the size
                         // is read.
                         ordered_json entries = ordered_json::array();
                         for (const auto &rel : filesBeneath(side, *dir, boolArg(r, 4))) {
                             std::error_code e2;
                             entries.push_back(entryJson(4, 0, presentedRelative(side, rel),
                                                         fs::file_size(*dir / rel, e2)));
                         }
                         emitDir(conn, view, listing(id, path, std::move(entries)), !isRemote);
                     });
        });
    setAsyncHandler(ops::session_remove_file, [](const Request &r, const Responder &reply) {
        onWorker(r, reply,
                 [r](Connection &conn, const std::shared_ptr<View> &view, const std::string &) {
                     const int id = int(intArg(r, 1));
                     const int fileNum = int(intArg(r, 3));
                     const auto file = toFs(sideFor(conn, boolArg(r, 4)), r.text(2));
                     std::error_code ec;
                     // symlink_status does not follow a link, so a local link is refused even if
                     // it points to a file. For the peer's side toFs has already followed links. A
                     // missing file fails this test too.
                     if (!file || !fs::is_regular_file(fs::symlink_status(*file, ec))) {
                         emitJobError(conn, view, id, "Invalid path", fileNum);
                         return;
                     }
                     fs::remove(*file, ec);
                     if (ec)
                         emitJobError(conn, view, id, ec.message(), fileNum);
                     else
                         emitJobDone(conn, view, id, fileNum);
                 });
    });
    setAsyncHandler(ops::session_remove_all_empty_dirs,
                    [](const Request &r, const Responder &reply) {
                        onWorker(r, reply,
                                 [r](Connection &conn, const std::shared_ptr<View> &view,
                                     const std::string &) { removeAllEmptyDirs(conn, view, r); });
                    });
    setAsyncHandler(ops::session_get_platform, [](const Request &r, const Responder &reply) {
        // Without the remote flag the answer concerns this machine and needs no session. For a
        // peer, a closed session or an unknown platform gives an empty text.
        if (!boolArg(r, 1)) {
            reply.ok("Linux");
            return;
        }
        Bound b = findSession(sessionArg(r));
        if (!b) {
            reply.ok("");
            return;
        }
        // This handler does not run on the session's worker, so it locks the connection's data
        // itself.
        std::lock_guard lock(b.conn->mutex);
        auto it = b.conn->peer.find("platform");
        reply.ok(it != b.conn->peer.end() && it->is_string() ? it->get<std::string>() : "");
    });

    onReset([] {
        std::lock_guard lock(jobs().mutex);
        // Queued steps hold their own references to the jobs, so clearing the maps alone would not
        // stop them. The flag is atomic because this runs on another thread than the steps.
        for (auto &[sid, list] : jobs().bySession)
            for (auto &[id, job] : list)
                job->cancelled = true;
        jobs().bySession.clear();
        jobs().offered.clear();
    });
}

} // namespace lvsim
