// A keyring that cannot be reached: no session bus, a bus address that leads nowhere, a bus
// with no keyring on it. A load gives no session with one warning, a save and a clear give
// the storage error, and nothing waits for long or ends the process. The process keeps one
// connection to the session bus, so each case runs in a fresh copy of the test process.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage_support.h"

namespace zun::client_core::testing {
namespace {

// Each death test starts a fresh process, so none inherits another's bus connection. Set
// inside each test: a flag set during static start-up can run before gtest's own storage.
void fresh_process_per_death_test() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

constexpr const char* kSessionFile = "{\n  \"serverUrl\": \"https://chat.example.org\",\n  \"user\": null\n}";

// Collects what went wrong inside the fresh process, where gtest's own checks do not reach.
class Problems {
 public:
  void check(bool ok, const std::string& what) {
    if (!ok) text_ += what + "\n";
  }
  // Ends the fresh process; nothing of this scope is destroyed.
  [[noreturn]] void exit() const {
    std::fputs(text_.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(text_.empty() ? 0 : 1);
  }

 private:
  std::string text_;
};

// The three operations against an unreachable keyring; `reason` is part of the keyring's text.
Problems unreachable_keyring(const std::string& reason) {
  Problems problems;
  TempDir tmp;
  async::Runtime rt(async::RuntimeOptions{.worker_threads = 1, .name = "nokr"});
  auto storage = FileStorage::open(model::SettingsLocation{"Zun", tmp.path() / "Zun"});
  const auto file = storage->dir() / "session.json";
  put(file, kSessionFile);

  {
    LogCapture log;
    const auto loaded = run(rt, storage->load_session());
    problems.check(loaded.has_value(), "load failed: " + (loaded ? std::string() : loaded.error().to_string()));
    problems.check(loaded && !*loaded, "load gave a session");
    problems.check(log.warnings() == 1, "warnings: " + log.text());
    problems.check(log.text().find("stored session unavailable: credential store: ") != std::string::npos &&
                       log.text().find(reason) != std::string::npos,
                   "warning text: " + log.text());
  }

  const auto saved = run(rt, storage->save_session(StoredSession{"https://other", Secret<std::string>("t"), {}}));
  problems.check(!saved && saved.error().kind() == model::ClientError::Kind::Storage &&
                     saved.error().to_string().starts_with("storage: credential store: ") &&
                     saved.error().to_string().find(reason) != std::string::npos,
                 "save: " + (saved ? std::string("succeeded") : saved.error().to_string()));
  problems.check(slurp(file) == kSessionFile, "session.json changed by a refused save");

  const auto cleared = run(rt, storage->clear_session());
  problems.check(!cleared && cleared.error().to_string().starts_with("storage: credential store: "),
                 "clear: " + (cleared ? std::string("succeeded") : cleared.error().to_string()));
  problems.check(!stdfs::exists(file), "clear left session.json");

  // The preferences need no keyring.
  model::Preferences prefs = model::Preferences::defaults();
  prefs.self_mute = true;
  const auto prefs_saved = run(rt, storage->save_preferences(prefs));
  problems.check(prefs_saved.has_value(), "preferences save failed");
  problems.check(value_of(run(rt, storage->load_preferences())) == prefs, "preferences did not read back");
  return problems;
}

TEST(UnreachableKeyring, ABusAddressThatLeadsNowhere) {
  fresh_process_per_death_test();
  EXPECT_EXIT(
      {
        EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zun-test-bus");
        unreachable_keyring("/nonexistent/zun-test-bus").exit();
      },
      ::testing::ExitedWithCode(0), "");
}

// No address and no bus socket: nothing is launched, even with a display to launch one on.
TEST(UnreachableKeyring, NoSessionBusAtAll) {
  fresh_process_per_death_test();
  EXPECT_EXIT(
      {
        Problems problems;
        {
          TempDir runtime;
          EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
          EnvGuard dir("XDG_RUNTIME_DIR", runtime.path().string());
          EnvGuard display("DISPLAY", ":97");
          problems = unreachable_keyring("no session bus");
        }
        problems.exit();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(UnreachableKeyring, ABusWithNoKeyringOnIt) {
  fresh_process_per_death_test();
  EXPECT_EXIT(
      {
        Problems problems;
        {
          BareBus bus;  // stopped before the exit, which runs no destructors
          EnvGuard address("DBUS_SESSION_BUS_ADDRESS", bus.address());
          problems = unreachable_keyring("org.freedesktop.secrets");
        }
        problems.exit();
      },
      ::testing::ExitedWithCode(0), "");
}

// The bus socket of the runtime folder serves when no address is set.
TEST(UnreachableKeyring, TheRuntimeFoldersBusServesWithoutAnAddress) {
  if (!TestKeyring::available()) GTEST_SKIP() << "needs keyring_session.sh";
  fresh_process_per_death_test();
  EXPECT_EXIT(
      {
        Problems problems;
        {
          TempDir runtime;
          const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
          const std::string prefix = "unix:path=";
          problems.check(address.starts_with(prefix), "bus address is not a path: " + address);
          std::error_code ec;
          stdfs::create_symlink(address.substr(prefix.size(), address.find(',') - prefix.size()),
                                runtime.path() / "bus", ec);
          EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
          EnvGuard dir("XDG_RUNTIME_DIR", runtime.path().string());
          TempDir tmp;
          async::Runtime rt(async::RuntimeOptions{.worker_threads = 1, .name = "rtdir"});
          auto storage = FileStorage::open(model::SettingsLocation{"Zun", tmp.path()});
          const auto saved = run(rt, storage->save_session(StoredSession{"https://a", Secret<std::string>("t"), {}}));
          problems.check(saved.has_value(), "save: " + (saved ? std::string() : saved.error().to_string()));
          problems.check(lookup_token(*storage).out == "t", "the token is not in the keyring");
        }
        problems.exit();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StorageCreation, NoConfigDirectoryOnThisSystem) {
  EnvGuard config("XDG_CONFIG_HOME", std::nullopt);
  EnvGuard home("HOME", std::nullopt);
  const auto created = FileStorage::create("Zun");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), model::ClientError::storage("no config directory on this system"));
}

}  // namespace
}  // namespace zun::client_core::testing
