#include "base/log.h"

#include <cstdlib>
#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace zun::log {
namespace {

std::mutex g_mutex;
bool g_initialised = false;
spdlog::level::level_enum g_level = spdlog::level::info;

spdlog::level::level_enum level_from_env() {
  const char* raw = std::getenv("ZUN_LOG");
  if (raw == nullptr) return spdlog::level::info;
  return parse_level(raw).value_or(spdlog::level::info);
}

void ensure_initialised_locked() {
  if (g_initialised) return;
  g_level = level_from_env();
  g_initialised = true;
}

}  // namespace

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, spdlog::level::level_enum> kLevels[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},
      {"info", spdlog::level::info},   {"warn", spdlog::level::warn},
      {"error", spdlog::level::err},   {"critical", spdlog::level::critical},
      {"off", spdlog::level::off},
  };
  for (const auto& [name, level] : kLevels) {
    if (text == name) return level;
  }
  return std::nullopt;
}

void init() {
  std::lock_guard lock(g_mutex);
  g_initialised = false;
  ensure_initialised_locked();
  spdlog::set_level(g_level);
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->set_level(g_level); });
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  std::lock_guard lock(g_mutex);
  ensure_initialised_locked();
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto made = spdlog::stderr_color_mt(name);
  made->set_level(g_level);
  return made;
}

}  // namespace zun::log
