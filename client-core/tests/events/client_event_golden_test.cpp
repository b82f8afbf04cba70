// The written form of every client event kind: the envelope, each payload's key order,
// ids beyond 2^53 as strings, null for unknown pings and for non-finite levels, whole
// floats with their ".0", and the page payloads written inside their events exactly as
// on their own.

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/client_event.h"
#include "model/preferences.h"

namespace zun::client_core {
namespace {

using namespace model;

// Twenty digits appear quoted in every id field below; the only place the same value is written as
// a bare number is uploadProgress's sent count.
constexpr std::uint64_t kBig = 18446744073709551615ULL;  // 2^64 - 1: twenty digits
// Used as the user, owner, author and presence id across the samples, so each of those goldens
// shows it quoted rather than rounded.
constexpr std::uint64_t kAbove53 = 9007199254740993ULL;  // 2^53 + 1: not exact in a double

// kUserJson is this user's expected text: the two nullopt fields come out as avatar and banner
// null, and the quoted bio proves escaping inside a string.
User sample_user() {
  return User{Snowflake(kAbove53),      "ayse", std::string("Ayşe"), std::nullopt, std::nullopt,
              std::string("bio \"q\""), false};
}

// Edited time and attachments keep their defaults, which kMessageJson expects as null and an empty
// array; mentions are written as an array of id strings, here ["3"].
Message sample_message() {
  Message m;
  m.id = Snowflake(kBig);
  m.channel_id = Snowflake(7);
  m.author_id = Snowflake(kAbove53);
  m.content = "merhaba";
  m.nonce = "n-1";
  m.mentions = {Snowflake(3)};
  return m;
}

// One guild with one channel, role and member, reusing id 5 for guild, role and overwrite target;
// voice states, presences and presence version stay default and appear in kGuildJson as [], [] and
// 0.
GuildSnapshot sample_guild() {
  GuildSnapshot g;
  g.guild = Guild{Snowflake(5), "Kulüp", Snowflake(kAbove53), PlanId::Free, std::nullopt, std::nullopt};
  Channel c;
  c.id = Snowflake(6);
  c.guild_id = Snowflake(5);
  c.kind = ChannelKind::Text;
  c.name = "genel";
  // Permission sets are written as decimal strings, so allow 0 and deny 2 become "0" and "2", and
  // the target becomes an object holding type role and the id.
  c.permission_overwrites = {PermissionOverwrite{OverwriteTarget::role(Snowflake(5)), Permissions(0), Permissions(2)}};
  g.channels = {c};
  g.roles = {Role{Snowflake(5), Snowflake(5), "@everyone", 0, 0, Permissions(1), false, false}};
  g.members = {
      GuildMember{Member{Snowflake(kAbove53), Snowflake(5), std::nullopt, {}, Timestamp(1700)}, sample_user()}};
  // Written as "33554431": the decimal form of 0x1FFFFFF in quotes, the same rule as the
  // overwrite's allow and deny.
  g.permissions = Permissions(0x1FFFFFF);
  g.channel_permissions = {ChannelPermissions{Snowflake(6), Permissions(0x1FFFFFF)}};
  return g;
}

// Shared by the guild member, DM recipient and relationship goldens, so a change in how users are
// written is made once here and then holds for all of them.
const std::string kUserJson =
    R"({"id":"9007199254740993","username":"ayse","displayName":"Ayşe","avatar":null,"banner":null,"bio":"bio \"q\"","bot":false})";
const std::string kMessageJson =
    R"({"id":"18446744073709551615","channelId":"7","authorId":"9007199254740993","content":"merhaba","nonce":"n-1","editedAt":null,"attachments":[],"mentions":["3"]})";
