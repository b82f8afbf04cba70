// F11, Escape and the double click on a stand-in viewer window (a plain GTK window),
// with the real hooks on a virtual X server with a window manager.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "desktop_input/input.h"
#include "quick_exit.h"
#include "recording.h"
#include "x_server.h"

// Last: X's macros clash with the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zun::desktop::input {
namespace {

using testing::wait_for;

// Runs f on the GTK thread and waits for its result.
template <class F>
auto on_gtk(F f) -> decltype(f()) {
  using R = decltype(f());
  struct Call {
    F f;
    std::promise<R> done;
  };
  Call call{std::move(f), {}};
  auto result = call.done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        if constexpr (std::is_void_v<R>) {
          c->f();
          c->done.set_value();
        } else {
          c->done.set_value(c->f());
        }
        return G_SOURCE_REMOVE;
      },
      &call);
  return result.get();
}

class StandIn final : public ViewerWindow {
 public:
  explicit StandIn(const char* title, int x, int y) {
    on_gtk([&] {
      window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(window_), title);
      gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
      gtk_window_move(GTK_WINDOW(window_), x, y);
      g_signal_connect(window_, "window-state-event",
                       G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) {
                         static_cast<StandIn*>(self)->full_ = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                         return FALSE;
                       }),
                       this);
      gtk_widget_show_all(window_);
      handle_ = GDK_WINDOW_XID(gtk_widget_get_window(window_));
    });
  }

  std::optional<bool> is_fullscreen() override {
    return on_gtk([this] { return full_.load(); });
  }
  void set_fullscreen(bool on) override {
    on_gtk(
        [this, on] { on ? gtk_window_fullscreen(GTK_WINDOW(window_)) : gtk_window_unfullscreen(GTK_WINDOW(window_)); });
  }
  void toggle_fullscreen() override { set_fullscreen(!full_.load()); }
  void present() {
    on_gtk([this] { gtk_window_present(GTK_WINDOW(window_)); });
  }

  bool full() const { return full_.load(); }
  NativeHandle handle() const { return handle_; }

 private:
  GtkWidget* window_ = nullptr;
  NativeHandle handle_ = 0;
  std::atomic<bool> full_{false};
};

class StandInViewers final : public testing::CountingViewers {
 public:
  void add(std::shared_ptr<StandIn> w) {
    std::lock_guard lock(mutex_);
    handles_.push_back(w->handle());
    windows_[w->handle()] = std::move(w);
  }
  // No viewer window open, as far as the hooks can tell.
  void hide(bool hidden) {
    std::lock_guard lock(mutex_);
    handles_.clear();
    if (!hidden) {
      for (const auto& [handle, w] : windows_) handles_.push_back(handle);
    }
  }
  std::shared_ptr<ViewerWindow> window_for(NativeHandle handle) override {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second;
  }

 private:
  std::map<NativeHandle, std::shared_ptr<StandIn>> windows_;
};

struct Env {
  testing::XServer x{true};
  std::thread gtk;
  std::shared_ptr<StandIn> viewer, main;
  std::shared_ptr<StandInViewers> viewers = std::make_shared<StandInViewers>();
  std::shared_ptr<testing::RecordingClient> client = std::make_shared<testing::RecordingClient>();
  std::shared_ptr<Input> input;

  Env() {
    setenv("DISPLAY", x.name().c_str(), 1);
    std::promise<void> ready;
    gtk = std::thread([&] {
      gtk_init(nullptr, nullptr);
      ready.set_value();
      gtk_main();
    });
    ready.get_future().wait();
    viewer = std::make_shared<StandIn>("viewer", 50, 50);
    main = std::make_shared<StandIn>("main", 700, 300);
    viewers->add(viewer);
    HookOptions options;
    options.display = x.name();
    options.double_click_time = [] { return std::chrono::milliseconds(1500); };
    // Mouse5 serves as a marker that leaves the remembered click alone.
    client->store(model::PttBinding{"Mouse5", "marker"});
    input = install_hooks(client, viewers, options);
    const bool running = wait_for([&] {
      const int before = viewers->lookups();
      x.click_at(1279, 799);
      return wait_for([&] { return viewers->lookups() > before; }, std::chrono::milliseconds(100));
    });
    if (!running) std::abort();
  }
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

constexpr unsigned kF11 = 95, kEscape = 9;

// Waits until the event thread has handled everything sent so far.
bool settle() {
  const std::size_t before = env().client->calls().size();
  env().x.button(9, true);
  env().x.button(9, false);
  return wait_for([&] { return env().client->calls().size() >= before + 2; });
}

// A screen point inside a window's client area.
std::pair<int, int> inside(const StandIn& w, int dx = 60, int dy = 60) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(env().x.display(), w.handle(), DefaultRootWindow(env().x.display()), dx, dy, &x, &y, &child);
  return {x, y};
}

