#pragma once
// Attachments saved into the Downloads folder, and the files saved so in this run: opened
// with their default application unless they are programs, revealed in the file manager,
// checked for presence. Only files this run saved are acted on.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/commands.h"
#include "model/client_error.h"

namespace zun::desktop {

void add_downloads_commands(CommandHandlers& handlers);

namespace downloads {

// Compared in lower case, after the last dot. The first 28 are programs on any system;
// the rest start or install something on Linux desktops.
inline constexpr std::array<std::string_view, 38> kBlockedExtensions = {
    "exe", "bat",  "cmd",     "com",      "ps1", "psm1", "msi", "msp", "scr",        "pif",  "js",  "jse",     "vbs",
    "vbe", "wsf",  "wsh",     "hta",      "cpl", "lnk",  "reg", "jar", "appref-ms",  "url",  "app", "command", "pkg",
    "sh",  "tool", "desktop", "appimage", "run", "bin",  "deb", "rpm", "flatpakref", "snap", "py",  "pl"};

// The paths compared component by component: "/" separates, runs of it count as one, a
// trailing one and "." components after the first are ignored, ".." stays.
std::string path_key(std::string_view path);

// The files saved in this run (process-wide, only grows).
void remember(const std::filesystem::path& path);
bool remembered(std::string_view path);

// The path when it was saved in this run and is still a regular file (a symbolic link put
// in its place counts as gone); else the validation error on "path".
Result<std::filesystem::path, model::ClientError> check_downloaded(std::string_view path);

// A program by its name: trailing dots and spaces dropped, fully lower-cased; any colon,
// or a last extension on the list.
bool is_blocked_file_name(std::string_view name);

// The user's Downloads folder; none when the system names none.
std::optional<std::filesystem::path> downloads_folder();

}  // namespace downloads
}  // namespace zun::desktop
