#pragma once
// Guild administration: guilds, channels, invites, roles and members.

#include "desktop/commands.h"

namespace zun::desktop {

void add_guild_commands(CommandHandlers& handlers);

}  // namespace zun::desktop
