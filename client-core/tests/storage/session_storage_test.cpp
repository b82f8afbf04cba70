// The stored session against a real keyring (keyring_session.sh): the token only in the
// keyring, the order of the file and keyring steps, locked keyrings and separate profiles.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "storage_support.h"

namespace zun::client_core::testing {
namespace {

// A distinctive token, so searches of files and logs can tell whether it leaked.
constexpr const char* kToken = "tok-7f3a9c2e-SECRET-d41d8cd9";

// Each test needs the real keyring set up by keyring_session.sh and is skipped without it.
class SessionStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestKeyring::available()) GTEST_SKIP() << "needs keyring_session.sh";
  }

  // Each folder is its own profile (its absolute path, as the last test shows), so tests in
  // different folders keep separate tokens on one keyring.
  std::shared_ptr<FileStorage> storage_in(const stdfs::path& dir) {
    return FileStorage::open(model::SettingsLocation{"Zun", dir});
  }

  // The server URL is fixed; the user defaults to sample_user(), and std::nullopt gives a session
  // with no user.
  StoredSession session(std::string token, std::optional<model::User> user = sample_user()) {
    return StoredSession{"https://chat.example.org", Secret<std::string>(std::move(token)), std::move(user)};
  }

  // A single worker runtime on which run executes each storage call to completion.
  async::Runtime rt_{async::RuntimeOptions{.worker_threads = 1, .name = "st"}};
  TempDir tmp_;
};

