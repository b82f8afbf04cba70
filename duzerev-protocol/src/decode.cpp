// Decoding over the table. One cursor runs over the whole input: a nested message's
// length bounds only its field loop, so a field that runs past it is caught afterwards
// as "delimited length exceeded"; every read is checked against the input's end before
// anything is allocated. Recursion only follows budgeted steps, so stack use is bounded.

#include <cstring>
#include <optional>

#include "base/json/reader.h"
#include "scalar.h"

namespace zun::duzerev::proto {

using detail::box_at;
using detail::is_packable;
using detail::kind_wire_type;
using detail::TypeTag;
using detail::with_scalar;

namespace {

// Stores the message and clears any stack frames left over, so the frames that merge_one appends
// while the failure unwinds describe only this error; returns false so callers can write "return
// fail(...)".
bool fail(DecodeError& err, std::string description) {
  err.description = std::move(description);
  err.stack.clear();
  return false;
}

// Reads a little-endian base-128 varint of at most ten bytes and moves the cursor only on success.
// For example, bytes 0xAC 0x02 give 0x2C | (0x02 << 7) = 44 + 256 = 300.
bool read_varint(Cursor& in, std::uint64_t& out, DecodeError& err) {
  const std::uint8_t* p = in.p;
  const std::uint8_t* end = in.end;
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (p == end) return fail(err, "invalid varint");
    const std::uint8_t b = *p++;
    if (i == 9 && b > 1) return fail(err, "invalid varint");  // past 64 bits or an 11th byte
    v |= std::uint64_t{b & 0x7Fu} << (7 * i);
    if (b < 0x80) {
      in.p = p;
      out = v;
      return true;
    }
  }
  return fail(err, "invalid varint");
}

// A key is number << 3 | wire type. For example, key 0x12 (18) gives type 2 and number 2. Keys
// wider than 32 bits, types 6 and 7, and number 0 are refused.
bool read_key(Cursor& in, std::uint32_t& number, WireType& wt, DecodeError& err) {
  std::uint64_t key;
  if (!read_varint(in, key, err)) return false;
  if (key > 0xFFFFFFFFu) return fail(err, "invalid key value: " + std::to_string(key));
  const unsigned type = key & 7u;
  if (type > 5) return fail(err, "invalid wire type value: " + std::to_string(type));
  number = static_cast<std::uint32_t>(key >> 3);
  if (number == 0) return fail(err, "invalid tag value: 0");
  wt = static_cast<WireType>(type);
  return true;
}

bool check_wire_type(WireType expected, WireType actual, DecodeError& err) {
  if (expected == actual) return true;
  return fail(err, "invalid wire type: " + std::string(wire_type_name(actual)) + " (expected " +
                       std::string(wire_type_name(expected)) + ")");
}

// A budget of zero or less is refused. Each nested step is called with budget - 1, so depth stays
// below kRecursionBudget.
bool check_budget(int budget, DecodeError& err) { return budget > 0 || fail(err, "recursion limit reached"); }

// A length prefix that must fit in what is left of the input.
bool read_length(Cursor& in, std::size_t& len, DecodeError& err) {
  std::uint64_t v;
  if (!read_varint(in, v, err)) return false;
  // The comparison is done in 64 bits before narrowing to size_t, so a huge prefix cannot wrap. It
  // is checked against the end of the whole input, not against any enclosing message's limit.
  if (v > static_cast<std::uint64_t>(in.end - in.p)) return fail(err, "buffer underflow");
  len = static_cast<std::size_t>(v);
  return true;
}

// Consumes an unknown field according to its wire type. Fixed widths and length prefixes end in
// the shared bounds check below. A group is skipped key by key until its end-group key.
bool skip_field(WireType wt, std::uint32_t number, Cursor& in, int budget, DecodeError& err) {
  std::size_t len = 0;
  switch (wt) {
    case WireType::Varint: {
      std::uint64_t ignored;
      return read_varint(in, ignored, err);
    }
    case WireType::SixtyFourBit:
      len = 8;
      break;
    case WireType::ThirtyTwoBit:
      len = 4;
      break;
    case WireType::LengthDelimited:
      if (!read_length(in, len, err)) return false;
      break;
    case WireType::StartGroup:
      if (!check_budget(budget, err)) return false;
      for (;;) {
        std::uint32_t inner;
        WireType inner_wt;
        if (!read_key(in, inner, inner_wt, err)) return false;
        if (inner_wt == WireType::EndGroup) {
          // An end-group key must carry the same number as the group it closes. A mismatched one
          // is refused rather than skipped.
          if (inner != number) return fail(err, "unexpected end group tag");
          return true;
        }
        // Each nested group costs one unit of budget, so deeply nested unknown groups hit the
        // recursion limit.
        if (!skip_field(inner_wt, inner, in, budget - 1, err)) return false;
      }
    case WireType::EndGroup:
      return fail(err, "unexpected end group tag");
  }
  // The length prefix was already checked by read_length. This check matters for the 8- and 4-byte
  // widths.
  if (len > static_cast<std::size_t>(in.end - in.p)) return fail(err, "buffer underflow");
  in.p += len;
  return true;
}

// One value of a scalar kind whose wire type has been checked.
template <class T>
bool read_value(Cursor& in, T& out, DecodeError& err) {
  // The C++ type alone picks the encoding. Strings and bytes are length-prefixed, float is four
  // fixed bytes, and every other type is a varint.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
    std::size_t len;
    if (!read_length(in, len, err)) return false;
    // The cursor advances only after the copy, so a UTF-8 failure leaves it just past the length
    // prefix.
    const char* data = reinterpret_cast<const char*>(in.p);
    if constexpr (std::is_same_v<T, std::string>) {
      if (!json::is_valid_utf8(std::string_view(data, len))) {
        return fail(err, "invalid string value: data is not UTF-8 encoded");
      }
      out.assign(data, len);
    } else {
      out.assign(in.p, in.p + len);
    }
    in.p += len;
    return true;
  } else if constexpr (std::is_same_v<T, float>) {
    if (in.end - in.p < 4) return fail(err, "buffer underflow");
    std::uint32_t bits = 0;
    // The bytes are assembled little-endian whatever the host byte order, then bit-copied into the
    // float.
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t{in.p[i]} << (8 * i);
    std::memcpy(&out, &bits, 4);
    in.p += 4;
    return true;
  } else {
    std::uint64_t v;
    if (!read_varint(in, v, err)) return false;
    if constexpr (std::is_same_v<T, bool>) {
      // Any nonzero varint decodes as true, including values above 1.
      out = v != 0;
    } else {
      out = static_cast<T>(v);  // 32-bit members keep the low 32 bits
    }
    return true;
  }
}

