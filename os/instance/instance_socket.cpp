#include "os/instance/instance_socket.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "os/posix/clock.h"
#include "os/posix/environment.h"
#include "os/posix/folder_entries.h"
#include "os/posix/late_close.h"
#include "os/worker/worker.h"
#include "util/bounded.h"

namespace os {

namespace {

const int kIdentityDigits = 2 * kProcessIdentitySize;
const char kSuffix[] = ".sock";
// Connections served at once, and how long one may stay: a later launch says
// all it has within a second.
const size_t kMaxConnections = 16;
const double kConnectionSeconds = 2.0;
// Launches the holder cannot serve yet wait connected in the socket's queue, their
// packets in it, until there is room; a full queue makes them try again.
const int kBacklog = 64;
// What the last reads at the stop take beyond the connections' shares, in all
// (at most kMaxInstanceMessage bytes each, so under 1 MiB): a peer that floods
// the socket then must not flood the engine and the log.
const size_t kStopMessages = 256;

std::string IdentityText(const ProcessIdentity& identity) {
    char text[kProcessIdentityTextSize];
    ProcessIdentityText(identity, text);
    return text;
}

bool FillAddress(const std::string& path, struct sockaddr_un* address) {
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    return CopyBounded(address->sun_path, sizeof address->sun_path, path.c_str());
}

bool PeerIsThisUser(int fd) {
    struct ucred peer;
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == geteuid();
}

// The messages between the listener thread and the main thread; never destroyed,
// so that a listener still running while the process exits finds it.
struct Waiting {
    std::mutex lock;
    std::deque<std::string> messages;
    // Set while the listener leaves newcomers in the socket's queue for want of
    // room; the next take then wakes it.
    bool starved = false;
    int wake = -1;
};
Waiting& TheWaiting() {
    static Waiting* waiting = new Waiting;
    return *waiting;
}

std::atomic<void (*)()> g_notify{nullptr};

struct Connection {
    int fd;
    double until;
    size_t kept;  // messages taken from it so far
    // Its desktop tokens, held until its request goes with them: a peer that
    // sends no request hands no token to the next launch.
    std::vector<std::string> tokens;
};

// The room beyond the connections' shares that the reads at the stop may still
// take, and what they dropped for want of it.
struct StopAllowance {
    size_t messages = kStopMessages;
    size_t dropped = 0;
};

bool StartsWith(const char* data, size_t size, const char* verb) {
    size_t length = strlen(verb);
    return size >= length && memcmp(data, verb, length) == 0;
}

// A token's kind: its text up to "=", so that a later one of a kind replaces the earlier.
size_t TokenKind(const char* data, size_t size) {
    const void* equals = memchr(data, '=', size);
    return equals ? static_cast<size_t>(static_cast<const char*>(equals) - data) : size;
}

void HoldToken(const InstanceRules& rules, Connection* from, const char* data, size_t size) {
    size_t kind = TokenKind(data, size);
    for (std::string& t : from->tokens)
        if (t.size() >= kind && t.compare(0, kind, data, kind) == 0 && TokenKind(t.data(), t.size()) == kind) {
            t.assign(data, size);
            return;
        }
    if (from->tokens.size() < rules.tokensPerLaunch) from->tokens.emplace_back(data, size);
}

// Room held for the messages the open connections may still send.
size_t Reserved(const InstanceRules& rules, const std::vector<Connection>& peers) {
    size_t reserved = 0;
    for (const Connection& c : peers) reserved += c.kept < rules.perLaunch ? rules.perLaunch - c.kept : 0;
    return reserved;
}

// A connection's own share of the queue is always free; beyond it a message
// takes only room no open connection holds or, at the stop, what is left of the
// allowance. A request goes into the queue with its connection's tokens before it.
bool Keep(const InstanceRules& rules, const char* data, size_t size, Connection* from, size_t reserved,
          StopAllowance* stop) {
    if (!IsInstanceMessage(rules, data, size)) return false;
    Waiting& w = TheWaiting();
    std::lock_guard<std::mutex> guard(w.lock);
    bool token = StartsWith(data, size, rules.tokenVerb);
    if (from->kept >= rules.perLaunch) {
        if (stop && stop->messages == 0) {
            if (!token) stop->dropped++;
            return false;
        }
        if (!stop && w.messages.size() + from->tokens.size() + reserved >= kMaxWaitingMessages) return false;
        if (stop) stop->messages--;
    }
    from->kept++;
    if (token) {
        HoldToken(rules, from, data, size);
        return false;
    }
    for (std::string& t : from->tokens) w.messages.push_back(std::move(t));
    from->tokens.clear();
    w.messages.emplace_back(data, size);
    return true;
}

// Whether a newcomer's share of the queue is free; when it is not, the next
// take wakes the listener.
bool RoomForNewcomer(const InstanceRules& rules, const std::vector<Connection>& peers) {
    Waiting& w = TheWaiting();
    std::lock_guard<std::mutex> guard(w.lock);
    w.starved = w.messages.size() + Reserved(rules, peers) + rules.perLaunch > kMaxWaitingMessages;
    return !w.starved;
}

// Reads what a peer has sent without waiting; false once it has hung up.
// stop: the last reads at the stop, which take what that allows in place of
// the queue's bound.
bool Drain(const InstanceRules& rules, Connection* peer, const std::vector<Connection>& peers,
           StopAllowance* stop) {
    char packet[kMaxInstanceMessage + 1];
    size_t own = peer->kept < rules.perLaunch ? rules.perLaunch - peer->kept : 0;
    size_t others = Reserved(rules, peers) - own;
    bool kept = false, open = true;
    // Bounded per turn, so one peer's flood never starves the others.
    for (int n = 0; n < 256; ++n) {
        // MSG_TRUNC gives a longer packet's real length, which refuses it.
        ssize_t got = recv(peer->fd, packet, sizeof packet, MSG_DONTWAIT | MSG_TRUNC);
        if (got <= 0) {
            open = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
            break;
        }
        if (static_cast<size_t>(got) <= kMaxInstanceMessage &&
            Keep(rules, packet, static_cast<size_t>(got), peer, others, stop))
            kept = true;
    }
    void (*notify)() = g_notify.load();
    if (kept && !stop && notify) notify();
    return open;
}

class Listener {
public:
    bool Start(const std::string& path, const InstanceRules& rules) {
        // A server handed the last run's descriptors ends first.
        if (handedOff_) {
            std::unique_lock<std::mutex> guard(servedLock_);
            servedChange_.wait(guard, [this] { return served_; });
            handedOff_ = false;
        }
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        struct sockaddr_un address;
        if (fd < 0 || !FillAddress(path, &address)) {
            if (fd >= 0) close(fd);
            return false;
        }
        // A file of this name can only be left by an earlier process of this identity.
        bool bound = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
        if (!bound && errno == EADDRINUSE && unlink(path.c_str()) == 0)
            bound = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
        if (!bound ||
            chmod(path.c_str(), 0600) != 0 || listen(fd, kBacklog) != 0 ||
            pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            close(fd);
            unlink(path.c_str());
            return false;
        }
        listen_ = fd;
        rules_ = rules;
        CopyBounded(path_, sizeof path_, path.c_str());
        SetWake(wake_[1]);
        // On the worker when there is one: one thread start fewer a launch.
        served_ = false;
        owners_ = 2;
        quit_ = WorkerWakeDescriptor();
        onWatcher_ = quit_ >= 0 && RunOnWorker(ServeOnWatcher, this);
        if (!onWatcher_) {
            quit_ = -1;
            thread_ = std::thread([this] { Serve(); });
        }
        return true;
    }

