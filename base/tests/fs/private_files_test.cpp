/*
 * Tests the private file helpers. ensure_private_dir creates or tightens owner-only folders, and
 * read_file tells a missing file apart from real errors. write_atomic replaces a file whole with
 * mode 0600, and keep_aside moves a file to a new name without reusing one. Forked children show
 * two processes sharing a file through the configuration home, and a writer killed at a random
 * moment leaving no torn file. TempDir gives each test a fresh folder.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "base/fs/config_dir.h"
#include "base/fs/private_files.h"
#include "temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace zun::fs;

unsigned mode_of(const stdfs::path& p) {
  struct stat st {};
  // 0xFFFF cannot come from a mask of 07777, so a path that fails stat never matches an expected
  // mode.
  if (::stat(p.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

std::set<std::string> names_in(const stdfs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

void put(const stdfs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

TEST(PrivateDir, CreatesMissingFoldersAsOwnerOnly) {
  TempDir tmp;
  const auto dir = tmp.path() / "cfg" / "Zun";
  ASSERT_TRUE(ensure_private_dir(dir).has_value());
  // Intermediate folders are created owner-only too, not only the last one.
  EXPECT_EQ(mode_of(tmp.path() / "cfg"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
  // Again on an existing folder, and an open folder is closed down.
  ::chmod(dir.c_str(), 0755);
  // A second call on the existing folder must succeed and undo the 0755 set just above.
  ASSERT_TRUE(ensure_private_dir(dir).has_value());
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(PrivateDir, FileInTheWayFails) {
  TempDir tmp;
  put(tmp.path() / "Zun", "x");
  auto r = ensure_private_dir(tmp.path() / "Zun");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, std::errc::not_a_directory);
  EXPECT_EQ(r.error().to_string(), (tmp.path() / "Zun").string() + ": Not a directory");
}

TEST(ReadFile, MissingIsNoneOtherFailuresAreErrors) {
  TempDir tmp;
  auto missing = read_file(tmp.path() / "preferences.json");
  ASSERT_TRUE(missing.has_value());
  // A missing file is success with no content, unlike the folder case below, which is an error
  // naming the path.
  EXPECT_FALSE(missing->has_value());

  auto folder = read_file(tmp.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().path, tmp.path());

  // The embedded NUL checks that content is handled by length, not as a C string.
  put(tmp.path() / "a", std::string("x\0y", 3));
  auto present = read_file(tmp.path() / "a");
  ASSERT_TRUE(present.has_value() && present->has_value());
  EXPECT_EQ(**present, std::string("x\0y", 3));
}

TEST(WriteAtomic, ReplacesContentWithOwnerOnlyFileAndNoLeftovers) {
  TempDir tmp;
  const auto file = tmp.path() / "session.json";
  ::umask(022);
  // A plain create under umask 022 would give 0644; the file must still be 0600.
  ASSERT_TRUE(write_atomic(file, "first, longer content").has_value());
  EXPECT_EQ(mode_of(file), 0600u);
  ASSERT_TRUE(write_atomic(file, "second").has_value());
  EXPECT_EQ(**read_file(file), "second");
  EXPECT_EQ(mode_of(file), 0600u);
  ASSERT_TRUE(write_atomic(file, "").has_value());
  EXPECT_EQ(**read_file(file), "");
  // Only the target remains, so no temporary file is left behind.
  EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"session.json"});
}

TEST(WriteAtomic, FailureLeavesTargetAndFolderUntouched) {
  TempDir tmp;
  const auto file = tmp.path() / "prefs";
  ASSERT_TRUE(write_atomic(file, "kept").has_value());

  // The target is a folder: the rename fails after the temporary file was written.
  stdfs::create_directory(tmp.path() / "dir");
  auto over_dir = write_atomic(tmp.path() / "dir", "x");
  ASSERT_FALSE(over_dir.has_value());
  EXPECT_EQ(over_dir.error().path, tmp.path() / "dir");

  // The folder is missing.
  auto no_dir = write_atomic(tmp.path() / "nope" / "prefs", "x");
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error().code, std::errc::no_such_file_or_directory);

  EXPECT_EQ(**read_file(file), "kept");
  // Neither failed write changed the earlier content or left a temporary file.
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"dir", "prefs"}));
}

// One process writes into a fresh configuration home, another process reads it back.
TEST(WriteAtomic, TwoProcessesShareTheFileThroughTheConfigHome) {
  TempDir tmp;
  const auto home = tmp.path() / "xdg";
  const std::string content = "{\n  \"serverUrl\": \"http://127.0.0.1:1\"\n}";

  auto run_child = [&](auto body) {
    // The child sets XDG_CONFIG_HOME only in its own environment and leaves through _exit,
    // skipping test-framework teardown; its exit status carries the result.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
      ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that crashes or exits non-zero counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };

  EXPECT_TRUE(run_child([&] {
    auto dir = config_dir("Zun");
    return dir && ensure_private_dir(*dir) && write_atomic(*dir / "session.json", content);
  }));
  EXPECT_TRUE(run_child([&] {
    auto dir = config_dir("Zun");
    if (!dir) return false;
    auto read = read_file(*dir / "session.json");
    return read && *read && **read == content;
  }));
  // The modes are checked from the parent after both children have exited.
  EXPECT_EQ(mode_of(home / "Zun"), 0700u);
  EXPECT_EQ(mode_of(home / "Zun" / "session.json"), 0600u);
}

// A writer killed at an arbitrary moment leaves either the old or the new content whole.
TEST(WriteAtomic, KilledWriterNeverLeavesATornFile) {
  TempDir tmp;
  const auto file = tmp.path() / "preferences.json";
  // Two 1 MiB contents make each write long enough for the kill to land mid-write.
  const std::string a(1 << 20, 'a');
  const std::string b(1 << 20, 'b');
  ASSERT_TRUE(write_atomic(file, a).has_value());

  for (int round = 0; round < 5; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      for (int i = 0;; ++i) {
        // The child alternates b and a endlessly and stops only when killed or when a write fails.
        if (!write_atomic(file, i % 2 == 0 ? b : a)) ::_exit(1);
        // One byte on the pipe tells the parent the first replacement has finished.
        if (i == 0) (void)!::write(ready[1], "x", 1);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child's first write completes, or returns 0 if the child exits first and
    // the write end closes.
    const ssize_t got = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    // Kill before any check, so that a failed check never leaves the writer running.
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(got, 1) << "the writer failed before its first write completed";
    ASSERT_TRUE(WIFSIGNALED(status));

    auto content = read_file(file);
    ASSERT_TRUE(content.has_value() && content->has_value());
    // Any content other than all-a or all-b would mean the kill left a partial file.
    EXPECT_TRUE(**content == a || **content == b) << "size " << (*content)->size();
  }
}

TEST(KeepAside, MovesTheFileAwayAndNeverReplacesAnEarlierCopy) {
  TempDir tmp;
  const auto file = tmp.path() / "preferences.json";
  // 2024-03-05 06:07:08 UTC
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1709618828));

  put(file, "broken 1");
  // The kept copy's name is the file name plus .bad- and a UTC stamp built from when.
  auto first = keep_aside(file, when);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ((*first)->filename(), "preferences.json.bad-20240305T060708Z");
  EXPECT_FALSE(stdfs::exists(file));

  put(file, "broken 2");
  // The same time would repeat the first name, so -2 is appended instead of replacing the earlier
  // copy.
  auto second = keep_aside(file, when);
  ASSERT_TRUE(second.has_value() && second->has_value());
  EXPECT_EQ((*second)->filename(), "preferences.json.bad-20240305T060708Z-2");

  EXPECT_EQ(**read_file(**first), "broken 1");
  EXPECT_EQ(**read_file(**second), "broken 2");
}

TEST(KeepAside, MissingFileIsNothingToKeep) {
  TempDir tmp;
  // A missing file gives success with no path and creates nothing.
  auto r = keep_aside(tmp.path() / "preferences.json");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

}  // namespace
