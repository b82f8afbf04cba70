// The real hooks on a virtual X server, driven by XTest input.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "base/log.h"
#include "desktop_input/input.h"
#include "quick_exit.h"
#include "recording.h"
#include "x_server.h"

namespace zun::desktop::input {
namespace {

using testing::CountingViewers;
using testing::RecordingClient;
using testing::XServer;

// Adds an ostream sink to the named logger for its lifetime and removes that same sink pointer on
// destruction. text returns everything logged through it so far.
class LogCapture {
 public:
  explicit LogCapture(std::string target) : target_(std::move(target)) {
    log::logger(target_)->sinks().push_back(sink_);
  }
  ~LogCapture() { std::erase(log::logger(target_)->sinks(), sink_); }
  std::string text() const { return out_.str(); }

 private:
  std::string target_;
  std::ostringstream out_;
  // sink_ is declared after out_, so out_ is already built when the sink takes a reference to it.
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
};

// One X server and one installation for the whole process: the hooks install once.
struct Env {
  XServer x{false};
  // The binding stored in the client before install_hooks runs is what
  // StoredBindingIsAppliedAtInstall sees.
  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
  std::shared_ptr<CountingViewers> viewers = std::make_shared<CountingViewers>();
  std::shared_ptr<Input> input;
  LogCapture input_log{"zun_desktop::input"};
  LogCapture hook_log{"zun_desktop::input::x11"};

