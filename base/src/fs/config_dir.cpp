/*
 * Finds the application's configuration folder. It is XDG_CONFIG_HOME/app when that variable holds
 * an absolute path, otherwise HOME/.config/app, otherwise none. config_dir_from takes both values
 * as arguments; config_dir reads them from the environment.
 */
#include "base/fs/config_dir.h"

#include <cstdlib>

namespace zun::fs {
namespace {

std::optional<std::string_view> absolute_or_none(std::optional<std::string_view> value) {
  // An unset, empty or relative value counts as absent, so a relative XDG_CONFIG_HOME falls
  // through to HOME.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

std::optional<std::string_view> env(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  return std::string_view(raw);
}

}  // namespace

std::optional<std::filesystem::path> config_dir_from(std::optional<std::string_view> xdg_config_home,
                                                     std::optional<std::string_view> home, std::string_view app_name) {
  if (auto base = absolute_or_none(xdg_config_home)) return std::filesystem::path(*base) / app_name;
  if (auto base = absolute_or_none(home)) return std::filesystem::path(*base) / ".config" / app_name;
  return std::nullopt;
}

std::optional<std::filesystem::path> config_dir(std::string_view app_name) {
  return config_dir_from(env("XDG_CONFIG_HOME"), env("HOME"), app_name);
}

}  // namespace zun::fs