// Forward declaration, needed because this function and merge_message_value call each other.
bool merge_fields_until(const MessageDesc& d, void* msg, Cursor& in, const std::uint8_t* limit, int budget,
                        DecodeError& err);

bool merge_message_value(const MessageDesc& d, void* msg, WireType wt, Cursor& in, int budget, DecodeError& err) {
  if (!check_wire_type(WireType::LengthDelimited, wt, err) || !check_budget(budget, err)) return false;
  std::size_t len;
  if (!read_length(in, len, err)) return false;
  // Input bytes past the limit can still be consumed by the inner fields; see the check after the
  // loop.
  const std::uint8_t* limit = in.p + len;
  if (!merge_fields_until(d, msg, in, limit, budget - 1, err)) return false;
  // The field loop stops once the cursor reaches or passes the limit. For example, with a length
  // of 3 and a field that consumes 5 bytes, the cursor ends 2 past the limit and is refused here.
  if (in.p != limit) return fail(err, "delimited length exceeded");
  return true;
}

// A list of numbers: packed (length-delimited) or one element per key.
template <class T>
bool merge_packable(std::vector<T>& list, Kind k, WireType wt, Cursor& in, DecodeError& err) {
  // In the packed form, elements are read back to back until the inner length is used up. An
  // element that straddles the end is caught by the check after the loop.
  if (wt == WireType::LengthDelimited) {
    std::size_t len;
    if (!read_length(in, len, err)) return false;
    const std::uint8_t* limit = in.p + len;
    while (in.p < limit) {
      T v{};
      if (!read_value(in, v, err)) return false;
      list.push_back(v);
    }
    if (in.p != limit) return fail(err, "delimited length exceeded");
    return true;
  }
  // In the unpacked form, each key carries one element and must use the kind's own wire type.
  if (!check_wire_type(kind_wire_type(k), wt, err)) return false;
  T v{};
  if (!read_value(in, v, err)) return false;
  list.push_back(v);
  return true;
}

