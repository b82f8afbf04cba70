/*
 * Keeps one running desktop instance per user, using an exclusive flock on a lock file and a Unix
 * socket beside it, both in a private per-user folder. claim_instance either takes the lock and
 * returns an InstanceServer that owns the lock and the listening socket, or, while another process
 * holds the lock, sends that process the arguments and working directory as one JSON line and
 * reports HandedOver. InstanceServer::serve starts a thread that accepts same-user connections,
 * drains and drops their message, then runs the callback. The destructor wakes that thread through
 * a pipe, joins it and closes every descriptor.
 */
#include "desktop/single_instance.h"

#include <fcntl.h>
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
#include <system_error>

#include <fmt/format.h>

#include "base/json/writer.h"
#include "base/log.h"

namespace zun::desktop {
namespace {

// Bytes the server reads from one hand-over connection before closing it.
constexpr std::size_t kMaxHandOver = 64 * 1024;
// 50 attempts with 100 ms pauses give a running instance about five seconds to start listening.
constexpr int kConnectAttempts = 50;
constexpr auto kConnectPause = std::chrono::milliseconds(100);

std::string errno_text(int err) { return std::system_category().message(err); }

// The folder must be ours and closed to everyone else; a fresh one is made 0700.
Result<void, TextError> private_dir(const std::filesystem::path& dir) {
  // EEXIST is accepted here; the existing folder is then checked by the lstat below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(fmt::format("cannot create {}: {}", dir.string(), errno_text(errno)));
  }
  struct stat st {};
  // lstat does not follow links, so a symlink placed where the folder should be fails the S_ISDIR
  // test.
  if (::lstat(dir.c_str(), &st) != 0) return fail(fmt::format("cannot read {}: {}", dir.string(), errno_text(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return fail(fmt::format("{} is not a folder of this user", dir.string()));
  }
  // Any group or other bit triggers chmod; for example 0755 & 077 = 055, so the mode becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return fail(fmt::format("cannot make {} private: {}", dir.string(), errno_text(errno)));
  }
  return {};
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The last byte stays zero from value-initialisation; claim_instance rejects paths too long to
  // fit, so no truncation happens on its path.
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  return addr;
}

// Builds {"args":[...],"cwd":"..."} plus a newline; if current_path fails, ec is set and an empty
// cwd is written.
std::string hand_over_message(const std::vector<std::string>& args) {
  std::string out = "{\"args\":[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ',';
    json::append_escaped_string(out, args[i]);
  }
  out += "],\"cwd\":";
  std::error_code ec;
  json::append_escaped_string(out, std::filesystem::current_path(ec).string());
  out += "}\n";
  return out;
}

// Sends the message and waits for the running instance to close the connection.
bool send_hand_over(const std::filesystem::path& sock_path, const std::string& message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_un addr = socket_address(sock_path);
  // Fails while nobody listens yet or only a stale socket file exists, and the caller then
  // retries.
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
  std::size_t sent = 0;
  while (ok && sent < message.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than a SIGPIPE.
    const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) sent += static_cast<std::size_t>(n);
  }
  if (ok) {
    ::shutdown(fd, SHUT_WR);
    pollfd p{fd, POLLIN, 0};
    char buf[64];
    // Waits until the server closes or 5 s pass with no data; the result depends only on whether
    // sending succeeded.
    while (::poll(&p, 1, 5000) > 0 && ::read(fd, buf, sizeof(buf)) > 0) {
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::filesystem::path instance_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR is used only if absolute; otherwise, for example, uid 1000 gives
  // /tmp/zun-1000.
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "zun";
  return std::filesystem::path("/tmp") / fmt::format("zun-{}", ::getuid());
}

Result<InstanceOutcome, TextError> claim_instance(const std::filesystem::path& dir,
                                                  const std::vector<std::string>& args) {
  if (auto made = private_dir(dir); !made) return std::unexpected(made.error());
  const auto lock_path = dir / "instance.lock";
  const auto sock_path = dir / "instance.sock";
  // sun_path must also hold the terminating NUL, so the length must be strictly less than its
  // size.
  if (sock_path.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
    return fail(fmt::format("the socket path {} is too long", sock_path.string()));
  }
  const std::string message = hand_over_message(args);
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    // The file is reopened on each attempt, since closing it below releases any lock. O_NOFOLLOW
    // refuses a symlink at this path.
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return fail(fmt::format("cannot open {}: {}", lock_path.string(), errno_text(errno)));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // The lock is ours; a socket file left by a killed instance is stale.
      ::unlink(sock_path.c_str());
      const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_un addr = socket_address(sock_path);
      if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
          ::listen(listen_fd, 8) != 0) {
        const int err = errno;
        if (listen_fd >= 0) ::close(listen_fd);
        ::close(lock_fd);
        return fail(fmt::format("cannot listen on {}: {}", sock_path.string(), errno_text(err)));
      }
      // lock_fd stays open inside the server, so the lock is held for as long as the server lives.
      return InstanceOutcome(std::make_unique<InstanceServer>(lock_fd, listen_fd));
    }
    const int err = errno;
    ::close(lock_fd);
    // Only EWOULDBLOCK means another holder; any other lock error ends the claim.
    if (err != EWOULDBLOCK) return fail(fmt::format("cannot lock {}: {}", lock_path.string(), errno_text(err)));
    // Held: the running instance may still be on its way to listening.
    if (send_hand_over(sock_path, message)) return InstanceOutcome(HandedOver{});
    // If the holder exits between attempts, the next flock succeeds and this process becomes the
    // instance.
    std::this_thread::sleep_for(kConnectPause);
  }
  return fail("another instance holds the lock but does not answer");
}

InstanceServer::InstanceServer(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {
  // When the pipe fails, both ends are -1 and serve polls only the listening socket.
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

InstanceServer::~InstanceServer() {
  // A single byte makes the wake end readable, which ends the serve loop.
  if (wake_[1] >= 0) {
    const char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  // Closing comes after the join, so the thread never polls a closed descriptor.
  for (const int fd : {wake_[0], wake_[1], listen_fd_, lock_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void InstanceServer::serve(std::function<void()> on_second_instance) {
  thread_ = std::thread([this, callback = std::move(on_second_instance)] {
    pthread_setname_np(pthread_self(), "zun-instance");
    const auto log = zun::log::logger("zun_desktop");
    while (true) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, wake_[0] >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Any event on the wake pipe, whether data or hang-up, ends the thread.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      ucred cred{};
      socklen_t len = sizeof(cred);
      // SO_PEERCRED reports the connecting process's uid; connections from other users are
      // refused.
      if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        log->warn("hand-over from another user refused");
        ::close(conn);
        continue;
      }
      // The arguments and the folder change nothing: read them up to a bound and drop them.
      std::size_t total = 0;
      char buf[4096];
      pollfd p{conn, POLLIN, 0};
      // Stops at EOF, on an error, after 2 s with no data, or once the count reaches 64 KiB, so up
      // to one more 4096-byte read can pass the bound. Closing the connection ends the sender's
      // wait.
      while (total<kMaxHandOver&& ::poll(&p, 1, 2000)> 0) {
        const ssize_t n = ::read(conn, buf, sizeof(buf));
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
      }
      ::close(conn);
      // Runs on this serve thread, once for each accepted same-user connection.
      callback();
    }
  });
}

}  // namespace zun::desktop
