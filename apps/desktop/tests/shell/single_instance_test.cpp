/*
 * Tests for claim_instance, which either takes the per-user instance lock in a folder and returns
 * an InstanceServer, or passes its arguments to the process already holding it and returns
 * HandedOver. Each fixture test works in a fresh mkdtemp root removed in TearDown, with the
 * instance folder a not-yet-created child that the claim makes. The tests check the folder's 0700
 * mode, the callback given to serve running once per handover, reclaiming after the holder is
 * killed, refusing a symlinked folder, choosing the folder from XDG_RUNTIME_DIR, and ignoring a
 * connection from another user.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "desktop/single_instance.h"

namespace zun::desktop {
namespace {

namespace fs = std::filesystem;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zun-si-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so tmpl afterwards names the created folder.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ / "zun";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Polls every 10 ms for up to 2 seconds until the counter reaches want.
  bool wait_for(const std::atomic<int>& n, int want) {
    for (int i = 0; i < 200 && n.load() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return n.load() >= want;
  }

  fs::path root_, dir_;
};

TEST_F(SingleInstance, SecondClaimHandsOverAndTheFirstIsCalled) {
  auto first = claim_instance(dir_, {});
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::atomic<int> calls{0};
  std::get<std::unique_ptr<InstanceServer>>(*first)->serve([&] { ++calls; });
  // The handed-over arguments include quotes, so the message must survive escaping. Each handover
  // runs the serve callback once, hence one call here and two after the third claim.
  auto second = claim_instance(dir_, {"--server", "https://x.example", "\"quoted\""});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  EXPECT_TRUE(wait_for(calls, 1));
  auto third = claim_instance(dir_, {});
  ASSERT_TRUE(third);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*third));
  EXPECT_TRUE(wait_for(calls, 2));
}

TEST_F(SingleInstance, LockOfAKilledProcessIsFree) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child exits with 3 if it did not become the server, and otherwise waits in pause until
    // it is killed.
    auto held = claim_instance(dir_, {});
    if (!held || !std::holds_alternative<std::unique_ptr<InstanceServer>>(*held)) ::_exit(3);
    ::pause();
    ::_exit(0);
  }
  // Wait until the child listens, then kill it hard: lock released, socket file left behind.
  for (int i = 0; i < 200 && !fs::exists(dir_ / "instance.sock"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The socket file shows the child holds the lock and listens. After SIGKILL the lock goes with
  // the process, but the file stays, and the next claim must still become the server.
  ASSERT_TRUE(fs::exists(dir_ / "instance.sock"));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  auto next = claim_instance(dir_, {});
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*next));
}

TEST_F(SingleInstance, OpenFolderIsMadePrivate) {
  // The chmod that follows is needed because umask trims mkdir's 0777; the claim must then tighten
  // the folder to 0700.
  ASSERT_EQ(::mkdir(dir_.c_str(), 0777), 0);
  ::chmod(dir_.c_str(), 0777);
  auto claimed = claim_instance(dir_, {});
  ASSERT_TRUE(claimed);
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstance, SymlinkedFolderIsRefused) {
  fs::create_directory(root_ / "elsewhere");
  // The instance folder path is a symlink to another folder, which the claim must refuse with this
  // message.
  fs::create_directory_symlink(root_ / "elsewhere", dir_);
  auto claimed = claim_instance(dir_, {});
  ASSERT_FALSE(claimed);
  EXPECT_NE(claimed.error().message.find("not a folder of this user"), std::string::npos);
}

TEST(InstanceDir, RuntimeFolderElseTmp) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // The old value is copied because the pointer from getenv may not stay valid after setenv; when
  // it was never set, it is left unset at the end.
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(instance_dir(), fs::path("/run/user/4242/zun"));
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(instance_dir(), fs::path("/tmp") / ("zun-" + std::to_string(::getuid())));
  if (old != nullptr) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace zun::desktop

namespace zun::desktop {
namespace {

TEST_F(SingleInstance, HandOverFromAnotherUserIsDropped) {
  // Only root can switch the child to uid and gid 65534; the test checks that the server drops a
  // peer of another user without calling back.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto first = claim_instance(dir_, {});
  ASSERT_TRUE(first);
  std::atomic<int> calls{0};
  std::get<std::unique_ptr<InstanceServer>>(*first)->serve([&] { ++calls; });
  // Open the way for the other user so that only the peer check stands.
  ::chmod(root_.c_str(), 0711);
  ::chmod(dir_.c_str(), 0711);
  ::chmod((dir_ / "instance.sock").c_str(), 0777);
  // Everything the child needs is made before the fork: the parent has threads, so the
  // child may only make plain system calls.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zero-filled, and copying at most one byte less than the buffer keeps the path
  // null-terminated.
  std::strncpy(addr.sun_path, (dir_ / "instance.sock").c_str(), sizeof(addr.sun_path) - 1);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after setuid the process can no longer change it. Exit
    // codes 3 and 4 tell a failed switch from a failed connect.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ::_exit(4);
    // One newline-terminated JSON line carrying arguments and a working folder.
    const char msg[] = "{\"args\":[],\"cwd\":\"/\"}\n";
    // The server may already have dropped us: no SIGPIPE for writing into that.
    (void)!::send(fd, msg, sizeof(msg) - 1, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    // Reads until the server closes the connection, so the child ends only after its message was
    // taken or refused.
    char buf[16];
    while (::read(fd, buf, sizeof(buf)) > 0) {
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // Exit 0 means the other user did connect and write, so a zero call count below comes from the
  // peer check and not from file permissions.
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not reach the socket";
  // Gives the server time to handle the connection before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace zun::desktop
