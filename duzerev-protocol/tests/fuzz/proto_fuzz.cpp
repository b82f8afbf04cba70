// libFuzzer entry over decode, render and re-encode (built with clang: -DZUN_BUILD_FUZZ=ON).
// ZUN_FUZZ_ENTRY picks the messages: fuzz_one (the test schema) unless set.

#include <cstddef>
#include <cstdint>

#include "fuzz_one.h"

#ifndef ZUN_FUZZ_ENTRY
#define ZUN_FUZZ_ENTRY fuzz_one
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zun::duzerev::proto::fuzz::ZUN_FUZZ_ENTRY(std::span<const std::uint8_t>(data, size));
  return 0;
}
