// The on-demand front end straight into the structs. The same source is built twice
// (see simdjson_decode_avx2.cpp): on-demand code is compiled for one kernel only, and
// which one follows from the compiler flags.

#include <cstdint>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <utility>

#include "decoders.h"

#ifndef ZUN_SIMDJSON_VARIANT
// Without predefined macros this build's classes live in the project_flags namespace and it
// defines make_simdjson_decoder. Another build can predefine both macros to use a different
// namespace and factory name, so two builds of this source can link into one program.
#define ZUN_SIMDJSON_VARIANT project_flags
#define ZUN_SIMDJSON_FACTORY make_simdjson_decoder
#endif

namespace zun::bench::ZUN_SIMDJSON_VARIANT {
namespace {

using namespace model;
namespace od = simdjson::ondemand;

// Thrown for rule breaks the library does not see itself: a missing required key, an out-of-range
// number, an unknown name or target type. Both entry points catch it and return false.
struct Failure {};

[[noreturn]] void fail() { throw Failure{}; }

// Fields are taken in any order; unknown ones are passed over by the iterator.
// `seen` collects the required ones, checked against `want` at the end.
template <class Fn>
void each_field(od::value v, Fn&& fn) {
  // With exceptions enabled, the conversion throws simdjson_error when the value is not an object;
  // the entry points catch it.
  od::object o = v.get_object();
  for (auto field : o) {
    const std::string_view key = field.unescaped_key();
    // The value has to be read inside fn before the loop moves on: on-demand parsing only moves
    // forward through the bytes and cannot go back to an earlier field.
    fn(key, field.value());
  }
}

inline void require(std::uint32_t seen, std::uint32_t want) {
  // Each required field sets one bit. An attachment without filename ends with seen = 1|4 = 5, and
  // 5 & 7 = 5 is not 7, so it fails. A repeated key sets the same bit again, so duplicates count
  // once and the last value wins.
  if ((seen & want) != want) fail();
}

// Copies the unescaped text out, because the view the library returns points into the parser's own
// buffer.
inline std::string text(od::value v) { return std::string(std::string_view(v.get_string())); }
// The id is a number written inside quotes, e.g. "42"; a bare number or text that is not digits
// makes the library report an error.
inline Snowflake snowflake(od::value v) { return Snowflake(v.get_uint64_in_string()); }
inline Permissions permissions(od::value v) { return Permissions(v.get_uint64_in_string()); }
inline std::uint64_t u64(od::value v) { return v.get_uint64(); }
// Read as 64 bits and narrowed by hand: 4294967295 fits, 4294967296 fails.
inline std::uint32_t u32(od::value v) {
  const std::uint64_t n = v.get_uint64();
  if (n > UINT32_MAX) fail();
  return static_cast<std::uint32_t>(n);
}
// The signed version of the same check: -2147483648 through 2147483647 pass, 2147483648 fails.
inline std::int32_t i32(od::value v) {
  const std::int64_t n = v.get_int64();
  if (n < INT32_MIN || n > INT32_MAX) fail();
  return static_cast<std::int32_t>(n);
}
inline bool boolean(od::value v) { return v.get_bool(); }

template <class T, class Fn>
std::optional<T> nullable(od::value v, Fn&& read) {
  // Null is tested before any read; a non-null value is passed on to read for the real conversion.
  if (v.is_null()) return std::nullopt;
  return read(v);
}

template <class T, class Fn>
void list(od::value v, std::vector<T>& out, Fn&& read) {
  // Clearing first makes a repeated key replace the list rather than append to it.
  out.clear();
  // Each array element is wrapped as a value so that the same readers serve object fields and
  // array items.
  for (auto item : v.get_array()) out.push_back(read(od::value(std::move(item))));
}

template <class E, std::size_t N>
E enum_value(od::value v, const std::pair<std::string_view, E> (&names)[N], std::optional<E> catch_all) {
  // Linear, case-sensitive search. With a catch-all, e.g. "forum" as a channel kind gives
  // ChannelKind::Unknown; without one, e.g. "enterprise" as a plan, it fails.
  const std::string_view s = v.get_string();
  for (const auto& [name, value] : names) {
    if (name == s) return value;
  }
  if (catch_all) return *catch_all;
  // fail never returns, so no return statement is needed after it.
  fail();
}

ChannelKind channel_kind(od::value v) {
  static constexpr std::pair<std::string_view, ChannelKind> kNames[] = {{"category", ChannelKind::Category},
                                                                        {"text", ChannelKind::Text},
                                                                        {"voice", ChannelKind::Voice},
                                                                        {"announcement", ChannelKind::Announcement},
                                                                        {"unknown", ChannelKind::Unknown}};
  return enum_value(v, kNames, std::optional(ChannelKind::Unknown));
}
AudioProfile audio_profile(od::value v) {
  static constexpr std::pair<std::string_view, AudioProfile> kNames[] = {{"voice", AudioProfile::Voice},
                                                                         {"hdVoice", AudioProfile::HdVoice},
                                                                         {"studio", AudioProfile::Studio}};
  return enum_value(v, kNames, std::optional<AudioProfile>());
}
PlanId plan_id(od::value v) {
  static constexpr std::pair<std::string_view, PlanId> kNames[] = {{"free", PlanId::Free},
                                                                   {"standard", PlanId::Standard},
                                                                   {"pro", PlanId::Pro},
                                                                   {"community", PlanId::Community},
                                                                   {"internal", PlanId::Internal}};
  // Plans have no catch-all; an unknown name fails the document.
  return enum_value(v, kNames, std::optional<PlanId>());
}
PresenceStatus presence_status(od::value v) {
  static constexpr std::pair<std::string_view, PresenceStatus> kNames[] = {
      {"online", PresenceStatus::Online},
      {"idle", PresenceStatus::Idle},
      {"doNotDisturb", PresenceStatus::DoNotDisturb},
      {"offline", PresenceStatus::Offline}};
  return enum_value(v, kNames, std::optional<PresenceStatus>());
}
Platform platform(od::value v) {
  static constexpr std::pair<std::string_view, Platform> kNames[] = {
      {"windows", Platform::Windows}, {"macos", Platform::MacOs},     {"linux", Platform::Linux},
      {"ios", Platform::Ios},         {"android", Platform::Android}, {"unknown", Platform::Unknown}};
  return enum_value(v, kNames, std::optional(Platform::Unknown));
}

Attachment attachment(od::value v) {
  Attachment a;
  // Bits: id 1, filename 2, sizeBytes 4. The optional fields set no bit, so require checks for 7.
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "id") {
      a.id = snowflake(f), seen |= 1;
    } else if (k == "filename") {
      a.filename = text(f), seen |= 2;
    } else if (k == "contentType") {
      a.content_type = nullable<std::string>(f, text);
    } else if (k == "sizeBytes") {
      a.size_bytes = u64(f), seen |= 4;
    } else if (k == "width") {
      a.width = nullable<std::uint32_t>(f, u32);
    } else if (k == "height") {
      a.height = nullable<std::uint32_t>(f, u32);
    } else if (k == "url") {
      a.url = nullable<std::string>(f, text);
    }
  });
  require(seen, 7);
  return a;
}

