#pragma once
// Bots, direct messages, friends and the administrators' view.

#include "desktop/commands.h"

namespace zun::desktop {

void add_social_commands(CommandHandlers& handlers);

}  // namespace zun::desktop