// Built by concatenation so the member's user is kUserJson byte for byte; the same text is the
// guild event's data and the single element of the signed-in snapshot's guilds.
const std::string kGuildJson =
    R"({"guild":{"id":"5","name":"Kulüp","ownerId":"9007199254740993","plan":"free","icon":null,"banner":null},)"
    R"("channels":[{"id":"6","guildId":"5","kind":"text","name":"genel","parentId":null,"position":0,"topic":null,"voice":null,)"
    R"("permissionOverwrites":[{"target":{"type":"role","id":"5"},"allow":"0","deny":"2"}]}],)"
    R"("roles":[{"id":"5","guildId":"5","name":"@everyone","color":0,"position":0,"permissions":"1","hoist":false,"mentionable":false}],)"
    R"("members":[{"member":{"userId":"9007199254740993","guildId":"5","nick":null,"roleIds":[],"joinedAt":1700},"user":)" +
    kUserJson +
    R"(}],"voiceStates":[],"permissions":"33554431","channelPermissions":[{"channelId":"6","permissions":"33554431"}],)"
    R"("presences":[],"presenceVersion":0})";

// One golden case: a label shown by SCOPED_TRACE on failure, the event to write and the exact text
// expected, compared as a whole string so key order counts.
struct Row {
  const char* name;
  ClientEvent event;
  std::string want;
};

