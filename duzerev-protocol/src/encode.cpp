// Encoding in two passes over the table: the first measures every nested message (and
// packed list) once, in pre-order, so that the second writes each length prefix ahead
// of its fields without moving a byte back and without measuring again.

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <variant>

#include "scalar.h"

namespace zun::duzerev::proto {

using detail::box_at;
using detail::is_packable;
using detail::key_len;
using detail::kind_wire_type;
using detail::TypeTag;
using detail::varint_len;
using detail::varint_of;
using detail::with_scalar;

namespace {

// ---- one value of a scalar kind ----

template <class T>
bool is_default(const T& v) {
  // Strings and bytes are default when empty; every other kind is default when it equals its
  // value-initialised form (0, false or 0.0f).
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
    return v.empty();
  } else {
    return v == T{};
  }
}

template <class T>
std::size_t value_len(const T& v) {
  // A string or bytes value costs its length varint plus its bytes, so "abc" costs 1 + 3 = 4. A
  // float is always 4 bytes. Any other value costs its varint, so an int32 of -1 sign-extends and
  // costs 10 bytes.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
    return varint_len(v.size()) + v.size();
  } else if constexpr (std::is_same_v<T, float>) {
    return 4;
  } else {
    return varint_len(varint_of(v));
  }
}

// Writes 7 bits per byte, lowest group first, with the high bit set on every byte but the last;
// 300 becomes 0xAC 0x02. Returns the position past the last byte, and the caller must already have
// room for it.
inline std::uint8_t* put_varint(std::uint8_t* p, std::uint64_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<std::uint8_t>(v) | 0x80;
    v >>= 7;
  }
  *p++ = static_cast<std::uint8_t>(v);
  return p;
}

inline std::uint8_t* put_key(std::uint8_t* p, std::uint32_t number, WireType wt) {
  // The key packs the number above the 3-bit wire type, so field 1 as a varint gives 0x08.
  return put_varint(p, (std::uint64_t{number} << 3) | static_cast<std::uint8_t>(wt));
}

template <class T>
std::uint8_t* put_value(std::uint8_t* p, const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
    p = put_varint(p, v.size());
    if (!v.empty()) std::memcpy(p, v.data(), v.size());
    return p + v.size();
  } else if constexpr (std::is_same_v<T, float>) {
    // The float's bits are copied out and written lowest byte first, whatever the host byte order
    // is.
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(bits >> (8 * i));
    return p;
  } else {
    return put_varint(p, varint_of(v));
  }
}

// ---- the size cache of one encode ----

struct Sizes {
  // Holds the body lengths in the order they were measured. The write pass must visit values in
  // exactly that order, so that each take() returns the length that belongs to it.
  std::vector<std::size_t>& v;
  std::size_t next = 0;
  // Reserves the slot before any children are measured, so a parent's length sits ahead of its
  // children's lengths, in the same order the write pass reads them.
  std::size_t open() {
    v.push_back(0);
    return v.size() - 1;
  }
  std::size_t take() { return v[next++]; }
};

std::size_t measure_fields(const MessageDesc& d, const void* msg, Sizes& s);

// Records the body length in the reserved slot and returns it together with its length prefix; the
// caller adds the key.
std::size_t measure_nested(const MessageDesc& d, const void* msg, Sizes& s) {
  const std::size_t slot = s.open();
  const std::size_t len = measure_fields(d, msg, s);
  s.v[slot] = len;
  return varint_len(len) + len;
}

// A map entry: field 1 the key, field 2 the value, each left out at its default
// unless the value is a message.
struct EntryRef {
  const FieldDesc& f;
  const void* key;
  const void* value;
};

// Keys 1 and 2 fit in a single byte, hence the 1 +. A message value is always counted, even an
// empty one, and its own slot follows the entry's slot.
std::size_t measure_entry(const EntryRef& e, Sizes& s) {
  const std::size_t slot = s.open();
  std::size_t len = with_scalar(e.f.key_kind, [&]<class K>(TypeTag<K>) -> std::size_t {
    const K& k = *static_cast<const K*>(e.key);
    return is_default(k) ? 0 : 1 + value_len(k);
  });
  if (e.f.kind == Kind::Message) {
    len += 1 + measure_nested(*e.f.message, e.value, s);
  } else {
    len += with_scalar(e.f.kind, [&]<class V>(TypeTag<V>) -> std::size_t {
      const V& v = *static_cast<const V*>(e.value);
      return is_default(v) ? 0 : 1 + value_len(v);
    });
  }
  s.v[slot] = len;
  return varint_len(len) + len;
}

