// Every saved input of the gateway frame fuzz target (seeds and past findings) runs through
// its promises in the normal build, so CI covers them without clang.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/frame_fuzz_one.h"

namespace {

namespace fs = std::filesystem;

TEST(GatewayFrameFuzzCorpusTest, EverySavedInputKeepsItsPromises) {
  int inputs = 0;
  int frames = 0;
  for (const auto& entry : fs::directory_iterator(ZUN_FRAME_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().string());
    zun::model::fuzz::fuzz_frame(data);
    if (zun::model::read_gateway_message(data)) ++frames;
    ++inputs;
  }
  EXPECT_GE(inputs, 30);
  // The seeds reach the deep paths: they read as frames.
  EXPECT_GE(frames, 30);
}

}  // namespace
