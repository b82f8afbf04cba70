/*
 * Timestamp is read as an unsigned 64-bit JSON number through either reader and shows as
 * Timestamp(n) in debug form.
 */
#include "model/timestamp.h"

#include <fmt/format.h>

namespace zun::json {

bool Codec<model::Timestamp>::read(TextReader& r, model::Timestamp& out) {
  std::uint64_t v = 0;
  // A failed number read is passed on, and out is left untouched.
  if (!Codec<std::uint64_t>::read(r, v)) return false;
  out = model::Timestamp(v);
  return true;
}

bool Codec<model::Timestamp>::read(ValueReader& r, const Value& value, model::Timestamp& out) {
  std::uint64_t v = 0;
  if (!Codec<std::uint64_t>::read(r, value, v)) return false;
  out = model::Timestamp(v);
  return true;
}

void Codec<model::Timestamp>::debug(std::string& out, model::Timestamp v) {
  fmt::format_to(std::back_inserter(out), "Timestamp({})", v.get());
}

}  // namespace zun::json
