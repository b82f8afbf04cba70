// libFuzzer entry over decode, render and re-encode (built with clang: -DZUN_BUILD_FUZZ=ON).

#include <cstddef>
#include <cstdint>

#include "fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zun::duzerev::proto::fuzz::fuzz_one(std::span<const std::uint8_t>(data, size));
  return 0;
}
