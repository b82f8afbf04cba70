#include "desktop_input/viewer_rules.h"

#include <cstdlib>

namespace zun::desktop::input {

ViewerDecision viewer_rule(const ViewerFacts& facts, const std::optional<LastClick>& last) {
  ViewerDecision out;
  out.last = last;
  if (const auto* key = std::get_if<ViewerKey>(&facts)) {
    if (!key->active_viewer) return out;
    // A state that cannot be read counts as windowed.
    const bool full = key->fullscreen.value_or(false);
    if (key->which == ViewerKey::Which::f11) {
      out.set_fullscreen = !full;
    } else if (full) {
      out.set_fullscreen = false;
    }
    return out;
  }
  const auto& click = std::get<ViewerClick>(facts);
  if (!click.viewer_open) return out;  // no viewer: keep what is remembered
  if (!click.viewer) {
    out.last.reset();  // a click elsewhere breaks a pair
    return out;
  }
  const bool pair = last && last->window == *click.viewer && click.now >= last->time &&
                    click.now - last->time <= click.double_click_time &&
                    std::abs(static_cast<long>(click.x) - last->x) <= kDoubleClickSlop &&
                    std::abs(static_cast<long>(click.y) - last->y) <= kDoubleClickSlop;
  if (pair) {
    out.toggle = *click.viewer;
    out.last.reset();  // a third click starts a new pair
  } else {
    out.last = LastClick{click.now, *click.viewer, click.x, click.y};
  }
  return out;
}

}  // namespace zun::desktop::input