std::vector<Row> rows() {
  // Negative infinity must be written as null, as the audioLevels row's inputDb shows.
  const float inf = std::numeric_limits<float>::infinity();
  // Fields not set here show what their defaults write: rtt and estimated latency become null,
  // loss out and jitter buffer become 0.0, and shareOut becomes null.
  ConnectionStats stats;
  stats.loss_in_pct = 1.5f;
  stats.in_kbps = 42.25f;
  // Written as 0.1, the shortest text that reads back to this float, not the longer decimal a
  // widened double would print.
  stats.out_kbps = 0.1f;
  // NaN is written as null, like infinity.
  stats.jitter_ms = std::nanf("");
  // Whole values such as 30.0f keep their ".0" in the output, while integer fields such as dropped
  // and width are plain numbers.
  stats.stream_in = StreamInStats{30.0f, 2, 1, 12.5f, 1920, 1080, 2500.0f, 0.0f, 3.0f, 40.0f};
  // A copy of the first stats with a share added and the incoming stream removed, so the second
  // voiceStats row shows shareOut filled and streamIn null.
  ConnectionStats with_share = stats;
  with_share.rtt_ms = 8.0f;
  with_share.estimated_latency_ms = 80.5f;
  with_share.share_out = ShareOutStats{29.5f, 30.0f, 1280, 720, 1800.0f, 2000.0f, "bandwidth", "libvpx", 0, 4, 1};
  with_share.stream_in.reset();

  // Sets every snapshot field the signed-out row leaves at its default, so the two rows together
  // cover each field in both states.
  ClientSnapshot signed_in;
  // SessionUser writes the user's own keys flat and appends serverUrl, as the me object in this
  // row's golden shows.
  signed_in.me = SessionUser{sample_user(), "https://chat.example.test"};
  signed_in.guilds = {sample_guild()};
  signed_in.connection = ConnectionStatus{ConnectionState::Connected, 12};
  signed_in.voice = VoiceStatus{VoicePhase::Connected, Snowflake(5), Snowflake(kBig), true, false};
  signed_in.status = StatusSetting::DoNotDisturb;
  // Owner and name are nullopt and come out as null; the last message id is kBig in quotes.
  signed_in.dms = {DmChannel{Snowflake(11), {sample_user()}, std::nullopt, std::nullopt, Snowflake(kBig)}};
  signed_in.relationships = {
      Relationship{sample_user(), RelationshipKind::Friend, Timestamp(99),
                   PresenceUpdate{Snowflake(kAbove53), PresenceStatus::Idle, 4, {Platform::Linux}}}};

  return {
      {"connection without ping", ClientEvent{ConnectionStatus{ConnectionState::Connecting, std::nullopt}},
       R"({"type":"connection","data":{"state":"connecting","pingMs":null}})"},
      {"connection with ping", ClientEvent{ConnectionStatus{ConnectionState::Reconnecting, 0}},
       R"({"type":"connection","data":{"state":"reconnecting","pingMs":0}})"},
      {"signed-out snapshot", ClientEvent{ClientSnapshot{}},
       R"({"type":"snapshot","data":{"me":null,"guilds":[],"connection":{"state":"connecting","pingMs":null},)"
       R"("voice":{"state":"idle","guildId":null,"channelId":null,"selfMute":false,"selfDeaf":false},)"
       R"("status":"online","dms":[],"relationships":[]}})"},
      {"signed-in snapshot", ClientEvent{signed_in},
       R"({"type":"snapshot","data":{"me":{"id":"9007199254740993","username":"ayse","displayName":"Ayşe","avatar":null,)"
       R"("banner":null,"bio":"bio \"q\"","bot":false,"serverUrl":"https://chat.example.test"},"guilds":[)" +
           kGuildJson +
           R"(],"connection":{"state":"connected","pingMs":12},)"
           R"("voice":{"state":"connected","guildId":"5","channelId":"18446744073709551615","selfMute":true,"selfDeaf":false},)"
           R"("status":"doNotDisturb","dms":[{"id":"11","recipients":[)" +
           kUserJson + R"(],"ownerId":null,"name":null,"lastMessageId":"18446744073709551615"}],)" +
           R"("relationships":[{"user":)" + kUserJson +
           R"(,"kind":"friend","since":99,"presence":{"userId":"9007199254740993","status":"idle","version":4,"platforms":["linux"]}}]}})"},
      {"guild", ClientEvent{sample_guild()}, R"({"type":"guild","data":)" + kGuildJson + "}"},
      {"gateway", ClientEvent{Event{DmDeleteEvent{DmDelete{Snowflake(kBig)}}}},
       R"({"type":"gateway","data":{"t":"dmDelete","d":{"id":"18446744073709551615"}}})"},
      {"gateway status", ClientEvent{Event{StatusSettingUpdateEvent{StatusSetting::Invisible}}},
       R"({"type":"gateway","data":{"t":"statusSettingUpdate","d":"invisible"}})"},
      {"messageAck", ClientEvent{MessageAckPayload{"n-1", sample_message()}},
       R"({"type":"messageAck","data":{"nonce":"n-1","message":)" + kMessageJson + "}}"},
      {"messageFailed", ClientEvent{MessageFailedPayload{"n-2", ClientError::network("connection refused")}},
       R"({"type":"messageFailed","data":{"nonce":"n-2","error":{"code":10001,"message":"network error: connection refused"}}})"},
      {"voice idle", ClientEvent{VoiceStatus{}},
       R"({"type":"voice","data":{"state":"idle","guildId":null,"channelId":null,"selfMute":false,"selfDeaf":false}})"},
      {"voice reconnecting",
       ClientEvent{VoiceStatus{VoicePhase::Reconnecting, Snowflake(1), Snowflake(2), false, true}},
       R"({"type":"voice","data":{"state":"reconnecting","guildId":"1","channelId":"2","selfMute":false,"selfDeaf":true}})"},
      {"voiceNotice otherDevice", ClientEvent{VoiceNotice::other_device()},
       R"({"type":"voiceNotice","data":{"kind":"otherDevice"}})"},
      {"voiceNotice moved", ClientEvent{VoiceNotice::moved(Snowflake(1), Snowflake(kBig), Snowflake(kAbove53))},
       R"({"type":"voiceNotice","data":{"kind":"moved","guildId":"1","channelId":"18446744073709551615","by":"9007199254740993"}})"},
      {"voiceNotice disconnected", ClientEvent{VoiceNotice::disconnected(Snowflake(1), Snowflake(2))},
       R"({"type":"voiceNotice","data":{"kind":"disconnected","guildId":"1","by":"2"}})"},
      {"speaking", ClientEvent{SpeakingPayload{Snowflake(kBig), true}},
       R"({"type":"speaking","data":{"userId":"18446744073709551615","speaking":true}})"},
      {"audioLevels", ClientEvent{AudioLevels{-inf, -42.5f, false}},
       R"({"type":"audioLevels","data":{"inputDb":null,"voiceDb":-42.5,"speaking":false}})"},
      {"audioLevels shortest float", ClientEvent{AudioLevels{-0.1f, std::nanf(""), true}},
       R"({"type":"audioLevels","data":{"inputDb":-0.1,"voiceDb":null,"speaking":true}})"},
      {"deviceError", ClientEvent{DeviceErrorPayload{true, "no \"mic\"\n"}},
       R"({"type":"deviceError","data":{"input":true,"message":"no \"mic\"\n"}})"},
      {"stream", ClientEvent{StreamPayload{Snowflake(kAbove53), false}},
       R"({"type":"stream","data":{"userId":"9007199254740993","live":false}})"},
      {"shareState stopped", ClientEvent{ShareState{}},
       R"({"type":"shareState","data":{"sharing":false,"width":null,"height":null}})"},
      {"shareState live", ClientEvent{ShareState{true, 1920, 1080}},
       R"({"type":"shareState","data":{"sharing":true,"width":1920,"height":1080}})"},
      {"uploadProgress", ClientEvent{UploadProgressPayload{"u-1", 18446744073709551615ULL, 0}},
       R"({"type":"uploadProgress","data":{"uploadId":"u-1","sent":18446744073709551615,"total":0}})"},
      {"voiceStats without rtt", ClientEvent{stats},
       R"({"type":"voiceStats","data":{"rttMs":null,"lossInPct":1.5,"lossOutPct":0.0,"inKbps":42.25,"outKbps":0.1,)"
       R"("jitterMs":null,"jitterBufferMs":0.0,"estimatedLatencyMs":null,"shareOut":null,)"
       R"("streamIn":{"fps":30.0,"dropped":2,"freezes":1,"freezeMs":12.5,"width":1920,"height":1080,"kbps":2500.0,)"
       R"("lossPct":0.0,"jitterMs":3.0,"bufferMs":40.0}}})"},
      {"voiceStats with share", ClientEvent{with_share},
       R"({"type":"voiceStats","data":{"rttMs":8.0,"lossInPct":1.5,"lossOutPct":0.0,"inKbps":42.25,"outKbps":0.1,)"
       R"("jitterMs":null,"jitterBufferMs":0.0,"estimatedLatencyMs":80.5,)"
       R"("shareOut":{"fps":29.5,"encodedFps":30.0,"width":1280,"height":720,"kbps":1800.0,"targetKbps":2000.0,)"
       R"("limitation":"bandwidth","encoder":"libvpx","hugeFrames":0,"nacks":4,"plis":1},"streamIn":null}})"},
      {"watching", ClientEvent{WatchingPayload{Snowflake(8), true}},
       R"({"type":"watching","data":{"userId":"8","watching":true}})"},
      {"error", ClientEvent{ClientError::timeout()},
       R"({"type":"error","data":{"code":10002,"message":"request timed out"}})"},
  };
}

