/*
 * One constant table of social and admin commands is handed to add_road_commands at compile time,
 * so a command joins by adding a row.
 */
#include "social/social.h"

#include <array>

#include "guild/rest_road.h"

namespace zun::desktop {
namespace {

// Each row pairs a command name with a second string; only the three admin listing rows leave it
// empty.
constexpr std::array<RoadCommand, 13> kSocialCommands = {{
    {"list_bots", "guildId"},
    {"create_bot", "guildId"},
    {"reset_bot_token", "guildId"},
    {"delete_bot", "guildId"},
    {"open_dm", "recipientIds"},
    {"leave_dm", "channelId"},
    {"add_friend", "username"},
    {"accept_friend", "userId"},
    {"remove_friend", "userId"},
    {"admin_overview", ""},
    {"admin_users", ""},
    {"admin_guilds", ""},
    {"admin_set_plan", "guildId"},
}};

}  // namespace

void add_social_commands(CommandHandlers& handlers) { add_road_commands<kSocialCommands>(handlers); }

}  // namespace zun::desktop
