/*
 * Tests config_dir_from, which picks the configuration folder from XDG_CONFIG_HOME and HOME
 * values, and config_dir, which reads them from the environment. EnvRestore puts both variables
 * back after the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/fs/config_dir.h"

namespace {

using zun::fs::config_dir_from;

TEST(ConfigDir, PrefersXdgThenHome) {
  struct Row {
    std::optional<std::string_view> xdg;
    std::optional<std::string_view> home;
    std::optional<std::string> want;
  };
  // An absolute XDG value wins. Otherwise an absolute HOME gains .config. With neither usable
  // there is no result.
  const Row rows[] = {
      {"/x/cfg", "/home/u", "/x/cfg/Zun"},
      {std::nullopt, "/home/u", "/home/u/.config/Zun"},
      // Relative or empty values are ignored rather than resolved against the working folder.
      {"", "/home/u", "/home/u/.config/Zun"},
      {"rel/cfg", "/home/u", "/home/u/.config/Zun"},
      {std::nullopt, "relative", std::nullopt},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    auto got = config_dir_from(row.xdg, row.home, "Zun");
    if (row.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->string(), *row.want);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

// Puts an environment variable back as it was.
class EnvRestore {
 public:
  // Remembers whether the variable was set at all, so the destructor can unset one that was
  // absent.
  explicit EnvRestore(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvRestore() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ConfigDir, ReadsTheEnvironment) {
  EnvRestore xdg("XDG_CONFIG_HOME");
  EnvRestore home("HOME");
  ::setenv("XDG_CONFIG_HOME", "/tmp/zun-cfg-env", 1);
  EXPECT_EQ(zun::fs::config_dir("Zun"), std::filesystem::path("/tmp/zun-cfg-env/Zun"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/tmp/zun-home-env", 1);
  EXPECT_EQ(zun::fs::config_dir("Zun"), std::filesystem::path("/tmp/zun-home-env/.config/Zun"));
}

}  // namespace
