#include "os/instance_socket.h"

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
#include <deque>
#include <mutex>
#include <thread>

#include "os/clock.h"
#include "os/environment.h"
#include "util/bounded.h"
#include "util/message_verbs.h"

namespace os {

namespace {

const int kIdentityDigits = 2 * kProcessIdentitySize;
const char kSuffix[] = ".sock";
// Connections served at once, and how long one may stay: a later launch says
// all it has within a second.
const size_t kMaxConnections = 16;
const double kConnectionSeconds = 2.0;
const int kBacklog = 16;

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
};
Waiting& TheWaiting() {
    static Waiting* waiting = new Waiting;
    return *waiting;
}

std::atomic<void (*)()> g_notify{nullptr};

bool Keep(const char* data, size_t size) {
    if (!IsInstanceMessage(data, size)) return false;
    Waiting& w = TheWaiting();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.messages.size() >= kMaxWaitingMessages) return false;
    w.messages.emplace_back(data, size);
    return true;
}

struct Connection {
    int fd;
    double until;
};

// Reads what a peer has sent without waiting; false once it has hung up.
bool Drain(int fd) {
    char packet[kMaxInstanceMessage + 1];
    bool kept = false, open = true;
    // Bounded per turn, so one peer's flood never starves the others.
    for (int n = 0; n < 256; ++n) {
        // MSG_TRUNC gives a longer packet's real length, which refuses it.
        ssize_t got = recv(fd, packet, sizeof packet, MSG_DONTWAIT | MSG_TRUNC);
        if (got <= 0) {
            open = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
            break;
        }
        if (static_cast<size_t>(got) <= kMaxInstanceMessage && Keep(packet, static_cast<size_t>(got)))
            kept = true;
    }
    void (*notify)() = g_notify.load();
    if (kept && notify) notify();
    return open;
}

class Listener {
public:
    bool Start(const std::string& path) {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        struct sockaddr_un address;
        if (fd < 0 || !FillAddress(path, &address)) {
            if (fd >= 0) close(fd);
            return false;
        }
        // A file of this name can only be left by an earlier process of this identity.
        unlink(path.c_str());
        if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 ||
            chmod(path.c_str(), 0600) != 0 || listen(fd, kBacklog) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
            close(fd);
            unlink(path.c_str());
            return false;
        }
        listen_ = fd;
        CopyBounded(path_, sizeof path_, path.c_str());
        thread_ = std::thread([this] { Serve(); });
        return true;
    }

    void Stop() {
        if (listen_ < 0) return;
        char byte = 0;
        while (write(stop_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        close(listen_);
        close(stop_[0]);
        close(stop_[1]);
        listen_ = -1;
        unlink(path_);
        path_[0] = 0;
    }

    bool listening() const { return listen_ >= 0; }
    // For the exit handler: async-signal-safe, no allocation.
    void RemoveFile() const {
        if (path_[0]) unlink(path_);
    }

private:
    void Serve() {
        std::vector<Connection> peers;
        for (;;) {
            // A full table takes no newcomer: it waits in the socket's queue, its
            // packets unread, until a place frees, rather than be dropped.
            short accepting = peers.size() < kMaxConnections ? POLLIN : 0;
            std::vector<struct pollfd> fds = {{stop_[0], POLLIN, 0}, {listen_, accepting, 0}};
            double now = Now(), next = now + kConnectionSeconds;
            for (const Connection& c : peers) {
                fds.push_back({c.fd, POLLIN, 0});
                if (c.until < next) next = c.until;
            }
            int ready = poll(fds.data(), fds.size(), peers.empty() ? -1 : MillisecondsUntil(next));
            if (ready < 0 && errno != EINTR) break;
            if (fds[0].revents) break;
            std::vector<Connection> kept;
            now = Now();
            for (size_t k = 0; k < peers.size(); ++k) {
                short events = fds[k + 2].revents;
                bool open = !(events & (POLLIN | POLLHUP | POLLERR)) || Drain(peers[k].fd);
                if (open && !(events & (POLLHUP | POLLERR)) && now < peers[k].until) kept.push_back(peers[k]);
                else close(peers[k].fd);
            }
            peers.swap(kept);
            if (fds[1].revents & POLLIN) Accept(&peers);
        }
        for (const Connection& c : peers) close(c.fd);
    }

    void Accept(std::vector<Connection>* peers) {
        while (peers->size() < kMaxConnections) {
            int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            // Only this user's launches.
            if (!PeerIsThisUser(fd)) {
                close(fd);
                continue;
            }
            peers->push_back({fd, Now() + kConnectionSeconds});
        }
    }

    int listen_ = -1;
    int stop_[2] = {-1, -1};
    char path_[sizeof(sockaddr_un::sun_path)] = {};
    std::thread thread_;
};

Listener& TheListener() {
    static Listener* listener = new Listener;
    return *listener;
}

void RemoveSocketAtExit() { TheListener().RemoveFile(); }

// Socket files named after an identity that is no longer alive, left by
// holders that were killed.
void RemoveStaleSockets(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strlen(name) != kIdentityDigits + strlen(kSuffix) || strcmp(name + kIdentityDigits, kSuffix) != 0)
            continue;
        ProcessIdentity identity;
        if (!ProcessIdentityFromText(name, kIdentityDigits, identity)) continue;
        // Only the one spelling this process gives its own socket's name.
        if (IdentityText(identity) != std::string(name, kIdentityDigits)) continue;
        struct stat info;
        if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(info.st_mode)) continue;
        if (!IsProcessAlive(identity)) unlinkat(dirfd(dir), name, 0);
    }
    closedir(dir);
}

}  // namespace

