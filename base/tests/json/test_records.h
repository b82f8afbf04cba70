/*
 * Declares the records, enumerations and tagged variants that the JSON reader and writer tests
 * decode and encode. Each record lists its members with field, each enumeration pairs values with
 * names, and each tagged type pairs the alternatives of a std::variant, in order, with tag names,
 * so a variant's index picks its tag. Field options such as defaulted and the omit_when_ ones
 * chain on each field and decide what a missing key reads as and when a key is left out of output.
 * Id travels as a decimal string through its Codec specialization, and the names given to the
 * tagged helpers show up in error messages.
 */
#pragma once
// Small records shaped like the model's, for the reader and writer tests.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/enumeration.h"
#include "base/json/record.h"
#include "base/json/tagged.h"

namespace zun::json::test {

// An identifier carried as a decimal string.
struct Id {
  constexpr Id() = default;
  constexpr explicit Id(std::uint64_t v) : value(v) {}
  constexpr std::uint64_t get() const { return value; }
  // The defaulted <=> compares value. That gives the ordering the std::map keyed by Id in Settings
  // needs, and the equality the records' defaulted == rely on.
  friend constexpr auto operator<=>(Id, Id) = default;
  std::uint64_t value = 0;
};

}  // namespace zun::json::test

// Reading and writing come from DecimalStringCodec, so an Id appears in JSON as a string of
// digits; the tagged tests show an integer being refused. debug writes an Id as Id(n).
template <>
struct zun::json::Codec<zun::json::test::Id> : zun::json::DecimalStringCodec<zun::json::test::Id> {
  static void debug(std::string& out, zun::json::test::Id v) { out += "Id(" + std::to_string(v.get()) + ")"; }
};

namespace zun::json::test {

enum class Plan { Free, Standard, Pro, Community, Internal };
// Each value maps to one name. No catch-all is set, unlike Kind and Os.
constexpr auto json_enum(Plan) {
  return enumeration<Plan>("Plan", {{Plan::Free, "free"},
                                    {Plan::Standard, "standard"},
                                    {Plan::Pro, "pro"},
                                    {Plan::Community, "community"},
                                    {Plan::Internal, "internal"}});
}

enum class Kind { Category, Text, Voice, Announcement, Unknown };
// Kind::Unknown is both listed under its own name and set as the catch-all.
constexpr auto json_enum(Kind) {
  return enumeration<Kind>("Kind", {{Kind::Category, "category"},
                                    {Kind::Text, "text"},
                                    {Kind::Voice, "voice"},
                                    {Kind::Announcement, "announcement"},
                                    {Kind::Unknown, "unknown"}})
      .catch_all(Kind::Unknown);
}

enum class Side { Role, Member };
// Same two names, in the same order, as the tags of Target.
constexpr auto json_enum(Side) { return enumeration<Side>("Side", {{Side::Role, "role"}, {Side::Member, "member"}}); }

enum class Level { Off, Light, Standard, Strong };
// Level::Standard, the default in Rules, is written "standard", a name Plan also uses; each
// enumeration keeps its own table.
constexpr auto json_enum(Level) {
  return enumeration<Level>(
      "Level",
      {{Level::Off, "off"}, {Level::Light, "light"}, {Level::Standard, "standard"}, {Level::Strong, "strong"}});
}

enum class Status { Online, Idle, DoNotDisturb, Invisible };
constexpr auto json_enum(Status) {
  return enumeration<Status>("Status", {{Status::Online, "online"},
                                        {Status::Idle, "idle"},
                                        {Status::DoNotDisturb, "doNotDisturb"},
                                        {Status::Invisible, "invisible"}});
}

enum class Os { Windows, Linux, Unknown };
constexpr auto json_enum(Os) {
  // Same catch-all pattern as Kind.
  return enumeration<Os>("Os", {{Os::Windows, "windows"}, {Os::Linux, "linux"}, {Os::Unknown, "unknown"}})
      .catch_all(Os::Unknown);
}

// A trailing field that the array form may leave off.
struct ClientInfo {
  Os os = Os::Unknown;
  std::optional<std::string> version;
  friend bool operator==(const ClientInfo&, const ClientInfo&) = default;
  // version is defaulted, so the array form may stop after os, and omit_when_absent leaves version
  // out of the output when it is empty.
  static constexpr auto json_record() {
    return record("ClientInfo", field<&ClientInfo::os>("os"),
                  field<&ClientInfo::version>("version").defaulted().omit_when_absent());
  }
};

struct ChannelPermissions {
  Id channel_id;
  Id permissions;
  friend bool operator==(const ChannelPermissions&, const ChannelPermissions&) = default;
  // Both members are Ids, so both keys hold decimal strings.
  static constexpr auto json_record() {
    return record("ChannelPermissions", field<&ChannelPermissions::channel_id>("channelId"),
                  field<&ChannelPermissions::permissions>("permissions"));
  }
};

struct User {
  Id id;
  std::string username;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar;
  std::optional<std::string> banner;
  std::optional<std::string> bio;
  bool bot = false;

