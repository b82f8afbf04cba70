#pragma once
// Message nonces: 26 characters of Crockford-style base 32 over 48 time bits and 80 random
// bits, so that nonces of later milliseconds sort after earlier ones as plain text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zun::model {

inline constexpr std::string_view kNonceAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t kNonceLength = 26;

// A new nonce from the system clock and the operating system's strong random source.
// Safe to call from any thread; never fails.
std::string make_nonce();

// The text form of one nonce: the low 48 bits of `unix_millis` on top, then the low 16 bits
// of `random_high`, then the 64 bits of `random_low`.
std::string encode_nonce(std::uint64_t unix_millis, std::uint64_t random_low, std::uint64_t random_high);

}  // namespace zun::model
