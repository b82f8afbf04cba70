/*
 * Templates and ops tables that let the type-erased codec create, move and destroy a message type,
 * index and grow std::vector lists of it, and drive oneof variants and std::map fields through
 * void pointers. Each function casts its void* back to the type it was instantiated with, so
 * callers must pass exactly that type. OneofOpsFor and MapOpsFor gather their static functions
 * into one constexpr ops table per type.
 */
#pragma once
// What the generated tables point at: the few operations on a message type, its lists,
// maps and oneofs that the generic codec cannot do through an offset. Included only by
// the generated sources.

#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "duzerev_protocol/message.h"

namespace zun::duzerev::proto::detail {

// Value-initialized on the heap; release it with destroy of the same M.
template <class M>
void* create() {
  return new M();
}
template <class M>
void destroy(void* p) {
  delete static_cast<M*>(p);
}
template <class M>
void move_assign(void* to, void* from) {
  *static_cast<M*>(to) = std::move(*static_cast<M*>(from));
}
template <class M>
std::size_t list_size(const void* l) {
  return static_cast<const std::vector<M>*>(l)->size();
}
// No bounds check, so i must be below list_size; constness is cast away because the table
// signature takes a const list.
template <class M>
void* list_at(const void* l, std::size_t i) {
  return const_cast<M*>(static_cast<const std::vector<M>*>(l)->data() + i);
}
// Appends a default element and returns its address, which a later push may invalidate by
// reallocating.
template <class M>
void* list_push(void* l) {
  return &static_cast<std::vector<M>*>(l)->emplace_back();
}
template <class M>
void list_pop(void* l) {
  static_cast<std::vector<M>*>(l)->pop_back();
}

template <class V>
struct OneofOpsFor;

template <class... Ts>
struct OneofOpsFor<std::variant<std::monostate, Ts...>> {
  using V = std::variant<std::monostate, Ts...>;
  static std::size_t index(const void* v) { return static_cast<const V*>(v)->index(); }
  static void* get(void* v) {
    // An empty oneof yields the address of its monostate, not nullptr.
    return std::visit([](auto& x) -> void* { return &x; }, *static_cast<V*>(v));
  }
  template <std::size_t... I>
  static void* emplace_at(V& v, std::size_t i, std::index_sequence<I...>) {
    void* out = nullptr;
    (void)((i == I + 1 ? (out = &v.template emplace<I + 1>(), true) : false) || ...);
    return out;
  }
  static void* emplace(void* v, std::size_t i) {
    return emplace_at(*static_cast<V*>(v), i, std::index_sequence_for<Ts...>{});
  }
  static void reset(void* v) { static_cast<V*>(v)->template emplace<0>(); }
  static constexpr OneofOps ops{&index, &get, &emplace, &reset};
};

// Decodes one map entry's key and value (fresh defaults) from a length-delimited field.
bool merge_map_entry(const FieldDesc& f, void* key, void* value, Cursor& in, int budget, DecodeError& err);

template <class Map>
struct MapOpsFor {
  static std::size_t size(const void* m) { return static_cast<const Map*>(m)->size(); }
  static void for_each(const void* m, void* ctx, void (*fn)(void*, const void*, const void*)) {
    for (const auto& [k, v] : *static_cast<const Map*>(m)) fn(ctx, &k, &v);
  }
  static bool merge_entry(void* m, const FieldDesc& f, Cursor& in, int budget, DecodeError& err) {
    // Key and value start at defaults, so parts absent from the entry stay default; a failed entry
    // leaves the map untouched, and a repeated key takes the later value.
    typename Map::key_type key{};
    typename Map::mapped_type value{};
    if (!merge_map_entry(f, &key, &value, in, budget, err)) return false;
    static_cast<Map*>(m)->insert_or_assign(std::move(key), std::move(value));
    return true;
  }
  static constexpr MapOps ops{&size, &for_each, &merge_entry};
};

}  // namespace zun::duzerev::proto::detail