  friend bool operator==(const User&, const User&) = default;
  // The optional strings carry no defaulted, like note in Rules. Only bot may be missing, and it
  // then reads as false.
  static constexpr auto json_record() {
    return record("User", field<&User::id>("id"), field<&User::username>("username"),
                  field<&User::display_name>("displayName"), field<&User::avatar>("avatar"),
                  field<&User::banner>("banner"), field<&User::bio>("bio"), field<&User::bot>("bot").defaulted());
  }
};

struct Bot {
  User user;
  Id guild_id;
  std::optional<Id> creator_id;
  std::uint64_t created_at = 0;

  friend bool operator==(const Bot&, const Bot&) = default;
  // user nests a whole User record. created_at is a std::uint64_t rather than an Id, so it does
  // not go through the Id codec.
  static constexpr auto json_record() {
    return record("Bot", field<&Bot::user>("user"), field<&Bot::guild_id>("guildId"),
                  field<&Bot::creator_id>("creatorId"), field<&Bot::created_at>("createdAt"));
  }
};

struct Guild {
  Id id;
  std::string name;
  Id owner_id;
  Plan plan = Plan::Free;
  std::optional<std::string> icon;
  std::optional<std::string> banner;

  friend bool operator==(const Guild&, const Guild&) = default;
  static constexpr auto json_record() {
    // plan is read and written through the Plan enumeration's names.
    return record("Guild", field<&Guild::id>("id"), field<&Guild::name>("name"), field<&Guild::owner_id>("ownerId"),
                  field<&Guild::plan>("plan"), field<&Guild::icon>("icon"), field<&Guild::banner>("banner"));
  }
};

// Twelve fields, nine of them defaulted in the array form.
struct VoiceState {
  Id guild_id;
  Id user_id;
  std::optional<Id> channel_id;
  bool self_mute = false;
  bool self_deaf = false;
  bool server_mute = false;
  bool server_deaf = false;
  bool streaming = false;
  std::vector<Id> watching;
  bool away = false;
  std::optional<Id> moved_by;
  std::optional<Id> connection_id;

  friend bool operator==(const VoiceState&, const VoiceState&) = default;
  static constexpr auto json_record() {
    // guildId, userId, channelId and movedBy carry no defaulted. connectionId comes last and is
    // both defaulted and omit_when_absent, so the array form can stop before it and the output
    // skips it when it is empty.
    return record("VoiceState", field<&VoiceState::guild_id>("guildId"), field<&VoiceState::user_id>("userId"),
                  field<&VoiceState::channel_id>("channelId"), field<&VoiceState::self_mute>("selfMute").defaulted(),
                  field<&VoiceState::self_deaf>("selfDeaf").defaulted(),
                  field<&VoiceState::server_mute>("serverMute").defaulted(),
                  field<&VoiceState::server_deaf>("serverDeaf").defaulted(),
                  field<&VoiceState::streaming>("streaming").defaulted(),
                  field<&VoiceState::watching>("watching").defaulted(), field<&VoiceState::away>("away").defaulted(),
                  field<&VoiceState::moved_by>("movedBy"),
                  field<&VoiceState::connection_id>("connectionId").defaulted().omit_when_absent());
  }
};

struct MessageDelete {
  Id id;
  Id channel_id;
  friend bool operator==(const MessageDelete&, const MessageDelete&) = default;
  static constexpr auto json_record() {
    // The payload of Event's messageDelete; the tagged tests read it from an object and from a
    // two-element array.
    return record("MessageDelete", field<&MessageDelete::id>("id"), field<&MessageDelete::channel_id>("channelId"));
  }
};

// One field of each scalar kind, every one optional so that a row can set one.
struct Scalars {
  std::optional<std::uint16_t> u16;
  std::optional<std::uint32_t> u32;
  std::optional<std::uint64_t> u64;
  std::optional<std::int32_t> i32;
  std::optional<float> f32;
  std::optional<double> f64;
  std::optional<std::string> text;
  std::optional<bool> flag;
  std::optional<std::vector<Id>> ids;
  std::optional<Plan> plan;
  std::optional<Kind> kind;

  friend bool operator==(const Scalars&, const Scalars&) = default;
  // Every field is omit_when_absent, so the written output holds only the fields a test sets.
  static constexpr auto json_record() {
    return record("Scalars", field<&Scalars::u16>("u16").omit_when_absent(),
                  field<&Scalars::u32>("u32").omit_when_absent(), field<&Scalars::u64>("u64").omit_when_absent(),
                  field<&Scalars::i32>("i32").omit_when_absent(), field<&Scalars::f32>("f32").omit_when_absent(),
                  field<&Scalars::f64>("f64").omit_when_absent(), field<&Scalars::text>("text").omit_when_absent(),
                  field<&Scalars::flag>("flag").omit_when_absent(), field<&Scalars::ids>("ids").omit_when_absent(),
                  field<&Scalars::plan>("plan").omit_when_absent(), field<&Scalars::kind>("kind").omit_when_absent());
  }
};

// Presence and write rules side by side.
struct Rules {
  std::string name;
  std::optional<std::string> note;                  // optional, null when absent
  std::optional<std::uint32_t> limit;               // optional and defaulted, left out when absent
  std::vector<std::string> tags;                    // defaulted, left out when empty
  bool pinned = false;                              // defaulted, left out when false
  std::optional<std::optional<std::string>> topic;  // three states
  Level level = Level::Standard;                    // defaulted to its initial value
  std::uint32_t retries = 0;                        // defaulted by a function

