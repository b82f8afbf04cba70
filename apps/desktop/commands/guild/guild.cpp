/*
 * Lists the guild commands with the first argument each reads and registers each one on the shared
 * REST road handler, which looks it up in this table by name.
 */
#include "guild/guild.h"

#include <array>

#include "guild/rest_road.h"

namespace zun::desktop {
namespace {

// The array size in the type must match the number of entries listed.
constexpr std::array<RoadCommand, 16> kGuildCommands = {{
    {"create_guild", "name"},
    {"update_guild", "guildId"},
    {"create_channel", "guildId"},
    {"update_channel", "channelId"},
    {"delete_channel", "channelId"},
    {"create_invite", "guildId"},
    {"list_invites", "guildId"},
    {"delete_invite", "code"},
    {"join_invite", "code"},
    {"preview_invite", "code"},
    {"create_role", "guildId"},
    {"update_role", "guildId"},
    {"delete_role", "guildId"},
    {"set_member_role", "guildId"},
    {"kick_member", "guildId"},
    {"nudge_member", "guildId"},
}};

}  // namespace

void add_guild_commands(CommandHandlers& handlers) { add_road_commands<kGuildCommands>(handlers); }

}  // namespace zun::desktop
