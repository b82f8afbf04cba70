#pragma once
// One spdlog logger per target, named after the module path ("client_core::gateway").
// The level comes from ZUN_LOG (default "info").

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/secret.h"  // Secret, formatted as a placeholder

namespace zun::log {

// Reads ZUN_LOG and applies it to every logger made so far and later.
void init();

// Parses "trace", "debug", "info", "warn", "error", "critical", "off"; nullopt for anything else.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text);

// The shared logger of a target; created on first use with the current level.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace zun::log
