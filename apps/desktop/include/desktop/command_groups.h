#pragma once
// The command groups that are built, each adding its handlers to the table at start-up.

#include "desktop/commands.h"

namespace zun::desktop {

void add_command_groups(CommandHandlers& handlers);

}  // namespace zun::desktop
