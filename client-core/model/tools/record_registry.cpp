/*
 * Keeps every record that the decode tool can read in one constant table. Each entry pairs a type
 * name with the two decode functions that record_entry builds. record_entries hands out the whole
 * table, and find_record looks up one entry by name.
 */
#include "record_registry.h"

#include "model/dm_channel.h"
#include "model/error_body.h"
#include "model/gate_setting.h"
#include "model/guild.h"
#include "model/guild_snapshot.h"
#include "model/member.h"
#include "model/message.h"
#include "model/plan_id.h"
#include "model/preferences.h"
#include "model/presence.h"
#include "model/relationship.h"
#include "model/role.h"
#include "model/session_file.h"
#include "model/user.h"
#include "model/voice_join.h"
#include "model/voice_state.h"

namespace zun::model::tools {

namespace {

// One line per record; the name is what `zun-model decode NAME` takes.
constexpr RecordEntry kRecords[] = {
    record_entry<User>("User"),
    record_entry<Guild>("Guild"),
    record_entry<Role>("Role"),
    record_entry<Member>("Member"),
    record_entry<GuildMember>("GuildMember"),
    record_entry<Channel>("Channel"),
    record_entry<Message>("Message"),
    record_entry<Attachment>("Attachment"),
    record_entry<VoiceState>("VoiceState"),
    record_entry<PresenceUpdate>("PresenceUpdate"),
    record_entry<Relationship>("Relationship"),
    record_entry<DmChannel>("DmChannel"),
    record_entry<GuildSnapshot>("GuildSnapshot"),
    record_entry<VoiceJoinResponse>("VoiceJoinResponse"),
    record_entry<ErrorBody>("ErrorBody"),
    record_entry<PlanId>("PlanId"),
    record_entry<SessionFile>("SessionFile"),
    record_entry<Preferences>("Preferences"),
    record_entry<GateSetting>("GateSetting"),
};

}  // namespace

std::span<const RecordEntry> record_entries() { return kRecords; }

// Walks the table in order and compares with string_view equality, so a match must be exact and
// case-sensitive ("user" finds nothing), and an unlisted name gives nullptr.
const RecordEntry* find_record(std::string_view name) {
  for (const auto& entry : kRecords) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace zun::model::tools
