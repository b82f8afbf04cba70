// The golden User and Guild documents read through the bytes reader: the written form,
// the exact error text with its position, and the diagnostic form must all match.
// The records here are local stand-ins of the same shape.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "model/plan_id.h"
#include "model/snowflake.h"

namespace zun::model {
namespace {

namespace fs = std::filesystem;

// Fields mirror the golden User document; the optional texts may be missing in a fixture.
struct GoldenUser {
  Snowflake id;
  std::string username;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar;
  std::optional<std::string> banner;
  std::optional<std::string> bio;
  bool bot = false;
  static constexpr auto json_record() {
    using namespace json;
    // bot is defaulted, so a document without "bot" reads as false.
    return record("User", field<&GoldenUser::id>("id"), field<&GoldenUser::username>("username"),
                  field<&GoldenUser::display_name>("displayName"), field<&GoldenUser::avatar>("avatar"),
                  field<&GoldenUser::banner>("banner"), field<&GoldenUser::bio>("bio"),
                  field<&GoldenUser::bot>("bot").defaulted());
  }
};

struct GoldenGuild {
  Snowflake id;
  std::string name;
  Snowflake owner_id;
  // Value-initialised so plan is defined before a read fills it.
  PlanId plan{};
  std::optional<std::string> icon;
  std::optional<std::string> banner;
  static constexpr auto json_record() {
    using namespace json;
    return record("Guild", field<&GoldenGuild::id>("id"), field<&GoldenGuild::name>("name"),
                  field<&GoldenGuild::owner_id>("ownerId"), field<&GoldenGuild::plan>("plan"),
                  field<&GoldenGuild::icon>("icon"), field<&GoldenGuild::banner>("banner"));
  }
};

// A file that cannot be opened reads as an empty text, which the comparisons then fail on.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
void check_folder(const std::string& record) {
  // ZUN_MODEL_FIXTURES_DIR is defined outside this file and names the fixture root.
  const fs::path dir = fs::path(ZUN_MODEL_FIXTURES_DIR) / record;
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    ++cases;
    // The base name without extension pairs x.json with x.err, or with x.out and an optional
    // x.debug.
    const fs::path base = entry.path().parent_path() / entry.path().stem();
    SCOPED_TRACE(base.string());
    const auto read = json::from_bytes<T>(slurp(entry.path()));
    // A matching .err file means the document must fail with exactly that message, including its
    // position.
    if (fs::exists(base.string() + ".err")) {
      // On an unexpected success the written form is shown to explain the failure.
      ASSERT_FALSE(read) << json::to_string(*read).value();
      EXPECT_EQ(read.error().to_string() + "\n", slurp(base.string() + ".err"));
    } else {
      ASSERT_TRUE(read) << read.error().to_string();
      // Fixture files end in a newline, so one is appended before comparing.
      EXPECT_EQ(json::to_string(*read).value() + "\n", slurp(base.string() + ".out"));
      if (fs::exists(base.string() + ".debug")) {
        EXPECT_EQ(json::debug_string(*read) + "\n", slurp(base.string() + ".debug"));
      }
    }
  }
  // Requiring more than five cases catches an empty or wrong fixture folder.
  EXPECT_GT(cases, 5);
}

TEST(GoldenDocumentsTest, User) { check_folder<GoldenUser>("User"); }
TEST(GoldenDocumentsTest, Guild) { check_folder<GoldenGuild>("Guild"); }

}  // namespace
}  // namespace zun::model
