#pragma once
// What the hooks are given until the shell holds the client core's handle and the viewer
// windows: the binding as stored in the preferences, push-to-talk changes written to the
// debug log, and no viewer window.

#include <filesystem>
#include <memory>

#include "desktop_input/input.h"

namespace zun::desktop::input {

std::shared_ptr<PttClient> stored_preferences_client(std::filesystem::path settings_dir);
std::shared_ptr<Viewers> no_viewers();

}  // namespace zun::desktop::input
