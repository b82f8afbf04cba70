/*
 * Decides whether an IPC command may run. The command key must appear in a fixed, sorted allow
 * list, and the call's origin must pass the one rule `kRule`. `check` applies both tests and
 * returns the same formatted error whichever one fails. `glob_match` supplies '?' and '*' matching
 * for the rule's window and webview label patterns.
 */
#include "desktop/access_list.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace zun::desktop {
namespace {

// This shell's own command set, granting what the page needs: events, window and
// application queries, and the five title-bar window commands. Nothing that changes a
// window otherwise, and nothing from notifications or updates.
constexpr std::array<std::string_view, 19> kAllowed = {
    "plugin:app|name",
    "plugin:app|version",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:window|close",
    "plugin:window|inner_size",
    "plugin:window|is_decorated",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximized",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|minimize",
    "plugin:window|outer_size",
    "plugin:window|scale_factor",
    "plugin:window|start_dragging",
    "plugin:window|title",
    "plugin:window|toggle_maximize",
};

// Strict less-than between each pair of neighbours proves the list is both sorted and free of
// duplicates, which `is_allowed_key`'s binary search needs; an entry added out of order fails the
// build.
constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kAllowed.size(); ++i) {
    if (!(kAllowed[i - 1] < kAllowed[i])) return false;
  }
  return true;
}
static_assert(sorted_and_unique());

constexpr std::array<std::string_view, 1> kMainWindow = {"main"};
// Aggregate-initialised in AccessRule's member order; an empty pattern list can match nothing,
// because any_of over an empty span is false.
constexpr AccessRule kRule{true, kMainWindow, {}};

// A non-local origin fails at once when the rule is local-only; otherwise it passes if its window
// label or its webview label matches any pattern of the matching list.
bool rule_admits(const AccessRule& rule, const CallOrigin& origin) {
  if (rule.local_only && !origin.local) return false;
  const auto any = [](std::span<const std::string_view> patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [&](std::string_view p) { return glob_match(p, label); });
  };
  return any(rule.windows, origin.window_label) || any(rule.webviews, origin.webview_label);
}

}  // namespace

// Greedy matcher with backtracking: '?' takes one character and '*' any run, including an empty
// one. On a mismatch it returns to the last star, which absorbs one more character (via mark).
// Example: "m*n" against "main" takes 'm', records the star with mark=1, fails 'n' against 'a' and
// then 'i', retries from t=2 and t=3, matches 'n' and returns true.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars were skipped just above, so the match holds only when the whole pattern is
  // consumed; an empty pattern therefore matches only empty text.
  return p == pattern.size();
}

std::span<const std::string_view> AccessList::allowed() { return kAllowed; }

// Binary search is valid only because of the sortedness static_assert above.
bool AccessList::is_allowed_key(std::string_view key) { return std::ranges::binary_search(kAllowed, key); }

Result<void, TextError> AccessList::check(std::string_view key, const CallOrigin& origin) {
  if (!is_allowed_key(key) || !rule_admits(kRule, origin)) {
    return fail(fmt::format("Command {} not allowed by ACL", key));
  }
  return {};
}

}  // namespace zun::desktop