// seen is indexed by the event's variant alternative; the last loop fails for any alternative
// without a row, so adding an event kind needs a new golden here.
TEST(ClientEventGoldenTest, EveryKindWritesItsGoldenText) {
  std::vector<bool> seen(kClientEventNames.size(), false);
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    auto text = client_event_json(row.event);
    // ASSERT returns from the whole test, so a write failure in one row also skips later rows and
    // the coverage check.
    ASSERT_TRUE(text) << text.error().to_string();
    EXPECT_EQ(*text, row.want);
    // type() must agree with kClientEventNames at the alternative's index, the same table used to
    // name missing rows.
    EXPECT_EQ(row.event.type(), kClientEventNames[row.event.value.index()]);
    seen[row.event.value.index()] = true;
  }
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no golden row for " << kClientEventNames[i];
}

// The page payloads of the model sit inside their events byte for byte.
template <class P>
void expect_embedded(const P& payload, std::string_view type) {
  SCOPED_TRACE(std::string(type));
  const ClientEvent event{payload};
  auto text = client_event_json(event);
  ASSERT_TRUE(text);
  // The expected text wraps json::to_string of the payload alone, so any difference between the
  // two writers fails here without a fixed golden.
  EXPECT_EQ(*text, R"({"type":")" + std::string(type) + R"(","data":)" + json::to_string(payload).value() + "}");
}

