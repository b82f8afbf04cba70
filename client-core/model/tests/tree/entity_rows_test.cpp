// The guild, member, role, user and relationship records through every road.

#include <string>

#include <gtest/gtest.h>

#include "model/dm_channel.h"
#include "model/guild.h"
#include "model/guild_snapshot.h"
#include "model/member.h"
#include "model/relationship.h"
#include "model/role.h"
#include "model/user.h"
#include "model/voice_state.h"
#include "tree_rows.h"

namespace zun::model::tree_test {
namespace {

// The written user that the rows expect. Fields left out on reading come back as null, and bot as
// false, in the fixed order id, username, displayName, avatar, banner, bio, bot.
const std::string kAnn =
    R"({"id":"7","username":"ann","displayName":null,"avatar":null,"banner":null,"bio":null,"bot":false})";
const std::string kMember = R"({"userId":"7","guildId":"1","nick":null,"joinedAt":5})";
// What kMember writes back. roleIds appears as an empty list between nick and joinedAt, which is
// also its place in the sequence form.
const std::string kMemberOut = R"({"userId":"7","guildId":"1","nick":null,"roleIds":[],"joinedAt":5})";
// A negative position is accepted by the signed position field, and permissions are given as a
// decimal string.
const std::string kRole =
    R"({"id":"3","guildId":"1","name":"mod","color":255,"position":-1,"permissions":"8","hoist":false,"mentionable":true})";
const std::string kGuild = R"({"id":"1","name":"g","ownerId":"7","plan":"pro","icon":null,"banner":null})";

// Ids are read only from decimal strings, so the integer 7 for id fails, and a null document is
// rejected as not a User.
TEST(EntityRowsTest, User) {
  // Each row holds the document and its outcome on the text and bytes readers, then optionally the
  // parsed-value outcome and then the canonical one; "same" repeats the earlier outcome, minus its
  // position. Six array elements read because the last one, bot, may be left off, while five fail
  // against the full count of 7. Unknown keys are skipped however deeply nested, and "userName" is
  // just another unknown key.
  check_rows<User>({
      {R"({"id":"7","username":"ann"})", "ok: " + kAnn},
      {R"({"id":"7","username":"ann","displayName":null})", "ok: " + kAnn},
      {R"({"id":"7","username":"ann","bot":null})", "err: invalid type: null, expected a boolean at line 1 column 37"},
      {R"({"id":"7","username":"ann","bot":1})",
       "err: invalid type: integer `1`, expected a boolean at line 1 column 34"},
      {R"({"id":"7"})", "err: missing field `username` at line 1 column 10"},
      {R"({"bio":"x"})", "err: missing field `id` at line 1 column 11"},
      {R"(["7","ann",null,null,null,null])", "ok: " + kAnn},
      {R"(["7","ann",null,null,null])",
       "err: invalid length 5, expected struct User with 7 elements at line 1 column 26"},
      {R"(["7","ann",null,null,null,null,false,null])", "err: trailing characters at line 1 column 38",
       "err: invalid length 8, expected 7 elements in sequence"},
      // Repeated keys: the event road keeps the last.
      {R"({"id":"1","username":"ann","id":"7"})", "err: duplicate field `id` at line 1 column 31", "same",
       "ok: " + kAnn},
      // Two bad fields: document order on the text and parsed roads, key order on the event road.
      {R"({"username":true,"avatar":5,"id":"7"})",
       "err: invalid type: boolean `true`, expected a string at line 1 column 16", "same",
       "err: invalid type: integer `5`, expected a string"},
      {R"({"id":"7","username":"ann","x":{"y":[1,{"z":null}],"q":-1.5},"userName":5})", "ok: " + kAnn},
      {R"({"id":7,"username":"ann"})",
       "err: invalid type: integer `7`, expected an unsigned 64-bit integer as a decimal string at line 1 column 7"},
      {"null", "err: invalid type: null, expected struct User at line 1 column 4"},
  });
}

TEST(EntityRowsTest, GuildAndRole) {
  // The plan must be one of the five listed names. icon and banner may be left out of the object
  // but not out of the sequence, where five elements fail against six. A plan written as a map
  // fails on text and parsed values, but the canonical road reads it as the same guild.
  check_rows<Guild>({
      {kGuild, "ok: " + kGuild},
      {R"({"id":"1","name":"g","ownerId":"7","plan":"pro"})", "ok: " + kGuild},
      {R"({"id":"1","name":"g","ownerId":"7"})", "err: missing field `plan` at line 1 column 35"},
      {R"({"id":"1","name":"g","ownerId":"7","plan":"gold"})",
       "err: unknown variant `gold`, expected one of `free`, `standard`, `pro`, `community`, `internal` at line 1 column 48"},
      {R"({"id":"1","name":"g","ownerId":"7","plan":{"pro":{}}})",
       "err: invalid type: map, expected unit at line 1 column 49", R"(ok: )" + kGuild},
      {R"(["1","g","7","pro",null,null])", "ok: " + kGuild},
      {R"(["1","g","7","pro",null])",
       "err: invalid length 5, expected struct Guild with 6 elements at line 1 column 24"},
  });
  // color is an unsigned 32-bit value, so -1 fails, and position is a signed 32-bit integer, so
  // 1.5 fails. The largest 64-bit value, 18446744073709551615, reads from a permissions string and
  // is written back unchanged.
  check_rows<Role>({
      {kRole, "ok: " + kRole},
      {R"({"id":"3","guildId":"1","name":"mod","color":-1,"position":-1,"permissions":"8","hoist":false,"mentionable":true})",
       "err: invalid value: integer `-1`, expected u32 at line 1 column 47"},
      {R"({"id":"3","guildId":"1","name":"mod","color":255,"position":1.5,"permissions":"8","hoist":false,"mentionable":true})",
       "err: invalid type: floating point `1.5`, expected i32 at line 1 column 63"},
      {R"({"id":"3","guildId":"1","name":"mod","color":255,"position":-1,"permissions":8,"hoist":false,"mentionable":true})",
       "err: invalid type: integer `8`, expected an unsigned 64-bit integer as a decimal string at line 1 column 78"},
      {R"({"id":"3","guildId":"1","name":"mod","color":255,"position":-1,"permissions":"8","mentionable":true})",
       "err: missing field `hoist` at line 1 column 100"},
      {R"(["3","1","mod",255,-1,"18446744073709551615",false,true])",
       R"(ok: {"id":"3","guildId":"1","name":"mod","color":255,"position":-1,"permissions":"18446744073709551615","hoist":false,"mentionable":true})"},
  });
}

TEST(EntityRowsTest, MemberAndVoiceState) {
  // roleIds may be missing but not null. As the fourth sequence element, the 5 in a four-element
  // array fails on that slot's type rather than on length. joinedAt is a number, so "5" fails, and
  // the key userID leaves userId missing.
  check_rows<Member>({
      {kMember, "ok: " + kMemberOut},
      {R"({"userId":"7","guildId":"1","nick":null})", "err: missing field `joinedAt` at line 1 column 40"},
      {R"(["7","1",null])", "err: invalid length 4, expected struct Member with 5 elements at line 1 column 14"},
      {R"(["7","1",null,5])", "err: invalid type: integer `5`, expected a sequence at line 1 column 15"},
      {R"(["7","1",null,[],5])", "ok: " + kMemberOut},
      {R"({"userID":"7","guildId":"1","joinedAt":5})", "err: missing field `userId` at line 1 column 41"},
      {R"({"userId":"7","guildId":"1","joinedAt":"5"})",
       "err: invalid type: string \"5\", expected u64 at line 1 column 42"},
      {R"({"userId":"7","guildId":"1","joinedAt":5,"roleIds":null})",
       "err: invalid type: null, expected a sequence at line 1 column 55"},
  });
  // The written voice state when only guildId and userId are given: every flag false, watching
  // empty and the optional ids null.
  const std::string quiet =
      R"({"guildId":"1","userId":"2","channelId":null,"selfMute":false,"selfDeaf":false,"serverMute":false,"serverDeaf":false,"streaming":false,"watching":[],"away":false,"movedBy":null})";
  // The object form and the eleven-element sequence both give quiet. A null watching list fails
  // like a null roleIds. Thirteen elements fail as trailing characters on text and as a length
  // error against 12 on the parsed value.
  check_rows<VoiceState>({
      {R"({"guildId":"1","userId":"2"})", "ok: " + quiet},
      {R"({"guildId":"1","userId":"2","channelId":null})", "ok: " + quiet},
      {R"({"guildId":"1","userId":"2","watching":null})",
       "err: invalid type: null, expected a sequence at line 1 column 43"},
      {R"(["1","2",null,false,false,false,false,false,[],false,null])", "ok: " + quiet},
      {R"(["1","2",null])", "err: invalid length 10, expected struct VoiceState with 12 elements at line 1 column 14"},
      {R"(["1","2",null,false,false,false,false,false,[],false,null,null,1])",
       "err: trailing characters at line 1 column 64", "err: invalid length 13, expected 12 elements in sequence"},
  });
}

TEST(EntityRowsTest, DmChannelAndRelationship) {
  // recipients is required, while ownerId, name and lastMessageId default to null. Each recipient
  // is read as a full User, so one without a username fails.
  check_rows<DmChannel>({
      {R"({"id":"5","recipients":[]})",
       R"(ok: {"id":"5","recipients":[],"ownerId":null,"name":null,"lastMessageId":null})"},
      {R"({"id":"5"})", "err: missing field `recipients` at line 1 column 10"},
      {R"(["5",[],null,null])", "err: invalid length 4, expected struct DmChannel with 5 elements at line 1 column 18"},
      {R"({"id":"5","recipients":[{"id":"7"}]})", "err: missing field `username` at line 1 column 34"},
  });
  const std::string friend_ann = R"(ok: {"user":)" + kAnn + R"(,"kind":"friend","since":9})";
  // An unknown presence key is skipped, and the sequence form may hold the user as a sequence too.
  // since must be a number, and kind matches its lowercase names exactly.
  check_rows<Relationship>({
      {R"({"user":{"id":"7","username":"ann"},"kind":"friend","since":9})", friend_ann},
      {R"({"user":{"id":"7","username":"ann"},"kind":"friend","since":9,"presence":null})", friend_ann},
      {R"([["7","ann",null,null,null,null],"friend",9])", friend_ann},
      {R"({"user":{"id":"7","username":"ann"},"kind":"friend","since":"9"})",
       "err: invalid type: string \"9\", expected u64 at line 1 column 63"},
      {R"({"user":{"id":"7","username":"ann"},"kind":"Friend","since":9})",
       "err: unknown variant `Friend`, expected one of `friend`, `incoming`, `outgoing` at line 1 column 51"},
  });
}

TEST(EntityRowsTest, GuildMemberAndSnapshot) {
  // The user half is the minimal form, which expands to kAnn when written; errors inside either
  // half report columns counted through the whole document.
  const std::string pair = R"({"member":)" + kMember + R"(,"user":{"id":"7","username":"ann"}})";
  check_rows<GuildMember>({
      {pair, R"(ok: {"member":)" + kMemberOut + R"(,"user":)" + kAnn + "}"},
      {"null", "err: invalid type: null, expected struct GuildMember at line 1 column 4"},
      {R"({"member":)" + kMember + R"(,"user":{"id":"7"}})", "err: missing field `username` at line 1 column 81"},
      {R"({"member":)" + kMember + "}", "err: missing field `user` at line 1 column 64"},
  });
  // Every snapshot key except channelPermissions; each row adds the closing brace itself.
  const std::string head = R"({"guild":)" + kGuild + R"(,"channels":[],"roles":[)" + kRole + R"(],"members":[)" + pair +
                           R"(],"voiceStates":[],"permissions":"8")";
  // presences and presenceVersion appear only in the output, so they may be left out on reading,
  // while channelPermissions may not.
  const std::string written =
      R"({"guild":)" + kGuild + R"(,"channels":[],"roles":[)" + kRole + R"(],"members":[{"member":)" + kMemberOut +
      R"(,"user":)" + kAnn +
      R"(}],"voiceStates":[],"permissions":"8","channelPermissions":[],"presences":[],"presenceVersion":0})";
  // A nested role missing hoist fails the whole snapshot with the role's own error.
  const std::string role_without_hoist =
      R"({"id":"3","guildId":"1","name":"mod","color":255,"position":-1,"permissions":"8","mentionable":true})";
  // The seven-element sequence form reads as the same snapshot.
  check_rows<GuildSnapshot>({
      {head + R"(,"channelPermissions":[]})", "ok: " + written},
      {head + "}", "err: missing field `channelPermissions` at line 1 column 370"},
      {"[" + kGuild + ",[],[" + kRole + "],[" + pair + R"(],[],"8",[]])", "ok: " + written},
      {R"({"guild":)" + kGuild + R"(,"channels":[],"roles":[)" + role_without_hoist +
           R"(],"members":[],"voiceStates":[],"permissions":"8","channelPermissions":[]})",
       "err: missing field `hoist` at line 1 column 207"},
  });
}

}  // namespace
}  // namespace zun::model::tree_test
