// Every golden document through the code path of `zun-model decode`: the written form
// (or the error's display text) and, where given, the diagnostic form must match the
// expectation files byte for byte.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_registry.h"

namespace zun::model::tools {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GoldenTest, EveryFixtureFolderIsARegisteredRecord) {
  for (const auto& dir : fs::directory_iterator(ZUN_MODEL_FIXTURES_DIR)) {
    if (!dir.is_directory()) continue;
    EXPECT_NE(find_record(dir.path().filename().string()), nullptr) << dir.path();
  }
}

TEST(GoldenTest, RecordNamesAreUnique) {
  std::set<std::string_view> names;
  for (const auto& entry : record_entries()) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
  }
}

class GoldenFolderTest : public testing::TestWithParam<std::string> {};

TEST_P(GoldenFolderTest, DocumentsGiveTheirExpectations) {
  const auto* entry = find_record(GetParam());
  ASSERT_NE(entry, nullptr);
  const fs::path dir = fs::path(ZUN_MODEL_FIXTURES_DIR) / GetParam();
  int cases = 0;
  for (const auto& file : fs::directory_iterator(dir)) {
    if (file.path().extension() != ".json") continue;
    ++cases;
    const std::string base = (file.path().parent_path() / file.path().stem()).string();
    SCOPED_TRACE(base);
    const std::string document = slurp(file.path());
    const auto written = entry->decode(document);
    const auto debug = entry->decode_debug(document);
    if (fs::exists(base + ".err")) {
      const std::string want = slurp(base + ".err");
      ASSERT_FALSE(written) << *written;
      EXPECT_EQ(written.error() + "\n", want);
      ASSERT_FALSE(debug);
      EXPECT_EQ(debug.error() + "\n", want);
      continue;
    }
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written + "\n", slurp(base + ".out"));
    // The written form reads back to the same text (a voice join answer is written
    // without its token, so it does not read back).
    if (GetParam() != "VoiceJoinResponse") {
      const auto again = entry->decode(*written);
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(*again, *written);
    }
    ASSERT_TRUE(debug) << debug.error();
    if (fs::exists(base + ".debug")) {
      EXPECT_EQ(*debug + "\n", slurp(base + ".debug"));
    }
    // Secrets never leave in the clear, in either form.
    EXPECT_EQ(written->find("SECRET"), std::string::npos);
    EXPECT_EQ(debug->find("SECRET"), std::string::npos);
  }
  EXPECT_GE(cases, 1);
}

// Every folder of the fixtures, so that a record added to the registry with its
// documents is covered without touching this file.
std::vector<std::string> fixture_folders() {
  std::vector<std::string> names;
  for (const auto& dir : fs::directory_iterator(ZUN_MODEL_FIXTURES_DIR)) {
    if (dir.is_directory()) names.push_back(dir.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Records, GoldenFolderTest, testing::ValuesIn(fixture_folders()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace zun::model::tools
