#pragma once
// What the storage tests share: temporary folders, a log capture, the keyring session that
// keyring_session.sh gave the test (lock it, unlock it again, ask secret-tool), a bus with no
// keyring on it, and a way to run the storage's coroutines.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/async/runtime.h"
#include "base/log.h"
#include "client_core/file_storage.h"

extern char** environ;

namespace zun::client_core::testing {

namespace stdfs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (stdfs::temp_directory_path() / "zun-storage-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    stdfs::remove_all(path_, ec);
  }
  const stdfs::path& path() const { return path_; }

 private:
  stdfs::path path_;
};

inline std::string slurp(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put(const stdfs::path& path, const std::string& bytes) {
  stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Collects what the storage logger says while it lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    log::logger("client_core::storage")->sinks().push_back(sink_);
  }
  ~LogCapture() { std::erase(log::logger("client_core::storage")->sinks(), sink_); }
  std::string text() const { return out_.str(); }
  int warnings() const {
    int n = 0;
    const std::string all = text();
    for (std::size_t at = all.find("[warning]"); at != std::string::npos; at = all.find("[warning]", at + 1)) ++n;
    return n;
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Sets an environment variable for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Ran {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out;
};

// Runs a program (no shell) and collects its standard output; stdin from `input`. A program
// that leaves a daemon behind must not collect: the daemon would hold the pipe open.
inline Ran run_program(const std::vector<std::string>& args, const std::string& input = {}, bool collect = true) {
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  if (collect) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Nothing else of ours leaks into it (a daemon holding a pipe would keep its reader waiting).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  Ran ran;
  if (spawned != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return ran;
  }
  if (!input.empty()) {
    [[maybe_unused]] auto n = ::write(in_pipe[1], input.data(), input.size());
  }
  ::close(in_pipe[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0;)
    ran.out.append(buffer, static_cast<std::size_t>(n));
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

// `secret-tool lookup` of the storage's entry, as a user would type it.
inline Ran lookup_token(const FileStorage& storage) {
  return run_program(
      {"secret-tool", "lookup", "service", storage.service(), "account", "session", "profile", storage.profile()});
}

// The keyring that keyring_session.sh started for this test.
class TestKeyring {
 public:
  static bool available() { return std::getenv("ZUN_TEST_KEYRING_PASSWORD") != nullptr; }

  static void lock() {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(bus, nullptr) << error->message;
    const char* paths[] = {"/org/freedesktop/secrets/aliases/default", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
        g_variant_new("(^ao)", paths), nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << (error ? error->message : "");
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }

  // A fresh daemon in place of the locked one, unlocked with the session's password; it
  // reads the same keyring files.
  static void unlock() {
    const Ran ran = run_program({"gnome-keyring-daemon", "--replace", "--unlock", "--components=secrets"},
                                std::getenv("ZUN_TEST_KEYRING_PASSWORD"), false);
    ASSERT_EQ(ran.status, 0);
    // The new daemon takes the bus name over shortly after it returns.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (!locked()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the keyring did not come back unlocked";
  }

  static bool locked() {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
      g_clear_error(&error);
      return true;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 2'000, nullptr, &error);
    bool is_locked = true;
    if (reply) {
      GVariant* inner = nullptr;
      g_variant_get(reply, "(v)", &inner);
      is_locked = g_variant_get_boolean(inner);
      g_variant_unref(inner);
      g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return is_locked;
  }
};

// Locks the keyring for a scope and unlocks it after, so later tests in the same process
// find it as they expect.
class LockedKeyring {
 public:
  LockedKeyring() { TestKeyring::lock(); }
  ~LockedKeyring() { TestKeyring::unlock(); }
};

// A session bus of our own with no keyring on it and nothing to start one.
class BareBus {
 public:
  BareBus() {
    const stdfs::path config = dir_.path() / "bus.conf";
    const stdfs::path socket = dir_.path() / "bus";
    put(config,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=" +
            socket.string() +
            "</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    std::vector<std::string> args{"dbus-daemon", "--nofork", "--nosyslog", "--config-file=" + config.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("dbus-daemon did not start");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stdfs::exists(socket) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    address_ = "unix:path=" + socket.string();
  }
  ~BareBus() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  pid_t pid_ = 0;
  std::string address_;
};

// Holds back the save or clear of one ticket until released, tells when it got there, and
// notes the thread it ran on.
class HeldWrite {
 public:
  explicit HeldWrite(model::SaveTicket held) : held_(held) {}
  model::SettingsStore::WriteHook hook() {
    return [this](const stdfs::path&, model::SaveTicket ticket) {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      std::unique_lock lock(mutex_);
      threads_.emplace_back(name);
      if (ticket != held_) return;
      reached_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    };
  }
  void wait_reached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return reached_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  const model::SaveTicket held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
  std::vector<std::string> threads_;
};

// Runs a storage coroutine on a small runtime and hands back its result.
template <class T>
T run(async::Runtime& rt, boost::asio::awaitable<T> task) {
  auto done = rt.block_on(std::move(task));
  if (!done) throw std::runtime_error("task failed: " + done.error().to_string());
  return std::move(*done);
}

// The value of a successful result, or a failed expectation naming the error.
template <class T>
T value_of(const Result<T, model::ClientError>& r) {
  EXPECT_TRUE(r) << (r ? std::string() : r.error().to_string());
  return r ? *r : T{};
}

inline model::User sample_user() {
  model::User u;
  u.id = model::Snowflake(42);
  u.username = "ayse";
  u.display_name = "Ayşe";
  return u;
}

}  // namespace zun::client_core::testing