// Fills the caller's struct in place, so messages can decode straight into the slot it has just
// appended. The four required fields give 1|2|4|8 = 15; fields not in the document keep whatever
// the struct held.
void message(od::value v, Message& m) {
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "id") {
      m.id = snowflake(f), seen |= 1;
    } else if (k == "channelId") {
      m.channel_id = snowflake(f), seen |= 2;
    } else if (k == "authorId") {
      m.author_id = snowflake(f), seen |= 4;
    } else if (k == "content") {
      m.content = text(f), seen |= 8;
    } else if (k == "nonce") {
      m.nonce = nullable<std::string>(f, text);
    } else if (k == "editedAt") {
      // editedAt is a JSON number, not a string, unlike the ids.
      m.edited_at = nullable<Timestamp>(f, [](od::value x) { return Timestamp(u64(x)); });
    } else if (k == "attachments") {
      list(f, m.attachments, attachment);
    } else if (k == "mentions") {
      list(f, m.mentions, snowflake);
    }
  });
  require(seen, 15);
}

Guild guild(od::value v) {
  Guild g;
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "id") {
      g.id = snowflake(f), seen |= 1;
    } else if (k == "name") {
      g.name = text(f), seen |= 2;
    } else if (k == "ownerId") {
      g.owner_id = snowflake(f), seen |= 4;
    } else if (k == "plan") {
      g.plan = plan_id(f), seen |= 8;
    } else if (k == "icon") {
      g.icon = nullable<std::string>(f, text);
    } else if (k == "banner") {
      g.banner = nullable<std::string>(f, text);
    }
  });
  require(seen, 15);
  return g;
}

VoiceSettings voice_settings(od::value v) {
  VoiceSettings s;
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "maxUsers") {
      s.max_users = nullable<std::uint32_t>(f, u32);
    } else if (k == "audioProfile") {
      s.audio_profile = audio_profile(f), seen |= 1;
    } else if (k == "maxBitrateKbps") {
      s.max_bitrate_kbps = u32(f), seen |= 2;
    } else if (k == "forcePushToTalk") {
      s.force_push_to_talk = boolean(f);
    }
  });
  // Only audioProfile and maxBitrateKbps are required: 1|2 = 3.
  require(seen, 3);
  return s;
}

