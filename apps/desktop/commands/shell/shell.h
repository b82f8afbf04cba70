#pragma once
// Commands that reach out of the page to the desktop: web links, notifications, the main
// window's attention and full screen, close-to-tray, and the permissions the page asks for.

#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/commands.h"
#include "model/client_error.h"

namespace zun::desktop {

void add_shell_commands(CommandHandlers& handlers);

namespace shell {

// The text as a web link to open: trimmed, parsed as an absolute URL, http or https only;
// its normalised form, or the validation error on "url".
Result<std::string, model::ClientError> web_link(std::string_view text);

}  // namespace shell
}  // namespace zun::desktop