    // Refuses newcomers at once, then takes what is already in the socket:
    // whoever got a packet in has ended, counting it delivered. The requests
    // dropped past the allowance.
    size_t Stop() {
        if (listen_ < 0 || handedOff_) return 0;
        // The turn is taken before the shutdown wakes the server, which would otherwise take it first.
        std::unique_lock<std::mutex> turn(turnLock_, std::defer_lock);
        if (onWatcher_ && !OnWorker()) turn.try_lock();
        // A later launch now finds no socket, and waits for the lock entry to go.
        unlink(path_);
        path_[0] = 0;
        SetWake(-1);
        // Shut, the socket takes no more connections, and the server ends when it
        // sees that: when none is open or waiting, nothing is left to take.
        shutdown(listen_, SHUT_RD);
        int waiting = -1;
        if (turn.owns_lock() && peers_.empty()) {
            waiting = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (waiting < 0) {
                handedOff_ = true;
                Release(false);
                return 0;
            }
        }
        if (turn.owns_lock()) turn.unlock();
        if (!onWatcher_) {
            thread_.join();
        } else if (!OnWorker()) {
            std::unique_lock<std::mutex> guard(servedLock_);
            servedChange_.wait(guard, [this] { return served_; });
        }
        StopAllowance stop;
        if (waiting >= 0 && PeerIsThisUser(waiting)) peers_.push_back({waiting, Now() + kConnectionSeconds, 0, {}});
        else if (waiting >= 0) close(waiting);
        TakeTheRest(&stop);
        // Its file is gone: the last close frees it, off this thread.
        CloseLastReference(listen_);
        close(wake_[0]);
        close(wake_[1]);
        listen_ = -1;
        return stop.dropped;
    }