// Returns the bytes this field adds, including keys. A field that writes nothing returns 0.
std::size_t measure_field(const FieldDesc& f, const char* base, Sizes& s) {
  const void* p = base + f.offset;
  switch (f.label) {
    case Label::Singular:
      return with_scalar(f.kind, [&]<class T>(TypeTag<T>) -> std::size_t {
        const T& v = *static_cast<const T*>(p);
        return is_default(v) ? 0 : key_len(f.number) + value_len(v);
      });
    case Label::Optional:
      return with_scalar(f.kind, [&]<class T>(TypeTag<T>) -> std::size_t {
        const auto& v = *static_cast<const std::optional<T>*>(p);
        return v ? key_len(f.number) + value_len(*v) : 0;
      });
    case Label::Message: {
      // A null raw pointer means the message is absent, so nothing is measured and no slot is
      // opened.
      const void* held = box_at(p)->raw;
      return held ? key_len(f.number) + measure_nested(*f.message, held, s) : 0;
    }
    case Label::Repeated: {
      if (f.kind == Kind::Message) {
        const std::size_t n = f.message->list_size(p);
        // Each element of a repeated message carries its own key.
        std::size_t len = n * key_len(f.number);
        for (std::size_t i = 0; i < n; ++i) len += measure_nested(*f.message, f.message->list_at(p, i), s);
        return len;
      }
      return with_scalar(f.kind, [&]<class T>(TypeTag<T>) -> std::size_t {
        const auto& list = *static_cast<const std::vector<T>*>(p);
        if (list.empty()) return 0;
        std::size_t len = 0;
        // Strings and bytes are never packed: each element gets its own key, and no cache slot is
        // used.
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
          for (const auto& v : list) len += key_len(f.number) + value_len(v);
          return len;
        } else {
          // Packed body: each float takes 4 bytes and each bool 1 byte, since 0 or 1 is a single
          // varint byte; other kinds add up their varint lengths.
          if constexpr (std::is_same_v<T, float>) {
            len = 4 * list.size();
          } else if constexpr (std::is_same_v<T, bool>) {
            len = list.size();
          } else {
            for (const auto v : list) len += value_len(v);
          }
          // A packed list has no children, so its length is pushed straight onto the cache rather
          // than through open(). An empty list returned earlier, so it takes no slot.
          s.v.push_back(len);
          return key_len(f.number) + varint_len(len) + len;
        }
      });
    }
    // The callback is a plain function, so the running total travels through ctx. for_each must
    // visit entries in the same order here and in the write pass.
    case Label::Map: {
      struct Ctx {
        const FieldDesc& f;
        Sizes& s;
        std::size_t len;
      } ctx{f, s, 0};
      f.map->for_each(p, &ctx, [](void* c, const void* k, const void* v) {
        auto& x = *static_cast<Ctx*>(c);
        x.len += key_len(x.f.number) + measure_entry(EntryRef{x.f, k, v}, x.s);
      });
      return ctx.len;
    }
    case Label::Oneof: {
      // Index 0 means no variant is set; otherwise variants are numbered from 1 in f.variants.
      const std::size_t index = f.oneof->index(p);
      if (index == 0) return 0;
      const VariantDesc& var = f.variants[index - 1];
      const void* payload = f.oneof->get(const_cast<void*>(p));
      // A set variant is counted even at its default value, unlike a singular field.
      if (var.kind == Kind::Message) return key_len(var.number) + measure_nested(*var.message, payload, s);
      return with_scalar(var.kind, [&]<class T>(TypeTag<T>) -> std::size_t {
        return key_len(var.number) + value_len(*static_cast<const T*>(payload));
      });
    }
  }
  return 0;
}

std::size_t measure_fields(const MessageDesc& d, const void* msg, Sizes& s) {
  const char* base = static_cast<const char*>(msg);
  std::size_t len = 0;
  // Fields are visited in encode_order, the same order write_fields uses, which keeps the cached
  // lengths lined up.
  for (std::uint32_t i = 0; i < d.field_count; ++i) len += measure_field(d.fields[d.encode_order[i]], base, s);
  return len;
}

// ---- writing ----

std::uint8_t* write_fields(const MessageDesc& d, const void* msg, std::uint8_t* p, Sizes& s);

std::uint8_t* write_nested(const MessageDesc& d, const void* msg, std::uint8_t* p, Sizes& s) {
  // The next cached length is this message's body length, because measure_nested opened its slot
  // before measuring its fields.
  p = put_varint(p, s.take());
  return write_fields(d, msg, p, s);
}

std::uint8_t* write_entry(const EntryRef& e, std::uint8_t* p, Sizes& s) {
  p = put_key(p, e.f.number, WireType::LengthDelimited);
  // The entry's length is taken first, so a message value finds its own slot next.
  p = put_varint(p, s.take());
  p = with_scalar(e.f.key_kind, [&]<class K>(TypeTag<K>) {
    const K& k = *static_cast<const K*>(e.key);
    return is_default(k) ? p : put_value(put_key(p, 1, kind_wire_type(e.f.key_kind)), k);
  });
  if (e.f.kind == Kind::Message) {
    return write_nested(*e.f.message, e.value, put_key(p, 2, WireType::LengthDelimited), s);
  }
  return with_scalar(e.f.kind, [&]<class V>(TypeTag<V>) {
    const V& v = *static_cast<const V*>(e.value);
    return is_default(v) ? p : put_value(put_key(p, 2, kind_wire_type(e.f.kind)), v);
  });
}