  Env() {
    client->store(model::PttBinding{"ControlRight", "Sağ Ctrl"});
    HookOptions options;
    options.display = x.name();
    // Every test shares this one installation. Tests change it only through set_binding.
    input = install_hooks(client, viewers, options);
    // The hook thread selects its events on its own time: click until one arrives.
    const bool running = testing::wait_for([&] {
      const int before = viewers->lookups();
      // The bottom-right pixel of the 1280x800 screen. Each try clicks there and allows 100 ms for
      // a look-up, and the outer wait_for retries for up to 10 s.
      x.click_at(1279, 799);
      return testing::wait_for([&] { return viewers->lookups() > before; }, std::chrono::milliseconds(100));
    });
    // This runs before any test body, where an ASSERT cannot report, so a hook thread that never
    // delivers a click ends the process.
    if (!running) std::abort();
  }
};

Env& env() {
  // Allocated and never deleted, so no destructor runs at exit while the hook threads still use
  // the server and the fakes.
  static Env* e = new Env();  // lives until the process ends, like the hooks
  return *e;
}

// X keycodes are the evdev codes used in the state tests plus 8. For example, 97 for ControlRight
// becomes 105.
constexpr unsigned kControlL = 37, kControlR = 105, kA = 38, kF13 = 191;

void bind(const char* code) {
  // Recorded calls are cleared after rebinding, so each test sees only the calls made by its own
  // input.
  set_binding(*env().input, model::PttBinding{code, "label"});
  env().client->clear();
}

std::vector<bool> settled_calls() {
  // Waits for a marker click to be handled, so every key sent before it has reached the client.
  EXPECT_TRUE(testing::settle(env().x, *env().viewers));
  return env().client->calls();
}

TEST(PttHooks, StoredBindingIsAppliedAtInstall) {
  env().client->clear();
  env().x.tap(kControlR);
  EXPECT_EQ(settled_calls(), (std::vector<bool>{true, false}));
}

TEST(PttHooks, ControlRightPressAndRelease) {
  bind("ControlRight");
  env().x.key(kControlR, true);
  env().x.key(kControlR, false);
  EXPECT_EQ(settled_calls(), (std::vector<bool>{true, false}));
}

TEST(PttHooks, HeldWithAutorepeatIsOnePressAndOneRelease) {
  bind("ControlRight");
  env().x.key(kControlR, true);
  for (int i = 0; i < 5; ++i) env().x.key(kControlR, true);
  // Covers both the duplicate presses sent by the test and any repeats the server makes itself;
  // all must collapse into one true.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // past the server's repeat delay
  env().x.key(kControlR, false);
  EXPECT_EQ(settled_calls(), (std::vector<bool>{true, false}));
}

TEST(PttHooks, ControlLeftBindingIgnoresTheRightKey) {
  bind("ControlLeft");
  env().x.tap(kControlR);
  EXPECT_EQ(settled_calls(), std::vector<bool>{});
  env().x.tap(kControlL);
  EXPECT_EQ(settled_calls(), (std::vector<bool>{true, false}));
}

TEST(PttHooks, F13) {
  bind("F13");
  env().x.tap(kF13);
  EXPECT_EQ(settled_calls(), (std::vector<bool>{true, false}));
}

TEST(PttHooks, Mouse4IsButton8) {
  bind("Mouse4");
  // Mouse4 is X button 8. The press and release of button 9 that follow must not count.
  env().x.button(8, true);
  env().x.button(8, false);
  env().x.button(9, true);
  env().x.button(9, false);
  EXPECT_EQ(settled_calls(), (std::vector<bool>{true, false}));
  bind("Mouse5");
  env().x.button(9, true);
  env().x.button(9, false);
  EXPECT_EQ(settled_calls(), (std::vector<bool>{true, false}));
}

TEST(PttHooks, ReboundWhileHeldReleasesExactlyOnce) {
  bind("ControlRight");
  env().x.key(kControlR, true);
  ASSERT_TRUE(testing::wait_for([] { return env().client->calls().size() == 1; }));
  // The key is still down here. Rebinding must not leave push-to-talk stuck on, and the later
  // physical release must not add a second false.
  set_binding(*env().input, model::PttBinding{"KeyA", "A"});
  env().x.key(kControlR, false);
  EXPECT_EQ(settled_calls(), (std::vector<bool>{true, false}));
  env().x.tap(kA);
  EXPECT_EQ(settled_calls(), (std::vector<bool>{true, false, true, false}));
}

TEST(PttHooks, UnsupportedPauseWarnsAndCallsNothing) {
  bind("Pause");
  EXPECT_NE(env().input_log.text().find("push-to-talk: no global hook support for key Pause"), std::string::npos);
  env().x.tap(127);  // Pause
  env().x.tap(kControlR);
  EXPECT_EQ(settled_calls(), std::vector<bool>{});
}

TEST(PttHooks, SecondInstallWarnsAndGetsNoEvents) {
  // Makes sure the first installation exists, so the install below is the second one.
  env();
  auto other_client = std::make_shared<RecordingClient>();
  other_client->store(model::PttBinding{"ControlRight", "x"});
  HookOptions options;
  options.display = env().x.name();
  auto second = install_hooks(other_client, std::make_shared<CountingViewers>(), options);
  EXPECT_NE(env().hook_log.text().find("input hooks already installed"), std::string::npos);
  bind("ControlRight");
  env().x.tap(kControlR);
  EXPECT_EQ(settled_calls(), (std::vector<bool>{true, false}));
  // The second installation's client never hears the key, even though it stores the same binding.
  EXPECT_TRUE(other_client->calls().empty());
}

TEST(PttHooks, NoKeyIsEverLogged) {
  bind("KeyA");
  // The bound key, another mapped key and two other keycodes are pressed, so any key logging would
  // show up in the text.
  for (unsigned code : {kA, kControlR, 24u, 65u}) env().x.tap(code);
  settled_calls();
  const std::string all = env().input_log.text() + env().hook_log.text();
  for (const char* name : {"KeyA", "ControlRight", "keycode", "key 38", "key 105"}) {
    EXPECT_EQ(all.find(name), std::string::npos) << name << " in: " << all;
  }
}

// The focused window still gets the bound key: the hooks only watch.
TEST(PttHooks, TheFocusedWindowStillReceivesTheBoundKey) {
  bind("ControlRight");
  // A separate connection acts as an ordinary client window. It does not take part in the hooks.
  Display* d = XOpenDisplay(env().x.name().c_str());
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(d, w, KeyPressMask | KeyReleaseMask | ExposureMask);
  XMapWindow(d, w);
  XSync(d, False);
  // Waits until the window is viewable, since X refuses to focus a window that is not.
  ASSERT_TRUE(testing::wait_for([&] {
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    return a.map_state == IsViewable;
  }));
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  env().x.tap(kControlR);
  int presses = 0, releases = 0;
  // Collects events until a release shows up; the counts are checked afterwards rather than the
  // wait's result.
  testing::wait_for([&] {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == KeyPress && e.xkey.keycode == kControlR) ++presses;
      if (e.type == KeyRelease && e.xkey.keycode == kControlR) ++releases;
    }
    return releases > 0;
  });
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(releases, 1);
  // The hooks saw the same key, which shows that watching and delivery happen side by side.
  EXPECT_EQ(settled_calls(), (std::vector<bool>{true, false}));
  XCloseDisplay(d);
}

}  // namespace
}  // namespace zun::desktop::input
