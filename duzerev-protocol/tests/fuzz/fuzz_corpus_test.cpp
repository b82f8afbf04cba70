// Every saved fuzz input (seeds and past findings) runs through the same checks in the
// normal build, so that CI covers them without clang.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_one.h"

namespace {

namespace fs = std::filesystem;

int run_corpus(const fs::path& dir, void (*entry_point)(std::span<const std::uint8_t>)) {
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().string());
    entry_point(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    ++inputs;
  }
  return inputs;
}

TEST(FuzzCorpusTest, EverySavedInputKeepsItsPromises) {
  EXPECT_GT(run_corpus(fs::path(ZUN_PROTO_FUZZ_CORPUS) / "corpus", &zun::duzerev::proto::fuzz::fuzz_one), 10);
  EXPECT_GT(run_corpus(fs::path(ZUN_PROTO_FUZZ_CORPUS) / "corpus-packets", &zun::duzerev::proto::fuzz::fuzz_packets),
            10);
  EXPECT_GT(run_corpus(fs::path(ZUN_PROTO_FUZZ_CORPUS) / "corpus-records", &zun::duzerev::proto::fuzz::fuzz_records),
            10);
  EXPECT_GT(run_corpus(fs::path(ZUN_PROTO_FUZZ_CORPUS) / "corpus-signal", &zun::duzerev::proto::fuzz::fuzz_signal), 10);
}

}  // namespace
