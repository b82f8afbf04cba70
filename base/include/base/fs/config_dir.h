#pragma once
// Where the per-user settings of an application live: $XDG_CONFIG_HOME/<app>,
// else $HOME/.config/<app>.

#include <filesystem>
#include <optional>
#include <string_view>

namespace zun::fs {

// The lookup over given values, so that callers and tests need not touch the environment.
// Empty or relative values count as unset; nullopt when neither gives an absolute base.
std::optional<std::filesystem::path> config_dir_from(std::optional<std::string_view> xdg_config_home,
                                                     std::optional<std::string_view> home, std::string_view app_name);

// The same over the process environment.
std::optional<std::filesystem::path> config_dir(std::string_view app_name);

}  // namespace zun::fs