// True when any file under the folder holds the text.
bool any_file_holds(const stdfs::path& root, const std::string& text) {
  // Errors are collected in ec instead of thrown. An iteration error ends the walk, which then
  // answers false; unreadable folders are skipped.
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(root, stdfs::directory_options::skip_permission_denied, ec);
       it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && slurp(it->path()).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(SessionStorage, SaveLoadClearKeepTheTokenInTheKeyringOnly) {
  LogCapture log;
  // create places the profile at XDG_CONFIG_HOME/Zun. The folder does not exist until the first
  // save.
  auto created = FileStorage::create("Zun");
  ASSERT_TRUE(created) << created.error().to_string();
  auto storage = *created;
  const stdfs::path home = std::getenv("HOME");
  EXPECT_EQ(storage->dir(), stdfs::path(std::getenv("XDG_CONFIG_HOME")) / "Zun");
  EXPECT_EQ(storage->profile(), storage->dir().string());
  EXPECT_FALSE(stdfs::exists(storage->dir()));  // the first save makes it

  ASSERT_TRUE(run(rt_, storage->save_session(session(kToken))));
  // lookup_token asks the keyring directly: status 0 with the token means stored, status 1 means
  // absent.
  const Ran looked_up = lookup_token(*storage);
  EXPECT_EQ(looked_up.status, 0);
  EXPECT_EQ(looked_up.out, kToken);
  const std::string file = slurp(storage->dir() / "session.json");
  EXPECT_NE(file.find("\"serverUrl\": \"https://chat.example.org\""), std::string::npos) << file;
  // session.json holds the server URL but never the token.
  EXPECT_EQ(file.find(kToken), std::string::npos);

  auto loaded = run(rt_, storage->load_session());
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(*loaded, std::optional<StoredSession>(session(kToken)));

  ASSERT_TRUE(run(rt_, storage->clear_session()));
  // Clearing removes both the keyring entry and the file, and a later load gives no session.
  EXPECT_EQ(lookup_token(*storage).status, 1);
  EXPECT_FALSE(stdfs::exists(storage->dir() / "session.json"));
  EXPECT_EQ(value_of(run(rt_, storage->load_session())), std::optional<StoredSession>());
  // Clearing nothing is no error.
  EXPECT_TRUE(run(rt_, storage->clear_session()));

  // Checks HOME's files and the captured log for the token after the whole cycle.
  EXPECT_FALSE(any_file_holds(home, kToken));
  EXPECT_EQ(log.text().find(kToken), std::string::npos) << log.text();
}

// Each row saves a session, then breaks one part of it and loads it, checking the result, the
// warnings and that the load changed nothing stored.
TEST_F(SessionStorage, WhatALoadGivesForEachStoredState) {
  struct Row {
    const char* name;
    std::optional<model::User> user;               // of the saved session
    std::function<void(const FileStorage&)> then;  // changes made after the save
    bool lock;                                     // the keyring is locked for the load
    bool expect_session;
    int expect_warnings;
    const char* warning_text;
    bool secret_after;  // the keyring still holds the token afterwards
  };
  const auto drop_secret = [](const FileStorage& s) {
    // Removes only this profile's token by its attributes, so other rows' entries stay.
    EXPECT_EQ(
        run_program({"secret-tool", "clear", "service", "Zun", "account", "session", "profile", s.profile()}).status,
        0);
  };
  const auto drop_file = [](const FileStorage& s) { stdfs::remove(s.dir() / "session.json"); };
  const auto break_file = [](const FileStorage& s) { put(s.dir() / "session.json", "{\"serverUrl\": "); };
  const auto nothing = [](const FileStorage&) {};
  const Row rows[] = {
      {"file, no secret", sample_user(), drop_secret, false, false, 0, nullptr, false},
      {"secret, no file, keyring locked", sample_user(), drop_file, true, false, 0, nullptr, true},
      {"broken session.json, secret present", sample_user(), break_file, false, false, 1, "ignoring unreadable ", true},
      {"file and secret, keyring locked", sample_user(), nothing, true, false, 1,
       "stored session unavailable: credential store: the keyring is locked", true},
      {"no user", std::nullopt, nothing, false, true, 0, nullptr, true},
  };
  // n gives each row its own subfolder, so each row has its own profile and token.
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto storage = storage_in(tmp_.path() / std::to_string(n++));
    ASSERT_TRUE(run(rt_, storage->save_session(session(kToken, row.user))));
    row.then(*storage);
    // The file is snapshotted before the load, or recorded as absent, to prove afterwards that the
    // load left it untouched.
    const std::optional<std::string> file_before = stdfs::exists(storage->dir() / "session.json")
                                                       ? std::optional(slurp(storage->dir() / "session.json"))
                                                       : std::nullopt;
    LogCapture log;
    // Declared outside the block so that the LockedKeyring is destroyed, and the keyring unlocked,
    // before lookup_token below reads it.
    Result<std::optional<StoredSession>, model::ClientError> loaded = std::optional<StoredSession>();
    {
      std::optional<LockedKeyring> locked;
      // The lock lasts only as long as locked, and only rows with lock set hold it.
      if (row.lock) {
        locked.emplace();
      }
      loaded = run(rt_, storage->load_session());
    }
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    if (row.expect_session) {
      EXPECT_EQ(*loaded, std::optional<StoredSession>(session(kToken, row.user)));
    } else {
      EXPECT_EQ(*loaded, std::nullopt);
    }
    EXPECT_EQ(log.warnings(), row.expect_warnings) << log.text();
    if (row.warning_text) {
      EXPECT_NE(log.text().find(row.warning_text), std::string::npos) << log.text();
    }
    // A load changes nothing that is stored.
    if (file_before) {
      EXPECT_EQ(slurp(storage->dir() / "session.json"), *file_before);
    } else {
      EXPECT_FALSE(stdfs::exists(storage->dir() / "session.json"));
    }
    const Ran after = lookup_token(*storage);
    // After a removed secret the lookup fails with status 1 and prints nothing, hence the empty
    // out.
    EXPECT_EQ(after.status, row.secret_after ? 0 : 1);
    EXPECT_EQ(after.out, row.secret_after ? kToken : "");
  }
}

TEST_F(SessionStorage, ASessionWithoutUserIsWrittenWithNull) {
  auto storage = storage_in(tmp_.path());
  ASSERT_TRUE(run(rt_, storage->save_session(session(kToken, std::nullopt))));
  // The exact layout of the file: two-space indentation, and user written as null.
  EXPECT_EQ(slurp(storage->dir() / "session.json"),
            "{\n  \"serverUrl\": \"https://chat.example.org\",\n  \"user\": null\n}");
}

// A save stores the token first, so a locked keyring stops it before session.json is touched.
TEST_F(SessionStorage, ALockedKeyringRefusesTheSaveAndLeavesTheFileAlone) {
  auto storage = storage_in(tmp_.path() / "Zun");
  ASSERT_TRUE(run(rt_, storage->save_session(session("old-token"))));
  const std::string before = slurp(storage->dir() / "session.json");
  {
    LockedKeyring locked;
    StoredSession next = session("new-token", std::nullopt);
    next.server_url = "https://other.example.org";
    const auto saved = run(rt_, storage->save_session(next));
    // The save is refused with a storage error, and both the old file and the old token stay.
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), model::ClientError::Kind::Storage);
    EXPECT_TRUE(saved.error().to_string().starts_with("storage: credential store: ")) << saved.error().to_string();
    EXPECT_EQ(slurp(storage->dir() / "session.json"), before);
  }
  EXPECT_EQ(lookup_token(*storage).out, "old-token");

  // On a first run nothing at all is written.
  auto fresh = storage_in(tmp_.path() / "fresh");
  LockedKeyring locked;
  EXPECT_FALSE(run(rt_, fresh->save_session(session("new-token"))));
  EXPECT_FALSE(stdfs::exists(fresh->dir()));
}

