/*
 * Wraps a 64-bit mask as a value type with one-bit named constants, set tests and bitwise
 * operators, so callers combine and check permissions without raw integers. The constants use bits
 * 0 to 24, and kFlagNames lists their names in the same order, which is how a set bit gets its
 * name in flags_text. Bits with no name pass through every operator and comparison unchanged. JSON
 * reading and writing come from DecimalStringCodec; the Codec specialisation adds only the debug
 * form.
 */
#pragma once
// The 64-bit permission set of roles, overwrites and snapshots. In JSON it is the
// decimal string of its bits (like Snowflake); all 64 bits are kept, named or not.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/codec.h"

namespace zun::model {

class Permissions {
 public:
  // Bit 0; each constant below is one bit higher, ending with ADMINISTRATOR at bit 24 (1ULL << 24
  // = 0x1000000).
  static const Permissions VIEW_CHANNEL;
  static const Permissions SEND_MESSAGES;
  static const Permissions READ_MESSAGE_HISTORY;
  static const Permissions ATTACH_FILES;
  static const Permissions EMBED_LINKS;
  static const Permissions ADD_REACTIONS;
  static const Permissions MENTION_EVERYONE;
  static const Permissions MANAGE_MESSAGES;
  static const Permissions CONNECT;
  static const Permissions SPEAK;
  static const Permissions STREAM;
  static const Permissions USE_VOICE_ACTIVITY;
  static const Permissions PRIORITY_SPEAKER;
  static const Permissions MUTE_MEMBERS;
  static const Permissions DEAFEN_MEMBERS;
  static const Permissions MOVE_MEMBERS;
  static const Permissions MANAGE_CHANNELS;
  static const Permissions MANAGE_ROLES;
  static const Permissions MANAGE_GUILD;
  static const Permissions KICK_MEMBERS;
  static const Permissions BAN_MEMBERS;
  static const Permissions CREATE_INVITE;
  static const Permissions MANAGE_WEBHOOKS_AND_BOTS;
  static const Permissions VIEW_AUDIT_LOG;
  static const Permissions ADMINISTRATOR;

  // The named flags in bit order: bit i is named kFlagNames[i].
  static const std::array<std::string_view, 25> kFlagNames;

  constexpr Permissions() = default;
  // Explicit, so a bare integer never becomes a permission set by accident; any 64-bit value is
  // accepted, unnamed bits included.
  constexpr explicit Permissions(std::uint64_t bits) : bits_(bits) {}

