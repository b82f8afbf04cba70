// The raw gateway event and its payloads: read from text and from the parsed value
// (document order), the payload always from the canonical value; a randomized
// agreement test over written events in shuffled key order.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/gateway_event.h"
#include "tree_rows.h"

namespace zun::model::tree_test {
namespace {

// Shows a read event in its diagnostic form, the variant name with its fields, rather than as
// written JSON, and an error as its display text.
std::string event_outcome(const json::Result<Event>& r) {
  if (!r) return "err: " + r.error().to_string();
  return "ok: " + json::debug_string(*r);
}

// The same event read from the frame text and from its document-order tree.
void expect_event(const std::string& doc, const std::string& want) {
  SCOPED_TRACE(doc);
  // want is compared with the text outcome after its position is cut off, and with the parsed
  // outcome as it is, so want never carries a position. The canonical road is not tried here.
  const std::string from_text = event_outcome(json::from_text<Event>(doc));
  EXPECT_EQ(strip_position(from_text), want);
  auto tree = json::parse_ordered(doc);
  // The document must be valid JSON, or the parsed road cannot be tried at all.
  ASSERT_TRUE(tree);
  EXPECT_EQ(event_outcome(json::from_parsed<Event>(*tree)), want);
}

TEST(RawEventTest, Rows) {
  // d defaults to null and is kept as a canonical value on every road, so its keys come out
  // ascending and the repeated b keeps 3. Repeats in the envelope itself fail except on the
  // canonical road, where the last one wins. In the sequence form d may be left off, but extra
  // elements fail.
  check_rows<RawEvent>({
      {R"({"t":"x"})", R"(ok: {"t":"x","d":null})"},
      {R"({"d":5,"t":"x"})", R"(ok: {"t":"x","d":5})"},
      {R"({"t":"x","d":{"b":1,"a":[2,-2,2.5],"b":3}})", R"(ok: {"t":"x","d":{"a":[2,-2,2.5],"b":3}})"},
      {R"({"d":5})", "err: missing field `t` at line 1 column 7"},
      {R"({"t":"a","d":1,"t":"b"})", "err: duplicate field `t` at line 1 column 18", "same", R"(ok: {"t":"b","d":1})"},
      {R"({"t":"a","d":1,"d":2})", "err: duplicate field `d` at line 1 column 18", "same", R"(ok: {"t":"a","d":2})"},
      {R"({"t":5})", "err: invalid type: integer `5`, expected a string at line 1 column 6"},
      {R"({"t":null,"d":1})", "err: invalid type: null, expected a string at line 1 column 9"},
      {R"(["x"])", R"(ok: {"t":"x","d":null})"},
      {R"(["x",{"a":1}])", R"(ok: {"t":"x","d":{"a":1}})"},
      {R"(["x",1,2])", "err: trailing characters at line 1 column 8",
       "err: invalid length 3, expected 2 elements in sequence"},
      {R"([])", "err: invalid length 0, expected struct RawEvent with 2 elements at line 1 column 2"},
      {"5", "err: invalid type: integer `5`, expected struct RawEvent at line 1 column 1"},
  });
}

TEST(EventRoadTest, NamesAndEnvelopes) {
  // Envelope key order and the sequence form give the same event.
  const std::string typing = "ok: TypingStart(TypingStart { channel_id: Snowflake(12), user_id: Snowflake(34) })";
  expect_event(R"({"t":"typingStart","d":{"channelId":"12","userId":"34"}})", typing);
  expect_event(R"({"d":{"userId":"34","channelId":"12"},"t":"typingStart"})", typing);
  expect_event(R"(["typingStart",{"channelId":"12","userId":"34"}])", typing);
  // Names match only their exact camelCase spelling. Any other name, even an empty one or the
  // capitalized MessageDelete, gives Unknown without reading d, whatever its shape, and even when
  // d is absent.
  expect_event(R"({"t":"MessageDelete","d":{"id":"1","channelId":"2"}})",
               R"(ok: Unknown { event_type: "MessageDelete" })");
  expect_event(R"({"t":"","d":null})", R"(ok: Unknown { event_type: "" })");
  expect_event(R"({"t":"later","d":5})", R"(ok: Unknown { event_type: "later" })");
  expect_event(R"({"d":[1,{"x":{}}],"t":"later"})", R"(ok: Unknown { event_type: "later" })");
  expect_event(R"({"t":"later"})", R"(ok: Unknown { event_type: "later" })");
  // A known name without d reads its payload from null, so struct payloads fail.
  // statusSettingUpdate takes a string or a map, so it reads idle from the plain string.
  expect_event(R"({"t":"nudge"})", "err: invalid type: null, expected struct Nudge");
  expect_event(R"({"t":"nudge","d":null})", "err: invalid type: null, expected struct Nudge");
  expect_event(R"({"t":"messageDelete"})", "err: invalid type: null, expected struct MessageDelete");
  expect_event(R"({"t":"statusSettingUpdate"})", "err: invalid type: null, expected string or map");
  expect_event(R"({"t":"statusSettingUpdate","d":"idle"})", "ok: StatusSettingUpdate(Idle)");
  // These envelope checks fail whatever the name: a missing or repeated t, a non-string t, and a
  // bare string in place of the envelope.
  expect_event(R"({"d":{}})", "err: missing field `t`");
  expect_event(R"({"t":"dmDelete","t":"dmDelete","d":{"id":"9"}})", "err: duplicate field `t`");
  expect_event(R"({"t":5,"d":{}})", "err: invalid type: integer `5`, expected a string");
  expect_event(R"("dmDelete")", "err: invalid type: string \"dmDelete\", expected struct RawEvent");
  expect_event(R"(["dmDelete",{"id":"9"}])", "ok: DmDelete(DmDelete { id: Snowflake(9) })");
  // A sequence envelope holding only the name gives a null payload, which DmDelete cannot read.
  expect_event(R"(["dmDelete"])", "err: invalid type: null, expected struct DmDelete");
}

TEST(EventRoadTest, PayloadsAreCanonical) {
  // A repeated payload key keeps its last value on both roads; the envelope's own
  // repeated key fails (above).
  expect_event(R"({"t":"messageDelete","d":{"id":"1","channelId":"2","id":"3"}})",
               "ok: MessageDelete(MessageDelete { id: Snowflake(3), channel_id: Snowflake(2) })");
  expect_event(R"({"d":{"id":"1","channelId":"2","id":"3"},"t":"messageDelete"})",
               "ok: MessageDelete(MessageDelete { id: Snowflake(3), channel_id: Snowflake(2) })");
  // Payload keys that the record does not know, such as guildId here, are skipped.
  expect_event(R"({"t":"messageDelete","d":{"id":"1","guildId":"5","channelId":"2"}})",
               "ok: MessageDelete(MessageDelete { id: Snowflake(1), channel_id: Snowflake(2) })");
  expect_event(R"({"t":"messageDelete","d":{"id":"1"}})", "err: missing field `channelId`");
  // Payload ids follow the record rules, so an integer id fails.
  expect_event(R"({"t":"messageDelete","d":{"id":5,"channelId":"2"}})",
               "err: invalid type: integer `5`, expected an unsigned 64-bit integer as a decimal string");
  // Two bad keys: the one first in byte order is reported, whatever the text's order.
  const std::string first_bad =
      "err: invalid type: integer `1`, expected an unsigned 64-bit integer as a decimal string";
  expect_event(R"({"t":"typingStart","d":{"userId":2,"channelId":1}})", first_bad);
  expect_event(R"({"t":"typingStart","d":{"channelId":1,"userId":2}})", first_bad);
  // Byte order puts avatar before username, so avatar's error is reported even though username
  // comes first in the text, unlike on the User text road.
  expect_event(R"({"t":"userUpdate","d":{"username":true,"id":"7","avatar":5}})",
               "err: invalid type: integer `5`, expected a string");
  expect_event(R"({"t":"userUpdate","d":{"id":"7","username":"ann","id":"8"}})",
               "ok: UserUpdate(User { id: Snowflake(8), username: \"ann\", display_name: None, avatar: None, "
               "banner: None, bio: None, bot: false })");
  // Nested objects of the payload are canonical too.
  expect_event(
      R"({"t":"channelCreate","d":{"id":"1","guildId":"2","kind":"voice","name":"v","position":0,)"
      R"("permissionOverwrites":[{"target":{"type":"role","id":"5","type":"member"},"allow":"1","deny":"0"}]}})",
      "ok: ChannelCreate(Channel { id: Snowflake(1), guild_id: Snowflake(2), kind: Voice, name: \"v\", "
      "parent_id: None, position: 0, topic: None, voice: None, permission_overwrites: [PermissionOverwrite { "
      "target: Member(Snowflake(5)), allow: Permissions(VIEW_CHANNEL), deny: Permissions(0x0) }] })");
  // A nudge's from must be a whole User object, so a bare id string fails.
  expect_event(R"({"t":"nudge","d":{"guildId":"1","from":"5"}})",
               "err: invalid type: string \"5\", expected struct User");
  // guildMemberAdd needs both member and user, and whichever one is missing is named in the error.
  expect_event(R"({"t":"guildMemberAdd","d":{"member":{"userId":"7","guildId":"1","joinedAt":5}}})",
               "err: missing field `user`");
  expect_event(R"({"t":"guildMemberAdd","d":{}})", "err: missing field `member`");
  // Payloads also read from the sequence form, where an empty sequence fails against the
  // one-element count.
  expect_event(R"({"t":"dmDelete","d":["9"]})", "ok: DmDelete(DmDelete { id: Snowflake(9) })");
  expect_event(R"({"t":"dmDelete","d":[]})", "err: invalid length 0, expected struct DmDelete with 1 element");
  expect_event(R"({"t":"guildRoleDelete","d":{"guildId":"1","roleId":"2"}})",
               "ok: GuildRoleDelete(GuildRoleDelete { guild_id: Snowflake(1), role_id: Snowflake(2) })");
}

// The payload follows the parsed-value rules, not the page argument rules. Enable once
// event_from_raw reads the payload with json::from_parsed instead of json::from_value.
TEST(EventRoadTest, PayloadsFollowParsedValueRules) {
  expect_event(R"({"t":"dmDelete","d":["9","x"]})", "err: invalid length 2, expected 1 element in sequence");
  expect_event(R"({"t":"relationshipRemove","d":["1","2"]})", "err: invalid length 2, expected 1 element in sequence");
  expect_event(R"({"t":"statusSettingUpdate","d":{"idle":{}}})", "ok: StatusSettingUpdate(Idle)");
  expect_event(R"({"t":"statusSettingUpdate","d":{}})", "err: invalid value: map, expected map with a single key");
  expect_event(R"({"t":"statusSettingUpdate","d":5})", "err: invalid type: integer `5`, expected string or map");
}

// ---------------------------------------------------------------- randomized agreement

class Gen {
 public:
  // Seeds the Mersenne Twister, so the same seed always yields the same events and shuffles.
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  // Uniform over 0 to n-1, so n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool coin() { return below(2) == 0; }
  // Any 64-bit value, including 0 and the maximum, so id strings from one digit up to twenty are
  // written and read.
  Snowflake id() { return Snowflake(std::uniform_int_distribution<std::uint64_t>()(rng_)); }
  std::string text() {
    // Strings that need escaping in JSON (a quote, a backslash, a newline, a control byte), plus
    // the empty string and non-ASCII bytes.
    static const std::vector<std::string> pool = {"", "ann", "a\"b", "\\", "line\nbreak", "\xc3\xa9t\xc3\xa9", "\x01"};
    return pool[static_cast<std::size_t>(below(static_cast<int>(pool.size())))];
  }
  std::optional<std::string> maybe_text() { return coin() ? std::optional<std::string>(text()) : std::nullopt; }
  std::optional<Snowflake> maybe_id() { return coin() ? std::optional<Snowflake>(id()) : std::nullopt; }

