/*
 * Checks the nonces: 26 characters from a 32-letter alphabet, holding 48 bits of milliseconds
 * followed by 80 random bits. The random bits are all 64 of one draw and the low 16 of another.
 * encode_nonce is the pure encoder, so its output can be pinned exactly. make_nonce reads the
 * clock and the random source, and is tested for shape, order over time and uniqueness across
 * threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "model/nonce.h"

namespace {

using zun::model::encode_nonce;
using zun::model::kNonceAlphabet;
using zun::model::kNonceLength;
using zun::model::make_nonce;

TEST(Nonce, EncodesTimeThenRandomBitsInBase32) {
  struct Row {
    std::uint64_t millis, low, high;
    const char* want;
  };
  // Of the 128 bits, the last 64 come from low, so bit 0 of high sits 64 bits up. That is bit 4 of
  // the thirteenth character from the end, value 16, which is the "G" at index 13 of the last row.
  const Row rows[] = {
      {0, 0, 0, "00000000000000000000000000"},
      // A well-known timestamp prefix of this layout.
      {1469918176385, 0, 0, "01ARYZ6S410000000000000000"},
      {1469918176385, 0x0123456789ABCDEF, 0x1234, "01ARYZ6S4128T028T5CY4TQKFF"},
      // Only the low 48 time bits and the low 16 bits of the second draw count.
      {~0ull, ~0ull, ~0ull, "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"},
      {1ull << 48, 0, 0xFFFF'0000, "00000000000000000000000000"},
      {0, 1, 0, "00000000000000000000000001"},
      {0, 0, 1, "0000000000000G000000000000"},
  };
  for (const auto& row : rows) EXPECT_EQ(encode_nonce(row.millis, row.low, row.high), row.want) << row.want;
}

// Twenty-six five-bit characters give 130 bits for 128 data bits, so the first character holds
// only three bits and is at most '7'; the alphabet also leaves out I, L, O and U.
TEST(Nonce, HasFixedLengthAndAlphabetAndAFirstDigitOfAtMostSeven) {
  for (int i = 0; i < 1000; ++i) {
    const std::string nonce = make_nonce();
    ASSERT_EQ(nonce.size(), kNonceLength);
    EXPECT_LE(nonce[0], '7');
    for (const char c : nonce) ASSERT_NE(kNonceAlphabet.find(c), std::string_view::npos) << nonce;
    EXPECT_EQ(nonce.find_first_of("ILOU"), std::string::npos);
  }
}

TEST(Nonce, LaterMillisecondsSortLater) {
  // Whatever the random bits, the next millisecond wins.
  EXPECT_LT(encode_nonce(1000, ~0ull, ~0ull), encode_nonce(1001, 0, 0));
  // And with the real clock: wait for the millisecond to turn, then compare.
  const std::string first = make_nonce();
  const auto start = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  // Spins until the millisecond clock moves past start, so second cannot share first's time
  // prefix.
  while (std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) <= start) {
    std::this_thread::yield();
  }
  const std::string second = make_nonce();
  EXPECT_LT(first, second);
  // The time prefix names the current clock.
  const std::uint64_t now = static_cast<std::uint64_t>(start.time_since_epoch().count());
  // Ten characters cover the two zero leading bits plus the 48 time bits, so no random bits enter
  // this comparison.
  EXPECT_EQ(first.substr(0, 10), encode_nonce(now, 0, 0).substr(0, 10));
}

TEST(Nonce, AMillionFromEightThreadsAreAllDistinct) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 125'000;
  using Text = std::array<char, kNonceLength>;
  // Fixed-size arrays avoid a million string allocations; after sorting, any duplicate sits next
  // to its copy, where adjacent_find finds it.
  std::vector<Text> all(static_cast<std::size_t>(kThreads) * kPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&all, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string nonce = make_nonce();
        std::memcpy(all[static_cast<std::size_t>(t) * kPerThread + i].data(), nonce.data(), kNonceLength);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