// A clear attempts both the file step and the keyring step even when one of them fails, and the
// error reported shows which failed.
TEST_F(SessionStorage, AClearTriesBothStepsAndReportsTheKeyringsError) {
  auto storage = storage_in(tmp_.path());
  ASSERT_TRUE(run(rt_, storage->save_session(session(kToken))));
  {
    LockedKeyring locked;
    const auto cleared = run(rt_, storage->clear_session());
    ASSERT_FALSE(cleared);
    EXPECT_TRUE(cleared.error().to_string().starts_with("storage: credential store: ")) << cleared.error().to_string();
    // Even with the keyring locked, the file step ran and removed session.json.
    EXPECT_FALSE(stdfs::exists(storage->dir() / "session.json"));
  }
  // The token was not silently left behind as if removed: it is still there to clear.
  EXPECT_EQ(lookup_token(*storage).out, kToken);
  EXPECT_TRUE(run(rt_, storage->clear_session()));
  EXPECT_EQ(lookup_token(*storage).status, 1);

  // A file that cannot be removed, and a keyring that works: the file's error.
  ASSERT_TRUE(run(rt_, storage->save_session(session(kToken))));
  stdfs::remove(storage->dir() / "session.json");
  // A folder with content now stands where session.json goes, so the file step's removal fails and
  // its error names that path.
  stdfs::create_directories(storage->dir() / "session.json" / "in-the-way");
  const auto cleared = run(rt_, storage->clear_session());
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().to_string().starts_with("storage: " + (storage->dir() / "session.json").string() + ": "))
      << cleared.error().to_string();
  // The keyring step still ran and removed the token, although the file step failed.
  EXPECT_EQ(lookup_token(*storage).status, 1);

  // Both fail: the keyring's error is the one reported. (The folder in the way fails the
  // save's file step; the token, stored first, stays.)
  EXPECT_FALSE(run(rt_, storage->save_session(session(kToken))));
  EXPECT_EQ(lookup_token(*storage).out, kToken);
  LockedKeyring locked;
  // With the keyring locked and the file in the way, the keyring's error is reported.
  const auto both = run(rt_, storage->clear_session());
  ASSERT_FALSE(both);
  EXPECT_TRUE(both.error().to_string().starts_with("storage: credential store: ")) << both.error().to_string();
}

TEST_F(SessionStorage, TwoProfilesOnOneKeyringKeepTheirOwnTokens) {
  // Both profiles end in "Zun" but have different absolute paths, so their tokens stay apart.
  auto first = storage_in(tmp_.path() / "first" / "Zun");
  auto second = storage_in(tmp_.path() / "second" / "Zun");
  ASSERT_TRUE(run(rt_, first->save_session(session("token-one"))));
  ASSERT_TRUE(run(rt_, second->save_session(session("token-two"))));
  EXPECT_EQ(value_of(run(rt_, first->load_session())), std::optional<StoredSession>(session("token-one")));
  EXPECT_EQ(value_of(run(rt_, second->load_session())), std::optional<StoredSession>(session("token-two")));

  // Clearing the first profile removes only its token; the second still loads "token-two".
  ASSERT_TRUE(run(rt_, first->clear_session()));
  EXPECT_EQ(value_of(run(rt_, first->load_session())), std::optional<StoredSession>());
  EXPECT_EQ(lookup_token(*first).status, 1);
  EXPECT_EQ(value_of(run(rt_, second->load_session())), std::optional<StoredSession>(session("token-two")));
  EXPECT_EQ(lookup_token(*second).out, "token-two");
}

TEST_F(SessionStorage, TheProfileIsTheAbsoluteFolder) {
  const stdfs::path cwd = stdfs::current_path();
  // The relative path is resolved against the working folder at open time, so that folder is
  // changed only around the open and restored before the checks.
  stdfs::current_path(tmp_.path());
  auto relative = storage_in("profile/./Zun/");
  stdfs::current_path(cwd);
  // "./" and the trailing slash are gone, giving the absolute folder, while the service name stays
  // "Zun".
  EXPECT_EQ(relative->profile(), (tmp_.path() / "profile" / "Zun").string());
  EXPECT_EQ(relative->service(), "Zun");
}

}  // namespace
}  // namespace zun::client_core::testing