    // Shuts the socket, which ends the server, and waits for nothing.
    void Abandon() {
        if (listen_ < 0 || handedOff_) return;
        shutdown(listen_, SHUT_RDWR);
        RemoveFile();
        path_[0] = 0;
    }

    bool listening() const { return listen_ >= 0 && !handedOff_; }
    // For the exit handler: async-signal-safe, no allocation.
    void RemoveFile() const {
        if (path_[0]) unlink(path_);
    }

private:
    static void ServeOnWatcher(void* self) {
        Listener* listener = static_cast<Listener*>(self);
        listener->Serve();
        listener->Release(true);
        std::lock_guard<std::mutex> guard(listener->servedLock_);
        listener->served_ = true;
        listener->servedChange_.notify_all();
    }

    static void SetWake(int fd) {
        Waiting& w = TheWaiting();
        std::lock_guard<std::mutex> guard(w.lock);
        w.wake = fd;
        w.starved = false;
    }

    // Of the server and a stop that found nothing to take, the one done last
    // closes the descriptors; the socket's file is gone, so that close frees it.
    void Release(bool server) {
        if (owners_.fetch_sub(1) != 1) return;
        if (server) close(listen_);
        else CloseLastReference(listen_);
        close(wake_[0]);
        close(wake_[1]);
    }

    // Wake-ups only mean "look again".
    void ReadWakeUps() {
        char bytes[64];
        ssize_t got;
        while ((got = read(wake_[0], bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR)) {
        }
    }

    // One turn over the open connections; those that hung up, failed or
    // outstayed their time are closed.
    void Turn(const std::vector<struct pollfd>& fds, size_t first, StopAllowance* stop) {
        std::vector<Connection> kept;
        double now = Now();
        for (size_t k = 0; k < peers_.size(); ++k) {
            short events = fds[first + k].revents;
            bool open = !(events & (POLLIN | POLLHUP | POLLERR)) || Drain(rules_, &peers_[k], peers_, stop);
            if (open && !(events & POLLERR) && now < peers_[k].until) kept.push_back(std::move(peers_[k]));
            else close(peers_[k].fd);
        }
        peers_.swap(kept);
    }

    // Adds the open connections to fds, in their order; the soonest of next and
    // their ends.
    double PollPeers(std::vector<struct pollfd>* fds, double next) const {
        for (const Connection& c : peers_) {
            fds->push_back({c.fd, POLLIN, 0});
            if (c.until < next) next = c.until;
        }
        return next;
    }

    void Serve() {
        for (;;) {
            // A full table or queue takes no newcomer: it waits in the socket's
            // queue, its packets unread, until there is room, rather than be dropped.
            bool room = peers_.size() < kMaxConnections && RoomForNewcomer(rules_, peers_);
            // A shut socket (a stop, the exit) ends the serving.
            short accepting = static_cast<short>(room ? POLLIN | POLLRDHUP : POLLRDHUP);
            std::vector<struct pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_, accepting, 0}};
            double next = PollPeers(&fds, Now() + kConnectionSeconds);
            // Last, after the connections Turn reads by their place.
            if (quit_ >= 0) fds.push_back({quit_, POLLIN, 0});
            int ready = poll(fds.data(), fds.size(), peers_.empty() ? -1 : MillisecondsUntil(next));
            if (ready < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLRDHUP) break;
            // A stop finds the connections whole, between turns; one that holds the
            // turn has them, and shuts the socket next: the server never waits for it.
            std::unique_lock<std::mutex> turn(turnLock_, std::try_to_lock);
            if (!turn.owns_lock()) {
                AwaitShut();
                break;
            }
            if (quit_ >= 0 && fds.back().revents) TakeWorkerWakes();
            if (fds[0].revents) ReadWakeUps();
            Turn(fds, 2, nullptr);
            if (fds[1].revents & POLLIN) Accept(true);
        }
    }

