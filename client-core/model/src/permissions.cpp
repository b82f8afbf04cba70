/*
 * Formats permission bits as flag names joined by " | " in bit order. Any bits without a name are
 * collected into one trailing hex value, and no bits at all print as "0x0".
 */
#include "model/permissions.h"

#include <fmt/format.h>

namespace zun::model {

std::string Permissions::flags_text() const {
  if (bits_ == 0) {
    return "0x0";
  }
  std::string out;
  std::uint64_t rest = bits_;
  for (std::size_t bit = 0; bit < kFlagNames.size(); ++bit) {
    const std::uint64_t mask = std::uint64_t{1} << bit;
    if (bits_ & mask) {
      if (!out.empty()) out += " | ";
      out += kFlagNames[bit];
      rest &= ~mask;
    }
  }
  // With three named flags, bits 0 and 5 set give "<name of bit 0> | 0x20".
  if (rest != 0) {
    if (!out.empty()) out += " | ";
    fmt::format_to(std::back_inserter(out), "0x{:x}", rest);
  }
  return out;
}

}  // namespace zun::model

void zun::json::Codec<zun::model::Permissions>::debug(std::string& out, zun::model::Permissions v) {
  out += "Permissions(";
  out += v.flags_text();
  out += ")";
}
