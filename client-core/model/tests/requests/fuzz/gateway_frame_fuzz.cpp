// libFuzzer entry (built with clang: -DZUN_BUILD_FUZZ=ON).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame_fuzz_one.h"

// Hands the bytes to fuzz_frame as a string view; libFuzzer expects a return of 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zun::model::fuzz::fuzz_frame(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