    // Until the socket is shut, which the stop that holds the turn does next.
    void AwaitShut() const {
        struct pollfd fd = {listen_, POLLRDHUP, 0};
        while (!fd.revents && (poll(&fd, 1, -1) >= 0 || errno == EINTR)) {
        }
    }

    // After the stop: what waits in the socket's queue and what the open
    // connections still send, each within its connection's time and all within
    // the allowance.
    void TakeTheRest(StopAllowance* stop) {
        Accept(false);
        while (!peers_.empty()) {
            std::vector<struct pollfd> fds;
            double next = PollPeers(&fds, peers_[0].until);
            if (poll(fds.data(), fds.size(), MillisecondsUntil(next)) < 0 && errno != EINTR) break;
            Turn(fds, 0, stop);
        }
        for (const Connection& c : peers_) close(c.fd);
        peers_.clear();
    }

    void Accept(bool limit) {
        while (!limit || (peers_.size() < kMaxConnections && RoomForNewcomer(rules_, peers_))) {
            int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            // Only this user's launches.
            if (!PeerIsThisUser(fd)) {
                close(fd);
                continue;
            }
            peers_.push_back({fd, Now() + kConnectionSeconds, 0, {}});
        }
    }

    int listen_ = -1;
    InstanceRules rules_ = {};
    int wake_[2] = {-1, -1};
    char path_[sizeof(sockaddr_un::sun_path)] = {};
    std::vector<Connection> peers_;
    std::thread thread_;
    // Serving on the quit watcher: its descriptor, and the end of the serving.
    bool onWatcher_ = false;
    int quit_ = -1;
    std::mutex servedLock_;
    std::condition_variable servedChange_;
    bool served_ = false;
    // Held by the server through each turn, or by a stop. A stop that finds
    // nothing to take shares the descriptors with the server, which ends
    // without a word: owners_ counts who still uses them.
    std::mutex turnLock_;
    std::atomic<bool> handedOff_{false};
    std::atomic<int> owners_{0};
};

Listener& TheListener() {
    static Listener* listener = new Listener;
    return *listener;
}

void RemoveSocketAtExit() { TheListener().RemoveFile(); }

// Socket files named after an identity that is no longer alive, left by
// holders that were killed. A folder holding nothing but its dots is done
// after one read.
void RemoveStaleSockets(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    for (;;) {
        bool onlyDots = true;
        ssize_t got = ReadFolderEntries(fd, [&](const char* name, unsigned char type) {
            onlyDots = false;
            if (strlen(name) != kIdentityDigits + strlen(kSuffix) || strcmp(name + kIdentityDigits, kSuffix) != 0)
                return;
            ProcessIdentity identity;
            if (!ProcessIdentityFromText(name, kIdentityDigits, identity)) return;
            // Only the one spelling this process gives its own socket's name.
            if (IdentityText(identity) != std::string(name, kIdentityDigits)) return;
            struct stat info;
            if (type != DT_SOCK &&
                (type != DT_UNKNOWN || fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(info.st_mode)))
                return;
            if (!IsProcessAlive(identity)) unlinkat(fd, name, 0);
        });
        if (got <= 0 || (onlyDots && ReadToFolderEnd(got))) break;
    }
    close(fd);
}

}  // namespace

