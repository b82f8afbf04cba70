#include <gtest/gtest.h>

#include <cstdlib>

#include "base/error.h"
#include "base/log.h"

namespace {

TEST(LogLevel, ParsesKnownNamesAndRefusesOthers) {
  struct Row {
    const char* text;
    std::optional<spdlog::level::level_enum> want;
  };
  const Row rows[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},
      {"info", spdlog::level::info},   {"warn", spdlog::level::warn},
      {"error", spdlog::level::err},   {"off", spdlog::level::off},
      {"INFO", std::nullopt},          {"", std::nullopt},
      {"verbose", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(zun::log::parse_level(row.text), row.want) << row.text;
}

TEST(LogLevel, EnvironmentSetsLevelOfEveryLogger) {
  setenv("ZUN_LOG", "debug", 1);
  zun::log::init();
  auto a = zun::log::logger("client_core::gateway");
  EXPECT_EQ(a->name(), "client_core::gateway");
  EXPECT_EQ(a->level(), spdlog::level::debug);
  EXPECT_EQ(zun::log::logger("client_core::gateway"), a) << "one logger per target";

  setenv("ZUN_LOG", "nonsense", 1);
  zun::log::init();
  EXPECT_EQ(a->level(), spdlog::level::info) << "unknown level falls back to info";
  unsetenv("ZUN_LOG");
}

TEST(Secret, FormattingNeverShowsTheValue) {
  zun::Secret<std::string> token("abc.def.ghi");
  EXPECT_EQ(fmt::format("token={}", token), "token=<redacted>");
  EXPECT_EQ(fmt::format("{:>12}", token), "  <redacted>");
  EXPECT_EQ(token.expose(), "abc.def.ghi");
}

TEST(ErrorValues, DisplayTextAndEdgeCatch) {
  zun::Result<int, zun::TextError> bad = zun::fail("no such channel");
  ASSERT_FALSE(bad);
  EXPECT_EQ(fmt::format("{}", bad.error()), "no such channel");

  auto thrown = zun::catch_at_edge([]() -> zun::Result<int, zun::TextError> { throw std::runtime_error("boom"); },
                                   [](std::string what) { return zun::TextError{"task failed: " + what}; });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().message, "task failed: boom");

  auto fine = zun::catch_at_edge([]() -> zun::Result<int, zun::TextError> { return 7; },
                                 [](std::string what) { return zun::TextError{what}; });
  EXPECT_EQ(fine.value(), 7);
}

}  // namespace
