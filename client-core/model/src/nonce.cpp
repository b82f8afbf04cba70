/*
 * Builds nonces from 48 bits of the current Unix time in milliseconds and 80 random bits. The
 * result is written as a fixed-length text of 5-bit digits from kNonceAlphabet, most significant
 * first. Random bytes come from getrandom, which is retried after EINTR and partial reads.
 * std::random_device fills whatever remains if getrandom fails with any other error.
 */
#include "model/nonce.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <random>

namespace zun::model {
namespace {

// Straight from the kernel on every call: no user-space state that a fork could duplicate.
void fill_random(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t n = ::getrandom(bytes, size, 0);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      thread_local std::random_device fallback;
      for (; size > 0; --size) *bytes++ = static_cast<unsigned char>(fallback());
    }
  }
}

std::uint64_t unix_millis_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A clock set before the epoch gives 0 instead of wrapping to a huge unsigned value.
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

}  // namespace

std::string encode_nonce(std::uint64_t unix_millis, std::uint64_t random_low, std::uint64_t random_high) {
  // The 128-bit number as two halves: hi = bits 127..64, lo = bits 63..0.
  const std::uint64_t hi = ((unix_millis & 0xFFFF'FFFF'FFFFull) << 16) | (random_high & 0xFFFF);
  const std::uint64_t lo = random_low;
  std::string out(kNonceLength, '0');
  for (std::size_t i = 0; i < kNonceLength; ++i) {
    // Each digit takes the 5 bits starting at shift. At i=0, shift 125 gives hi>>61, which holds
    // only the top 3 bits. At shift 62, lo>>62 supplies 2 bits and hi<<2 supplies the 3 above
    // them, and &31 keeps bits 66..62.
    const unsigned shift = 125 - 5 * static_cast<unsigned>(i);
    std::uint64_t digit = 0;
    if (shift >= 64) {
      digit = hi >> (shift - 64);
    } else if (shift == 0) {
      digit = lo;
    } else {
      digit = (lo >> shift) | (hi << (64 - shift));
    }
    out[i] = kNonceAlphabet[digit & 31];
  }
  return out;
}

std::string make_nonce() {
  std::uint64_t random[2];
  fill_random(random, sizeof random);
  return encode_nonce(unix_millis_now(), random[0], random[1]);
}

}  // namespace zun::model