bool InstanceSocketFolder(const char* folderName, bool create, std::string* folder) {
    const char* runtime = GetEnvironment("XDG_RUNTIME_DIR");
    folder->clear();
    if (runtime && runtime[0] == '/') {
        *folder = runtime;
        while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
        *folder += "/";
        *folder += folderName;
        // A socket's name there would not fit an address: the other place then.
        if (folder->size() + 1 + kIdentityDigits + strlen(kSuffix) >= sizeof(sockaddr_un::sun_path))
            folder->clear();
    }
    if (folder->empty()) *folder = "/tmp/" + std::string(folderName) + "-" + std::to_string(geteuid());
    struct stat info;
    // Made only when missing: after the first launch it is there.
    bool there = lstat(folder->c_str(), &info) == 0;
    if (!there && create && errno == ENOENT) {
        if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return false;
        there = lstat(folder->c_str(), &info) == 0;
    }
    return there && S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool InstanceSocketPath(const char* folderName, const ProcessIdentity& identity, std::string* path) {
    std::string folder;
    if (!InstanceSocketFolder(folderName, false, &folder)) return false;
    *path = folder + "/" + IdentityText(identity) + kSuffix;
    return path->size() < sizeof(sockaddr_un::sun_path);
}

bool IsInstanceMessage(const InstanceRules& rules, const char* data, size_t size) {
    if (size > kMaxInstanceMessage || memchr(data, 0, size)) return false;
    for (size_t k = 0; k < rules.verbCount; k++)
        if (StartsWith(data, size, rules.verbs[k])) return true;
    return false;
}

bool ListenAsInstance(const ProcessIdentity& self, const InstanceRules& rules) {
    Listener& listener = TheListener();
    if (listener.listening()) return true;
    std::string folder;
    if (!InstanceSocketFolder(rules.folderName, true, &folder)) return false;
    // The folder just checked, not checked again.
    std::string path = folder + "/" + IdentityText(self) + kSuffix;
    if (path.size() >= sizeof(sockaddr_un::sun_path)) return false;
    RemoveStaleSockets(folder);
    if (!listener.Start(path, rules)) return false;
    static bool registered = atexit(RemoveSocketAtExit) == 0;
    (void)registered;
    return true;
}

size_t StopListening() { return TheListener().Stop(); }

void AbandonListening() { TheListener().Abandon(); }

void NotifyWhenMessageWaits(void (*notify)()) { g_notify = notify; }

void TakeWaitingMessages(std::vector<std::string>* out) {
    Waiting& w = TheWaiting();
    std::lock_guard<std::mutex> guard(w.lock);
    out->assign(w.messages.begin(), w.messages.end());
    w.messages.clear();
    if (w.starved && !out->empty() && w.wake >= 0) {
        // Room again: the listener takes what waits in the socket's queue.
        char byte = 'w';
        if (write(w.wake, &byte, 1) == 1) w.starved = false;
    }
}

Handover SendToRunningInstance(const char* folderName, const ProcessIdentity& holder,
                               const std::vector<std::string>& messages, double seconds) {
    double deadline = Now() + seconds;
    std::string path;
    struct sockaddr_un address;
    if (!InstanceSocketPath(folderName, holder, &path) || !FillAddress(path, &address)) return Handover::NoSocket;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Handover::Failed;
    Handover result = Handover::Failed;
    for (;;) {
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0) {
            result = Handover::Delivered;
            break;
        }
        // No socket, or one that takes no one: its holder is ending (or never listened).
        if (errno == ENOENT || errno == ECONNREFUSED) {
            result = Handover::NoListener;
            break;
        }
        // A full queue: the holder is busy or stopped; try again until the time is up.
        if ((errno != EAGAIN && errno != EINTR) || Now() >= deadline) break;
        usleep(2000);
    }
    if (result == Handover::Delivered && !PeerIsThisUser(fd)) result = Handover::Failed;
    for (size_t k = 0; result == Handover::Delivered && k < messages.size(); ++k) {
        for (;;) {
            if (send(fd, messages[k].data(), messages[k].size(), MSG_NOSIGNAL) >= 0) break;
            struct pollfd p = {fd, POLLOUT, 0};
            if ((errno != EAGAIN && errno != EINTR) || Now() >= deadline ||
                (errno == EAGAIN && poll(&p, 1, MillisecondsUntil(deadline)) < 0)) {
                result = Handover::Failed;
                break;
            }
        }
    }
    close(fd);
    return result;
}

}  // namespace os
