/*
 * Shared helpers behind the JSON codecs: writing a dynamic Value through a Writer, reading
 * enumeration tags from text or from a parsed Value, building type descriptions and converting key
 * case. Tag readers search names, where an empty entry is a slot no input can name; a miss falls
 * back to catch_all with the unknown name stored, or fails with a message listing the non-empty
 * names. read_tag_text works on a TextReader, while read_tag_value works on a ValueReader whose
 * mode decides which forms count.
 */
#include <cctype>

#include "base/json/enumeration.h"
#include "base/json/record.h"
#include "base/json/tagged.h"
#include "float_text.h"

namespace zun::json {

namespace detail {

void append_found_float(std::string& out, double v) { json::append_found_float(out, v); }
void append_found_float(std::string& out, float v) { json::append_found_float(out, v); }

// Recurses into arrays and objects; each element or key is announced to its scope before its
// value, and members follow as_object's order.
void write_value(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      w.null();
      return;
    case Value::Kind::Bool:
      w.boolean(*v.as_bool());
      return;
    case Value::Kind::Unsigned:
      w.unsigned_integer(*v.as_unsigned());
      return;
    case Value::Kind::Signed:
      w.signed_integer(*v.as_signed());
      return;
    case Value::Kind::Float:
      w.floating(*v.as_float());
      return;
    case Value::Kind::String:
      w.string(*v.as_string());
      return;
    case Value::Kind::Sequence: {
      auto scope = w.begin_array();
      for (const auto& item : *v.as_array()) {
        w.element(scope);
        write_value(w, item);
      }
      w.end_array(scope);
      return;
    }
    case Value::Kind::Map: {
      auto scope = w.begin_object();
      for (const auto& [key, item] : *v.as_object()) {
        w.key(scope, key);
        write_value(w, item);
      }
      w.end_object(scope);
      return;
    }
  }
}

bool read_unit_content(ValueReader& r, const Value* content) {
  // Absent or null content is unit; outside Tree mode an empty object also counts, and anything
  // else is an invalid type.
  if (content == nullptr || content->is_null()) return true;
  if (r.mode() != ValueMode::Tree) {
    if (const auto* members = content->as_object(); members && members->empty()) return true;
  }
  return r.invalid_type(*content, "unit");
}

bool read_enum_object_name(TextReader& r, std::string_view& name) {
  const int c = r.peek();
  // The caller has consumed '{'; the message depends on what stands where the name is due.
  if (c != '"') {
    if (c == TextReader::kEnd) return r.fail_at_peek("EOF while parsing a value");
    // An empty object has no name; anything else where the name is due is a bad key.
    if (c == '}') return r.fail_at_peek("expected value");
    return r.fail_at_peek("key must be a string");
  }
  r.bump();
  return r.parse_string(name);
}

bool finish_enum_object(TextReader& r) {
  if (!r.map_colon()) return false;
  if (r.peek() == 'n') {
    r.bump();
    if (!r.parse_ident("ull")) return false;
  } else if (!r.peek_invalid_type("unit")) {
    return false;
  }
  // The object must close right after its value, so a second key fails with "expected value".
  const int c = r.peek();
  if (c == '}') {
    r.bump();
    return true;
  }
  if (c == TextReader::kEnd) return r.fail_here("EOF while parsing an object");
  return r.fail_here("expected value");
}

namespace {

bool find_tag(std::string_view name, std::span<const std::string_view> names, int catch_all, int& index,
              std::string& unknown) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Empty slots never match, so an empty name cannot pick them: with names {"a","","c"} and
    // catch_all 1, "c" gives 2 and "x" gives 1 with unknown "x".
    if (!names[i].empty() && names[i] == name) {
      index = static_cast<int>(i);
      return true;
    }
  }
  if (catch_all >= 0) {
    index = catch_all;
    unknown.assign(name);
    return true;
  }
  return false;
}

}  // namespace

bool read_tag_text(TextReader& r, std::span<const std::string_view> names, int catch_all, int& index,
                   std::string& unknown, bool as_enumeration) {
  if (as_enumeration && r.peek() != '"') {
    // By the enumeration rules only a string or an object may stand here.
    if (r.peek() == TextReader::kEnd) return r.fail_at_peek("EOF while parsing a value");
    if (r.peek() != '{') return r.fail_at_peek("expected value");
    // The enumeration's object form, with its messages; the name is looked up first.
    if (!r.enter()) return false;
    r.bump();
    std::string_view name;
    if (!read_enum_object_name(r, name)) return false;
    // The name is checked before its content is read, so an unknown name fails even when the
    // content is bad.
    if (!find_tag(name, names, catch_all, index, unknown)) {
      return r.fail_here(message::unknown_variant(name, listed_names(names)));
    }
    if (!finish_enum_object(r)) return false;
    r.leave();
    return true;
  }
  // Outside the enumeration form only a string is accepted.
  if (r.peek() != '"') {
    return r.peek_invalid_type("variant identifier");
  }
  r.bump();
  std::string_view name;
  if (!r.parse_string(name)) return false;
  if (find_tag(name, names, catch_all, index, unknown)) return true;
  return r.fail_here(message::unknown_variant(name, listed_names(names)));
}

