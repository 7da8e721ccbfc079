/*
 * Keeps one running instance per user and application identifier by pairing an exclusive flock on
 * a lock file with a listening Unix socket beside it. acquire_instance either becomes the guard or
 * forwards this start as one JSON line and waits for an "ok" reply. serve must follow on the guard
 * to register the listener with the default GLib context. Each accepted connection becomes a Conn
 * that its own read watch owns, with a timeout that drops a stalled peer.
 */
#include "platform/shell/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include "core/json_text.h"
#include <thread>

namespace quorl::shell {
namespace fs = std::filesystem;
namespace {

// Cap on bytes buffered per connection (1 MiB). A peer that sends more is dropped without an
// acknowledgement.
constexpr std::size_t kMaxMessage = 1 << 20;

std::string sys_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Example: with XDG_RUNTIME_DIR unset and uid 1000 the folder is /tmp/quorl-1000. lstat does not
// follow links, so a symlink fails the S_ISDIR check, and any group or other permission bit fails
// the 077 test.
Result<fs::path> runtime_dir() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && fs::path(xdg).is_absolute() && fs::is_directory(xdg)) return fs::path(xdg);
    // No runtime folder: a private folder in /tmp, which must be ours and closed to others.
    fs::path dir = "/tmp/quorl-" + std::to_string(getuid());
    // EEXIST is accepted so a folder left by an earlier run is reused; the ownership and mode
    // check below still decides.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot create " + dir.string() + ": " + sys_text(errno));
    struct stat st{};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return fail(dir.string() + " is not a private folder of this user");
    return dir;
}

bool fill_address(sockaddr_un& addr, const fs::path& path) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    // The path and its terminating NUL must both fit, so a path exactly as long as sun_path is
    // refused.
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Sends `self` to the running instance; true once it acknowledged.
bool forward(const fs::path& socket_path, const SecondStart& self) {
    sockaddr_un addr;
    if (!fill_address(addr, socket_path)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        quorl::json msg{{"args", self.args}, {"cwd", self.cwd}};
        // The replace handler keeps arguments that are not valid UTF-8 from throwing. The newline
        // marks the end of the message, which is what the server waits for.
        std::string line = msg.dump(-1, ' ', false, quorl::json::error_handler_t::replace) + "\n";
        std::size_t sent = 0;
        while (sent < line.size()) {
            // MSG_NOSIGNAL makes a peer that closed early give EPIPE instead of raising SIGPIPE.
            ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += std::size_t(n);
        }
        if (sent == line.size()) {
            pollfd p{fd, POLLIN, 0};
            char buf[8];
            // Waits up to 5 s; the server replies "ok\n", and only its first two bytes are
            // compared.
            if (poll(&p, 1, 5000) == 1 && recv(fd, buf, sizeof buf, 0) >= 2 && std::memcmp(buf, "ok", 2) == 0) ok = true;
        }
    }
    close(fd);
    return ok;
}

}  // namespace

// Freed only by the destroy notify of its read source, never directly.
struct InstanceGuard::Conn {
    InstanceGuard* guard;
    int fd;
    std::string data;
    guint source = 0;   // the read watch
    guint timeout = 0;  // drops a stalled peer
};

// Lets acquire_instance build a guard through the private constructor.
struct GuardAccess {
    static std::unique_ptr<InstanceGuard> make(int lock_fd, fs::path socket_path) {
        std::unique_ptr<InstanceGuard> g(new InstanceGuard());
        g->lock_fd_ = lock_fd;
        g->socket_path_ = std::move(socket_path);
        return g;
    }
    static void set_listener(InstanceGuard& g, int fd) { g.listen_fd_ = fd; }
};

// The socket file is removed only when this guard was listening. Closing the lock descriptor
// releases the flock.
InstanceGuard::~InstanceGuard() {
    if (watch_) g_source_remove(watch_);
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0) close(lock_fd_);
}