std::uint8_t* write_field(const FieldDesc& f, const char* base, std::uint8_t* p, Sizes& s) {
  const void* m = base + f.offset;
  // A packed list does not use this wire type for its key; it uses LengthDelimited instead.
  const WireType wt = kind_wire_type(f.kind);
  switch (f.label) {
    case Label::Singular:
      return with_scalar(f.kind, [&]<class T>(TypeTag<T>) {
        const T& v = *static_cast<const T*>(m);
        return is_default(v) ? p : put_value(put_key(p, f.number, wt), v);
      });
    case Label::Optional:
      return with_scalar(f.kind, [&]<class T>(TypeTag<T>) {
        const auto& v = *static_cast<const std::optional<T>*>(m);
        return v ? put_value(put_key(p, f.number, wt), *v) : p;
      });
    case Label::Message: {
      const void* held = box_at(m)->raw;
      return held ? write_nested(*f.message, held, put_key(p, f.number, wt), s) : p;
    }
    case Label::Repeated: {
      if (f.kind == Kind::Message) {
        const std::size_t n = f.message->list_size(m);
        for (std::size_t i = 0; i < n; ++i) {
          p = write_nested(*f.message, f.message->list_at(m, i), put_key(p, f.number, wt), s);
        }
        return p;
      }
      return with_scalar(f.kind, [&]<class T>(TypeTag<T>) {
        const auto& list = *static_cast<const std::vector<T>*>(m);
        if (list.empty()) return p;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
          for (const auto& v : list) p = put_value(put_key(p, f.number, wt), v);
        } else {
          // One LengthDelimited key and the cached body length, followed by the bare values with
          // no keys between them.
          p = put_varint(put_key(p, f.number, WireType::LengthDelimited), s.take());
          for (const T v : list) p = put_value(p, v);
        }
        return p;
      });
    }
    case Label::Map: {
      struct Ctx {
        const FieldDesc& f;
        Sizes& s;
        std::uint8_t* p;
      } ctx{f, s, p};
      f.map->for_each(m, &ctx, [](void* c, const void* k, const void* v) {
        auto& x = *static_cast<Ctx*>(c);
        x.p = write_entry(EntryRef{x.f, k, v}, x.p, x.s);
      });
      return ctx.p;
    }
    case Label::Oneof: {
      const std::size_t index = f.oneof->index(m);
      if (index == 0) return p;
      const VariantDesc& var = f.variants[index - 1];
      const void* payload = f.oneof->get(const_cast<void*>(m));
      // The variant's key is written before the message or scalar branch, so both branches share
      // it.
      p = put_key(p, var.number, kind_wire_type(var.kind));
      if (var.kind == Kind::Message) return write_nested(*var.message, payload, p, s);
      return with_scalar(var.kind, [&]<class T>(TypeTag<T>) { return put_value(p, *static_cast<const T*>(payload)); });
    }
  }
  return p;
}

std::uint8_t* write_fields(const MessageDesc& d, const void* msg, std::uint8_t* p, Sizes& s) {
  const char* base = static_cast<const char*>(msg);
  for (std::uint32_t i = 0; i < d.field_count; ++i) p = write_field(d.fields[d.encode_order[i]], base, p, s);
  return p;
}

// Reused between encodes of one thread; an encode never runs inside another.
std::vector<std::size_t>& size_cache() {
  // Each thread has its own cache, and clearing it on every call makes the slots start at index 0.
  thread_local std::vector<std::size_t> cache;
  cache.clear();
  return cache;
}

// Appends the fields, with an optional key and length prefix, growing out once.
void encode_into(std::uint32_t number, const MessageDesc& d, const void* msg, Bytes& out) {
  // Measuring comes first, so the exact total is known before any byte is written.
  Sizes s{size_cache()};
  const std::size_t len = measure_fields(d, msg, s);
  // Number 0 means no key or length prefix. For number 3 with a 200-byte body, the key takes 1
  // byte and the length 2, giving a prefix of 3.
  const std::size_t prefix = number == 0 ? 0 : key_len(number) + varint_len(len);
  const std::size_t start = out.size();
  const std::size_t needed = start + prefix + len;
  // Exact for a fresh buffer; geometric when appending, so that many appends stay linear.
  if (out.capacity() < needed) out.reserve(start == 0 ? needed : std::max(needed, 2 * out.capacity()));
  // The buffer is grown to the exact measured size, and the write pass then fills it in place.
  out.resize(needed);
  std::uint8_t* p = out.data() + start;
  if (number != 0) p = put_varint(put_key(p, number, WireType::LengthDelimited), len);
  write_fields(d, msg, p, s);
}

}  // namespace

// Only measures; the lengths cached along the way are thrown away.
std::size_t encoded_len(const MessageDesc& d, const void* msg) {
  Sizes s{size_cache()};
  return measure_fields(d, msg, s);
}

// Writes no key or length prefix.
void encode_fields(const MessageDesc& d, const void* msg, Bytes& out) { encode_into(0, d, msg, out); }

// Writes the key of number and the body length ahead of the fields.
void encode_nested(std::uint32_t number, const MessageDesc& d, const void* msg, Bytes& out) {
  encode_into(number, d, msg, out);
}

}  // namespace zun::duzerev::proto
