// Every saved fuzz input (seeds and past findings) runs through the same checks in the
// normal build, so that CI covers them without clang.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_one.h"

namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpusTest, EverySavedInputKeepsItsPromises) {
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(ZUN_PROTO_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().string());
    zun::duzerev::proto::fuzz::fuzz_one(
        std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    ++inputs;
  }
  EXPECT_GT(inputs, 10);
}

}  // namespace