Result<GuardOutcome> acquire_instance(const std::string& app_id, const SecondStart& self, const fs::path& dir_override) {
    fs::path dir;
    if (!dir_override.empty()) {
        dir = dir_override;
    } else {
        auto d = runtime_dir();
        if (!d) return std::move(d).take_error();
        dir = *d;
    }
    fs::path lock_path = dir / (app_id + ".lock");
    fs::path sock_path = dir / (app_id + ".sock");
    sockaddr_un addr;
    if (!fill_address(addr, sock_path)) return fail("the instance socket path is too long: " + sock_path.string());

    // The descriptor stays open for the guard's life. The kernel drops the flock when it closes,
    // even after a crash, so a leftover lock file never blocks a later start.
    int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return fail("cannot open " + lock_path.string() + ": " + sys_text(errno));

    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(lock_fd);
        if (err != EWOULDBLOCK) return fail("cannot lock " + lock_path.string() + ": " + sys_text(err));
        // Another instance holds the guard; it may still be starting, so keep trying a while.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Retries every 100 ms for 10 s, about 100 tries. This covers a first instance that holds
        // the lock but has not bound its socket yet.
        while (std::chrono::steady_clock::now() < deadline) {
            if (forward(sock_path, self)) return GuardOutcome{Forwarded{}};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return fail("another instance is running but does not answer on " + sock_path.string());
    }

    // Made before the socket so that every failure below closes the lock through the guard's
    // destructor.
    auto guard = GuardAccess::make(lock_fd, sock_path);
    // Removing the file is sound here because only the lock holder reaches this line.
    unlink(sock_path.c_str());  // left over from an instance that did not end cleanly
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail("cannot create the instance socket: " + sys_text(errno));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        int err = errno;
        close(fd);
        return fail("cannot listen on " + sock_path.string() + ": " + sys_text(err));
    }
    // Only the owner may connect; on_accept checks the peer's uid again.
    chmod(sock_path.c_str(), 0600);
    GuardAccess::set_listener(*guard, fd);
    return GuardOutcome{std::move(guard)};
}

void InstanceGuard::serve(std::function<void(SecondStart)> on_second) {
    on_second_ = std::move(on_second);
    // A later call only replaces the callback. The watch is added once and never without a
    // listener.
    if (listen_fd_ < 0 || watch_) return;
    watch_ = g_unix_fd_add(listen_fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&InstanceGuard::on_accept), this);
}

int InstanceGuard::on_accept(int fd, unsigned, void* self) {
    auto* guard = static_cast<InstanceGuard*>(self);
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // Returning G_SOURCE_CONTINUE keeps listening after a failed accept or a refused peer.
    if (c < 0) return G_SOURCE_CONTINUE;
    // Only the same user may hand over a start (the folder is private; this is a second check).
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        close(c);
        return G_SOURCE_CONTINUE;
    }
    auto* conn = new Conn{guard, c, {}};
    // Each connection is read without blocking the main loop; a stalled peer is dropped after 5 s.
    auto on_data = +[](int cfd, GIOCondition, gpointer data) -> gboolean {
        auto* cn = static_cast<Conn*>(data);
        char buf[4096];
        for (;;) {
            ssize_t n = recv(cfd, buf, sizeof buf, 0);
            if (n > 0) {
                cn->data.append(buf, std::size_t(n));
                // Removing the source runs its destroy notify, which closes the connection without
                // an "ok".
                if (cn->data.size() > kMaxMessage) return G_SOURCE_REMOVE;
                continue;
            }
            // EAGAIN means everything available has been read, so look for a newline. A zero-byte
            // read means the peer closed.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
            return G_SOURCE_REMOVE;  // closed before a whole line
        }
        // Only the first line is used; any bytes after its newline are ignored.
        auto nl = cn->data.find('\n');
        if (nl == std::string::npos) return G_SOURCE_CONTINUE;
        SecondStart start;
        // Parsing without exceptions gives a discarded value on bad JSON. A start with empty args
        // and cwd is then still acknowledged and delivered.
        auto msg = quorl::json::parse(cn->data.substr(0, nl), nullptr, false);
        if (msg.is_object()) {
            if (msg.contains("args") && msg["args"].is_array())
                for (const auto& a : msg["args"])
                    if (a.is_string()) start.args.push_back(a.get<std::string>());
            if (msg.contains("cwd") && msg["cwd"].is_string()) start.cwd = msg["cwd"].get<std::string>();
        }
        // The acknowledgement goes out before the callback runs, so the sender does not wait on
        // it.
        send(cfd, "ok\n", 3, MSG_NOSIGNAL);
        if (cn->guard->on_second_) cn->guard->on_second_(std::move(start));
        return G_SOURCE_REMOVE;
    };
    // Runs however the read source ends, whether on return or on g_source_remove. It cancels the
    // timeout, closes the socket and frees the Conn.
    conn->source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, c, G_IO_IN, on_data, conn, [](gpointer data) {
        auto* cn = static_cast<Conn*>(data);
        if (cn->timeout) g_source_remove(cn->timeout);
        close(cn->fd);
        delete cn;
    });
    conn->timeout = g_timeout_add_seconds(5, [](gpointer data) -> gboolean {
        auto* cn = static_cast<Conn*>(data);
        // Cleared first so the destroy notify does not remove this timeout source while it is
        // finishing.
        cn->timeout = 0;
        g_source_remove(cn->source);  // frees the connection
        return G_SOURCE_REMOVE;
    }, conn);
    return G_SOURCE_CONTINUE;
}

}  // namespace quorl::shell