OverwriteTarget overwrite_target(od::value v) {
  // -1 means no type was seen, and -2 a type other than role or member; both fail. Type and id are
  // held until the object ends, because the id may come before the type.
  int tag = -1;
  std::optional<Snowflake> id;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "type") {
      const std::string_view t = f.get_string();
      tag = t == "role" ? 0 : t == "member" ? 1 : -2;
    } else if (k == "id") {
      id = snowflake(f);
    }
  });
  if (tag < 0 || !id) fail();
  return tag == 0 ? OverwriteTarget::role(*id) : OverwriteTarget::member(*id);
}

PermissionOverwrite permission_overwrite(od::value v) {
  PermissionOverwrite o;
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "target") {
      o.target = overwrite_target(f), seen |= 1;
    } else if (k == "allow") {
      o.allow = permissions(f), seen |= 2;
    } else if (k == "deny") {
      o.deny = permissions(f), seen |= 4;
    }
  });
  require(seen, 7);
  return o;
}

Channel channel(od::value v) {
  Channel c;
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "id") {
      c.id = snowflake(f), seen |= 1;
    } else if (k == "guildId") {
      c.guild_id = snowflake(f), seen |= 2;
    } else if (k == "kind") {
      c.kind = channel_kind(f), seen |= 4;
    } else if (k == "name") {
      c.name = text(f), seen |= 8;
    } else if (k == "parentId") {
      c.parent_id = nullable<Snowflake>(f, snowflake);
    } else if (k == "position") {
      c.position = i32(f), seen |= 16;
    } else if (k == "topic") {
      c.topic = nullable<std::string>(f, text);
    } else if (k == "voice") {
      c.voice = nullable<VoiceSettings>(f, voice_settings);
    } else if (k == "permissionOverwrites") {
      list(f, c.permission_overwrites, permission_overwrite);
    }
  });
  // id, guildId, kind, name and position are required: 1+2+4+8+16 = 31.
  require(seen, 31);
  return c;
}

Role role(od::value v) {
  Role r;
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "id") {
      r.id = snowflake(f), seen |= 1;
    } else if (k == "guildId") {
      r.guild_id = snowflake(f), seen |= 2;
    } else if (k == "name") {
      r.name = text(f), seen |= 4;
    } else if (k == "color") {
      r.color = u32(f), seen |= 8;
    } else if (k == "position") {
      r.position = i32(f), seen |= 16;
    } else if (k == "permissions") {
      r.permissions = permissions(f), seen |= 32;
    } else if (k == "hoist") {
      r.hoist = boolean(f), seen |= 64;
    } else if (k == "mentionable") {
      r.mentionable = boolean(f), seen |= 128;
    }
  });
  // All eight fields are required, and bits 1 through 128 add up to 255.
  require(seen, 255);
  return r;
}

Member member(od::value v) {
  Member m;
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "userId") {
      m.user_id = snowflake(f), seen |= 1;
    } else if (k == "guildId") {
      m.guild_id = snowflake(f), seen |= 2;
    } else if (k == "nick") {
      m.nick = nullable<std::string>(f, text);
    } else if (k == "roleIds") {
      list(f, m.role_ids, snowflake);
    } else if (k == "joinedAt") {
      m.joined_at = Timestamp(u64(f)), seen |= 4;
    }
  });
  require(seen, 7);
  return m;
}

User user(od::value v) {
  User u;
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "id") {
      u.id = snowflake(f), seen |= 1;
    } else if (k == "username") {
      u.username = text(f), seen |= 2;
    } else if (k == "displayName") {
      u.display_name = nullable<std::string>(f, text);
    } else if (k == "avatar") {
      u.avatar = nullable<std::string>(f, text);
    } else if (k == "banner") {
      u.banner = nullable<std::string>(f, text);
    } else if (k == "bio") {
      u.bio = nullable<std::string>(f, text);
    } else if (k == "bot") {
      u.bot = boolean(f);
    }
  });
  require(seen, 3);
  return u;
}

GuildMember guild_member(od::value v) {
  GuildMember gm;
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "member") {
      gm.member = member(f), seen |= 1;
    } else if (k == "user") {
      gm.user = user(f), seen |= 2;
    }
  });
  // Both nested objects are required; each is checked by its own reader as well.
  require(seen, 3);
  return gm;
}

