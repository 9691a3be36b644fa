// Port forwarding and the RDP tunnel of the stand-in core. A forward listens on a loopback port
// of this machine (never on another address) and carries the bytes of every connection it
// accepts to the service the simulated peer offers at the forward's remote host and port: that
// service names itself ("<host>:<port>" and a line feed) and then echoes whatever it receives.
// The peer record keeps the forwards ("port_forwards"), so that they are listed again in a later
// connection. One thread of this subsystem runs every socket with poll(), so neither the core's
// thread nor a session's worker ever blocks on a client.
//
// Failures on demand: "failures": {"session_add_port_forward" | "session_remove_port_forward" |
// "session_new_rdp": n} in the configuration makes the next n calls fail. A local port that
// cannot be listened on (in use, out of range) fails the add with the reason.

#include "sim_forward.h"

#include "generated_operations.h"
#include "sim_config.h"
#include "sim_core.h"
#include "sim_dispatch.h"
#include "sim_options.h"
#include "sim_peers.h"
#include "sim_session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <list>

namespace lvsim {

namespace ops = lv::ops;

namespace {

constexpr int kMaxPort = 65535;
constexpr int kDefaultRdpPort = 3389;
constexpr const char *kRdpHost = "localhost";
// A client that does not read its echo is not read further once this much waits for it.
constexpr size_t kMaxPending = 1 << 20;
constexpr size_t kReadChunk = 16384;

struct Client
{
    int fd = -1;
    std::string pending; // what the simulated service has still to send to the client
};

struct Forward
{
    uint64_t id = 0;
    std::string sessionId;
    std::string peerId;
    int localPort = 0;
    std::string remoteHost;
    int remotePort = 0;
    bool rdp = false;
    int listenFd = -1;
    std::list<Client> clients;
};

class Forwarder
{
public:
    ~Forwarder()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            closeAllLocked();
        }
        wake();
        if (m_thread.joinable())
            m_thread.join();
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
    }