bool merge_oneof(const FieldDesc& f, void* oneof, std::uint16_t variant, WireType wt, Cursor& in, int budget,
                 DecodeError& err) {
  // The stored index is variant + 1, and 0 means no variant is held.
  const VariantDesc& var = f.variants[variant];
  const std::size_t held = f.oneof->index(oneof);
  if (var.kind == Kind::Message) {
    // The same message variant is already held, so the new bytes merge into it.
    if (held == variant + 1u) return merge_message_value(*var.message, f.oneof->get(oneof), wt, in, budget, err);
    if (held == 0) {
      // Nothing to keep: decode in place and fall back to none on failure.
      if (merge_message_value(*var.message, f.oneof->emplace(oneof, variant + 1u), wt, in, budget, err)) return true;
      f.oneof->reset(oneof);
      return false;
    }
    // A different variant is held. Decoding into a separate message keeps the held value if
    // decoding fails. On success it replaces the held value, and the temporary is destroyed either
    // way.
    void* fresh = var.message->create();
    const bool ok = merge_message_value(*var.message, fresh, wt, in, budget, err);
    if (ok) var.message->move_assign(f.oneof->emplace(oneof, variant + 1u), fresh);
    var.message->destroy(fresh);
    return ok;
  }
  if (!check_wire_type(kind_wire_type(var.kind), wt, err)) return false;
  return with_scalar(var.kind, [&]<class T>(TypeTag<T>) {
    T v{};
    // The value is read before emplace, so a failed read leaves the held variant untouched.
    if (!read_value(in, v, err)) return false;
    *static_cast<T*>(f.oneof->emplace(oneof, variant + 1u)) = std::move(v);
    return true;
  });
}

bool merge_known(const FieldDesc& f, std::uint16_t variant, char* base, WireType wt, Cursor& in, int budget,
                 DecodeError& err) {
  // m points at the field's storage, found at the field's byte offset inside the message.
  void* m = base + f.offset;
  switch (f.label) {
    case Label::Singular:
      if (!check_wire_type(kind_wire_type(f.kind), wt, err)) return false;
      // Singular scalars are overwritten by each occurrence of the key.
      return with_scalar(f.kind, [&]<class T>(TypeTag<T>) { return read_value(in, *static_cast<T*>(m), err); });
    case Label::Optional:
      if (!check_wire_type(kind_wire_type(f.kind), wt, err)) return false;
      return with_scalar(f.kind, [&]<class T>(TypeTag<T>) {
        auto& v = *static_cast<std::optional<T>*>(m);
        // The optional is given a default value before the read, so read_value has a T to write
        // into.
        if (!v) v.emplace();
        return read_value(in, *v, err);
      });
    case Label::Message: {
      detail::BoxBase* box = box_at(m);
      // Checked before a default member is made, so a refused field leaves no trace.
      if (!check_wire_type(WireType::LengthDelimited, wt, err) || !check_budget(budget, err)) return false;
      // The message is created on first use. Later keys with the same number merge into it.
      if (!box->raw) box->raw = f.message->create();
      return merge_message_value(*f.message, box->raw, wt, in, budget, err);
    }
    case Label::Repeated:
      if (f.kind == Kind::Message) {
        if (!check_wire_type(WireType::LengthDelimited, wt, err) || !check_budget(budget, err)) return false;
        // The element is appended first and decoded in place. It is removed again on failure, so
        // the list gains no partial element.
        void* element = f.message->list_push(m);
        if (merge_message_value(*f.message, element, wt, in, budget, err)) return true;
        f.message->list_pop(m);
        return false;
      }
      return with_scalar(f.kind, [&]<class T>(TypeTag<T>) {
        auto& list = *static_cast<std::vector<T>*>(m);
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
          // Strings and bytes have no packed form, so each key holds exactly one element.
          if (!check_wire_type(WireType::LengthDelimited, wt, err)) return false;
          T v;
          if (!read_value(in, v, err)) return false;
          list.push_back(std::move(v));
          return true;
        } else {
          // Numeric lists accept both the packed form and one element per key.
          return merge_packable(list, f.kind, wt, in, err);
        }
      });
    case Label::Map:
      if (!check_wire_type(WireType::LengthDelimited, wt, err) || !check_budget(budget, err)) return false;
      return f.map->merge_entry(m, f, in, budget, err);
    case Label::Oneof:
      return merge_oneof(f, m, variant, wt, in, budget, err);
  }
  // Reached only for a label value outside the cases above.
  return false;
}

