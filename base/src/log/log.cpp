/*
 * Configures spdlog loggers from the ZUN_LOG and ZUN_LOG_STYLE environment variables. A Filter
 * maps logger names to levels, choosing the longest matching name prefix or else a fallback level.
 * A Style chooses the colour mode of stderr colour sinks. The globals sit behind g_mutex and are
 * read from the environment once, lazily, by logger(). init() reads them again each time and
 * reapplies the levels and colours to every registered logger.
 */
#include "base/log.h"

#include <cstdlib>
#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace zun::log {
namespace {

// Held around every read and write of the three globals below; the _locked helpers run only while
// it is held.
std::mutex g_mutex;
bool g_initialised = false;
Filter g_filter{spdlog::level::info, {}};
Style g_style = Style::automatic;

Filter filter_from_env() {
  const char* raw = std::getenv("ZUN_LOG");
  // An unset or unparsable ZUN_LOG both give info with no per-target entries.
  if (raw == nullptr) return Filter{spdlog::level::info, {}};
  return parse_filter(raw).value_or(Filter{spdlog::level::info, {}});
}

spdlog::color_mode color_of(Style style) {
  switch (style) {
    case Style::never:
      return spdlog::color_mode::never;
    case Style::always:
      return spdlog::color_mode::always;
    case Style::automatic:
      break;
  }
  return spdlog::color_mode::automatic;
}

// The caller must hold g_mutex. init clears g_initialised before calling this, which forces the
// environment to be read again.
void ensure_initialised_locked() {
  if (g_initialised) return;
  g_filter = filter_from_env();
  const char* style = std::getenv("ZUN_LOG_STYLE");
  g_style = style == nullptr ? Style::automatic : parse_style(style);
  g_initialised = true;
}

void apply_locked(const std::shared_ptr<spdlog::logger>& l) {
  l->set_level(g_filter.level_for(l->name()));
  for (const auto& sink : l->sinks()) {
    // Only stderr colour sinks take a colour mode; sinks of any other kind keep theirs.
    if (auto* colour = dynamic_cast<spdlog::sinks::stderr_color_sink_mt*>(sink.get())) {
      colour->set_color_mode(color_of(g_style));
    }
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "a::b" is covered by "a::b" and by "a", not by "a::" or "a::bc".
bool covers(std::string_view prefix, std::string_view target) {
  if (!target.starts_with(prefix)) return false;
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

}  // namespace

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, spdlog::level::level_enum> kLevels[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug}, {"info", spdlog::level::info},
      {"warn", spdlog::level::warn},   {"error", spdlog::level::err},   {"critical", spdlog::level::critical},
      {"off", spdlog::level::off},
  };
  for (const auto& [name, level] : kLevels) {
    if (text == name) return level;
  }
  return std::nullopt;
}

// The longest covering prefix wins, and among entries of equal length the later one wins, since
// the test is >=. With net=debug and net::http=warn, the target net::http::tls gets warn and
// net::dns gets debug. A target that no entry covers gets the fallback, or off when there is none.
spdlog::level::level_enum Filter::level_for(std::string_view target) const {
  const std::pair<std::string, spdlog::level::level_enum>* best = nullptr;
  for (const auto& entry : targets) {
    if (covers(entry.first, target) && (best == nullptr || entry.first.size() >= best->first.size())) best = &entry;
  }
  if (best != nullptr) return best->second;
  return fallback.value_or(spdlog::level::off);
}

// Reads comma-separated items, each either a bare level that sets the fallback or target=level.
// "warn, net=debug" gives fallback warn plus net at debug. One bad item rejects the whole text,
// and so does text whose items are all blank, such as " , ".
std::optional<Filter> parse_filter(std::string_view text) {
  Filter out;
  bool any = false;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = trim(text.substr(0, comma));
    if (!item.empty()) {
      any = true;
      if (const auto eq = item.find('='); eq == std::string_view::npos) {
        auto level = parse_level(item);
        if (!level) return std::nullopt;
        out.fallback = level;
      } else {
        const std::string_view target = trim(item.substr(0, eq));
        auto level = parse_level(trim(item.substr(eq + 1)));
        if (target.empty() || !level) return std::nullopt;
        out.targets.emplace_back(std::string(target), *level);
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!any) return std::nullopt;
  return out;
}

// Any word other than never or always, unknown ones included, means automatic.
Style parse_style(std::string_view text) {
  if (text == "never") return Style::never;
  if (text == "always") return Style::always;
  return Style::automatic;
}

void init() {
  std::lock_guard lock(g_mutex);
  g_initialised = false;
  ensure_initialised_locked();
  // Every registered logger is first set to the fallback level; apply_all then gives each one its
  // per-name level and colour mode.
  spdlog::set_level(g_filter.fallback.value_or(spdlog::level::off));
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { apply_locked(l); });
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  std::lock_guard lock(g_mutex);
  ensure_initialised_locked();
  std::string name(target);
  // A logger already registered under this name is returned as is, without reapplying the filter.
  if (auto existing = spdlog::get(name)) return existing;
  auto made = spdlog::stderr_color_mt(name, color_of(g_style));
  made->set_level(g_filter.level_for(name));
  return made;
}

}  // namespace zun::log
