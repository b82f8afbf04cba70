#pragma once
// The protocol message machinery: plain structs generated from our .proto files, each
// with one descriptor table that the generic encoder, decoder and renderer walk.
//
//   proto::TrickleRequest t;                       // every member at its default
//   proto::Bytes wire = proto::encode_to_vec(t);   // exact length, one allocation
//   proto::DecodeError err;
//   if (!proto::decode_into(wire, t, err)) ...     // codec.h: proto::decode<T>(wire)
//   std::string line = proto::render(t);           // "TrickleRequest { .. }"
//
// Kept free of std::expected (codec.h adds the Result layer) so that clang 14 builds the
// fuzz targets from this core alone.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zun::duzerev::proto {

using Bytes = std::vector<std::uint8_t>;

// Wire types by their numbers.
enum class WireType : std::uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};
std::string_view wire_type_name(WireType t);

// A failed decode: one description and the (message, field) pairs from the innermost
// message outwards.
struct DecodeError {
  std::string description;
  std::vector<std::pair<std::string_view, std::string_view>> stack;

  // "failed to decode Protobuf message: " + "{msg}.{field}: " per pair + description.
  std::string to_string() const;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

namespace detail {
struct BoxBase {
  void* raw = nullptr;
};
}  // namespace detail

// A nested message member: absent or present, with value semantics. Heap-held so that
// a message may contain its own type.
template <class T>
class Box : private detail::BoxBase {
 public:
  Box() = default;
  Box(T value) { raw = new T(std::move(value)); }  // NOLINT: implicit like std::optional
  Box(const Box& other) { raw = other.raw ? new T(*other.get()) : nullptr; }
  Box(Box&& other) noexcept { std::swap(raw, other.raw); }
  Box& operator=(const Box& other) {
    if (this != &other) {
      Box copy(other);
      std::swap(raw, copy.raw);
    }
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      reset();
      std::swap(raw, other.raw);
    }
    return *this;
  }
  ~Box() { reset(); }

  bool has_value() const { return raw != nullptr; }
  explicit operator bool() const { return raw != nullptr; }
  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }
  T& emplace() {
    reset();
    raw = new T();
    return *get();
  }
  // The held message, made default first when absent.
  T& get_or_insert() { return raw ? *get() : emplace(); }
  void reset() {
    delete get();
    raw = nullptr;
  }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.raw || !b.raw) return a.raw == b.raw;
    return *a.get() == *b.get();
  }

 private:
  T* get() const { return static_cast<T*>(raw); }
};

// ---- descriptor tables (written by protoc-gen-zun) ----

enum class Kind : std::uint8_t { Int32, Uint32, Int64, Uint64, Float, Bool, Enum, String, ByteArray, Message };

// singular: implicit presence; optional: std::optional<T>; message: Box<T>;
// repeated: std::vector<T>; map: std::map<K, V>; oneof: std::variant<monostate, ...>.
enum class Label : std::uint8_t { Singular, Optional, Message, Repeated, Map, Oneof };

struct EnumValueDesc {
  std::int32_t number;
  std::string_view name;
};

struct EnumDesc {
  std::string_view name;
  const EnumValueDesc* values;  // ascending numbers, first is 0
  std::uint32_t count;
  bool dense;  // numbers run 0..count-1

  // The value's name, or nullptr when the number names none.
  const std::string_view* find(std::int32_t number) const;
  bool defined(std::int32_t number) const { return find(number) != nullptr; }
};

struct MessageDesc;
struct FieldDesc;

struct VariantDesc {
  std::uint32_t number;
  std::string_view field_name;  // the schema's field name
  std::string_view name;        // rendering name (CamelCase)
  Kind kind;
  bool secret;
  const MessageDesc* message;
  const EnumDesc* enumeration;
};

struct Cursor;

struct OneofOps {
  std::size_t (*index)(const void* oneof);           // 0: none, i + 1: variant i
  void* (*get)(void* oneof);                         // the held payload
  void* (*emplace)(void* oneof, std::size_t index);  // a default payload of variant index - 1
  void (*reset)(void* oneof);
};

struct MapOps {
  std::size_t (*size)(const void* map);
  void (*for_each)(const void* map, void* ctx, void (*fn)(void* ctx, const void* key, const void* value));
  bool (*merge_entry)(void* map, const FieldDesc& f, Cursor& in, int budget, DecodeError& err);
};

