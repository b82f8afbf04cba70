/*
 * Checks how the client names itself on the network and where it keeps its settings. It covers the
 * user agent built from a name, a version and the processor that uname reports, and the version
 * read back out of a user agent's first word. It also covers the header-value check that keeps
 * control bytes out, and the settings defaults. ClientSettings::create_in takes the storage folder
 * as given, while create builds it from XDG_CONFIG_HOME plus the app name, so the last test sets
 * and restores that variable around the call.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "model/client_identification.h"

namespace {

using namespace zun::model;

// The expected strings are built from this, so the tests hold on any processor; the empty brace
// initialiser zeroes the struct before uname fills it.
std::string machine() {
  struct utsname names {};
  ::uname(&names);
  return names.machine;
}

// The format is name/version, then the OS word and the processor in parentheses: "Zun" and
// "0.1.21" on x86_64 give "Zun/0.1.21 (linux; x86_64)".
TEST(UserAgent, NamesLinuxAndTheRealProcessor) {
  EXPECT_EQ(processor_word(), machine());
  EXPECT_EQ(user_agent_for("Zun", "0.1.21"), "Zun/0.1.21 (linux; " + machine() + ")");
  EXPECT_EQ(user_agent_for(kClientCoreName, kClientCoreVersion), "zun-client/0.0.0 (linux; " + machine() + ")");
}

// The version is the text after the first slash of the first whitespace-delimited word, once
// leading spaces are skipped. So "Zun/1/2 x" keeps "1/2", and an empty version or a word with no
// slash gives nullopt. In "a (b/c)" the slash lies past the first word.
TEST(UserAgent, VersionForTheIdentifyComesFromTheFirstWord) {
  struct Row {
    std::string user_agent;
    std::optional<std::string> want;
  };
  const Row rows[] = {
      {"Zun/0.1.21 (linux; x86_64)", "0.1.21"},
      {"zun-client/0.0.0 (linux; x86_64)", "0.0.0"},
      {"Zun/ (linux; x86_64)", std::nullopt},
      {"Zun (linux; x86_64)", std::nullopt},
      {"Zun/1/2 x", "1/2"},
      {"Zun/1.0\tx", "1.0"},
      {"Zun/1.0\xc2\xa0x", "1.0"},  // no-break space ends the word too
      {"  Zun/2.0 x", "2.0"},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"a (b/c)", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(client_version_from_user_agent(row.user_agent), row.want) << row.user_agent;
}

// Tabs and non-ASCII bytes pass, while CR, LF, NUL, DEL and ESC fail, so a header value cannot be
// split or carry terminal escapes.
TEST(UserAgent, HeaderValuesRefuseLineBreaksAndOtherControls) {
  EXPECT_TRUE(is_valid_header_value(user_agent_for("Zun", "0.1.21")));
  EXPECT_TRUE(is_valid_header_value("tab\tis fine, so is \xc3\xa9"));
  EXPECT_TRUE(is_valid_header_value(""));
  const std::string bads[] = {"a\r\nX-Injected: 1", "a\nb", "a\rb", std::string("a\0b", 3), "a\x7f", "\x1b[0m"};
  for (const std::string& bad : bads) {
    EXPECT_FALSE(is_valid_header_value(bad)) << bad;
  }
  // A version typed with a line break cannot sneak a header in.
  EXPECT_FALSE(is_valid_header_value(user_agent_for("Zun", "1.0\r\nX: y")));
}

// The user agent defaults to the core name and version, not the "Zun" passed here, and the storage
// folder is the given path unchanged.
TEST(ClientSettings, DefaultsAndStorageFolder) {
  auto settings = ClientSettings::create_in(std::filesystem::path("/home/u/.config/Zun"), "Zun");
  ASSERT_TRUE(settings.has_value());
  using std::chrono::milliseconds;
  EXPECT_EQ(settings->user_agent, user_agent_for("zun-client", "0.0.0"));
  EXPECT_EQ(settings->request_timeout, milliseconds(15000));
  EXPECT_EQ(settings->connect_timeout, milliseconds(10000));
  EXPECT_EQ(settings->gateway_backoff_base, milliseconds(500));
  EXPECT_EQ(settings->gateway_backoff_max, milliseconds(30000));
  EXPECT_EQ(settings->outbox_backoff_base, milliseconds(1000));
  EXPECT_EQ(settings->outbox_backoff_max, milliseconds(30000));
  EXPECT_EQ(settings->ready_snapshot_wait, milliseconds(10000));
  EXPECT_EQ(settings->voice_rejoin_window, milliseconds(120000));
  EXPECT_EQ(settings->typing_interval, milliseconds(8000));
  EXPECT_EQ(settings->message_cache_limit, 200u);
  EXPECT_EQ(settings->storage, (SettingsLocation{"Zun", "/home/u/.config/Zun"}));
}

// With no config folder, creation fails with a storage error, and its text is prefixed by that
// kind.
TEST(ClientSettings, NoConfigDirectoryIsAStorageError) {
  auto settings = ClientSettings::create_in(std::nullopt, "Zun");
  ASSERT_FALSE(settings.has_value());
  EXPECT_EQ(settings.error(), ClientError::storage("no config directory on this system"));
  EXPECT_EQ(settings.error().to_string(), "storage: no config directory on this system");
}

// The variable is restored before the ASSERT, because a failing ASSERT returns early and would
// leave it changed for later tests; create appends the app name to it.
TEST(ClientSettings, CreateFollowsTheEnvironment) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", "/tmp/zun-xdg", 1);
  auto settings = ClientSettings::create("Zun");
  if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->storage.dir, std::filesystem::path("/tmp/zun-xdg/Zun"));
}

}  // namespace
