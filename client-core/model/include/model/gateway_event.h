#pragma once
// The gateway's dispatched event: a name ("t") and the payload ("d") that the name selects.
// An unknown name is no error: it becomes UnknownEvent, which keeps the name and drops the
// payload, and is never written.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json/json.h"
#include "model/channel.h"
#include "model/dm_channel.h"
#include "model/guild.h"
#include "model/guild_snapshot.h"
#include "model/member.h"
#include "model/message.h"
#include "model/presence.h"
#include "model/relationship.h"
#include "model/role.h"
#include "model/snowflake.h"
#include "model/user.h"
#include "model/voice_state.h"

namespace zun::model {

// Payload records that exist only inside events; every field required.

struct MessageDelete {
  Snowflake id;
  Snowflake channel_id;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("MessageDelete", field<&MessageDelete::id>("id"), field<&MessageDelete::channel_id>("channelId"));
  }
  friend bool operator==(const MessageDelete&, const MessageDelete&) = default;
};

struct ChannelDelete {
  Snowflake id;
  Snowflake guild_id;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("ChannelDelete", field<&ChannelDelete::id>("id"), field<&ChannelDelete::guild_id>("guildId"));
  }
  friend bool operator==(const ChannelDelete&, const ChannelDelete&) = default;
};

// Same keys and written form as GuildMember; only the name differs.
struct GuildMemberAdd {
  Member member;
  User user;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("GuildMemberAdd", field<&GuildMemberAdd::member>("member"), field<&GuildMemberAdd::user>("user"));
  }
  friend bool operator==(const GuildMemberAdd&, const GuildMemberAdd&) = default;
};

struct GuildMemberRemove {
  Snowflake guild_id;
  Snowflake user_id;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("GuildMemberRemove", field<&GuildMemberRemove::guild_id>("guildId"),
                  field<&GuildMemberRemove::user_id>("userId"));
  }
  friend bool operator==(const GuildMemberRemove&, const GuildMemberRemove&) = default;
};

struct TypingStart {
  Snowflake channel_id;
  Snowflake user_id;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("TypingStart", field<&TypingStart::channel_id>("channelId"), field<&TypingStart::user_id>("userId"));
  }
  friend bool operator==(const TypingStart&, const TypingStart&) = default;
};

struct GuildRoleDelete {
  Snowflake guild_id;
  Snowflake role_id;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("GuildRoleDelete", field<&GuildRoleDelete::guild_id>("guildId"),
                  field<&GuildRoleDelete::role_id>("roleId"));
  }
  friend bool operator==(const GuildRoleDelete&, const GuildRoleDelete&) = default;
};

struct DmDelete {
  Snowflake id;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("DmDelete", field<&DmDelete::id>("id"));
  }
  friend bool operator==(const DmDelete&, const DmDelete&) = default;
};

struct RelationshipRemove {
  Snowflake user_id;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("RelationshipRemove", field<&RelationshipRemove::user_id>("userId"));
  }
  friend bool operator==(const RelationshipRemove&, const RelationshipRemove&) = default;
};

// "from" is the whole sender, not an identifier.
struct Nudge {
  Snowflake guild_id;
  User from;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Nudge", field<&Nudge::guild_id>("guildId"), field<&Nudge::from>("from"));
  }
  friend bool operator==(const Nudge&, const Nudge&) = default;
};

// The kinds in table order; the index of a named kind is its name's position in kEventNames.
enum class EventKind : std::uint8_t {
  MessageCreate,
  MessageUpdate,
  MessageDelete,
  ChannelCreate,
  ChannelUpdate,
  ChannelDelete,
  GuildMemberAdd,
  GuildMemberRemove,
  GuildMemberUpdate,
  VoiceStateUpdate,
  PresenceUpdate,
  StatusSettingUpdate,
  UserUpdate,
  TypingStart,
  GuildCreate,
  GuildUpdate,
  GuildRoleCreate,
  GuildRoleUpdate,
  GuildRoleDelete,
  DmCreate,
  DmUpdate,
  DmDelete,
  RelationshipAdd,
  RelationshipRemove,
  Nudge,
  Unknown,
};