bool InstanceSocketFolder(bool create, std::string* folder) {
    const char* runtime = GetEnvironment("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        *folder = runtime;
        while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
        *folder += "/ondavari";
    } else {
        *folder = "/tmp/ondavari-" + std::to_string(geteuid());
    }
    if (create && mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info;
    return lstat(folder->c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

bool InstanceSocketPath(const ProcessIdentity& identity, std::string* path) {
    std::string folder;
    if (!InstanceSocketFolder(false, &folder)) return false;
    *path = folder + "/" + IdentityText(identity) + kSuffix;
    return path->size() < sizeof(sockaddr_un::sun_path);
}

bool IsInstanceMessage(const char* data, size_t size) {
    if (size > kMaxInstanceMessage || memchr(data, 0, size)) return false;
    for (const char* verb : kInstanceVerbs) {
        size_t length = strlen(verb);
        if (size >= length && memcmp(data, verb, length) == 0) return true;
    }
    return false;
}

bool ListenAsInstance(const ProcessIdentity& self) {
    Listener& listener = TheListener();
    if (listener.listening()) return true;
    std::string folder, path;
    if (!InstanceSocketFolder(true, &folder) || !InstanceSocketPath(self, &path)) return false;
    RemoveStaleSockets(folder);
    if (!listener.Start(path)) return false;
    static bool registered = atexit(RemoveSocketAtExit) == 0;
    (void)registered;
    return true;
}

void StopListening() { TheListener().Stop(); }

void NotifyWhenMessageWaits(void (*notify)()) { g_notify = notify; }

void TakeWaitingMessages(std::vector<std::string>* out) {
    Waiting& w = TheWaiting();
    std::lock_guard<std::mutex> guard(w.lock);
    out->assign(w.messages.begin(), w.messages.end());
    w.messages.clear();
}

bool SendToRunningInstance(const ProcessIdentity& holder, const std::vector<std::string>& messages,
                           double seconds) {
    double deadline = Now() + seconds;
    std::string path;
    struct sockaddr_un address;
    if (!InstanceSocketPath(holder, &path) || !FillAddress(path, &address)) return false;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    for (;;) {
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0) {
            ok = true;
            break;
        }
        // A full backlog: the holder is busy or stopped; try again until the time is up.
        if ((errno != EAGAIN && errno != EINTR) || Now() >= deadline) break;
        usleep(2000);
    }
    ok = ok && PeerIsThisUser(fd);
    for (size_t k = 0; ok && k < messages.size(); ++k) {
        for (;;) {
            if (send(fd, messages[k].data(), messages[k].size(), MSG_NOSIGNAL) >= 0) break;
            struct pollfd p = {fd, POLLOUT, 0};
            if ((errno != EAGAIN && errno != EINTR) || Now() >= deadline ||
                (errno == EAGAIN && poll(&p, 1, MillisecondsUntil(deadline)) < 0)) {
                ok = false;
                break;
            }
        }
    }
    close(fd);
    return ok;
}

}  // namespace os