  friend bool operator==(const Rules&, const Rules&) = default;
  static constexpr auto json_record() {
    // A missing retries key reads as 3, the lambda's value, not the member's 0.
    return record("Rules", field<&Rules::name>("name"), field<&Rules::note>("note"),
                  field<&Rules::limit>("limit").defaulted().omit_when_absent(),
                  field<&Rules::tags>("tags").defaulted().omit_when_empty(),
                  field<&Rules::pinned>("pinned").defaulted().omit_when_false(), field<&Rules::topic>("topic"),
                  field<&Rules::level>("level").defaulted(),
                  field<&Rules::retries>("retries").defaulted([] { return std::uint32_t{3}; }));
  }
};

// Adjacently tagged with a content key: {"type": "role", "id": "9"}.
struct Target {
  // Both alternatives are Id, so the variant index, not the type, decides the tag: index 0 is role
  // and index 1 is member, as the buffered test with [1,"9"] shows.
  std::variant<Id, Id> value;
  friend bool operator==(const Target&, const Target&) = default;
  static constexpr auto json_tagged() {
    // "type" is the tag key and "id" the content key.
    return adjacently_tagged<&Target::value>("Target", "type", "id", {{"role"}, {"member"}});
  }
};

struct Overwrite {
  // An adjacently tagged value nested inside a record.
  Target target;
  Id allow;
  friend bool operator==(const Overwrite&, const Overwrite&) = default;
  static constexpr auto json_record() {
    return record("Overwrite", field<&Overwrite::target>("target"), field<&Overwrite::allow>("allow"));
  }
};

// Internally tagged by "mode".
struct Manual {
  // A float, so an integer in the input is written back with a fractional part.
  float threshold_db = 0;
  friend bool operator==(const Manual&, const Manual&) = default;
  static constexpr auto json_record() { return record("Manual", field<&Manual::threshold_db>("thresholdDb")); }
};
struct PushToTalk {
  // Covers the full u32 range, up to 4294967295.
  std::uint32_t release_ms = 0;
  friend bool operator==(const PushToTalk&, const PushToTalk&) = default;
  static constexpr auto json_record() { return record("PushToTalk", field<&PushToTalk::release_ms>("releaseMs")); }
};
struct Gate {
  // std::monostate at index 0 is auto, which has no fields; Manual and PushToTalk follow in the
  // order of the tag list.
  std::variant<std::monostate, Manual, PushToTalk> value;
  friend bool operator==(const Gate&, const Gate&) = default;
  static constexpr auto json_tagged() {
    // The "mode" key sits in the same object as the variant's own fields.
    return internally_tagged<&Gate::value>("Gate", "mode", {{"auto"}, {"manual"}, {"pushToTalk"}});
  }
};

// Adjacently tagged with a catch-all that keeps the unknown name and has no written form.
struct UnknownEvent {
  std::string name;
  friend bool operator==(const UnknownEvent&, const UnknownEvent&) = default;
};
struct Event {
  // Alternatives in tag-list order: messageDelete, userUpdate, ping with no content, then the
  // catch-all.
  std::variant<MessageDelete, User, std::monostate, UnknownEvent> value;
  friend bool operator==(const Event&, const Event&) = default;
  static constexpr auto json_tagged() {
    // catch_all(3) picks the fourth entry, UnknownEvent. That entry's second string gives the name
    // Unknown seen in the write error.
    return adjacently_tagged<&Event::value>("Event", "t", "d",
                                            {{"messageDelete"}, {"userUpdate"}, {"ping"}, {"", "Unknown"}})
        .catch_all(3);
  }
};

struct Settings {
  std::string server_url;
  std::optional<User> user;
  // Keyed by Id, so it relies on Id's ordering. Being defaulted, a missing key leaves the map
  // empty.
  std::map<Id, float> volumes;
  // Defaulted, so a missing gate reads as the monostate alternative, auto.
  Gate gate;
  friend bool operator==(const Settings&, const Settings&) = default;
  static constexpr auto json_record() {
    return record("Settings", field<&Settings::server_url>("serverUrl"), field<&Settings::user>("user"),
                  field<&Settings::volumes>("volumes").defaulted(), field<&Settings::gate>("gate").defaulted());
  }
};

}  // namespace zun::json::test
