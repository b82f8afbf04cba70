// Every built command group, in the order of the command table.

#include "desktop/command_groups.h"
#include "downloads/downloads.h"
#include "guild/guild.h"
#include "session/session.h"
#include "shell/shell.h"
#include "social/social.h"
#include "state/state.h"
#include "updates/updates.h"
#include "upload/upload.h"

namespace zun::desktop {

void add_command_groups(CommandHandlers& handlers) {
  add_state_commands(handlers);
  add_guild_commands(handlers);
  add_social_commands(handlers);
  add_session_commands(handlers);
  add_shell_commands(handlers);
  add_downloads_commands(handlers);
  add_upload_commands(handlers);
  add_updates_commands(handlers);
}

}  // namespace zun::desktop
