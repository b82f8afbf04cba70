// The settings store on real files in temporary folders: permissions, atomic replacement,
// unreadable files, read failures, and a writer and a reader in two processes.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "base/fs/config_dir.h"
#include "base/log.h"
#include "model/settings_store.h"
#include "settings_samples.h"

// Tests SettingsStore on real files in fresh temporary folders. TempDir, mode_of, put, names_in
// and LogCapture set up files, read permission bits, list folders and collect what the storage
// logger writes. HeldWrite uses the store's write hook to pause one save mid-write so another can
// overtake it. For the two-process test the binary re-runs itself with kWriterFlag and
// XDG_CONFIG_HOME set; kWriterRun then saves both files during static initialisation and exits
// before any test starts, and the parent reads them back.
extern char** environ;

namespace zun::model {
namespace {

namespace stdfs = std::filesystem;

// Only the presence of this variable is tested; its value is never read.
constexpr const char* kWriterFlag = "ZUN_SETTINGS_TEST_WRITER";

// The writer side of the two-process test: this same binary started with the flag set
// writes both files into the folder its environment names, and exits before any test runs.
const int kWriterRun = [] {
  // In a normal run the flag is unset and this initialiser returns 0 with no other effect.
  if (std::getenv(kWriterFlag) == nullptr) return 0;
  auto dir = user_settings_dir();
  // Each step exits with its own code, 2, 3 or 4, so the parent's exit-status check tells which
  // step failed.
  if (!dir) std::_Exit(2);
  SettingsStore store(*dir);
  if (!store.save_session(samples::signed_in())) std::_Exit(3);
  if (!store.save_preferences(samples::full_preferences())) std::_Exit(4);
  // _Exit ends the process at once, without destructors, atexit handlers or the test runner.
  std::_Exit(0);
}();

class TempDir {
 public:
  TempDir() {
    std::string pattern = (stdfs::temp_directory_path() / "zun-settings-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder, so pattern then holds its real
    // name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Owner rights are added back before removal so remove_all can enter any folder a test made
    // unreadable; the error_code overloads keep the destructor from throwing.
    stdfs::permissions(path_, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    stdfs::remove_all(path_, ec);
  }
  const stdfs::path& path() const { return path_; }

 private:
  stdfs::path path_;
};

unsigned mode_of(const stdfs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  // Keeps the permission and special bits only; a failed stat gives 0, which never matches the
  // 0700 or 0600 the tests expect.
  return st.st_mode & 07777;
}

// The loaded value, or a failed expectation naming the storage error.
template <class T>
T loaded(const Result<T, ClientError>& r) {
  EXPECT_TRUE(r) << (r ? std::string() : r.error().to_string());
  // A failed load yields a default T after the failed expectation, so the test continues and
  // reports the mismatch too.
  return r ? *r : T{};
}

void put(const stdfs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> names_in(const stdfs::path& dir) {
  std::vector<std::string> names;
  // Sorted so comparisons do not depend on the order the file system lists entries.
  for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Collects what the storage logger says while it lives.
class LogCapture {
 public:
  // The sink writes into out_ and is attached to the storage logger for as long as this object
  // lives.
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    log::logger("client_core::storage")->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = log::logger("client_core::storage")->sinks();
    // The sink is detached so later logging cannot write into this object's stream after it is
    // destroyed.
    std::erase(sinks, sink_);
  }
  std::string text() const { return out_.str(); }

 private:
  // out_ must stay declared before sink_, since members are built in declaration order and the
  // sink is constructed around out_.
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST(SettingsStore, NothingStoredGivesNoSessionAndDefaultPreferences) {
  TempDir tmp;
  // The store points at a path that does not exist; neither loading nor clearing may create it.
  SettingsStore store(tmp.path() / "never" / "made");
  const auto session = store.load_session();
  ASSERT_TRUE(session);
  EXPECT_EQ(*session, std::nullopt);
  const auto prefs = store.load_preferences();
  ASSERT_TRUE(prefs);
  EXPECT_EQ(*prefs, Preferences::defaults());
  EXPECT_TRUE(store.clear_session());
  EXPECT_FALSE(stdfs::exists(tmp.path() / "never"));
}

TEST(SettingsStore, SavesPrivateFilesInTheGoldenLayoutAndReadsThemBack) {
  TempDir tmp;
  const stdfs::path dir = tmp.path() / "config" / "Zun";
  SettingsStore store(dir);
  ASSERT_TRUE(store.save_session(samples::signed_in()));
  ASSERT_TRUE(store.save_preferences(samples::full_preferences()));

  // Both the store folder and the intermediate "config" folder must be created with 0700, and both
  // files with 0600.
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(tmp.path() / "config"), 0700u);
  EXPECT_EQ(mode_of(store.session_path()), 0600u);
  EXPECT_EQ(mode_of(store.preferences_path()), 0600u);
  EXPECT_EQ(samples::slurp(store.session_path()), samples::golden("session_signed_in.json"));
  EXPECT_EQ(samples::slurp(store.preferences_path()), samples::golden("preferences_full.json"));
  // Exactly two entries: a save must leave no temporary file behind.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"preferences.json", "session.json"}));

  EXPECT_EQ(loaded(store.load_session()), std::optional<SessionFile>(samples::signed_in()));
  EXPECT_EQ(loaded(store.load_preferences()), samples::full_preferences());
}

TEST(SettingsStore, ReplacesAnOlderFileWholeAndPrivate) {
  TempDir tmp;
  SettingsStore store(tmp.path());
  // The old file is over 4096 bytes and more than the new one, so any leftover tail would show in
  // the comparison; 0644 checks that the save also resets the mode.
  put(store.session_path(), std::string(4096, ' ') + R"({"serverUrl":"old"})");
  ::chmod(store.session_path().c_str(), 0644);
  ASSERT_TRUE(store.save_session(samples::signed_out()));
  EXPECT_EQ(samples::slurp(store.session_path()), samples::golden("session_signed_out.json"));
  EXPECT_EQ(mode_of(store.session_path()), 0600u);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"session.json"});
}

TEST(SettingsStore, ATokenInAnOldSessionFileIsDroppedOnTheNextSave) {
  TempDir tmp;
  SettingsStore store(tmp.path());
  put(store.session_path(), R"({"serverUrl":"https://chat.example.org","token":"SECRET-TOKEN","user":null})");
  const auto session = store.load_session();
  ASSERT_TRUE(session);
  ASSERT_TRUE(*session);
  // The record read from the old file is saved unchanged, and the result equals the signed-out
  // golden file exactly, with no token.
  ASSERT_TRUE(store.save_session(**session));
  EXPECT_EQ(samples::slurp(store.session_path()), samples::golden("session_signed_out.json"));
}

TEST(SettingsStore, UnreadableSessionIsIgnoredWithoutLoggingItsTexts) {
  TempDir tmp;
  SettingsStore store(tmp.path());
  // The user value is a string where a struct belongs, so the file is unreadable; its text
  // contains SECRET to check it stays out of the log.
  put(store.session_path(), R"({"serverUrl":"https://a","user":"SECRET-\"TOKEN\"","token":"SECRET"})");
  LogCapture log;
  const auto session = store.load_session();
  ASSERT_TRUE(session);
  EXPECT_EQ(*session, std::nullopt);
  const std::string said = log.text();
  // The message names the path and error type, but the offending string is replaced by
  // "<redacted>".
  EXPECT_NE(said.find("ignoring unreadable " + store.session_path().string() +
                      R"(: invalid type: string "<redacted>", expected struct User at line 1 column)"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("SECRET"), std::string::npos) << said;
}

TEST(SettingsStore, ClearSessionRemovesTheFile) {
  TempDir tmp;
  SettingsStore store(tmp.path());
  ASSERT_TRUE(store.save_session(samples::signed_out()));
  ASSERT_TRUE(store.clear_session());
  EXPECT_FALSE(stdfs::exists(store.session_path()));
  // Clearing an absent file succeeds too.
  EXPECT_TRUE(store.clear_session());
}

// A corrupted value makes the whole file unreadable: the defaults serve, and the file is
// moved aside before the next save so the user's settings are not lost.
TEST(SettingsStore, UnreadablePreferencesAreKeptAsideBeforeTheNextSave) {
  TempDir tmp;
  SettingsStore store(tmp.path());
  std::string corrupted = samples::golden("preferences_full.json");
  corrupted.replace(corrupted.find("2.5"), 3, "\"2.5\"");
  put(store.preferences_path(), corrupted);

  LogCapture log;
  const auto prefs = store.load_preferences();
  ASSERT_TRUE(prefs);
  EXPECT_EQ(*prefs, Preferences::defaults());
  EXPECT_NE(log.text().find("ignoring unreadable " + store.preferences_path().string() +
                            ": invalid type: string \"2.5\", expected f32 at line 13 column"),
            std::string::npos)
      << log.text();
  // Loading alone changes nothing on disk.
  EXPECT_EQ(samples::slurp(store.preferences_path()), corrupted);

  // Built from the defaults the unreadable load returned, then changed so the saved file differs
  // from them.
  Preferences changed = *prefs;
  changed.self_deaf = true;
  ASSERT_TRUE(store.save_preferences(changed));
  EXPECT_EQ(loaded(store.load_preferences()), changed);

  const auto names = names_in(tmp.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "preferences.json");
  // Names are sorted, so the main file comes first and the kept copy, with its "bad-" suffix,
  // second.
  EXPECT_TRUE(names[1].starts_with("preferences.json.bad-")) << names[1];
  EXPECT_EQ(samples::slurp(tmp.path() / names[1]), corrupted);

  // Later saves of a readable file keep nothing more aside.
  ASSERT_TRUE(store.save_preferences(Preferences::defaults()));
  // After the readable save, the folder still holds just the main file and the one kept copy.
  EXPECT_EQ(names_in(tmp.path()).size(), 2u);

  // A second unreadable file is kept beside the first, never over it.
  put(store.preferences_path(), "{\"selfMute\":0}");
  ASSERT_EQ(loaded(store.load_preferences()), Preferences::defaults());
  ASSERT_TRUE(store.save_preferences(Preferences::defaults()));
  std::vector<std::string> kept;
  for (const auto& name : names_in(tmp.path())) {
    if (name.starts_with("preferences.json.bad-")) kept.push_back(samples::slurp(tmp.path() / name));
  }
  std::vector<std::string> want{"{\"selfMute\":0}", corrupted};
  // Both lists are sorted because the order of the suffixes is not fixed by this test.
  std::sort(kept.begin(), kept.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(kept, want);
}

// An unreadable load followed by a successful load of a repaired file must not move the repaired
// file aside on the next save.
TEST(SettingsStore, AFileRepairedBeforeTheSaveIsNotMovedAside) {
  TempDir tmp;
  SettingsStore store(tmp.path());
  put(store.preferences_path(), "{\"selfMute\":null}");
  ASSERT_EQ(loaded(store.load_preferences()), Preferences::defaults());
  put(store.preferences_path(), "{\"selfMute\":true}");
  ASSERT_TRUE(store.load_preferences());
  ASSERT_TRUE(store.save_preferences(Preferences::defaults()));
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"preferences.json"});
}

TEST(SettingsStore, FileSystemFailuresAreStorageErrorsNamingThePath) {
  TempDir tmp;
  // A folder where the file should be: it cannot be read as a file.
  SettingsStore store(tmp.path());
  // Folders sit at both file paths, so both loads must fail with a Storage error whose text starts
  // with "storage: ", the path and ": ".
  stdfs::create_directory(store.session_path());
  stdfs::create_directory(store.preferences_path());
  const auto session = store.load_session();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), ClientError::Kind::Storage);
  EXPECT_TRUE(session.error().to_string().starts_with("storage: " + store.session_path().string() + ": "))
      << session.error().to_string();
  const auto prefs = store.load_preferences();
  ASSERT_FALSE(prefs);
  EXPECT_TRUE(prefs.error().to_string().starts_with("storage: " + store.preferences_path().string() + ": "));

  // A plain file where the folder should be: nothing can be saved, and it says so.
  put(tmp.path() / "file", "x");
  // The store folder would lie under a plain file, so it cannot be created and both saves must
  // fail.
  SettingsStore blocked(tmp.path() / "file" / "Zun");
  const auto saved = blocked.save_preferences(Preferences::defaults());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), ClientError::Kind::Storage);
  EXPECT_FALSE(blocked.save_session(samples::signed_out()));
  // The failed saves leave the blocking file unchanged.
  EXPECT_EQ(samples::slurp(tmp.path() / "file"), "x");
}

// Holds back the write of one ticket until released, and tells when it got there.
class HeldWrite {
 public:
  // Only the save carrying the held ticket is paused; the hook returns at once for every other
  // ticket.
  explicit HeldWrite(SaveTicket held) : held_(held) {}
  SettingsStore::WriteHook hook() {
    // Runs on the saving thread: it marks reached_, wakes wait_reached, then blocks until release
    // sets released_.
    return [this](const stdfs::path&, SaveTicket ticket) {
      if (ticket != held_) return;
      std::unique_lock lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    };
  }
  // Returns once the held save has entered the hook.
  void wait_reached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return reached_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  // reached_ and released_ are read and written only under mutex_, and changed_ signals both.
  const SaveTicket held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

// A begins first but is held back until B has landed: the file must end with B.
TEST(SettingsStore, AnOvertakenWriteNeverLandsLast) {
  using Op = std::function<Result<void, ClientError>(SettingsStore&)>;
  const Op save_signed_in = [](SettingsStore& s) { return s.save_session(samples::signed_in()); };
  const Op save_signed_out = [](SettingsStore& s) { return s.save_session(samples::signed_out()); };
  const Op clear = [](SettingsStore& s) { return s.clear_session(); };
  const Op save_full = [](SettingsStore& s) { return s.save_preferences(samples::full_preferences()); };
  const Op save_ptt = [](SettingsStore& s) { return s.save_preferences(samples::push_to_talk_preferences()); };
  struct Row {
    const char* name;
    Op a;
    Op b;
    const char* file;
    std::optional<std::string> golden;  // nullopt: no file at the end
  };
  const Row rows[] = {
      {"session save, save", save_signed_in, save_signed_out, "session.json", "session_signed_out.json"},
      {"session save, clear", save_signed_in, clear, "session.json", std::nullopt},
      {"session clear, save", clear, save_signed_out, "session.json", "session_signed_out.json"},
      {"preferences save, save", save_full, save_ptt, "preferences.json", "preferences_push_to_talk.json"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    SettingsStore store(tmp.path());
    // Ticket 1 is held; the test relies on A's write, the first on each fresh store, carrying that
    // ticket, otherwise wait_reached would not return.
    HeldWrite held(1);
    store.set_write_hook(held.hook());
    // Starts as a failure, so a thread that never assigned it shows up as a failed expectation.
    Result<void, ClientError> a_done = std::unexpected(ClientError::storage("not run"));
    std::thread a([&] { a_done = row.a(store); });
    // B runs only after A is paused inside its write.
    held.wait_reached();
    EXPECT_TRUE(row.b(store));
    // A resumes after B has finished; the file must still end as B left it, for example absent in
    // the "session save, clear" row.
    held.release();
    a.join();
    EXPECT_TRUE(a_done);
    const auto path = tmp.path() / row.file;
    if (row.golden) {
      EXPECT_EQ(samples::slurp(path), samples::golden(*row.golden));
    } else {
      EXPECT_FALSE(stdfs::exists(path));
    }
  }
}

// The child gets this process's environment minus any XDG_CONFIG_HOME or flag entries, plus both
// pointing at the temporary folder.
TEST(SettingsStore, TwoProcessesOneWritesTheOtherReads) {
  TempDir tmp;
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view kv(*e);
    // kWriterFlag has no "=" here, so the prefix matches the flag entry whatever its value.
    if (kv.starts_with("XDG_CONFIG_HOME=") || kv.starts_with(kWriterFlag)) continue;
    env_text.emplace_back(kv);
  }
  env_text.push_back("XDG_CONFIG_HOME=" + tmp.path().string());
  env_text.push_back(std::string(kWriterFlag) + "=1");
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  // On Linux /proc/self/exe names this running binary, so the child runs this same test
  // executable.
  std::string exe = stdfs::read_symlink("/proc/self/exe").string();
  char* argv[] = {exe.data(), nullptr};

  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 0 means the child saved both files; other codes come from the steps in kWriterRun.
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // Resolves the folder from the same config home the child was given, which must be the "Zun"
  // folder inside it.
  const auto dir = fs::config_dir_from(tmp.path().string(), std::nullopt, kAppConfigName);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, tmp.path() / "Zun");
  EXPECT_EQ(mode_of(*dir), 0700u);
  SettingsStore reader(*dir);
  EXPECT_EQ(mode_of(reader.session_path()), 0600u);
  EXPECT_EQ(mode_of(reader.preferences_path()), 0600u);
  EXPECT_EQ(loaded(reader.load_session()), std::optional<SessionFile>(samples::signed_in()));
  EXPECT_EQ(loaded(reader.load_preferences()), samples::full_preferences());
  EXPECT_EQ(samples::slurp(reader.preferences_path()), samples::golden("preferences_full.json"));
}

}  // namespace
}  // namespace zun::model
