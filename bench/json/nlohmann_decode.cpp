// The usual way with a tree parser: parse, then get<> through from_json overloads
// found by argument-dependent lookup.

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "decoders.h"

namespace zun::model {
namespace {

using nlohmann::json;

// Reads an unsigned 64-bit number written as a JSON string. get_ref throws the library's
// type_error when the value is not a string. from_chars must consume every character: "123" gives
// 123, while "12a" stops early, "" and "-5" do not parse, and a number above 18446744073709551615
// is out of range; each of these throws std::invalid_argument, which decode turns into false.
std::uint64_t decimal_string(const json& j) {
  const auto& s = j.get_ref<const std::string&>();
  std::uint64_t v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || s.empty()) {
    throw std::invalid_argument("not a decimal string");
  }
  return v;
}

// Missing or null: absent.
template <class T>
void get_optional(const json& j, const char* key, std::optional<T>& out) {
  // An explicit null counts the same as a missing key and resets the optional; any other value
  // must convert to T or get throws.
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) {
    out.reset();
  } else {
    out = it->template get<T>();
  }
}

// Missing: keeps the member's initial value.
template <class T>
void get_defaulted(const json& j, const char* key, T& out) {
  // A missing key writes nothing, so the result is whatever the caller's struct already held; a
  // present key goes through get_to and must convert to the member's type.
  const auto it = j.find(key);
  if (it != j.end()) it->get_to(out);
}

template <class E, std::size_t N>
E enum_value(const json& j, const std::pair<std::string_view, E> (&names)[N], std::optional<E> catch_all) {
  const auto& s = j.get_ref<const std::string&>();
  for (const auto& [name, value] : names) {
    if (name == s) return value;
  }
  if (catch_all) return *catch_all;
  throw std::invalid_argument("unknown variant");
}

}  // namespace

// These overloads sit in zun::model so the library's get and get_to find them by
// argument-dependent lookup for the model types. A Snowflake must be a decimal string, not a JSON
// number.
void from_json(const json& j, Snowflake& out) { out = Snowflake(decimal_string(j)); }
// Permissions are decimal strings too and go through the same checks.
void from_json(const json& j, Permissions& out) { out = Permissions(decimal_string(j)); }
// Unlike the ids, a Timestamp is a plain JSON number.
void from_json(const json& j, Timestamp& out) { out = Timestamp(j.get<std::uint64_t>()); }

void from_json(const json& j, PlanId& out) {
  static constexpr std::pair<std::string_view, PlanId> kNames[] = {{"free", PlanId::Free},
                                                                   {"standard", PlanId::Standard},
                                                                   {"pro", PlanId::Pro},
                                                                   {"community", PlanId::Community},
                                                                   {"internal", PlanId::Internal}};
  // No catch-all: an unlisted plan fails the whole decode.
  out = enum_value(j, kNames, std::optional<PlanId>());
}
void from_json(const json& j, ChannelKind& out) {
  static constexpr std::pair<std::string_view, ChannelKind> kNames[] = {{"category", ChannelKind::Category},
                                                                        {"text", ChannelKind::Text},
                                                                        {"voice", ChannelKind::Voice},
                                                                        {"announcement", ChannelKind::Announcement},
                                                                        {"unknown", ChannelKind::Unknown}};
  // Unlisted kinds fall back to Unknown, which can also be named outright.
  out = enum_value(j, kNames, std::optional(ChannelKind::Unknown));
}
void from_json(const json& j, AudioProfile& out) {
  static constexpr std::pair<std::string_view, AudioProfile> kNames[] = {{"voice", AudioProfile::Voice},
                                                                         {"hdVoice", AudioProfile::HdVoice},
                                                                         {"studio", AudioProfile::Studio}};
  out = enum_value(j, kNames, std::optional<AudioProfile>());
}
void from_json(const json& j, PresenceStatus& out) {
  static constexpr std::pair<std::string_view, PresenceStatus> kNames[] = {
      {"online", PresenceStatus::Online},
      {"idle", PresenceStatus::Idle},
      {"doNotDisturb", PresenceStatus::DoNotDisturb},
      {"offline", PresenceStatus::Offline}};
  out = enum_value(j, kNames, std::optional<PresenceStatus>());
}
void from_json(const json& j, Platform& out) {
  static constexpr std::pair<std::string_view, Platform> kNames[] = {
      {"windows", Platform::Windows}, {"macos", Platform::MacOs},     {"linux", Platform::Linux},
      {"ios", Platform::Ios},         {"android", Platform::Android}, {"unknown", Platform::Unknown}};
  // Unlisted platforms fall back to Unknown, as with channel kinds.
  out = enum_value(j, kNames, std::optional(Platform::Unknown));
}

