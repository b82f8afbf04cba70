// Installing a pending update over an executable: the steps on disk with packages signed by
// the minisign tool at test time, and the order of the install's steps.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "base/async/runtime.h"
#include "desktop_updater/updater.h"

namespace zun::desktop::updater {
namespace {

namespace stdfs = std::filesystem;

std::string read_text(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Permissions are set after writing, replacing whatever mode the new file received.
void write_text(const stdfs::path& path, const std::string& text, stdfs::perms mode) {
  std::ofstream(path, std::ios::binary) << text;
  stdfs::permissions(path, mode);
}

// Padded Base64 built with a bit accumulator: each byte adds 8 bits, each full 6 bits become a
// character, and leftover bits are zero-filled. For "M" (0x4D), the first 6 bits give 19 ("T"),
// the last 2 shifted up give 16 ("Q"), and padding makes "TQ==".
std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const unsigned char c : bytes) {
    value = (value << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(value >> bits) & 63];
    }
  }
  if (bits > 0) out += kAlphabet[(value << (6 - bits)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// Masks to permission bits, so file-type bits play no part in the comparisons.
stdfs::perms mode_of(const stdfs::path& path) { return stdfs::status(path).permissions() & stdfs::perms::all; }

std::vector<std::string> names_in(const stdfs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Sorted so the listing compares equal whatever order the directory yields.
  std::sort(names.begin(), names.end());
  return names;
}

// rwxr-xr-x, the mode the executable starts with and must keep.
constexpr auto kExecutableMode = stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                 stdfs::perms::others_read | stdfs::perms::others_exec;

class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  }

  Install() {
    std::string pattern = (stdfs::temp_directory_path() / "zun-install-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    // mkdtemp makes the folder owner-only; 0755 lets the unprivileged child in the read-only test
    // reach the files below it.
    stdfs::permissions(dir_, kExecutableMode);
    stdfs::create_directories(dir_ / "bin");
    stdfs::create_directories(dir_ / "keys");
    // Keys a and b have no passwords; signatures made with b must be refused.
    for (const char* name : {"a", "b"}) {
      const std::string cmd = "minisign -G -W -p " + (dir_ / "keys" / (std::string(name) + ".pub")).string() + " -s " +
                              (dir_ / "keys" / (std::string(name) + ".key")).string() + " >/dev/null";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    key_ = base64(read_text(dir_ / "keys" / "a.pub"));
    write_text(exe(), old_, kExecutableMode);
    new_ = "#!/bin/sh\necho new\n" + std::string(300'000, '#') + "\n";
  }
  ~Install() override { stdfs::remove_all(dir_); }

  stdfs::path exe() const { return dir_ / "bin" / "zun"; }

  // The downloaded package beside the executable, as the check leaves it.
  PendingUpdate pending(const std::string& key = "a", const std::string& comment = "version:1.2.4",
                        const std::string& version = "1.2.4") {
    // Signs a copy in keys, where minisign writes package.minisig beside it, then places the same
    // bytes in bin under the hidden .zun-update- name with mode 0700.
    const auto signed_copy = dir_ / "keys" / "package";
    write_text(signed_copy, new_, stdfs::perms::owner_read | stdfs::perms::owner_write);
    // Removed first so a failed signing cannot leave an older signature to be read.
    stdfs::remove(dir_ / "keys" / "package.minisig");
    const std::string cmd = "minisign -S -s " + (dir_ / "keys" / (key + ".key")).string() + " -m " +
                            signed_copy.string() + " -t '" + comment + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const auto package = dir_ / "bin" / ".zun-update-0123456789abcdef";
    write_text(package, new_, stdfs::perms::owner_all);
    // The signature travels as Base64 of the whole .minisig text, like key_.
    return PendingUpdate{version, package, base64(read_text(dir_ / "keys" / "package.minisig"))};
  }

  stdfs::path dir_;
  std::string key_;
  std::string old_ = "#!/bin/sh\necho old\n";
  std::string new_;
};

TEST_F(Install, TheCheckedPackageReplacesTheExecutable) {
  const auto update = pending();
  // Afterwards only zun remains in bin, with mode 0755 even though the package was 0700.
  ASSERT_TRUE(replace_executable(key_, update, exe(), nullptr)) << "installed";
  EXPECT_EQ(read_text(exe()), new_);
  EXPECT_EQ(mode_of(exe()), kExecutableMode);
  EXPECT_EQ(names_in(dir_ / "bin"), std::vector<std::string>{"zun"}) << "the package and the temporary file are gone";
}

TEST_F(Install, AFailureLeavesTheOldExecutableAndNothingElse) {
  struct Row {
    const char* name;
    std::function<PendingUpdate()> arrange;
    WriteAll write;
  };
  // Writes the first half through fs::write_all, then reports ENOSPC, like a disk that fills up
  // halfway through.
  const WriteAll half_then_full = [](int fd, std::string_view bytes,
                                     const stdfs::path& path) -> Result<void, fs::FsError> {
    if (auto half = fs::write_all(fd, bytes.substr(0, bytes.size() / 2), path); !half) return half;
    return std::unexpected(fs::FsError::from_errno(path, ENOSPC));
  };
  const std::vector<Row> rows = {
      {"altered after download",
       [&] {
         auto update = pending();
         // Overwrites byte 20 after signing, so the bytes on disk no longer match the signature.
         std::fstream(update.package, std::ios::in | std::ios::out | std::ios::binary).seekp(20).put('!');
         return update;
       },
       nullptr},
      {"another key", [&] { return pending("b"); }, nullptr},
      {"signed for another version", [&] { return pending("a", "version:1.2.5"); }, nullptr},
      {"no signed version", [&] { return pending("a", "built today"); }, nullptr},
      {"the disk fills up halfway", [&] { return pending(); }, half_then_full},
      {"the package is gone",
       [&] {
         auto update = pending();
         stdfs::remove(update.package);
         return update;
       },
       nullptr},
  };
  // Each row must fail with a message and leave the old contents, mode 0755 and a bin that holds
  // only zun. pending() writes a fresh package for each row, and even a rejected package is
  // expected to be gone.
  for (const auto& row : rows) {
    const auto update = row.arrange();
    auto done = replace_executable(key_, update, exe(), row.write);
    ASSERT_FALSE(done) << row.name;
    EXPECT_FALSE(done.error().message.empty()) << row.name;
    EXPECT_EQ(read_text(exe()), old_) << row.name;
    EXPECT_EQ(mode_of(exe()), kExecutableMode) << row.name;
    EXPECT_EQ(names_in(dir_ / "bin"), std::vector<std::string>{"zun"}) << row.name;
  }
  // The old program still runs.
  EXPECT_EQ(std::system((exe().string() + " >/dev/null").c_str()), 0);
}

// A folder the installing user may not write to, as a system package's: the install fails
// and the executable stays. Run as another user when the test runs as root.
TEST_F(Install, AReadOnlyFolderIsAnInstallError) {
  auto update = pending();
  // The package lies elsewhere: the read-only folder could not have taken it either.
  const auto elsewhere = dir_ / "keys" / "downloaded";
  // The package moves into keys and is opened to every user, and keys becomes 0755, so the child
  // can still read the package.
  stdfs::rename(update.package, elsewhere);
  stdfs::permissions(elsewhere, stdfs::perms::all);
  stdfs::permissions(dir_ / "keys", kExecutableMode);
  update.package = elsewhere;
  // The child gives up write access to bin: as root it switches to user and group 65534, exiting
  // with 3 if that fails, and otherwise it makes bin 0555. Exit 1 means a failure whose message
  // contains "denied", 2 any other failure. _exit ends the child without running the test's
  // remaining code or the fixture's cleanup.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    } else {
      ::chmod((dir_ / "bin").c_str(), 0555);
    }
    auto done = replace_executable(key_, update, exe(), nullptr);
    ::_exit(done ? 0 : (done.error().message.find("denied") != std::string::npos ? 1 : 2));
  }
  int status = 0;
  // After the wait, the parent sets bin back to 0755 so the checks and the fixture's cleanup can
  // list and remove it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod((dir_ / "bin").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "failed for want of permission";
  EXPECT_EQ(read_text(exe()), old_);
  EXPECT_EQ(names_in(dir_ / "bin"), std::vector<std::string>{"zun"});
}

// The install's steps in order, with the shell's parts recorded.
class InstallSteps : public Install {
 protected:
  InstallSteps() { rt_.start(); }
  // This destructor runs before Install's, so the runtime is joined before the folder is removed.
  ~InstallSteps() override {
    rt_.stop();
    rt_.join();
  }

  std::shared_ptr<Updates> updates() {
    // Each status event is noted as a step, so its place among the hooks' steps is checked.
    return std::make_shared<Updates>([this](std::string payload) { note("event " + payload); });
  }

  std::shared_ptr<const InstallConfig> config(WriteAll write = nullptr) {
    auto c = std::make_shared<InstallConfig>();
    c->public_key = key_;
    c->executable = exe();
    c->shutdown_core = [this]() -> boost::asio::awaitable<void> {
      note("shutdown");
      co_return;
    };
    c->flush_page = [this] { note("flush"); };
    c->exit_process = [this](int code) { note("exit " + std::to_string(code)); };
    c->restart = [this](const stdfs::path& file) { note("restart " + file.filename().string()); };
    c->write = std::move(write);
    return c;
  }

  void note(std::string step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }

  std::vector<std::string> steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }

  async::Runtime rt_{async::RuntimeOptions{.worker_threads = 2, .name = "inst"}};
  std::mutex mutex_;
  std::vector<std::string> steps_;
};

constexpr const char* kInstalling =
    R"(event {"state":"installing","version":"1.2.4","progress":null,"restartIn":null})";
// An error event carries no version.
constexpr const char* kError = R"(event {"state":"error","version":null,"progress":null,"restartIn":null})";

TEST_F(InstallSteps, NothingPendingDoesNothing) {
  auto u = updates();
  // With nothing pending, no hook runs and no event is sent, whether or not a restart is asked
  // for.
  for (bool restart : {true, false}) ASSERT_TRUE(rt_.block_on(install(u, config(), restart)));
  EXPECT_TRUE(steps().empty());
  EXPECT_EQ(u->status().state, UpdateState::Idle);
}

TEST_F(InstallSteps, InOrderByOutcomeAndRestart) {
  struct Row {
    bool restart;
    bool fails;
    std::vector<std::string> steps;
  };
  // On success the steps are flush, shutdown, flush, then a restart or exit 0. On failure an error
  // follows the shutdown, and the old executable restarts when asked; without a restart, no exit
  // follows.
  const std::vector<Row> rows = {
      {true, false, {kInstalling, "flush", "shutdown", "flush", "restart zun"}},
      {false, false, {kInstalling, "flush", "shutdown", "flush", "exit 0"}},
      {true, true, {kInstalling, "flush", "shutdown", kError, "flush", "restart zun"}},
      {false, true, {kInstalling, "flush", "shutdown", kError, "flush"}},
  };
  for (const auto& row : rows) {
    // Each row starts from the old executable and an empty step list.
    write_text(exe(), old_, kExecutableMode);
    {
      std::lock_guard lock(mutex_);
      steps_.clear();
    }
    auto u = updates();
    auto update = pending();
    // Fail rows change byte 20 so that verification refuses the package.
    if (row.fails) std::fstream(update.package, std::ios::in | std::ios::out | std::ios::binary).seekp(20).put('!');
    u->set_pending(update);
    ASSERT_TRUE(rt_.block_on(install(u, config(), row.restart)));
    EXPECT_EQ(steps(), row.steps) << row.restart << row.fails;
    EXPECT_EQ(read_text(exe()), row.fails ? old_ : new_);
    EXPECT_FALSE(u->pending()) << "the package is used up either way";
  }
}

TEST_F(InstallSteps, TwoInstallsAtOnceInstallOnce) {
  auto u = updates();
  u->set_pending(pending());
  auto first = rt_.spawn(install(u, config(), true));
  // Two installs race for one pending update; only one of them shuts down and restarts.
  auto second = rt_.spawn(install(u, config(), true));
  ASSERT_TRUE(first.blocking_join());
  ASSERT_TRUE(second.blocking_join());
  const auto s = steps();
  EXPECT_EQ(std::count(s.begin(), s.end(), "shutdown"), 1);
  EXPECT_EQ(std::count(s.begin(), s.end(), "restart zun"), 1);
}

TEST_F(InstallSteps, DeferCallsACountdownOffAndIsOtherwiseSilent) {
  auto u = updates();
  // With no countdown running, defer only marks the update deferred and sends nothing.
  defer(*u);
  EXPECT_TRUE(steps().empty()) << "no countdown: nothing reported";
  EXPECT_TRUE(u->deferred());
  // Once a ready status with restartIn 10 has been sent, defer sends the same status again with
  // restartIn null.
  u->emit_status(UpdateStatus{UpdateState::Ready, "1.2.4", std::nullopt, 10});
  defer(*u);
  EXPECT_EQ(steps(), (std::vector<std::string>{
                         R"(event {"state":"ready","version":"1.2.4","progress":null,"restartIn":10})",
                         R"(event {"state":"ready","version":"1.2.4","progress":null,"restartIn":null})"}));
}

}  // namespace
}  // namespace zun::desktop::updater
