/*
 * Computes retry delays for exponential backoff with jitter. The base is doubled once per attempt,
 * for at most 20 doublings, and capped at max. A random draw in [0, 1] then picks a point in the
 * upper half [d/2, d). The bits come from the caller's RandomSource or from getrandom, and the
 * next_delay members advance the stored attempt count after each delay.
 */
#include "client_core/backoff.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <sys/random.h>

namespace zun::client_core {

// Keeps the top 53 bits and scales them by 2^-53, so the result is in [0, 1); all ones gives (2^53
// - 1) / 2^53.
double unit_interval(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

std::uint64_t secure_random_u64() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  // Loops until all 8 bytes are filled: a short count continues where it stopped, and a call that
  // returns zero or an error is made again.
  while (got < sizeof value) {
    ssize_t n = getrandom(out + got, sizeof value - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return value;
}

Backoff::Duration Backoff::delay_with(Duration base, Duration max, std::uint32_t attempt, double r) {
  r = std::clamp(r, 0.0, 1.0);
  const unsigned shift = std::min<std::uint32_t>(attempt, 20);
  constexpr auto kLargest = std::numeric_limits<Duration::rep>::max();
  // A shift that would overflow saturates to the largest count. Example: base 1 s, attempt 3 and
  // max 5 s give 8 s, capped to 5 s; r = 0.5 then gives 2.5 s + 1.25 s = 3.75 s.
  Duration d = base.count() > (kLargest >> shift) ? Duration(kLargest) : Duration(base.count() << shift);
  d = std::min(d, max);
  const Duration half = d / 2;
  const double seconds = std::chrono::duration<double>(d).count();
  const auto jitter = Duration(static_cast<Duration::rep>(std::llround(r * seconds * 0.5 * 1e9)));
  // Rounding must not lift a draw below 1 onto the excluded upper end.
  if (r < 1.0 && d.count() > 0 && half + jitter >= d) return d - Duration(1);
  return half + jitter;
}

Backoff::Duration Backoff::delay(Duration base, Duration max, std::uint32_t attempt, const RandomSource& random) {
  return delay_with(base, max, attempt, unit_interval(random()));
}

Backoff::Duration Backoff::delay(Duration base, Duration max, std::uint32_t attempt) {
  return delay_with(base, max, attempt, unit_interval(secure_random_u64()));
}

Backoff::Duration Backoff::next_delay(const RandomSource& random) {
  Duration d = delay(base_, max_, attempt_, random);
  // Saturates instead of wrapping to 0, which would restart the backoff at base.
  if (attempt_ != std::numeric_limits<std::uint32_t>::max()) ++attempt_;
  return d;
}

Backoff::Duration Backoff::next_delay() {
  Duration d = delay(base_, max_, attempt_);
  if (attempt_ != std::numeric_limits<std::uint32_t>::max()) ++attempt_;
  return d;
}

}  // namespace zun::client_core
