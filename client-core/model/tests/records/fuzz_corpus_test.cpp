// Every saved input of the model fuzz targets (seeds and past findings) runs through
// all three document readers in the normal build, so CI covers them without clang.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/model_fuzz_one.h"

namespace {

namespace fs = std::filesystem;

TEST(ModelFuzzCorpusTest, EverySavedInputKeepsItsPromises) {
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(ZUN_MODEL_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().string());
    zun::model::fuzz::fuzz_all(data);
    ++inputs;
  }
  EXPECT_GE(inputs, 10);
}

// The seeds must reach the deep paths: each reads as the document it was saved for.
TEST(ModelFuzzCorpusTest, SeedsReadAsTheirDocuments) {
  for (const auto& entry : fs::directory_iterator(ZUN_MODEL_FUZZ_CORPUS)) {
    const std::string name = entry.path().filename().string();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(name);
    if (name.starts_with("snapshot_")) {
      zun::model::GuildSnapshot v;
      EXPECT_TRUE(zun::model::fuzz::read_text(data, v));
    } else if (name.starts_with("messages_")) {
      std::vector<zun::model::Message> v;
      EXPECT_TRUE(zun::model::fuzz::read_text(data, v));
    } else if (name.starts_with("voice_join_")) {
      zun::model::VoiceJoinResponse v;
      EXPECT_TRUE(zun::model::fuzz::read_text(data, v));
    }
  }
}

}  // namespace