void activate(StandIn& w) {
  w.present();
  ASSERT_TRUE(wait_for([&] { return env().x.active_window() == w.handle(); })) << "window not active";
}

// Windowed viewer, nothing remembered.
void reset() {
  env().viewer->set_fullscreen(false);
  ASSERT_TRUE(wait_for([] { return !env().viewer->full(); }));
  const auto [mx, my] = inside(*env().main);
  env().x.click_at(mx, my);  // a click elsewhere forgets the last click
  ASSERT_TRUE(settle());
  // The window manager focuses main for that click in its own time; until it has, a test's
  // own activation could be undone by it.
  activate(*env().main);
}

// Raw events carry no position: the hook thread asks where the pointer is when it reads
// the click, so the next move waits until the click has been read.
void click(std::pair<int, int> at) {
  env().x.click_at(at.first, at.second);
  ASSERT_TRUE(settle());
}

TEST(ViewerKeys, F11OnTheActiveViewerToggles) {
  reset();
  activate(*env().viewer);
  env().x.tap(kF11);
  EXPECT_TRUE(wait_for([] { return env().viewer->full(); }));
  env().x.tap(kF11);
  EXPECT_TRUE(wait_for([] { return !env().viewer->full(); }));
}

TEST(ViewerKeys, F11WithMainActiveDoesNothing) {
  reset();
  activate(*env().main);
  env().x.tap(kF11);
  ASSERT_TRUE(settle());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(env().viewer->full());
  EXPECT_FALSE(env().main->full());
}

TEST(ViewerKeys, EscapeLeavesFullScreenOnlyWhenFull) {
  reset();
  activate(*env().viewer);
  env().x.tap(kEscape);
  ASSERT_TRUE(settle());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(env().viewer->full());
  env().viewer->set_fullscreen(true);
  ASSERT_TRUE(wait_for([] { return env().viewer->full(); }));
  activate(*env().viewer);
  env().x.tap(kEscape);
  EXPECT_TRUE(wait_for([] { return !env().viewer->full(); }));
}

TEST(ViewerClicks, DoubleClickWithin4PxToggles) {
  reset();
  const auto p = inside(*env().viewer);
  click(p);
  click({p.first + 4, p.second - 4});
  EXPECT_TRUE(wait_for([] { return env().viewer->full(); }));
}

TEST(ViewerClicks, FivePxApartMakesTheSecondANewFirstClick) {
  reset();
  const auto p = inside(*env().viewer);
  click(p);
  click({p.first + 5, p.second});
  ASSERT_TRUE(settle());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(env().viewer->full());
  click({p.first + 5, p.second + 4});  // pairs with the second click
  EXPECT_TRUE(wait_for([] { return env().viewer->full(); }));
}

TEST(ViewerClicks, AClickElsewhereInBetweenBreaksThePair) {
  reset();
  const auto p = inside(*env().viewer);
  click(p);
  click(inside(*env().main));
  click(p);
  ASSERT_TRUE(settle());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(env().viewer->full());
}

TEST(ViewerClicks, AThirdClickStartsANewPair) {
  reset();
  const auto p = inside(*env().viewer);
  click(p);
  click(p);
  ASSERT_TRUE(wait_for([] { return env().viewer->full(); }));
  const auto q = inside(*env().viewer);  // the window moved when it went full screen
  click(q);
  ASSERT_TRUE(settle());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(env().viewer->full());
  click(q);
  EXPECT_TRUE(wait_for([] { return !env().viewer->full(); }));
}

TEST(ViewerClicks, AClickWhileNoViewerIsOpenKeepsTheRememberedClick) {
  reset();
  const auto p = inside(*env().viewer);
  click(p);
  ASSERT_TRUE(settle());
  env().viewers->hide(true);
  click(inside(*env().main));
  ASSERT_TRUE(settle());
  env().viewers->hide(false);
  click(p);
  EXPECT_TRUE(wait_for([] { return env().viewer->full(); }));
}

}  // namespace
}  // namespace zun::desktop::input

namespace zun::desktop::input {
namespace {

TEST(ViewerClicks, ADoubleClickOnTheTitleBarIsNotInside) {
  reset();
  const auto title = inside(*env().viewer, 60, -10);  // the window manager's frame
  click(title);
  click(title);
  ASSERT_TRUE(settle());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(env().viewer->full());
}

}  // namespace
}  // namespace zun::desktop::input
