/*
 * A detached thread runs idle_pass on each wake, turning the source's time since input into an
 * idle flag for the sink. The default source keeps one X display and one screen-saver info block
 * in a shared XScreenSaver held by the returned function, opening them on the first query. The
 * thread sleeps on its own condition variable between passes and stops only when its stop token is
 * requested.
 */
#include "desktop_idle/idle_monitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/async/thread_name.h"

namespace zun::desktop::idle {

void idle_pass(const IdleSource& source, IdleSink& sink, std::chrono::milliseconds threshold) {
  const auto since = source();
  if (!since) return;
  sink.set_idle(is_idle(*since, threshold));
}

namespace {

// Owns the display for the life of the source (the thread's life in practice).
struct XScreenSaver {
  // Both stay null until open succeeds and are then set together, so query tests display alone.
  Display* display = nullptr;
  XScreenSaverInfo* info = nullptr;

  ~XScreenSaver() {
    if (info != nullptr) XFree(info);
    if (display != nullptr) XCloseDisplay(display);
  }

  std::optional<std::chrono::milliseconds> query() {
    // A failed open leaves display null, so the next pass tries to open it again.
    if (display == nullptr && !open()) return std::nullopt;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) == 0) return std::nullopt;
    // info->idle is the server's time since the last input, in milliseconds.
    return std::chrono::milliseconds(info->idle);
  }

  bool open() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    int event_base = 0, error_base = 0;
    XScreenSaverInfo* i = nullptr;
    // On either failure the display just opened is closed, so no half-open state is kept.
    if (XScreenSaverQueryExtension(d, &event_base, &error_base) == 0 || (i = XScreenSaverAllocInfo()) == nullptr) {
      XCloseDisplay(d);
      return false;
    }
    display = d;
    info = i;
    return true;
  }
};

void idle_thread(std::shared_ptr<IdleSink> sink, IdleConfig config, IdleSource source, std::stop_token stop) {
  async::set_current_thread_name("zun-idle");
  std::mutex mutex;
  std::condition_variable_any wake;
  while (!stop.stop_requested()) {
    idle_pass(source, *sink, config.threshold);
    // Nothing is held across the sleep but this thread's own mutex.
    std::unique_lock lock(mutex);
    // The predicate never holds, so the wait ends only when the period runs out or stop is
    // requested; the loop then checks stop again.
    wake.wait_for(lock, stop, config.period, [] { return false; });
  }
}

}  // namespace

IdleSource x_screensaver_source() {
  // Shared so that every copy of the returned function queries through the same display.
  auto x = std::make_shared<XScreenSaver>();
  return [x] { return x->query(); };
}

Result<void, TextError> start_idle_monitor(std::shared_ptr<IdleSink> sink, IdleConfig config, IdleSource source,
                                           std::stop_token stop) {
  try {
    // std::thread reports a failed start as std::system_error, whose text becomes the returned
    // error.
    std::thread(idle_thread, std::move(sink), config, std::move(source), std::move(stop)).detach();
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return {};
}

}  // namespace zun::desktop::idle
