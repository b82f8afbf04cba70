#pragma once
// One spdlog logger per target, named after the module path ("client_core::gateway").
// Levels come from ZUN_LOG (default "info"): comma-separated items, each a level or
// "target=level"; a target also covers the targets below it ("a" covers "a::b"), the
// longest matching target wins, and targets that nothing covers log nothing unless a
// bare level is given. ZUN_LOG_STYLE picks colours: "never", "always" or "auto".

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A parsed ZUN_LOG value.
struct Filter {
  std::optional<spdlog::level::level_enum> fallback;  // the bare level, if any
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;

  spdlog::level::level_enum level_for(std::string_view target) const;
};

// nullopt when any item is malformed (the caller then uses "info").
std::optional<Filter> parse_filter(std::string_view text);

enum class Style { never, always, automatic };
// "never", "always", "auto"; anything else is "auto".
Style parse_style(std::string_view text);

}  // namespace zun::log