    // Listens on 127.0.0.1:localPort (0: a port the system picks) for the session and answers
    // the port, or throws SyncError with the reason.
    int open(const std::string &sessionId, const std::string &peerId, int localPort,
             const std::string &host, int remotePort, bool rdp)
    {
        std::lock_guard lock(m_mutex);
        startLocked();
        for (auto it = m_forwards.begin(); it != m_forwards.end(); ++it) {
            if (localPort == 0 || it->localPort != localPort)
                continue;
            if (it->sessionId != sessionId)
                throw SyncError{"Port " + std::to_string(localPort) +
                                " is already forwarded by another session"};
            // The same session forwards the port anew: the new target serves the next clients.
            it->remoteHost = host;
            it->remotePort = remotePort;
            return localPort;
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw SyncError{std::string("Failed to create a socket: ") + std::strerror(errno)};
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(localPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(fd, SOMAXCONN) != 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            throw SyncError{"Failed to listen on port " + std::to_string(localPort) + ": " +
                            reason};
        }
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        Forward forward;
        forward.id = ++m_lastId;
        forward.sessionId = sessionId;
        forward.peerId = peerId;
        forward.localPort = ntohs(address.sin_port);
        forward.remoteHost = host;
        forward.remotePort = remotePort;
        forward.rdp = rdp;
        forward.listenFd = fd;
        m_forwards.push_back(std::move(forward));
        const int port = m_forwards.back().localPort;
        wakeLocked();
        return port;
    }

    // Stops the session's forward of localPort, with its connections; false when there is none.
    bool close(const std::string &sessionId, int localPort)
    {
        return closeWhere([&](const Forward &f) {
            return f.sessionId == sessionId && f.localPort == localPort && !f.rdp;
        });
    }
    void closeSession(const std::string &sessionId)
    {
        closeWhere([&](const Forward &f) { return f.sessionId == sessionId; });
    }
    void closeAll()
    {
        std::lock_guard lock(m_mutex);
        closeAllLocked();
    }

    // The session's RDP tunnel port, 0 when it has none yet.
    int rdpPort(const std::string &sessionId)
    {
        std::lock_guard lock(m_mutex);
        for (const Forward &f : m_forwards)
            if (f.rdp && f.sessionId == sessionId)
                return f.localPort;
        return 0;
    }

    json describe()
    {
        std::lock_guard lock(m_mutex);
        json list = json::array();
        for (const Forward &f : m_forwards)
            list.push_back({{"session", f.sessionId},
                            {"peer", f.peerId},
                            {"local_port", f.localPort},
                            {"remote_host", f.remoteHost},
                            {"remote_port", f.remotePort},
                            {"rdp", f.rdp},
                            {"connections", f.clients.size()}});
        return list;
    }

private:
    template <typename Pred> bool closeWhere(Pred pred)
    {
        std::lock_guard lock(m_mutex);
        bool found = false;
        for (auto it = m_forwards.begin(); it != m_forwards.end();) {
            if (pred(*it)) {
                closeLocked(*it);
                it = m_forwards.erase(it);
                found = true;
            } else {
                ++it;
            }
        }
        if (found)
            wakeLocked();
        return found;
    }

    // Shut down before closed: the poll thread may still hold the sockets until it wakes, and the
    // port must stop listening (and the clients see the end) now.
    void closeLocked(Forward &f)
    {
        if (f.listenFd >= 0) {
            ::shutdown(f.listenFd, SHUT_RDWR);
            ::close(f.listenFd);
        }
        f.listenFd = -1;
        for (Client &c : f.clients) {
            ::shutdown(c.fd, SHUT_RDWR);
            ::close(c.fd);
        }
        f.clients.clear();
    }
    void closeAllLocked()
    {
        for (Forward &f : m_forwards)
            closeLocked(f);
        m_forwards.clear();
        wakeLocked();
    }

    void startLocked()
    {
        if (m_thread.joinable())
            return;
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_thread = std::thread([this] { run(); });
    }
    void wakeLocked()
    {
        if (m_wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        }
    }
    void wake()
    {
        std::lock_guard lock(m_mutex);
        wakeLocked();
    }

    // What one poll entry stands for: sockets are found again by these ids after the poll, so a
    // socket closed meanwhile (and its number reused) is never mistaken for another.
    struct Slot
    {
        uint64_t forward = 0;
        const Client *client = nullptr; // null: the listening socket
    };

    void run()
    {
        std::vector<pollfd> fds;
        std::vector<Slot> slots;
        for (;;) {
            fds.clear();
            slots.clear();
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                fds.push_back({m_wakeFd, POLLIN, 0});
                slots.push_back({});
                for (const Forward &f : m_forwards) {
                    fds.push_back({f.listenFd, POLLIN, 0});
                    slots.push_back({f.id, nullptr});
                    for (const Client &c : f.clients) {
                        short events = c.pending.size() < kMaxPending ? POLLIN : 0;
                        if (!c.pending.empty())
                            events |= POLLOUT;
                        fds.push_back({c.fd, events, 0});
                        slots.push_back({f.id, &c});
                    }
                }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            if (fds[0].revents) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
            }
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents)
                    handle(slots[i], fds[i].revents);
        }
    }

    Forward *findForward(uint64_t id)
    {
        for (Forward &f : m_forwards)
            if (f.id == id)
                return &f;
        return nullptr;
    }

    void handle(const Slot &slot, short revents)
    {
        Forward *f = findForward(slot.forward);
        if (!f)
            return;
        if (!slot.client) {
            accept(*f);
            return;
        }
        auto client = std::find_if(f->clients.begin(), f->clients.end(),
                                   [&](const Client &c) { return &c == slot.client; });
        if (client == f->clients.end())
            return;
        if (!serve(*client, revents)) {
            ::close(client->fd);
            f->clients.erase(client);
        }
    }

    void accept(Forward &f)
    {
        for (;;) {
            const int fd = ::accept4(f.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // Without a connection to the peer the tunnel leads nowhere: the client is dropped.
            if (!peerReachable(f.sessionId)) {
                ::close(fd);
                continue;
            }
            Client c;
            c.fd = fd;
            c.pending = f.remoteHost + ":" + std::to_string(f.remotePort) + "\n";
            f.clients.push_back(std::move(c));
            writeInputFileLine({{"kind", "port_forward_connection"},
                                {"session", f.sessionId},
                                {"local_port", f.localPort}},
                               f.peerId);
        }
    }

    // Moves the bytes of one client; false when the client is done with.
    static bool serve(Client &c, short revents)
    {
        if (revents & (POLLERR | POLLNVAL))
            return false;
        if (revents & (POLLIN | POLLHUP)) {
            char buffer[kReadChunk];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n == 0)
                return false;
            if (n > 0)
                c.pending.append(buffer, size_t(n));
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
        }
        if (!c.pending.empty()) {
            const ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
            if (n > 0)
                c.pending.erase(0, size_t(n));
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
        }
        return true;
    }

    static bool peerReachable(const std::string &sessionId)
    {
        Bound b = findSession(sessionId);
        if (!b)
            return false;
        std::lock_guard lock(b.conn->mutex);
        return b.conn->phase == Phase::Connected;
    }

    std::mutex m_mutex;
    std::list<Forward> m_forwards;
    uint64_t m_lastId = 0;
    int m_wakeFd = -1;
    bool m_stopping = false;
    std::thread m_thread;
};

Forwarder &forwarder()
{
    static Forwarder instance;
    return instance;
}

// The session of the request when it is a port-forward session; throws SyncError otherwise.
Bound portForwardSession(const Request &r)
{
    Bound b = findSession(sessionArg(r));
    if (!b)
        throw SyncError{"No session " + sessionArg(r)};
    std::lock_guard lock(b.conn->mutex);
    if (b.view->kind != ConnKind::PortForward)
        throw SyncError{"Not a port-forward session"};
    return b;
}