inline constexpr std::array<std::string_view, 25> kEventNames = {
    "messageCreate",
    "messageUpdate",
    "messageDelete",
    "channelCreate",
    "channelUpdate",
    "channelDelete",
    "guildMemberAdd",
    "guildMemberRemove",
    "guildMemberUpdate",
    "voiceStateUpdate",
    "presenceUpdate",
    "statusSettingUpdate",
    "userUpdate",
    "typingStart",
    "guildCreate",
    "guildUpdate",
    "guildRoleCreate",
    "guildRoleUpdate",
    "guildRoleDelete",
    "dmCreate",
    "dmUpdate",
    "dmDelete",
    "relationshipAdd",
    "relationshipRemove",
    "nudge",
};

// Diagnostic names of the 26 kinds, in order.
inline constexpr std::array<std::string_view, 26> kEventKindNames = {
    "MessageCreate",
    "MessageUpdate",
    "MessageDelete",
    "ChannelCreate",
    "ChannelUpdate",
    "ChannelDelete",
    "GuildMemberAdd",
    "GuildMemberRemove",
    "GuildMemberUpdate",
    "VoiceStateUpdate",
    "PresenceUpdate",
    "StatusSettingUpdate",
    "UserUpdate",
    "TypingStart",
    "GuildCreate",
    "GuildUpdate",
    "GuildRoleCreate",
    "GuildRoleUpdate",
    "GuildRoleDelete",
    "DmCreate",
    "DmUpdate",
    "DmDelete",
    "RelationshipAdd",
    "RelationshipRemove",
    "Nudge",
    "Unknown",
};

// Exact, case-sensitive lookup; nullopt means the Unknown kind.
inline constexpr std::optional<EventKind> find_event_kind(std::string_view name) {
  for (std::size_t i = 0; i < kEventNames.size(); ++i) {
    if (kEventNames[i] == name) return static_cast<EventKind>(i);
  }
  return std::nullopt;
}

// One named kind with its payload; the kind is part of the type so that kinds sharing a
// payload type (messageCreate and messageUpdate) stay apart.
template <EventKind K, class P>
struct EventOf {
  static constexpr EventKind kind = K;
  using Payload = P;
  P payload;

  static constexpr std::string_view name() { return kEventNames[static_cast<std::size_t>(K)]; }
  friend bool operator==(const EventOf&, const EventOf&) = default;
};

// An event of a name this client does not know; exists only in memory.
struct UnknownEvent {
  static constexpr EventKind kind = EventKind::Unknown;
  std::string event_type;
  friend bool operator==(const UnknownEvent&, const UnknownEvent&) = default;
};

