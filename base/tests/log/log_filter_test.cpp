#include <gtest/gtest.h>

#include <cstdlib>

#include "base/log.h"

namespace {

using spdlog::level::level_enum;
namespace lv = spdlog::level;

TEST(LogFilter, TargetLevelsLongestPrefixWins) {
  struct Row {
    const char* filter;
    const char* target;
    level_enum want;
  };
  const Row rows[] = {
      {"info", "zun_desktop", lv::info},
      {"zun_desktop::events=debug", "zun_desktop::events", lv::debug},
      {"zun_desktop::events=debug", "zun_desktop::events::inner", lv::debug},
      {"zun_desktop::events=debug", "zun_desktop", lv::off},  // the value replaces "info"
      {"zun_desktop::events=debug", "zun_desktop::eventsx", lv::off},
      {"warn,zun_desktop=debug,zun_desktop::tray=error", "zun_desktop::tray", lv::err},
      {"warn,zun_desktop=debug,zun_desktop::tray=error", "zun_desktop::idle", lv::debug},
      {"warn,zun_desktop=debug,zun_desktop::tray=error", "client_core::gateway", lv::warn},
      {"zun_desktop::tray=error, zun_desktop=trace", "zun_desktop::tray", lv::err},  // order does not matter
      {" debug ", "anything", lv::debug},
  };
  for (const auto& row : rows) {
    auto filter = zun::log::parse_filter(row.filter);
    ASSERT_TRUE(filter) << row.filter;
    EXPECT_EQ(filter->level_for(row.target), row.want) << row.filter << " / " << row.target;
  }
}

TEST(LogFilter, MalformedValuesAreRefusedWhole) {
  for (const char* bad : {"", ",", "verbose", "a=loud", "=debug", "info,a=", "a::b=debug,nonsense"}) {
    EXPECT_FALSE(zun::log::parse_filter(bad)) << bad;
  }
}

TEST(LogFilter, EnvironmentAppliesPerTargetAndStyle) {
  setenv("ZUN_LOG", "filtertest::events=debug", 1);
  setenv("ZUN_LOG_STYLE", "never", 1);
  zun::log::init();
  EXPECT_EQ(zun::log::logger("filtertest::events")->level(), lv::debug);
  EXPECT_EQ(zun::log::logger("filtertest")->level(), lv::off);

  unsetenv("ZUN_LOG");
  zun::log::init();
  EXPECT_EQ(zun::log::logger("filtertest::events")->level(), lv::info);
  EXPECT_EQ(zun::log::logger("filtertest")->level(), lv::info);

  setenv("ZUN_LOG", "filtertest=bogus", 1);
  zun::log::init();
  EXPECT_EQ(zun::log::logger("filtertest")->level(), lv::info) << "invalid value: info";
  unsetenv("ZUN_LOG");
  unsetenv("ZUN_LOG_STYLE");
  zun::log::init();
}

TEST(LogFilter, StyleWords) {
  EXPECT_EQ(zun::log::parse_style("never"), zun::log::Style::never);
  EXPECT_EQ(zun::log::parse_style("always"), zun::log::Style::always);
  EXPECT_EQ(zun::log::parse_style("auto"), zun::log::Style::automatic);
  EXPECT_EQ(zun::log::parse_style("sometimes"), zun::log::Style::automatic);
}

}  // namespace