void from_json(const json& j, Attachment& out) {
  // at throws the library's out_of_range for a missing required key; it derives from
  // json::exception, so decode reports false.
  j.at("id").get_to(out.id);
  j.at("filename").get_to(out.filename);
  get_optional(j, "contentType", out.content_type);
  j.at("sizeBytes").get_to(out.size_bytes);
  get_optional(j, "width", out.width);
  get_optional(j, "height", out.height);
  get_optional(j, "url", out.url);
}

void from_json(const json& j, Message& out) {
  j.at("id").get_to(out.id);
  j.at("channelId").get_to(out.channel_id);
  j.at("authorId").get_to(out.author_id);
  j.at("content").get_to(out.content);
  get_optional(j, "nonce", out.nonce);
  get_optional(j, "editedAt", out.edited_at);
  // Both lists may be absent; the struct then keeps the lists it started with.
  get_defaulted(j, "attachments", out.attachments);
  get_defaulted(j, "mentions", out.mentions);
}

void from_json(const json& j, User& out) {
  j.at("id").get_to(out.id);
  j.at("username").get_to(out.username);
  get_optional(j, "displayName", out.display_name);
  get_optional(j, "avatar", out.avatar);
  get_optional(j, "banner", out.banner);
  get_optional(j, "bio", out.bio);
  get_defaulted(j, "bot", out.bot);
}

void from_json(const json& j, Member& out) {
  j.at("userId").get_to(out.user_id);
  j.at("guildId").get_to(out.guild_id);
  get_optional(j, "nick", out.nick);
  get_defaulted(j, "roleIds", out.role_ids);
  j.at("joinedAt").get_to(out.joined_at);
}

void from_json(const json& j, GuildMember& out) {
  j.at("member").get_to(out.member);
  j.at("user").get_to(out.user);
}

void from_json(const json& j, Guild& out) {
  j.at("id").get_to(out.id);
  j.at("name").get_to(out.name);
  j.at("ownerId").get_to(out.owner_id);
  j.at("plan").get_to(out.plan);
  get_optional(j, "icon", out.icon);
  get_optional(j, "banner", out.banner);
}

void from_json(const json& j, VoiceSettings& out) {
  get_optional(j, "maxUsers", out.max_users);
  j.at("audioProfile").get_to(out.audio_profile);
  j.at("maxBitrateKbps").get_to(out.max_bitrate_kbps);
  get_defaulted(j, "forcePushToTalk", out.force_push_to_talk);
}

void from_json(const json& j, OverwriteTarget& out) {
  // The type string is read by reference and the id converted before branching, so a missing or
  // mistyped id throws even when the type is valid; a type other than "role" or "member" throws
  // std::invalid_argument.
  const auto& type = j.at("type").get_ref<const std::string&>();
  const Snowflake id = j.at("id").get<Snowflake>();
  if (type == "role") {
    out = OverwriteTarget::role(id);
  } else if (type == "member") {
    out = OverwriteTarget::member(id);
  } else {
    throw std::invalid_argument("unknown overwrite target");
  }
}

