// The binding and the push-to-talk calls, with the desktop and the viewers faked.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <mutex>
#include <sstream>
#include <vector>

#include "base/log.h"
#include "desktop_input/input.h"

namespace zun::desktop::input {
namespace {

// Records calls with no lock, since handle_event and set_binding run on the test thread here.
class RecordingClient final : public PttClient {
 public:
  void set_push_to_talk(bool pressed) override { calls.push_back(pressed); }
  std::optional<model::PttBinding> ptt_binding() override { return stored; }
  std::vector<bool> calls;
  std::optional<model::PttBinding> stored;
};

class NoViewers final : public Viewers {
 public:
  std::vector<NativeHandle> native_handles() override { return {}; }
  std::shared_ptr<ViewerWindow> window_for(NativeHandle) override { return nullptr; }
};

// With no active window, no windows under any point and nothing in any client area, clicks can
// decide nothing. Only the binding path is exercised.
class NoDesktop final : public Desktop {
 public:
  std::optional<NativeHandle> active_window() override { return std::nullopt; }
  std::vector<NativeHandle> windows_at(std::int32_t, std::int32_t) override { return {}; }
  bool in_client_area(NativeHandle, std::int32_t, std::int32_t) override { return false; }
  std::chrono::milliseconds double_click_time() override { return std::chrono::milliseconds(400); }
};

// Captures only what is logged after construction. A test that creates it after an earlier
// set_binding does not see that call's output.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    log::logger("zun_desktop::input")->sinks().push_back(sink_);
  }
  ~LogCapture() { std::erase(log::logger("zun_desktop::input")->sinks(), sink_); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

model::PttBinding binding(std::string code) { return {std::move(code), "label"}; }

struct Fixture {
  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
  // Each case builds a fresh Input, so a key held in one case cannot leak into the next.
  Input input{client, std::make_shared<NoViewers>(), std::make_shared<NoDesktop>()};
};

// Evdev codes. The X hook tests use the same keys plus 8, for example 97 becoming 105.
constexpr std::uint16_t kControlRight = 97, kControlLeft = 29, kKeyA = 30, kF13 = 183;

TEST(HandleEvent, Table) {
  struct Case {
    const char* name;
    const char* code;
    std::vector<HookEvent> events;
    std::vector<bool> calls;
  };
  // Repeated presses send one true. A release with no press before it sends nothing. Keys never
  // match a mouse binding, even a key with code 8. An unsupported code clears the binding, so its
  // key does nothing.
  const std::vector<Case> cases = {
      {"press and release",
       "ControlRight",
       {KeyEvent{kControlRight, true}, KeyEvent{kControlRight, false}},
       {true, false}},
      {"repeats change nothing",
       "ControlRight",
       {KeyEvent{kControlRight, true}, KeyEvent{kControlRight, true}, KeyEvent{kControlRight, true},
        KeyEvent{kControlRight, false}},
       {true, false}},
      {"the left key for the right binding",
       "ControlLeft",
       {KeyEvent{kControlRight, true}, KeyEvent{kControlRight, false}},
       {}},
      {"a stray release", "ControlRight", {KeyEvent{kControlRight, false}}, {}},
      {"F13", "F13", {KeyEvent{kF13, true}, KeyEvent{kF13, false}}, {true, false}},
      {"Mouse4", "Mouse4", {XButtonEvent{XButton::x1, true}, XButtonEvent{XButton::x1, false}}, {true, false}},
      {"Mouse5 for Mouse4", "Mouse4", {XButtonEvent{XButton::x2, true}, XButtonEvent{XButton::x2, false}}, {}},
      {"a key for a mouse binding", "Mouse4", {KeyEvent{8, true}, KeyEvent{8, false}}, {}},
      {"unsupported Pause", "Pause", {KeyEvent{119, true}, KeyEvent{119, false}}, {}},
      {"clicks are not push-to-talk", "ControlRight", {LeftClick{1, 1}}, {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    set_binding(f.input, binding(c.code));
    for (const HookEvent& e : c.events) handle_event(f.input, e);
    EXPECT_EQ(f.client->calls, c.calls) << c.name;
  }
}

TEST(SetBinding, RebindingWhileHeldReleasesOnce) {
  Fixture f;
  set_binding(f.input, binding("ControlRight"));
  handle_event(f.input, KeyEvent{kControlRight, true});
  // Binding the same code twice in a row must not send a second release or anything else.
  set_binding(f.input, binding("KeyA"));
  set_binding(f.input, binding("KeyA"));
  handle_event(f.input, KeyEvent{kControlRight, false});
  EXPECT_EQ(f.client->calls, (std::vector<bool>{true, false}));
  handle_event(f.input, KeyEvent{kKeyA, true});
  EXPECT_EQ(f.client->calls, (std::vector<bool>{true, false, true}));
  // Clearing the binding while KeyA is down still yields exactly one false in total once the key
  // comes up.
  set_binding(f.input, std::nullopt);
  handle_event(f.input, KeyEvent{kKeyA, false});
  EXPECT_EQ(f.client->calls, (std::vector<bool>{true, false, true, false}));
}

TEST(SetBinding, UnsupportedCodeWarnsWithTheCodeAndClearsTheSlot) {
  Fixture f;
  set_binding(f.input, binding("ControlLeft"));
  LogCapture log;
  set_binding(f.input, binding("Pause"));
  // An empty code also warns, with nothing after "key", hence the line ending right after the
  // space.
  set_binding(f.input, binding(""));
  EXPECT_NE(log.text().find("push-to-talk: no global hook support for key Pause"), std::string::npos);
  EXPECT_NE(log.text().find("push-to-talk: no global hook support for key \n"), std::string::npos) << log.text();
  // The earlier ControlLeft binding was dropped when Pause was refused, so its key no longer calls
  // anything.
  handle_event(f.input, KeyEvent{kControlLeft, true});
  EXPECT_TRUE(f.client->calls.empty());
  set_binding(f.input, std::nullopt);  // no binding: no warning
  // Looks for a second "key Pause" after the first. Finding none shows that clearing with nullopt
  // logged no warning.
  EXPECT_EQ(log.text().find("key Pause", log.text().find("key Pause") + 1), std::string::npos);
}

TEST(SetBinding, KeyEventsAreNeverLogged) {
  Fixture f;
  LogCapture log;
  set_binding(f.input, binding("KeyA"));
  // Presses and releases every code from 1 to 199, including the bound KeyA at 30, so both the
  // matched and the unmatched paths must leave the log empty.
  for (std::uint16_t code = 1; code < 200; ++code) {
    handle_event(f.input, KeyEvent{code, true});
    handle_event(f.input, KeyEvent{code, false});
  }
  EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace zun::desktop::input