int portArg(const Request &r, size_t index, const char *what)
{
    const int64_t port = intArg(r, index, -1);
    if (port < 1 || port > kMaxPort)
        throw SyncError{std::string("Invalid ") + what + " port " + std::to_string(port)};
    return int(port);
}

// The peer record's forwards, each [local port, remote host, remote port], in the order added.
void storeForward(const std::string &peerId, int localPort, const std::string &host, int remotePort,
                  bool keep)
{
    storeUpdate([&](json &d) {
        json &peers = d[doc::kPeers];
        if (!peers.is_object())
            peers = json::object();
        json &list = peers[peerId]["port_forwards"];
        if (!list.is_array())
            list = json::array();
        json kept = json::array();
        bool replaced = false;
        for (const json &entry : list) {
            const bool same = entry.is_array() && !entry.empty() && entry[0] == localPort;
            if (!same) {
                kept.push_back(entry);
            } else if (keep && !replaced) {
                kept.push_back(json::array({localPort, host, remotePort}));
                replaced = true;
            }
        }
        if (keep && !replaced)
            kept.push_back(json::array({localPort, host, remotePort}));
        list = kept;
    });
}

void replyWith(const Responder &reply, const std::function<void()> &work)
{
    try {
        work();
        reply.ok();
    } catch (const SyncError &e) {
        reply.error(kCoreErrorCode, e.message);
    }
}

int rdpServicePort(const std::string &peerId)
{
    const std::string text = peerOption(peerId, "rdp_port");
    const int port = std::atoi(text.c_str());
    return port >= 1 && port <= kMaxPort ? port : kDefaultRdpPort;
}

} // namespace

void closePortForwardsOf(const std::string &sessionId)
{
    forwarder().closeSession(sessionId);
}

void installForwardHandlers()
{
    setAsyncHandler(ops::session_add_port_forward, [](const Request &r, const Responder &reply) {
        replyWith(reply, [&] {
            if (takeFailure("session_add_port_forward"))
                throw SyncError{"The peer refused the port forward"};
            Bound b = portForwardSession(r);
            const int local = portArg(r, 1, "local");
            const int remote = portArg(r, 3, "remote");
            const std::string host = r.text(2);
            if (host.empty())
                throw SyncError{"Invalid remote host"};
            forwarder().open(sessionArg(r), b.conn->peerId, local, host, remote, false);
            storeForward(b.conn->peerId, local, host, remote, true);
            writeInputFileLine({{"kind", "port_forward_add"},
                                {"session", sessionArg(r)},
                                {"local_port", local},
                                {"remote_host", host},
                                {"remote_port", remote}},
                               b.conn->peerId);
        });
    });
    setAsyncHandler(ops::session_remove_port_forward, [](const Request &r, const Responder &reply) {
        replyWith(reply, [&] {
            if (takeFailure("session_remove_port_forward"))
                throw SyncError{"The port forward could not be removed"};
            Bound b = portForwardSession(r);
            const int local = int(intArg(r, 1, -1));
            forwarder().close(sessionArg(r), local);
            storeForward(b.conn->peerId, local, {}, 0, false);
            writeInputFileLine({{"kind", "port_forward_remove"},
                                {"session", sessionArg(r)},
                                {"local_port", local}},
                               b.conn->peerId);
        });
    });
    setAsyncHandler(ops::session_new_rdp, [](const Request &r, const Responder &reply) {
        replyWith(reply, [&] {
            if (takeFailure("session_new_rdp"))
                throw SyncError{"The RDP client could not be started"};
            Bound b = portForwardSession(r);
            {
                std::lock_guard lock(b.conn->mutex);
                if (!b.view->isRdp)
                    throw SyncError{"Not an RDP session"};
            }
            const std::string sessionId = sessionArg(r);
            // One tunnel per session; every new client goes through it.
            int port = forwarder().rdpPort(sessionId);
            if (port == 0)
                port = forwarder().open(sessionId, b.conn->peerId, 0, kRdpHost,
                                        rdpServicePort(b.conn->peerId), true);
            // Stands for starting the local RDP client toward the tunnel.
            writeInputFileLine({{"kind", "rdp_client"}, {"session", sessionId}, {"port", port}},
                               b.conn->peerId);
        });
    });
    onReset([] { forwarder().closeAll(); });
}

} // namespace lvsim

extern "C" {

// The open forwards, as a JSON text to be freed with lvsim_free: [{"session", "peer",
// "local_port", "remote_host", "remote_port", "rdp", "connections"}].
LVSIM_EXPORT char *lvsim_port_forwards(void)
{
    const std::string s = lvsim::forwarder().describe().dump();
    char *out = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

} // extern "C"