VoiceState voice_state(od::value v) {
  VoiceState s;
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "guildId") {
      s.guild_id = snowflake(f), seen |= 1;
    } else if (k == "userId") {
      s.user_id = snowflake(f), seen |= 2;
    } else if (k == "channelId") {
      s.channel_id = nullable<Snowflake>(f, snowflake);
    } else if (k == "selfMute") {
      s.self_mute = boolean(f);
    } else if (k == "selfDeaf") {
      s.self_deaf = boolean(f);
    } else if (k == "serverMute") {
      s.server_mute = boolean(f);
    } else if (k == "serverDeaf") {
      s.server_deaf = boolean(f);
    } else if (k == "streaming") {
      s.streaming = boolean(f);
    } else if (k == "watching") {
      list(f, s.watching, snowflake);
    } else if (k == "away") {
      s.away = boolean(f);
    } else if (k == "movedBy") {
      s.moved_by = nullable<Snowflake>(f, snowflake);
    } else if (k == "connectionId") {
      s.connection_id = nullable<Snowflake>(f, snowflake);
    }
  });
  // Only guildId and userId are required; absent flags and lists keep the struct's starting
  // values.
  require(seen, 3);
  return s;
}

ChannelPermissions channel_permissions(od::value v) {
  ChannelPermissions p;
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "channelId") {
      p.channel_id = snowflake(f), seen |= 1;
    } else if (k == "permissions") {
      p.permissions = permissions(f), seen |= 2;
    }
  });
  require(seen, 3);
  return p;
}

PresenceUpdate presence(od::value v) {
  PresenceUpdate p;
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "userId") {
      p.user_id = snowflake(f), seen |= 1;
    } else if (k == "status") {
      p.status = presence_status(f), seen |= 2;
    } else if (k == "version") {
      p.version = u64(f);
    } else if (k == "platforms") {
      list(f, p.platforms, platform);
    }
  });
  require(seen, 3);
  return p;
}

void snapshot(od::value v, GuildSnapshot& s) {
  std::uint32_t seen = 0;
  each_field(v, [&](std::string_view k, od::value f) {
    if (k == "guild") {
      s.guild = guild(f), seen |= 1;
    } else if (k == "channels") {
      list(f, s.channels, channel), seen |= 2;
    } else if (k == "roles") {
      list(f, s.roles, role), seen |= 4;
    } else if (k == "members") {
      list(f, s.members, guild_member), seen |= 8;
    } else if (k == "voiceStates") {
      list(f, s.voice_states, voice_state), seen |= 16;
    } else if (k == "permissions") {
      s.permissions = permissions(f), seen |= 32;
    } else if (k == "channelPermissions") {
      list(f, s.channel_permissions, channel_permissions), seen |= 64;
    } else if (k == "presences") {
      list(f, s.presences, presence);
    } else if (k == "presenceVersion") {
      s.presence_version = u64(f);
    }
  });
  // The seven required keys give 127; presences and presenceVersion may be absent.
  require(seen, 127);
}

// Only white space may follow the root value.
bool at_end(od::document& doc) { return doc.current_location().error() == simdjson::OUT_OF_BOUNDS; }

// The parser member is reused across calls, so its buffers carry over from one decode to the next.
class Decoder final : public SimdjsonDecoder {
 public:
  bool messages(std::string_view padded, std::vector<Message>& out) override {
    try {
      // The third argument tells the library that kSimdjsonPadding bytes after the input can be
      // read; the caller has to provide them, as PaddedInput does.
      od::document doc = parser_.iterate(padded.data(), padded.size(), padded.size() + kSimdjsonPadding);
      for (auto item : doc.get_array()) {
        // emplace_back appends a default record and message fills it in place. out is not cleared,
        // so records are added after whatever it already holds.
        message(od::value(std::move(item)), out.emplace_back());
      }
      // Reading every element is not enough: content other than white space after the array makes
      // the result false.
      return at_end(doc);
    } catch (const simdjson::simdjson_error&) {
      return false;
    } catch (const Failure&) {
      return false;
    }
  }

  bool snapshot(std::string_view padded, GuildSnapshot& out) override {
    try {
      od::document doc = parser_.iterate(padded.data(), padded.size(), padded.size() + kSimdjsonPadding);
      // A document is not a value: read its one object through a value handle.
      od::value root = doc.get_value();
      // Qualified because inside this class the member function snapshot hides the free function
      // of the same name.
      ZUN_SIMDJSON_VARIANT::snapshot(root, out);
      return at_end(doc);
    } catch (const simdjson::simdjson_error&) {
      return false;
    } catch (const Failure&) {
      return false;
    }
  }

  // The compile-time kernel name, turned into a string from the library's macro; the benchmark
  // names are built from it.
  std::string_view kernel() const override { return SIMDJSON_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION); }

 private:
  od::parser parser_;
};

}  // namespace
}  // namespace zun::bench::ZUN_SIMDJSON_VARIANT

namespace zun::bench {
// Defines whichever factory name the build macros choose, returning this build's Decoder.
std::unique_ptr<SimdjsonDecoder> ZUN_SIMDJSON_FACTORY() { return std::make_unique<ZUN_SIMDJSON_VARIANT::Decoder>(); }
}  // namespace zun::bench