namespace {

// A parsed value's tag by the enumeration rules: a string, or a single-key map whose
// value is unit; the name is looked up before the content.
bool read_parsed_tag(ValueReader& r, const Value& v, std::span<const std::string_view> names, int catch_all, int& index,
                     std::string& unknown) {
  std::string_view name;
  const Value* content = nullptr;
  if (const auto* s = v.as_string()) {
    name = *s;
  } else if (const auto* members = v.as_object()) {
    // Only a one-member map is taken, so {} and two-key maps fail.
    if (members->size() != 1) return r.invalid_value(Found::map(), "map with a single key");
    name = members->front().first;
    content = &members->front().second;
  } else {
    return r.invalid_type(v, "string or map");
  }
  index = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty() && names[i] == name) {
      index = static_cast<int>(i);
      break;
    }
  }
  // A miss with no catch_all fails before any content is read.
  if (index < 0) {
    if (catch_all < 0) return r.fail(message::unknown_variant(name, listed_names(names)));
    index = catch_all;
    unknown.assign(name);
  }
  return read_unit_content(r, content);
}

}  // namespace

bool read_tag_value(ValueReader& r, const Value& v, std::span<const std::string_view> names, int catch_all, int& index,
                    std::string& unknown, bool as_enumeration) {
  // Parsed mode, or an object read as an enumeration, goes through read_parsed_tag; otherwise a
  // string is matched directly, and in Buffered mode an unsigned integer is taken as an index.
  if (r.mode() == ValueMode::Parsed || (as_enumeration && v.as_object() != nullptr)) {
    return read_parsed_tag(r, v, names, catch_all, index, unknown);
  }
  if (const auto* s = v.as_string()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!names[i].empty() && names[i] == *s) {
        index = static_cast<int>(i);
        return true;
      }
    }
    if (catch_all >= 0) {
      index = catch_all;
      unknown = *s;
      return true;
    }
    return r.fail(message::unknown_variant(*s, listed_names(names)));
  }
  if (const auto* u = v.as_unsigned(); u && r.mode() == ValueMode::Buffered) {
    const auto listed = listed_names(names);
    // With names {"a","","c"}, index 0 gives slot 0 and index 1 gives slot 2; index 2 is past the
    // two listed names.
    if (*u < listed.size()) {
      // Indexes count the named variants in declaration order.
      std::size_t seen = 0;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        if (seen++ == *u) {
          index = static_cast<int>(i);
          return true;
        }
      }
    }
    if (catch_all >= 0) {
      index = catch_all;
      // An index carries no name, so unknown is left empty.
      unknown.clear();
      return true;
    }
    return r.invalid_value(Found::of_unsigned(*u), fmt::format("variant index 0 <= i < {}", listed.size()));
  }
  return r.invalid_type(v, "variant identifier");
}

// Keeps only the names input can use, for error messages and index bounds.
std::vector<std::string_view> listed_names(std::span<const std::string_view> names) {
  std::vector<std::string_view> out;
  for (const auto n : names) {
    if (!n.empty()) out.push_back(n);
  }
  return out;
}

}  // namespace detail

void Codec<Value>::debug(std::string& out, const Value& v) {
  Writer w(out, Layout::Compact);
  detail::write_value(w, v);
}

std::string StructName::expecting() const {
  if (variant.empty()) {
    return fmt::format("struct {}", type);
  }
  return fmt::format("struct variant {}::{}", type, variant);
}

std::string StructName::expecting_elements(std::size_t count) const {
  // The plural "s" is dropped only at 1: with type Point and count 2, "struct Point with 2
  // elements".
  return fmt::format("{} with {} element{}", expecting(), count, count == 1 ? "" : "s");
}

std::string snake_case(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  for (const char c : key) {
    // Each ASCII capital becomes '_' plus its lowercase, except at the start: "fooBar" gives
    // "foo_bar", "URL" gives "u_r_l".
    if (c >= 'A' && c <= 'Z') {
      if (!out.empty()) out.push_back('_');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string upper_camel_case(std::string_view json_name) {
  std::string out;
  bool upper = true;
  for (const char c : json_name) {
    // Separators are dropped and the next lowercase letter raised, as is the first:
    // "max-redirects" gives "MaxRedirects".
    if (c == '-' || c == '_' || c == ' ') {
      upper = true;
      continue;
    }
    if (upper && c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else {
      out.push_back(c);
    }
    upper = false;
  }
  return out;
}

}  // namespace zun::json