TEST(ClientEventGoldenTest, PagePayloadsAreWrittenAsOnTheirOwn) {
  expect_embedded(MessageAckPayload{"n", sample_message()}, "messageAck");
  // A rate-limited API error exercises an error record other than the network one used in the
  // golden rows.
  expect_embedded(MessageFailedPayload{"n", ClientError::api(ApiError::RateLimited{1500})}, "messageFailed");
  expect_embedded(SpeakingPayload{Snowflake(kBig), true}, "speaking");
  expect_embedded(DeviceErrorPayload{false, "gone"}, "deviceError");
  expect_embedded(StreamPayload{Snowflake(1), true}, "stream");
  expect_embedded(UploadProgressPayload{"x", 1, 2}, "uploadProgress");
  expect_embedded(WatchingPayload{Snowflake(kAbove53), false}, "watching");
  // The error event carries the same record as a failed message's "error".
  const ClientError error = ClientError::not_in_voice();
  // to_page_json is the error's own written form; the event's data must match it byte for byte.
  auto text = client_event_json(ClientEvent{error});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"type":"error","data":)" + error.to_page_json() + "}");
}

TEST(ClientEventGoldenTest, AnUnknownGatewayEventHasNoWrittenForm) {
  // An unknown gateway event cannot be written; the result is an error whose text is
  // kUnknownEventWriteError, which is why the golden rows hold no such event.
  auto text = client_event_json(ClientEvent{Event{UnknownEvent{"later"}}});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().to_string(), kUnknownEventWriteError);
}

// The command results written by the same serializers: the signed-in user of login and
// session_restore, and the per-user volumes of get_user_volumes keyed by id strings.
TEST(ClientEventGoldenTest, SessionUserAndUserVolumes) {
  // login and session_restore results use the same user text plus serverUrl as the snapshot's me.
  EXPECT_EQ(json::to_string(SessionUser{sample_user(), "https://chat.example.test"}).value(),
            R"({"id":"9007199254740993","username":"ayse","displayName":"Ayşe","avatar":null,"banner":null,)"
            R"("bio":"bio \"q\"","bot":false,"serverUrl":"https://chat.example.test"})");
  // The map orders keys by Snowflake and the golden puts "7" before the twenty-digit id, so keys
  // follow numeric order, not string order; UserVolumes{} writes 1.0 for both volumes.
  const std::map<Snowflake, UserVolumes> volumes = {{Snowflake(kBig), UserVolumes{0.5f, 2.0f}},
                                                    {Snowflake(7), UserVolumes{}}};
  EXPECT_EQ(json::to_string(volumes).value(),
            R"({"7":{"voice":1.0,"stream":1.0},"18446744073709551615":{"voice":0.5,"stream":2.0}})");
}

TEST(ClientEventGoldenTest, TheLargestIdKeepsAllTwentyDigits) {
  // Only the id field is searched, so this check does not depend on the other keys of the watching
  // payload.
  auto text = client_event_json(ClientEvent{WatchingPayload{Snowflake(kBig), true}});
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("userId":"18446744073709551615")"), std::string::npos);
}

}  // namespace
}  // namespace zun::client_core
