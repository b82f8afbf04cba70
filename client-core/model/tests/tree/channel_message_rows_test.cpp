// The channel, message and presence records, and the small records of the
// identify message and the guild snapshot, through every road.

#include <string>

#include <gtest/gtest.h>

#include "model/channel.h"
#include "model/gateway_frame.h"
#include "model/guild_snapshot.h"
#include "model/message.h"
#include "model/presence.h"
#include "tree_rows.h"

namespace zun::model::tree_test {
namespace {

// The full form in which a minimal text channel is written back: parentId, topic and voice come
// out null and permissionOverwrites as an empty list, in this field order whatever the input
// order.
const std::string kBare =
    R"({"id":"1","guildId":"2","kind":"text","name":"general","parentId":null,"position":0,"topic":null,"voice":null,"permissionOverwrites":[]})";

// Each row gives JSON text and the expected outcome: "ok: " with the record written back, or "err:
// " with the message and position. Rows with more entries carry the outcomes expected on
// check_rows' other roads. Leaving out permissionOverwrites gives an empty list, but an explicit
// null is rejected. An unknown kind string becomes "unknown", while a kind given as a map needs a
// null value. Position must fit a signed 32-bit integer. In array form the eight fields through
// voice must be present, and only the trailing list may be dropped.
TEST(ChannelRowsTest, Channel) {
  check_rows<Channel>({
      {R"({"id":"1","guildId":"2","kind":"text","name":"general","position":0})", "ok: " + kBare},
      {R"({"id":"1","guildId":"2","kind":"text","name":"general","position":0,"parentId":null,"topic":null,"voice":null})",
       "ok: " + kBare},
      {R"({"id":"1","guildId":"2","kind":"text","name":"general","position":0,"permissionOverwrites":null})",
       "err: invalid type: null, expected a sequence at line 1 column 95"},
      {R"({"id":"1","guildId":"2","kind":"forum","name":"f","position":-1})",
       R"(ok: {"id":"1","guildId":"2","kind":"unknown","name":"f","parentId":null,"position":-1,"topic":null,"voice":null,"permissionOverwrites":[]})"},
      {R"({"id":"1","guildId":"2","kind":{"forum":1},"name":"f","position":0})",
       "err: invalid type: integer `1`, expected unit at line 1 column 41"},
      {R"({"id":"1","kind":"text","name":"general","position":0})", "err: missing field `guildId` at line 1 column 54"},
      {R"({"id":"1","guildId":"2","kind":"text","name":"g","position":2147483648})",
       "err: invalid value: integer `2147483648`, expected i32 at line 1 column 70"},
      {R"({"guildId":"2","kind":"text","position":0})", "err: missing field `id` at line 1 column 42"},
      {R"(["1","2","text","general",null,0,null,null])", "ok: " + kBare},
      {R"(["1","2","text","general",null,0,null])",
       "err: invalid length 7, expected struct Channel with 9 elements at line 1 column 38"},
  });
  // forcePushToTalk defaults to false when absent yet rejects null, and maxUsers may be null or
  // left out. In array form maxUsers must still be given, so three elements pass and two fail.
  check_rows<VoiceSettings>({
      {R"({"audioProfile":"hdVoice","maxBitrateKbps":96})",
       R"(ok: {"maxUsers":null,"audioProfile":"hdVoice","maxBitrateKbps":96,"forcePushToTalk":false})"},
      {R"({"audioProfile":"hdVoice","maxBitrateKbps":96,"maxUsers":null})",
       R"(ok: {"maxUsers":null,"audioProfile":"hdVoice","maxBitrateKbps":96,"forcePushToTalk":false})"},
      {R"({"audioProfile":"hdVoice","maxBitrateKbps":96,"forcePushToTalk":null})",
       "err: invalid type: null, expected a boolean at line 1 column 68"},
      {R"([null,"studio",64])",
       R"(ok: {"maxUsers":null,"audioProfile":"studio","maxBitrateKbps":64,"forcePushToTalk":false})"},
      {R"([null,"studio"])",
       "err: invalid length 2, expected struct VoiceSettings with 4 elements at line 1 column 15"},
  });
}

TEST(ChannelRowsTest, PermissionOverwrite) {
  // The expected result for every row that names member 42, with the target written back as type,
  // then id.
  const std::string member42 = R"(ok: {"target":{"type":"member","id":"42"},"allow":"1024","deny":"0"})";
  // Wraps a given target in a fixed overwrite so rows vary only the target; the column numbers in
  // errors include this prefix.
  const auto with_target = [](const std::string& target) {
    return R"({"target":)" + target + R"(,"allow":"1024","deny":"0"})";
  };
  // The tag accepts only role and member.
  const std::string bad_tag = "unknown variant `channel`, expected `role` or `member`";
  // The tag is found whatever the key order, as a string or as a one-key map holding null. In
  // {"id":5,"type":"channel"} the bad tag is reported at column 34 even though the integer id
  // comes first. A repeated type fails on the first road, while a later road keeps the last value,
  // role. In array form the target is exactly [tag, id], and allow and deny must be decimal
  // strings rather than JSON numbers.
  check_rows<PermissionOverwrite>({
      {with_target(R"({"type":"member","id":"42"})"), member42},
      {with_target(R"({"id":"42","type":"member"})"), member42},
      {with_target(R"({"type":{"member":null},"id":"42"})"), member42},
      {with_target(R"({"type":"channel","id":"42"})"), "err: " + bad_tag + " at line 1 column 27"},
      {with_target(R"({"id":5,"type":"channel"})"), "err: " + bad_tag + " at line 1 column 34"},
      {with_target(R"({"type":"member"})"), "err: missing field `id` at line 1 column 27"},
      {with_target(R"({})"), "err: missing field `type` at line 1 column 12"},
      {with_target(R"({"type":"member","type":"role","id":"42"})"), "err: duplicate field `type` at line 1 column 33",
       "same", R"(ok: {"target":{"type":"role","id":"42"},"allow":"1024","deny":"0"})"},
      {with_target(R"({"type":0,"id":"42"})"), "err: expected value at line 1 column 19",
       "err: invalid type: integer `0`, expected string or map"},
      {with_target(R"(["member","42"])"), member42},
      {with_target(R"(["member","42","x"])"), "err: trailing characters at line 1 column 26",
       "err: invalid length 3, expected 2 elements in sequence"},
      {with_target(R"(["member"])"),
       "err: invalid length 1, expected adjacently tagged enum OverwriteTarget at line 1 column 20"},
      {with_target("5"),
       "err: invalid type: integer `5`, expected adjacently tagged enum OverwriteTarget at line 1 column 11"},
      {R"({"target":{"type":"member","id":"42"},"allow":1024,"deny":"0"})",
       "err: invalid type: integer `1024`, expected an unsigned 64-bit integer as a decimal string at line 1 column 50"},
      {R"([["member","42"],"1024","0"])", member42},
  });
}

TEST(MessageRowsTest, MessageAndAttachment) {
  // A message with only the four required fields: nonce and editedAt come out null, and
  // attachments and mentions come out empty.
  const std::string bare =
      R"(ok: {"id":"1","channelId":"2","authorId":"3","content":"","nonce":null,"editedAt":null,"attachments":[],"mentions":[]})";
  // In array form six elements reach editedAt and pass, while five fail. Mention ids must be
  // decimal strings, and an attachment missing sizeBytes fails the whole message. mentions rejects
  // null, like permissionOverwrites.
  check_rows<Message>({
      {R"({"id":"1","channelId":"2","authorId":"3","content":""})", bare},
      {R"(["1","2","3","",null,null])", bare},
      {R"(["1","2","3","",null])",
       "err: invalid length 5, expected struct Message with 8 elements at line 1 column 21"},
      {R"({"id":"1","channelId":"2","authorId":"3","content":"","mentions":["4",5]})",
       "err: invalid type: integer `5`, expected an unsigned 64-bit integer as a decimal string at line 1 column 71"},
      {R"({"id":"1","channelId":"2","authorId":"3","content":"","attachments":[{"id":"9","filename":"a"}]})",
       "err: missing field `sizeBytes` at line 1 column 94"},
      {R"({"id":"1","channelId":"2","authorId":"3","content":"","mentions":null})",
       "err: invalid type: null, expected a sequence at line 1 column 69"},
  });
  // sizeBytes must be a non-negative integer. contentType may be left out in object form, but
  // array form needs the six elements through height.
  check_rows<Attachment>({
      {R"({"id":"9","filename":"a.png","sizeBytes":10,"width":null,"height":null})",
       R"(ok: {"id":"9","filename":"a.png","contentType":null,"sizeBytes":10,"width":null,"height":null})"},
      {R"({"id":"9","filename":"a.png","sizeBytes":-1})",
       "err: invalid value: integer `-1`, expected u64 at line 1 column 43"},
      {R"(["9","a.png",null,10,null,null])",
       R"(ok: {"id":"9","filename":"a.png","contentType":null,"sizeBytes":10,"width":null,"height":null})"},
      {R"(["9","a.png",null,10,null])",
       "err: invalid length 5, expected struct Attachment with 7 elements at line 1 column 26"},
  });
}

TEST(PresenceRowsTest, PresenceAndSmallRecords) {
  // version defaults to 0, and platforms is left out of the output when absent.
  const std::string online = R"(ok: {"userId":"1","status":"online","version":0})";
  // Status matching is strict, and unlike StatusSetting below it has offline but no invisible.
  // Unknown platform names each become "unknown", while null for version or platforms fails.
  check_rows<PresenceUpdate>({
      {R"({"userId":"1","status":"online"})", online},
      {R"(["1","online"])", online},
      {R"({"userId":"1","status":"invisible"})",
       "err: unknown variant `invisible`, expected one of `online`, `idle`, `doNotDisturb`, `offline` at line 1 column 34"},
      {R"({"userId":"1","status":"online","platforms":["windows","beos"]})",
       R"(ok: {"userId":"1","status":"online","version":0,"platforms":["windows","unknown"]})"},
      {R"({"userId":"1","status":"online","version":null})",
       "err: invalid type: null, expected u64 at line 1 column 46"},
      {R"({"userId":"1","status":"online","platforms":null})",
       "err: invalid type: null, expected a sequence at line 1 column 48"},
      {R"(["1"])", "err: invalid length 1, expected struct PresenceUpdate with 4 elements at line 1 column 5"},
  });
  // os is required, and an unknown one is written back as "unknown"; version is accepted but not
  // written back, even as null.
  check_rows<ClientInfo>({
      {R"({"os":"windows"})", R"(ok: {"os":"windows"})"},
      {R"(["windows"])", R"(ok: {"os":"windows"})"},
      {R"({"version":"1"})", "err: missing field `os` at line 1 column 15"},
      {R"({"os":"beos","version":null})", R"(ok: {"os":"unknown"})"},
  });
  // Unknown fields are skipped however nested, and array form needs exactly two elements. A
  // repeated channelId errors on the first road, while a later road keeps the last value.
  check_rows<ChannelPermissions>({
      {R"({"channelId":"1","permissions":"8","more":[{"a":1},null]})", R"(ok: {"channelId":"1","permissions":"8"})"},
      {R"({"permissions":"8"})", "err: missing field `channelId` at line 1 column 19"},
      {R"({})", "err: missing field `channelId` at line 1 column 2"},
      {R"({"channelId":"1","channelId":"2","permissions":"8"})", "err: duplicate field `channelId` at line 1 column 28",
       "same", R"(ok: {"channelId":"2","permissions":"8"})"},
      {R"(["1","8"])", R"(ok: {"channelId":"1","permissions":"8"})"},
      {R"([])", "err: invalid length 0, expected struct ChannelPermissions with 2 elements at line 1 column 2"},
      {R"(["1"])", "err: invalid length 1, expected struct ChannelPermissions with 2 elements at line 1 column 5"},
      {R"(["1","8","9"])", "err: trailing characters at line 1 column 10",
       "err: invalid length 3, expected 2 elements in sequence"},
      {R"("1")", "err: invalid type: string \"1\", expected struct ChannelPermissions at line 1 column 3"},
  });
  // Matching is case-sensitive, so "Online" is unknown; this list has invisible where
  // PresenceUpdate has offline.
  const std::string unknown = "unknown variant `Online`, expected one of `online`, `idle`, `doNotDisturb`, `invisible`";
  // A setting is a bare string or a map with one key whose value is null. An empty map as the
  // value passes only on a later road. Numbers, null, and maps with no key or two different keys
  // fail.
  check_rows<StatusSetting>({
      {R"("online")", R"(ok: "online")"},
      {R"({"online":null})", R"(ok: "online")"},
      {R"({"online":{}})", "err: invalid type: map, expected unit at line 1 column 10", R"(ok: "online")"},
      {R"({"online":1})", "err: invalid type: integer `1`, expected unit at line 1 column 11"},
      {R"({})", "err: expected value at line 1 column 2", "err: invalid value: map, expected map with a single key"},
      {R"({"online":null,"idle":null})", "err: expected value at line 1 column 14",
       "err: invalid value: map, expected map with a single key"},
      {R"({"online":null,"online":null})", "err: expected value at line 1 column 14",
       "err: invalid value: map, expected map with a single key", R"(ok: "online")"},
      {"5", "err: expected value at line 1 column 1", "err: invalid type: integer `5`, expected string or map"},
      {"null", "err: expected value at line 1 column 1", "err: invalid type: null, expected string or map"},
      {R"("Online")", "err: " + unknown + " at line 1 column 8"},
  });
}

}  // namespace
}  // namespace zun::model::tree_test
