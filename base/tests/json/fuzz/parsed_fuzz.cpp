// libFuzzer entry over parse-then-decode (built with clang: -DZUN_BUILD_FUZZ=ON).

#include <cstddef>
#include <cstdint>

#include "parsed_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zun::json::fuzz::parsed_one(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