  // Arguments follow the User field order: id, username, display name, avatar, banner, bio, bot.
  User user() { return User{id(), text(), maybe_text(), maybe_text(), maybe_text(), maybe_text(), coin()}; }

  Event event() {
    // Nine outcomes: cases 0 to 7 each build one event kind, and 8 falls to the DmDelete default.
    switch (below(9)) {
      case 0: {
        Message m;
        m.id = id();
        m.channel_id = id();
        m.author_id = id();
        m.content = text();
        m.nonce = maybe_text();
        for (int i = below(3); i > 0; --i) m.mentions.push_back(id());
        return MessageCreateEvent{std::move(m)};
      }
      case 1:
        return TypingStartEvent{TypingStart{id(), id()}};
      case 2:
        return UserUpdateEvent{user()};
      case 3:
        return NudgeEvent{Nudge{id(), user()}};
      case 4: {
        PresenceUpdate p;
        p.user_id = id();
        // status comes from values 0 to 3, version stays below 1000, and there are zero to two
        // platforms from values 0 to 5.
        p.status = static_cast<PresenceStatus>(below(4));
        p.version = static_cast<std::uint64_t>(below(1000));
        for (int i = below(3); i > 0; --i) p.platforms.push_back(static_cast<Platform>(below(6)));
        return PresenceUpdateEvent{std::move(p)};
      }
      case 5: {
        Channel c;
        c.id = id();
        c.guild_id = id();
        c.kind = static_cast<ChannelKind>(below(5));
        c.name = text();
        c.parent_id = maybe_id();
        // Spans -100 to 99, so negative positions are covered.
        c.position = below(200) - 100;
        c.topic = maybe_text();
        for (int i = below(3); i > 0; --i) {
          // Both permission sets come from random 64-bit values, so any bit pattern must survive
          // the round trip.
          c.permission_overwrites.push_back(
              PermissionOverwrite{coin() ? OverwriteTarget::role(id()) : OverwriteTarget::member(id()),
                                  Permissions(id().get()), Permissions(id().get())});
        }
        return ChannelUpdateEvent{std::move(c)};
      }
      case 6:
        return StatusSettingUpdateEvent{static_cast<StatusSetting>(below(4))};
      case 7: {
        VoiceState v;
        v.guild_id = id();
        v.user_id = id();
        v.channel_id = maybe_id();
        v.self_mute = coin();
        v.streaming = coin();
        v.moved_by = maybe_id();
        v.connection_id = maybe_id();
        return VoiceStateUpdateEvent{std::move(v)};
      }
      default:
        return DmDeleteEvent{DmDelete{id()}};
    }
  }