bool merge_one(const MessageDesc& d, void* msg, std::uint32_t number, WireType wt, Cursor& in, int budget,
               DecodeError& err) {
  const Slot slot = d.lookup(number);
  // A lookup result with field 0 marks an unknown number, which is skipped. Known fields are
  // 1-based indexes into d.fields.
  if (slot.field == 0) return skip_field(wt, number, in, budget, err);
  const FieldDesc& f = d.fields[slot.field - 1];
  if (merge_known(f, slot.variant, static_cast<char*>(msg), wt, in, budget, err)) return true;
  // As a failure unwinds through nested messages, each level appends its (message, field) pair,
  // innermost first.
  err.stack.emplace_back(d.name, f.name);
  return false;
}

bool merge_fields_until(const MessageDesc& d, void* msg, Cursor& in, const std::uint8_t* limit, int budget,
                        DecodeError& err) {
  // The loop uses < rather than !=, so a cursor that overshoots the limit ends the loop and
  // callers detect it.
  while (in.p < limit) {
    std::uint32_t number;
    WireType wt;
    if (!read_key(in, number, wt, err)) return false;
    if (!merge_one(d, msg, number, wt, in, budget, err)) return false;
  }
  return true;
}

}  // namespace

namespace detail {

// A map entry is a nested message whose field 1 is the key and field 2 is the value. Any other
// number is skipped, and a repeated key or value overwrites the earlier one.
bool merge_map_entry(const FieldDesc& f, void* key, void* value, Cursor& in, int budget, DecodeError& err) {
  std::size_t len;
  if (!read_length(in, len, err)) return false;
  const std::uint8_t* limit = in.p + len;
  // The caller has already checked the budget. Nested values and skipped groups run one level
  // deeper.
  const int inner = budget - 1;
  while (in.p < limit) {
    std::uint32_t number;
    WireType wt;
    if (!read_key(in, number, wt, err)) return false;
    if (number == 1) {
      if (!check_wire_type(kind_wire_type(f.key_kind), wt, err)) return false;
      if (!with_scalar(f.key_kind, [&]<class K>(TypeTag<K>) { return read_value(in, *static_cast<K*>(key), err); })) {
        return false;
      }
    } else if (number == 2) {
      if (f.kind == Kind::Message) {
        if (!merge_message_value(*f.message, value, wt, in, inner, err)) return false;
      } else {
        if (!check_wire_type(kind_wire_type(f.kind), wt, err)) return false;
        if (!with_scalar(f.kind, [&]<class V>(TypeTag<V>) { return read_value(in, *static_cast<V*>(value), err); })) {
          return false;
        }
      }
    } else if (!skip_field(wt, number, in, inner, err)) {
      return false;
    }
  }
  if (in.p != limit) return fail(err, "delimited length exceeded");
  return true;
}

}  // namespace detail

bool merge_field(const MessageDesc& d, void* msg, std::uint32_t number, WireType wt, Cursor& in, int budget,
                 DecodeError& err) {
  return merge_one(d, msg, number, wt, in, budget, err);
}

bool merge_nested(const MessageDesc& d, void* msg, WireType wt, Cursor& in, int budget, DecodeError& err) {
  return merge_message_value(d, msg, wt, in, budget, err);
}

bool merge_message(const MessageDesc& d, void* msg, std::span<const std::uint8_t> input, DecodeError& err) {
  Cursor in{input.data(), input.data() + input.size()};
  // The limit is the end of the input, and a fresh kRecursionBudget is used. Empty input reads no
  // keys and succeeds, leaving msg unchanged.
  return merge_fields_until(d, msg, in, in.end, kRecursionBudget, err);
}

}  // namespace zun::duzerev::proto
