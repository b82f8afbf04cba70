#pragma once
// The one retry back-off of the client (outbox, gateway reconnect, voice rejoin): the delay
// doubles per attempt up to a cap, and the wait is half of it plus a random share of the
// other half, so it lies in [d/2, d).
//
//   Backoff b(500ms, 30s);
//   co_await clock.sleep_for(b.next_delay());      // 0.25 s to 0.5 s, then 0.5 s to 1 s, ...
//   b.reset();                                     // the owner decides when
//
// The outbox keeps only an attempt count per entry and uses Backoff::delay(base, max, attempt).

#include <chrono>
#include <cstdint>
#include <functional>

namespace zun::client_core {

// 64 random bits per call. The default draws from the kernel's cryptographic generator;
// tests pass a seeded engine.
using RandomSource = std::function<std::uint64_t()>;

class Backoff {
 public:
  using Duration = std::chrono::nanoseconds;

  Backoff(Duration base, Duration max) : base_(base), max_(max) {}

  // The next delay; the attempt counter goes up by one (saturating).
  Duration next_delay();
  Duration next_delay(const RandomSource& random);

  // The arithmetic alone, for an attempt count kept elsewhere; the caller counts.
  static Duration delay(Duration base, Duration max, std::uint32_t attempt);
  static Duration delay(Duration base, Duration max, std::uint32_t attempt, const RandomSource& random);
  // With r in [0, 1] given.
  static Duration delay_with(Duration base, Duration max, std::uint32_t attempt, double r);

  std::uint32_t attempt() const { return attempt_; }
  void reset() { attempt_ = 0; }
  void set_attempt(std::uint32_t attempt) { attempt_ = attempt; }
  Duration base() const { return base_; }
  Duration max() const { return max_; }

 private:
  Duration base_;
  Duration max_;
  std::uint32_t attempt_ = 0;
};

// A uniform number in [0, 1) with 53 bits of precision.
double unit_interval(std::uint64_t bits);

// 64 bits from the kernel's cryptographic generator.
std::uint64_t secure_random_u64();

}  // namespace zun::client_core