  constexpr std::uint64_t get() const { return bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  // True when every bit of other is set here, so an empty other is always contained: 0b101
  // contains 0b100 and 0, but not 0b110.
  constexpr bool contains(Permissions other) const { return (bits_ & other.bits_) == other.bits_; }
  // True when at least one bit is shared; an empty other never intersects, so for the empty set
  // this disagrees with contains.
  constexpr bool intersects(Permissions other) const { return (bits_ & other.bits_) != 0; }

  friend constexpr Permissions operator|(Permissions a, Permissions b) { return Permissions(a.bits_ | b.bits_); }
  friend constexpr Permissions operator&(Permissions a, Permissions b) { return Permissions(a.bits_ & b.bits_); }
  // Flips all 64 bits, named or not; pair it with & to remove flags, e.g. p & ~MANAGE_ROLES clears
  // bit 17 and nothing else.
  friend constexpr Permissions operator~(Permissions a) { return Permissions(~a.bits_); }
  constexpr Permissions& operator|=(Permissions o) {
    bits_ |= o.bits_;
    return *this;
  }
  constexpr Permissions& operator&=(Permissions o) {
    bits_ &= o.bits_;
    return *this;
  }

  // Compares the raw values as integers, not by inclusion: VIEW_CHANNEL (1) orders before
  // SEND_MESSAGES (2), though neither contains the other.
  friend constexpr auto operator<=>(Permissions, Permissions) = default;

  // "VIEW_CHANNEL | 0x2000000", "0x0" for the empty set.
  std::string flags_text() const;

 private:
  // For i below 25, bit i is the flag named kFlagNames[i]; higher bits are kept, though they have
  // no name.
  std::uint64_t bits_ = 0;
};

inline constexpr Permissions Permissions::VIEW_CHANNEL{1ULL << 0};
inline constexpr Permissions Permissions::SEND_MESSAGES{1ULL << 1};
inline constexpr Permissions Permissions::READ_MESSAGE_HISTORY{1ULL << 2};
inline constexpr Permissions Permissions::ATTACH_FILES{1ULL << 3};
inline constexpr Permissions Permissions::EMBED_LINKS{1ULL << 4};
inline constexpr Permissions Permissions::ADD_REACTIONS{1ULL << 5};
inline constexpr Permissions Permissions::MENTION_EVERYONE{1ULL << 6};
inline constexpr Permissions Permissions::MANAGE_MESSAGES{1ULL << 7};
inline constexpr Permissions Permissions::CONNECT{1ULL << 8};
inline constexpr Permissions Permissions::SPEAK{1ULL << 9};
inline constexpr Permissions Permissions::STREAM{1ULL << 10};
inline constexpr Permissions Permissions::USE_VOICE_ACTIVITY{1ULL << 11};
inline constexpr Permissions Permissions::PRIORITY_SPEAKER{1ULL << 12};
inline constexpr Permissions Permissions::MUTE_MEMBERS{1ULL << 13};
inline constexpr Permissions Permissions::DEAFEN_MEMBERS{1ULL << 14};
inline constexpr Permissions Permissions::MOVE_MEMBERS{1ULL << 15};
inline constexpr Permissions Permissions::MANAGE_CHANNELS{1ULL << 16};
inline constexpr Permissions Permissions::MANAGE_ROLES{1ULL << 17};
inline constexpr Permissions Permissions::MANAGE_GUILD{1ULL << 18};
inline constexpr Permissions Permissions::KICK_MEMBERS{1ULL << 19};
inline constexpr Permissions Permissions::BAN_MEMBERS{1ULL << 20};
inline constexpr Permissions Permissions::CREATE_INVITE{1ULL << 21};
inline constexpr Permissions Permissions::MANAGE_WEBHOOKS_AND_BOTS{1ULL << 22};
inline constexpr Permissions Permissions::VIEW_AUDIT_LOG{1ULL << 23};
inline constexpr Permissions Permissions::ADMINISTRATOR{1ULL << 24};

// The order must match the shifts above, since a bit's name is found by its index; a new flag
// needs a constant, a name at the matching index and a larger array size.
inline constexpr std::array<std::string_view, 25> Permissions::kFlagNames = {
    "VIEW_CHANNEL",
    "SEND_MESSAGES",
    "READ_MESSAGE_HISTORY",
    "ATTACH_FILES",
    "EMBED_LINKS",
    "ADD_REACTIONS",
    "MENTION_EVERYONE",
    "MANAGE_MESSAGES",
    "CONNECT",
    "SPEAK",
    "STREAM",
    "USE_VOICE_ACTIVITY",
    "PRIORITY_SPEAKER",
    "MUTE_MEMBERS",
    "DEAFEN_MEMBERS",
    "MOVE_MEMBERS",
    "MANAGE_CHANNELS",
    "MANAGE_ROLES",
    "MANAGE_GUILD",
    "KICK_MEMBERS",
    "BAN_MEMBERS",
    "CREATE_INVITE",
    "MANAGE_WEBHOOKS_AND_BOTS",
    "VIEW_AUDIT_LOG",
    "ADMINISTRATOR",
};

}  // namespace zun::model

// JSON holds the bits as a decimal string through DecimalStringCodec, so all 64 bits survive a
// round trip.
template <>
struct zun::json::Codec<zun::model::Permissions> : zun::json::DecimalStringCodec<zun::model::Permissions> {
  // Permissions(VIEW_CHANNEL | 0x2000000)
  static void debug(std::string& out, zun::model::Permissions v);
};