void from_json(const json& j, PermissionOverwrite& out) {
  // Resolves to the OverwriteTarget overload above through lookup on the member's type.
  j.at("target").get_to(out.target);
  j.at("allow").get_to(out.allow);
  j.at("deny").get_to(out.deny);
}

void from_json(const json& j, Channel& out) {
  j.at("id").get_to(out.id);
  j.at("guildId").get_to(out.guild_id);
  j.at("kind").get_to(out.kind);
  j.at("name").get_to(out.name);
  get_optional(j, "parentId", out.parent_id);
  j.at("position").get_to(out.position);
  get_optional(j, "topic", out.topic);
  get_optional(j, "voice", out.voice);
  get_defaulted(j, "permissionOverwrites", out.permission_overwrites);
}

void from_json(const json& j, Role& out) {
  j.at("id").get_to(out.id);
  j.at("guildId").get_to(out.guild_id);
  j.at("name").get_to(out.name);
  j.at("color").get_to(out.color);
  j.at("position").get_to(out.position);
  j.at("permissions").get_to(out.permissions);
  j.at("hoist").get_to(out.hoist);
  j.at("mentionable").get_to(out.mentionable);
}

void from_json(const json& j, VoiceState& out) {
  j.at("guildId").get_to(out.guild_id);
  j.at("userId").get_to(out.user_id);
  get_optional(j, "channelId", out.channel_id);
  get_defaulted(j, "selfMute", out.self_mute);
  get_defaulted(j, "selfDeaf", out.self_deaf);
  get_defaulted(j, "serverMute", out.server_mute);
  get_defaulted(j, "serverDeaf", out.server_deaf);
  get_defaulted(j, "streaming", out.streaming);
  get_defaulted(j, "watching", out.watching);
  get_defaulted(j, "away", out.away);
  get_optional(j, "movedBy", out.moved_by);
  get_optional(j, "connectionId", out.connection_id);
}

void from_json(const json& j, ChannelPermissions& out) {
  j.at("channelId").get_to(out.channel_id);
  j.at("permissions").get_to(out.permissions);
}

void from_json(const json& j, PresenceUpdate& out) {
  j.at("userId").get_to(out.user_id);
  j.at("status").get_to(out.status);
  get_defaulted(j, "version", out.version);
  get_defaulted(j, "platforms", out.platforms);
}

void from_json(const json& j, GuildSnapshot& out) {
  // Every list here except presences is required; a missing one throws out_of_range and the decode
  // fails.
  j.at("guild").get_to(out.guild);
  j.at("channels").get_to(out.channels);
  j.at("roles").get_to(out.roles);
  j.at("members").get_to(out.members);
  j.at("voiceStates").get_to(out.voice_states);
  j.at("permissions").get_to(out.permissions);
  j.at("channelPermissions").get_to(out.channel_permissions);
  // presences and presenceVersion may be absent and then keep the caller's values.
  get_defaulted(j, "presences", out.presences);
  get_defaulted(j, "presenceVersion", out.presence_version);
}

}  // namespace zun::model

namespace zun::bench {

namespace {
template <class T>
bool decode(std::string_view bytes, T& out) {
  // Parses the whole input into a tree first, then converts it; either step can throw.
  // parse_error, type_error and out_of_range all derive from json::exception, and
  // std::invalid_argument comes from the helpers above. Other exceptions, such as allocation
  // failure, propagate. On false, out may already be partly filled.
  try {
    const auto tree = nlohmann::json::parse(bytes.begin(), bytes.end());
    tree.get_to(out);
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  } catch (const std::invalid_argument&) {
    return false;
  }
}
}  // namespace

// Both entry points share one template and differ only in the target type.
bool nlohmann_messages(std::string_view bytes, std::vector<model::Message>& out) { return decode(bytes, out); }
bool nlohmann_snapshot(std::string_view bytes, model::GuildSnapshot& out) { return decode(bytes, out); }

}  // namespace zun::bench
