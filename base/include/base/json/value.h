#pragma once
// The parsed JSON value (a tree) and the buffered value (an owned copy of one value,
// kept until a tag says how to read it).
//
// A Value made by json::parse holds each object key once (the last occurrence wins)
// and its members in ascending byte order of the keys (the canonical form). A Value
// made by json::parse_ordered, or kept in a BufferedValue, holds object members in the
// order they were read, repeats included.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zun::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

// Sequence: a JSON array; Map: a JSON object.
enum class ValueKind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Sequence, Map };

class Value {
 public:
  using Kind = ValueKind;

  Value() = default;
  // Releases nested containers without deep recursion, so that a tree of any depth
  // can be dropped.
  ~Value();
  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  // A non-negative integer is always held as unsigned, a negative one as signed.
  Value(std::uint64_t v) : data_(v) {}
  Value(std::int64_t v) {
    if (v >= 0) {
      data_ = static_cast<std::uint64_t>(v);
    } else {
      data_ = v;
    }
  }
  Value(int v) : Value(static_cast<std::int64_t>(v)) {}
  Value(double v) : data_(v) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(json::Array a) : data_(std::move(a)) {}
  Value(json::Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const std::uint64_t* as_unsigned() const { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* as_signed() const { return std::get_if<std::int64_t>(&data_); }
  const double* as_float() const { return std::get_if<double>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const json::Array* as_array() const { return std::get_if<json::Array>(&data_); }
  const json::Object* as_object() const { return std::get_if<json::Object>(&data_); }
  std::string* as_string() { return std::get_if<std::string>(&data_); }
  json::Array* as_array() { return std::get_if<json::Array>(&data_); }
  json::Object* as_object() { return std::get_if<json::Object>(&data_); }

  // The first member with this key, or nullptr (also when this is no object).
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, json::Array, json::Object> data_;
};

// Brings every object of the tree into the canonical form: one member per key (the
// last occurrence wins), ascending byte order of the keys. Any depth; no recursion.
void canonicalize(Value& value);

// An owned copy of one value, read once its tag is known. Its objects keep their
// members in the order they were read; repeated keys are kept.
class BufferedValue {
 public:
  BufferedValue() = default;
  // Takes a parsed value over; object members keep the tree's (ascending) order.
  static BufferedValue from_json(Value value) {
    BufferedValue b;
    b.value_ = std::move(value);
    return b;
  }

  const Value& value() const { return value_; }
  Value& value() { return value_; }

  friend bool operator==(const BufferedValue&, const BufferedValue&) = default;

 private:
  Value value_;
};

}  // namespace zun::json
