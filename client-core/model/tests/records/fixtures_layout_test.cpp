// The golden documents stay well-formed as a set: every document has exactly one
// expectation, expectations end with one line feed, and no written form holds a secret.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode so line ends are not translated before the newline checks. A
// file that cannot be opened yields an empty string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only folders named here are checked; other folders under the fixtures root are skipped by the
// second test.
const std::set<std::string> kRecords = {
    "User",       "Guild",      "Role",           "Member",       "GuildMember", "Channel",       "Message",
    "Attachment", "VoiceState", "PresenceUpdate", "Relationship", "DmChannel",   "GuildSnapshot", "VoiceJoinResponse"};

TEST(FixturesLayoutTest, EveryRecordHasValidAndInvalidDocuments) {
  const fs::path root = ZUN_MODEL_FIXTURES_DIR;
  for (const auto& record : kRecords) {
    int valid = 0;
    int invalid = 0;
    // A listed record without a folder makes the directory iterator throw, which fails the test.
    for (const auto& entry : fs::directory_iterator(root / record)) {
      valid += entry.path().extension() == ".out";
      invalid += entry.path().extension() == ".err";
    }
    // Each record needs at least three successful and three failing documents.
    EXPECT_GE(valid, 3) << record;
    EXPECT_GE(invalid, 3) << record;
  }
}

TEST(FixturesLayoutTest, EachDocumentHasExactlyOneExpectation) {
  const fs::path root = ZUN_MODEL_FIXTURES_DIR;
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory() || !kRecords.contains(dir.path().filename().string())) {
      continue;
    }
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const auto& path = entry.path();
      const auto ext = path.extension().string();
      if (ext == ".json") {
        auto out = path;
        auto err = path;
        out.replace_extension(".out");
        err.replace_extension(".err");
        // Comparing the two existence flags with NE requires exactly one of .out and .err, so
        // neither both nor none passes.
        EXPECT_NE(fs::exists(out), fs::exists(err)) << path;
        continue;
      }
      // ASSERT stops the whole test at the first file with a stray extension.
      ASSERT_TRUE(ext == ".out" || ext == ".err" || ext == ".debug") << path;
      auto json = path;
      json.replace_extension(".json");
      EXPECT_TRUE(fs::exists(json)) << path;
      // A .debug file is only valid next to a .out file, since only a successful read has a
      // diagnostic form.
      if (ext == ".debug") {
        auto out = path;
        out.replace_extension(".out");
        EXPECT_TRUE(fs::exists(out)) << path;
      }
      const auto text = slurp(path);
      ASSERT_FALSE(text.empty()) << path;
      EXPECT_EQ(text.back(), '\n') << path;
      // The first line feed must be the last byte, so every expectation is one line ending in
      // exactly one line feed.
      EXPECT_EQ(text.find('\n'), text.size() - 1) << path;
      // Written and diagnostic forms must not hold the marker "SECRET". Error texts must instead
      // carry the " at line " position that the text reader adds.
      if (ext != ".err") {
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << path;
      } else {
        EXPECT_NE(text.find(" at line "), std::string::npos) << path;
      }
    }
  }
}

}  // namespace
