/*
 * Public JSON entry points: parse reads text straight into a Value, parse_ordered goes through a
 * BufferedValue and returns the Value it holds, and read_decimal_u64 reads an unsigned integer
 * from a parsed Value through the private DecimalU64 codec.
 */
#include "base/json/json.h"

namespace zun::json {

namespace detail {
struct DecimalU64 {
  DecimalU64() = default;
  explicit DecimalU64(std::uint64_t v) : value(v) {}
  std::uint64_t get() const { return value; }
  std::uint64_t value = 0;
};
}  // namespace detail

// DecimalU64 takes its codec from DecimalStringCodec, which read_decimal_u64 relies on.
template <>
struct Codec<detail::DecimalU64> : DecimalStringCodec<detail::DecimalU64> {};

Result<Value> parse(std::string_view text) { return from_text<Value>(text); }

Result<Value> parse_ordered(std::string_view text) {
  auto buffered = from_text<BufferedValue>(text);
  if (!buffered) return std::unexpected(std::move(buffered.error()));
  return std::move(buffered->value());
}

namespace parsed_value {

Result<std::uint64_t> read_decimal_u64(const Value& v) {
  auto read = from_parsed<detail::DecimalU64>(v);
  if (!read) return std::unexpected(std::move(read.error()));
  return read->get();
}

}  // namespace parsed_value

}  // namespace zun::json