struct FieldDesc {
  std::string_view name;
  std::uint32_t number = 0;  // 0 for a oneof member
  std::uint32_t offset = 0;
  Kind kind = Kind::Int32;  // element kind of lists, value kind of maps
  Label label = Label::Singular;
  bool secret = false;
  const MessageDesc* message = nullptr;
  const EnumDesc* enumeration = nullptr;
  Kind key_kind = Kind::Int32;  // maps
  const MapOps* map = nullptr;
  const VariantDesc* variants = nullptr;  // oneofs, in declared order
  std::uint32_t variant_count = 0;
  const OneofOps* oneof = nullptr;
};

// Where a field number leads: field index + 1 (0: unknown) and the oneof variant.
struct Slot {
  std::uint16_t field;
  std::uint16_t variant;
};
struct NumberSlot {
  std::uint32_t number;
  Slot slot;
};

struct MessageDesc {
  std::string_view name;
  const FieldDesc* fields;  // declared (rendering) order
  std::uint32_t field_count;
  const std::uint16_t* encode_order;  // ascending numbers; a oneof at its lowest
  const Slot* dense;                  // indexed by number when the numbers are small
  std::uint32_t dense_size;
  const NumberSlot* sorted;  // otherwise, ascending numbers
  std::uint32_t sorted_size;
  // The struct's own life cycle and lists of it.
  void* (*create)();
  void (*destroy)(void*);
  void (*move_assign)(void* to, void* from);
  std::size_t (*list_size)(const void* list);
  void* (*list_at)(const void* list, std::size_t i);
  void* (*list_push)(void* list);
  void (*list_pop)(void* list);

  Slot lookup(std::uint32_t number) const;
};

// ---- the generic codec over a table ----

struct Cursor {
  const std::uint8_t* p;
  const std::uint8_t* end;
};

inline constexpr int kRecursionBudget = 100;

// Exact byte count of the fields (no key or length prefix of the message itself).
std::size_t encoded_len(const MessageDesc& d, const void* msg);
// Appends the fields to out.
void encode_fields(const MessageDesc& d, const void* msg, Bytes& out);
// Key, length, fields.
void encode_nested(std::uint32_t number, const MessageDesc& d, const void* msg, Bytes& out);
// Merges every field of input into msg with a budget of 100. On failure msg holds a
// partial merge; the typed decode_into below hands nothing partial back.
bool merge_message(const MessageDesc& d, void* msg, std::span<const std::uint8_t> input, DecodeError& err);
// One field of msg; the key has been read.
bool merge_field(const MessageDesc& d, void* msg, std::uint32_t number, WireType wt, Cursor& in, int budget,
                 DecodeError& err);
// A length-delimited nested message field's payload.
bool merge_nested(const MessageDesc& d, void* msg, WireType wt, Cursor& in, int budget, DecodeError& err);
void render_to(std::string& out, const MessageDesc& d, const void* msg);
void render_enum_to(std::string& out, const EnumDesc& e, std::int32_t number);

// ---- typed front ----

template <class M>
concept Message = requires {
  { M::descriptor() } -> std::same_as<const MessageDesc&>;
};

template <Message M>
std::size_t encoded_len(const M& m) {
  return encoded_len(M::descriptor(), &m);
}
template <Message M>
void encode_fields(const M& m, Bytes& out) {
  encode_fields(M::descriptor(), &m, out);
}
template <Message M>
Bytes encode_to_vec(const M& m) {
  Bytes out;
  encode_fields(M::descriptor(), &m, out);
  return out;
}
template <Message M>
void encode_nested(std::uint32_t number, const M& m, Bytes& out) {
  encode_nested(number, M::descriptor(), &m, out);
}
// Decodes input into out (reset to the default first). On failure out is left default.
template <Message M>
bool decode_into(std::span<const std::uint8_t> input, M& out, DecodeError& err) {
  out = M{};
  if (merge_message(M::descriptor(), &out, input, err)) return true;
  out = M{};
  return false;
}
template <Message M>
std::string render(const M& m) {
  std::string out;
  render_to(out, M::descriptor(), &m);
  return out;
}

// Enumerations: each generated enum E has enum_descriptor(E) found by lookup.
template <class E>
requires std::is_enum_v<E>
constexpr const EnumDesc& descriptor_of() { return enum_descriptor(E{}); }
// The tolerant read: a number that names no value (negative ones too) gives the first value.
template <class E>
E enum_from_number(std::int32_t number) {
  return enum_descriptor(E{}).defined(number) ? static_cast<E>(number) : E{};
}
// The value's name, or its number when it names none.
template <class E>
std::string render(E value) requires std::is_enum_v<E> {
  std::string out;
  render_enum_to(out, enum_descriptor(E{}), static_cast<std::int32_t>(value));
  return out;
}

}  // namespace zun::duzerev::proto
