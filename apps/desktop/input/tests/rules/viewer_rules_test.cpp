/*
 * Table tests for viewer_rule, a pure function from the facts of one key or click and the
 * remembered last click to a ViewerDecision. Keys only decide set_fullscreen and keep the
 * remembered click unchanged. Clicks only decide toggle and the next remembered click. All times
 * are offsets from the fixed t0, so no real clock is read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "desktop_input/viewer_rules.h"

namespace zun::desktop::input {
namespace {

using namespace std::chrono_literals;
using Which = ViewerKey::Which;

// A fixed time point 100 s after the clock's epoch.
const Clock::time_point t0 = Clock::time_point(100s);
// Two distinct handles, used to tell one viewer from another.
constexpr NativeHandle kViewer = 0x400001, kOther = 0x400002;

TEST(ViewerRule, Keys) {
  struct Case {
    const char* name;
    ViewerKey facts;
    std::optional<bool> set;
  };
  // F11 flips a readable state and turns full screen on when the state is unreadable. Escape only
  // leaves full screen. With no viewer active, neither key decides anything.
  const std::vector<Case> cases = {
      {"F11 on a windowed viewer", {Which::f11, kViewer, false}, true},
      {"F11 on a full-screen viewer", {Which::f11, kViewer, true}, false},
      {"F11 on an unreadable viewer", {Which::f11, kViewer, std::nullopt}, true},
      {"F11 with main active", {Which::f11, std::nullopt, std::nullopt}, std::nullopt},
      {"Escape on a full-screen viewer", {Which::escape, kViewer, true}, false},
      {"Escape on a windowed viewer", {Which::escape, kViewer, false}, std::nullopt},
      {"Escape on an unreadable viewer", {Which::escape, kViewer, std::nullopt}, std::nullopt},
      {"Escape with main active", {Which::escape, std::nullopt, true}, std::nullopt},
  };
  const LastClick remembered{t0, kViewer, 5, 5};
  for (const Case& c : cases) {
    const ViewerDecision d = viewer_rule(c.facts, remembered);
    EXPECT_EQ(d.set_fullscreen, c.set) << c.name;
    EXPECT_FALSE(d.toggle) << c.name;
    EXPECT_EQ(d.last, remembered) << c.name << ": keys leave the remembered click alone";
  }
}

ViewerClick click(Clock::duration after, std::int32_t x, std::int32_t y, std::optional<NativeHandle> viewer,
                  bool open = true) {
  // Every click here uses a 500 ms double-click time and, unless told otherwise, says a viewer is
  // open.
  return ViewerClick{t0 + after, x, y, open, viewer, 500ms};
}

TEST(ViewerRule, Clicks) {
  struct Case {
    const char* name;
    std::optional<LastClick> last;
    ViewerClick facts;
    std::optional<NativeHandle> toggle;
    std::optional<LastClick> after;
  };
  const LastClick first{t0, kViewer, 100, 100};
  // A pair needs the same viewer, at most 500 ms inclusive, and at most 4 px on each axis. So 104
  // and 96 against 100 toggle, while 105 or 95 start a new first click. A toggle leaves nothing
  // remembered. With no viewer open, the remembered click is kept as it was.
  const std::vector<Case> cases = {
      {"first click is remembered", std::nullopt, click(0ms, 100, 100, kViewer), std::nullopt, first},
      {"second click within time and 4 px toggles", first, click(300ms, 104, 96, kViewer), kViewer, std::nullopt},
      {"exactly the double-click time still counts", first, click(500ms, 100, 100, kViewer), kViewer, std::nullopt},
      {"one ms late is a new first click", first, click(501ms, 100, 100, kViewer), std::nullopt,
       LastClick{t0 + 501ms, kViewer, 100, 100}},
      {"5 px apart on x is a new first click", first, click(100ms, 105, 100, kViewer), std::nullopt,
       LastClick{t0 + 100ms, kViewer, 105, 100}},
      {"5 px apart on y is a new first click", first, click(100ms, 100, 95, kViewer), std::nullopt,
       LastClick{t0 + 100ms, kViewer, 100, 95}},
      {"another viewer is a new first click", first, click(100ms, 100, 100, kOther), std::nullopt,
       LastClick{t0 + 100ms, kOther, 100, 100}},
      {"a click elsewhere forgets", first, click(100ms, 100, 100, std::nullopt), std::nullopt, std::nullopt},
      {"no viewer open keeps the remembered click", first, click(100ms, 900, 900, std::nullopt, false), std::nullopt,
       first},
      {"no viewer open, nothing remembered", std::nullopt, click(0ms, 1, 1, std::nullopt, false), std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const ViewerDecision d = viewer_rule(c.facts, c.last);
    EXPECT_EQ(d.toggle, c.toggle) << c.name;
    EXPECT_EQ(d.last, c.after) << c.name;
    EXPECT_FALSE(d.set_fullscreen) << c.name;
  }
}

TEST(ViewerRule, ThreeClicksMakeOnePairAndANewFirstClick) {
  std::optional<LastClick> last;
  int toggles = 0;
  // Clicks come at 0, 100 and 200 ms. The second pairs with the first and toggles, which clears
  // the memory, so the third becomes a new first click at t0 + 200 ms.
  for (int i = 0; i < 3; ++i) {
    const ViewerDecision d = viewer_rule(click(std::chrono::milliseconds(100 * i), 50, 50, kViewer), last);
    toggles += d.toggle ? 1 : 0;
    last = d.last;
  }
  EXPECT_EQ(toggles, 1);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->time, t0 + 200ms);
}

}  // namespace
}  // namespace zun::desktop::input
