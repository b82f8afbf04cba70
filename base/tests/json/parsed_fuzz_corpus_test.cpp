// Every saved input of both fuzz targets runs parse-then-decode in the normal build.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "parsed_fuzz_one.h"

namespace {

namespace fs = std::filesystem;

TEST(ParsedFuzzCorpusTest, EverySavedInputKeepsItsPromises) {
  int inputs = 0;
  for (const char* dir : {ZUN_JSON_FUZZ_CORPUS, ZUN_JSON_PARSED_FUZZ_CORPUS}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      SCOPED_TRACE(entry.path().string());
      zun::json::fuzz::parsed_one(data);
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 20);
}

}  // namespace
