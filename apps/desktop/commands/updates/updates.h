#pragma once
// The page's hold on the self-updater: the status, a check now, deferring the start-up
// install, and installing the downloaded update with a restart.

#include "desktop/commands.h"

namespace zun::desktop {

void add_updates_commands(CommandHandlers& handlers);

}  // namespace zun::desktop
