/*
 * Tests the exponential backoff. Each attempt n draws a delay from the half-open range from half
 * of base times 2^n up to base times 2^n, with the top capped at the maximum, which gives a capped
 * range from half the maximum to the maximum. The tests check the ranges for three base and cap
 * pairs, the exact arithmetic at fixed fractions, the exponent cap at attempt 20, overflow against
 * the cap, counter saturation and the default random source.
 */
#include <chrono>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "client_core/backoff.h"

namespace zun::client_core {
namespace {

using namespace std::chrono_literals;
using Duration = Backoff::Duration;

struct Range {
  Duration low;   // included
  Duration high;  // excluded
};

// A fixed seed keeps draws repeatable. Attempts past the table's end reuse its last row. Every
// draw must stay in range and advance the attempt by exactly one.
void check_table(Duration base, Duration max, const std::vector<Range>& by_attempt) {
  std::mt19937_64 engine(1234);
  RandomSource random = [&] { return engine(); };
  for (std::uint32_t attempt = 0; attempt < 12; ++attempt) {
    const Range range = by_attempt[std::min<std::size_t>(attempt, by_attempt.size() - 1)];
    Duration lowest = Duration::max(), highest = Duration::min();
    for (int i = 0; i < 10'000; ++i) {
      Backoff b(base, max);
      b.set_attempt(attempt);
      Duration d = b.next_delay(random);
      ASSERT_GE(d, range.low) << "attempt " << attempt;
      ASSERT_LT(d, range.high) << "attempt " << attempt;
      lowest = std::min(lowest, d);
      highest = std::max(highest, d);
      ASSERT_EQ(b.attempt(), attempt + 1);
    }
    // The draws spread over the whole range: both ends are reached within 1 %.
    const auto width = range.high - range.low;
    EXPECT_LT(lowest - range.low, width / 100) << "attempt " << attempt;
    EXPECT_LT(range.high - highest, width / 100) << "attempt " << attempt;
    // The exact ends of the arithmetic.
    EXPECT_EQ(Backoff::delay_with(base, max, attempt, 0.0), range.low);
    EXPECT_LT(Backoff::delay_with(base, max, attempt, std::nextafter(1.0, 0.0)), range.high);
  }
}

TEST(Backoff, OutboxRanges) {
  // Traced: attempt 4 gives 16 s, so 8 to 16 s. Attempt 5 would give 32 s, but it is capped at 30
  // s, so 15 to 30 s from then on.
  check_table(1s, 30s, {{500ms, 1s}, {1s, 2s}, {2s, 4s}, {4s, 8s}, {8s, 16s}, {15s, 30s}});
}

TEST(Backoff, GatewayRanges) {
  check_table(500ms, 30s, {{250ms, 500ms}, {500ms, 1s}, {1s, 2s}, {2s, 4s}, {4s, 8s}, {8s, 16s}, {15s, 30s}});
}

TEST(Backoff, VoiceRejoinRanges) { check_table(1s, 10s, {{500ms, 1s}, {1s, 2s}, {2s, 4s}, {4s, 8s}, {5s, 10s}}); }

TEST(Backoff, OddSecondsHalveExactly) {
  // 15 s halves to exactly 7500 ms. A fraction of 0.5 adds half of the remaining 7500 ms: 11250
  // ms.
  EXPECT_EQ(Backoff::delay_with(15s, 15s, 0, 0.0), 7500ms);
  EXPECT_EQ(Backoff::delay_with(15s, 15s, 0, 0.5), 11250ms);
}

TEST(Backoff, AttemptsBeyondTwentyActLikeTwenty) {
  const Duration huge = Duration::max();
  // The exponent stops at 20. With a 1 ns base, the low end is 2^20 ns halved, which is 2^19 ns,
  // however large the attempt.
  EXPECT_EQ(Backoff::delay_with(1ns, huge, 21, 0.0), Backoff::delay_with(1ns, huge, 20, 0.0));
  EXPECT_EQ(Backoff::delay_with(1ns, huge, 1'000'000, 0.0), Duration(1 << 19));
}

TEST(Backoff, OverflowingBaseIsCappedAtMax) {
  // A 100-year base is capped at the maximum before halving: 15 s for a 30 s cap, and half of
  // `Duration::max()` when the cap is `max()` itself.
  const Duration base = std::chrono::duration_cast<Duration>(std::chrono::hours(24 * 365 * 100));
  EXPECT_EQ(Backoff::delay_with(base, 30s, 20, 0.0), 15s);
  EXPECT_EQ(Backoff::delay_with(base, Duration::max(), 20, 0.0), Duration::max() / 2);
}

TEST(Backoff, AttemptCounterSaturates) {
  Backoff b(1s, 30s);
  // At the largest attempt, the counter stays put rather than wrapping, and the delay lies in the
  // capped range. `reset` returns it to 0.
  b.set_attempt(std::numeric_limits<std::uint32_t>::max());
  Duration d = b.next_delay();
  EXPECT_EQ(b.attempt(), std::numeric_limits<std::uint32_t>::max());
  EXPECT_GE(d, 15s);
  EXPECT_LT(d, 30s);
  b.reset();
  EXPECT_EQ(b.attempt(), 0u);
}

TEST(Backoff, SecureDrawsStayInRange) {
  // Draws from the default source stay in attempt 0's range. `unit_interval` maps 0 to 0.0 and
  // all-ones bits to just under 1.0.
  for (int i = 0; i < 1000; ++i) {
    Duration d = Backoff::delay(1s, 30s, 0);
    ASSERT_GE(d, 500ms);
    ASSERT_LT(d, 1s);
  }
  EXPECT_EQ(unit_interval(0), 0.0);
  EXPECT_LT(unit_interval(~0ull), 1.0);
}

}  // namespace
}  // namespace zun::client_core