using MessageCreateEvent = EventOf<EventKind::MessageCreate, Message>;
using MessageUpdateEvent = EventOf<EventKind::MessageUpdate, Message>;
using MessageDeleteEvent = EventOf<EventKind::MessageDelete, MessageDelete>;
using ChannelCreateEvent = EventOf<EventKind::ChannelCreate, Channel>;
using ChannelUpdateEvent = EventOf<EventKind::ChannelUpdate, Channel>;
using ChannelDeleteEvent = EventOf<EventKind::ChannelDelete, ChannelDelete>;
using GuildMemberAddEvent = EventOf<EventKind::GuildMemberAdd, GuildMemberAdd>;
using GuildMemberRemoveEvent = EventOf<EventKind::GuildMemberRemove, GuildMemberRemove>;
using GuildMemberUpdateEvent = EventOf<EventKind::GuildMemberUpdate, Member>;
using VoiceStateUpdateEvent = EventOf<EventKind::VoiceStateUpdate, VoiceState>;
using PresenceUpdateEvent = EventOf<EventKind::PresenceUpdate, PresenceUpdate>;
using StatusSettingUpdateEvent = EventOf<EventKind::StatusSettingUpdate, StatusSetting>;
using UserUpdateEvent = EventOf<EventKind::UserUpdate, User>;
using TypingStartEvent = EventOf<EventKind::TypingStart, TypingStart>;
using GuildCreateEvent = EventOf<EventKind::GuildCreate, GuildSnapshot>;
using GuildUpdateEvent = EventOf<EventKind::GuildUpdate, Guild>;
using GuildRoleCreateEvent = EventOf<EventKind::GuildRoleCreate, Role>;
using GuildRoleUpdateEvent = EventOf<EventKind::GuildRoleUpdate, Role>;
using GuildRoleDeleteEvent = EventOf<EventKind::GuildRoleDelete, GuildRoleDelete>;
using DmCreateEvent = EventOf<EventKind::DmCreate, DmChannel>;
using DmUpdateEvent = EventOf<EventKind::DmUpdate, DmChannel>;
using DmDeleteEvent = EventOf<EventKind::DmDelete, DmDelete>;
using RelationshipAddEvent = EventOf<EventKind::RelationshipAdd, Relationship>;
using RelationshipRemoveEvent = EventOf<EventKind::RelationshipRemove, RelationshipRemove>;
using NudgeEvent = EventOf<EventKind::Nudge, Nudge>;

// Alternative index == EventKind value.
using Event = std::variant<MessageCreateEvent, MessageUpdateEvent, MessageDeleteEvent, ChannelCreateEvent,
                           ChannelUpdateEvent, ChannelDeleteEvent, GuildMemberAddEvent, GuildMemberRemoveEvent,
                           GuildMemberUpdateEvent, VoiceStateUpdateEvent, PresenceUpdateEvent, StatusSettingUpdateEvent,
                           UserUpdateEvent, TypingStartEvent, GuildCreateEvent, GuildUpdateEvent, GuildRoleCreateEvent,
                           GuildRoleUpdateEvent, GuildRoleDeleteEvent, DmCreateEvent, DmUpdateEvent, DmDeleteEvent,
                           RelationshipAddEvent, RelationshipRemoveEvent, NudgeEvent, UnknownEvent>;

static_assert(std::variant_size_v<Event> == kEventKindNames.size());
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(EventKind::Nudge), Event>, NudgeEvent>);

inline EventKind event_kind(const Event& event) { return static_cast<EventKind>(event.index()); }

// The written text of refusing to write an UnknownEvent.
inline constexpr std::string_view kUnknownEventWriteError = "the enum variant Event::Unknown cannot be serialized";

// The envelope as read, before the name is looked at: "d" is kept parsed (a tree, as the
// whole-document parser builds it) and decoded only once the name is known.
struct RawEvent {
  std::string t;
  json::Value d;  // a missing "d" is null

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("RawEvent", field<&RawEvent::t>("t"), field<&RawEvent::d>("d").defaulted());
  }
  friend bool operator==(const RawEvent&, const RawEvent&) = default;
};

// Looks the name up; a known name decodes its payload (messages carry no position), any
// other name gives UnknownEvent whatever "d" holds.
json::Result<Event> event_from_raw(RawEvent raw);

}  // namespace zun::model

// Reading an Event is reading its RawEvent, then event_from_raw. Written {"t":..,"d":..};
// UnknownEvent has no written form.
template <>
struct zun::json::Codec<zun::model::Event> {
  static constexpr bool write_may_fail = true;
  static bool read(TextReader& r, zun::model::Event& out);
  static bool read(ValueReader& r, const Value& v, zun::model::Event& out);
  static void write(Writer& w, const zun::model::Event& v);
  // "TypingStart(TypingStart { .. })", "Unknown { event_type: \"x\" }"
  static void debug(std::string& out, const zun::model::Event& v);
};
