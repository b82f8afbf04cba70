/*
 * Moves the value held by a DataPacket variant into an EncryptedPacketPayload variant and back,
 * pairing alternatives by exact type. A held monostate, or a type with no counterpart alternative,
 * never moves.
 */
#include "duzerev_protocol/packets.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace zun::duzerev::proto {

namespace {

template <class T, class V>
struct is_alternative;
// True when T is one of the variant's alternative types.
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

// Moves from's member into to when to has an alternative of the same type.
template <class To, class From>
bool move_member(From& from, To& to) {
  return std::visit(
      [&]<class T>(T& held) {
        // monostate never counts as a member, even when both variants list it.
        if constexpr (std::is_same_v<T, std::monostate> || !is_alternative<T, To>::value) {
          return false;
        } else {
          to.template emplace<T>(std::move(held));
          return true;
        }
      },
      from);
}

template <class To, class From>
bool has_counterpart(const From& from) {
  return std::visit(
      []<class T>(const T&) { return !std::is_same_v<T, std::monostate> && is_alternative<T, To>::value; }, from);
}

using PayloadValue = decltype(EncryptedPacketPayload::value);
using PacketValue = decltype(DataPacket::value);

}  // namespace

bool has_sealable_member(const DataPacket& packet) { return has_counterpart<PayloadValue>(packet.value); }

std::optional<EncryptedPacketPayload> take_sealable_member(DataPacket& packet) {
  EncryptedPacketPayload payload;
  if (!move_member(packet.value, payload.value)) return std::nullopt;
  // The packet's variant still holds the moved-from object, so it is reset to its first
  // alternative.
  packet.value.emplace<0>();
  return payload;
}

bool put_opened_member(EncryptedPacketPayload&& payload, DataPacket& packet) {
  PacketValue value;
  // The new value is built separately, so the packet is left untouched when the move fails.
  if (!move_member(payload.value, value)) return false;
  packet.value = std::move(value);
  return true;
}

}  // namespace zun::duzerev::proto