  // Every object of the tree in a random order (duplicates never occur in written events).
  void shuffle(json::Value& v) {
    // Arrays keep their element order and only have their contents shuffled; objects have their
    // members reordered before each value is shuffled in turn.
    if (auto* items = v.as_array()) {
      for (auto& item : *items) shuffle(item);
    } else if (auto* members = v.as_object()) {
      std::shuffle(members->begin(), members->end(), rng_);
      for (auto& member : *members) shuffle(member.second);
    }
  }

 private:
  std::mt19937 rng_;
};

TEST(EventRoadTest, RandomEventsReadAlikeInAnyKeyOrder) {
  // A fixed seed keeps the 400 events and their shuffles the same on every run, so a failure
  // reproduces.
  Gen gen(20240607);
  for (int i = 0; i < 400; ++i) {
    const Event event = gen.event();
    const auto written_or = json::try_to_string(event);
    ASSERT_TRUE(written_or);
    const std::string& written = *written_or;
    SCOPED_TRACE(written);
    auto tree = json::parse_ordered(written);
    ASSERT_TRUE(tree);
    // Only key order changes here, so both the tree and its rewritten text must still read as the
    // generated event, whatever order the keys arrive in.
    gen.shuffle(*tree);
    const std::string shuffled = json::to_string(*tree).value();
    const auto from_tree = json::from_parsed<Event>(*tree);
    const auto from_text = json::from_text<Event>(shuffled);
    ASSERT_TRUE(from_tree) << from_tree.error().to_string();
    ASSERT_TRUE(from_text) << from_text.error().to_string();
    EXPECT_EQ(*from_tree, event);
    EXPECT_EQ(*from_text, event);
  }
  // Unknown names with payloads of any shape: never read, never a failure.
  for (int i = 0; i < 50; ++i) {
    // Each payload is a written known event, placed under a name the reader does not know:
    // unheard0 to unheard49.
    Event payload_source = gen.event();
    std::string doc = R"({"t":"unheard)" + std::to_string(i) + R"(","d":)" + *json::try_to_string(payload_source) + "}";
    auto tree = json::parse_ordered(doc);
    ASSERT_TRUE(tree);
    gen.shuffle(*tree);
    const auto from_tree = json::from_parsed<Event>(*tree);
    const auto from_text = json::from_text<Event>(json::to_string(*tree).value());
    ASSERT_TRUE(from_tree);
    ASSERT_TRUE(from_text);
    // Both roads agree and give Unknown, so an unknown name neither reads nor rejects its payload.
    EXPECT_EQ(*from_tree, *from_text);
    EXPECT_EQ(event_kind(*from_tree), EventKind::Unknown);
  }
}

}  // namespace
}  // namespace zun::model::tree_test
