/*
 * Tests gzip() by inflating its output with zlib and with the system gzip command, and by checking
 * header and trailer bytes directly. The gunzip helper accepts a result only when the stream ends
 * with no input left over. Truncated input or trailing bytes therefore count as failures.
 */
#include "base/compress/gzip.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace zun::compress {
namespace {

using Bytes = std::vector<std::uint8_t>;

// zlib's inflate with gzip framing only (windowBits 15 + 16); nullopt on any fault.
std::optional<Bytes> gunzip(const Bytes& in) {
  z_stream s{};
  // Window bits 15 + 16 select the largest window and gzip-only framing.
  if (inflateInit2(&s, 15 + 16) != Z_OK) return std::nullopt;
  Bytes out;
  std::uint8_t buf[4096];
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  // Each pass drains up to 4096 bytes; the loop stops on any return other than Z_OK.
  while (rc == Z_OK) {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
  }
  const bool whole = rc == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  if (!whole) return std::nullopt;
  return out;
}

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(GzipTest, StreamsInflateBackToTheInput) {
  Bytes text;
  for (int i = 0; i < 2000; ++i) {
    const std::string line = "participant " + std::to_string(i % 17) + " joined\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"repetitive text", text},
      {"random 100 kB", random_bytes(100'000, 7)},
  };
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    auto packed = gzip(input);
    ASSERT_TRUE(packed.has_value()) << packed.error().to_string();
    // The result must carry no spare capacity.
    EXPECT_EQ(packed->size(), packed->capacity());
    const auto back = gunzip(*packed);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, input);
  }
  // The 2000 lines repeat only 17 patterns, so the output must be under a tenth of the input.
  EXPECT_LT(gzip(text)->size(), text.size() / 10);
}

TEST(GzipTest, HeaderIsAPlainDeterministicMember) {
  const Bytes input = {'a', 'b', 'c'};
  const Bytes packed = *gzip(input);
  ASSERT_GE(packed.size(), 18u);
  // ID1 ID2 CM=deflate, no flags (no name, no comment, no extra), MTIME 0.
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 8), (Bytes{0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0}));
  // Trailer: CRC-32 and ISIZE, little-endian.
  const uLong crc = crc32(0, input.data(), 3);
  // The last eight bytes are the CRC-32 then the length. The checks cover the lowest and highest
  // CRC bytes and the low length byte, 3.
  const std::size_t t = packed.size() - 8;
  EXPECT_EQ(packed[t], crc & 0xFF);
  EXPECT_EQ(packed[t + 3], (crc >> 24) & 0xFF);
  EXPECT_EQ(packed[t + 4], 3);
  // A second run on the same input must give identical bytes.
  EXPECT_EQ(*gzip(input), packed);
}

TEST(GzipTest, TheGzipToolReadsTheStream) {
  const Bytes input = random_bytes(5000, 11);
  const Bytes packed = *gzip(input);
  // The process id in the folder name keeps parallel runs apart.
  const auto dir = std::filesystem::temp_directory_path() / ("zun-gzip-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "payload.gz";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  }
  // gzip -d replaces payload.gz with payload, which is read back below.
  ASSERT_EQ(std::system(("gzip -d '" + file.string() + "'").c_str()), 0);
  std::ifstream in(dir / "payload", std::ios::binary);
  const Bytes back{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove_all(dir);
  EXPECT_EQ(back, input);
}

}  // namespace
}  // namespace zun::compress
