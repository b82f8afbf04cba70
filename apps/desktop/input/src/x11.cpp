// XInput2 raw events stand in for process-wide low-level hooks: selected on the root
// window they report every key and button of the display whichever window has the focus,
// and, unlike a grab, they take nothing away from that window.

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "base/async/thread_name.h"
#include "base/log.h"
#include "hooks.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace zun::desktop::input {
namespace {

// X errors on our own connections (a window that went away between two calls) are
// expected and ignored; errors of other connections go to the handler before ours.
std::mutex g_error_mutex;
// This holds the first handler that is not ours. Because of the check in open_display it never
// holds on_x_error itself.
XErrorHandler g_previous_handler = nullptr;
// Every connection opened through open_display is added here; both error handlers look connections
// up in this list.
std::vector<Display*> g_own;

int on_x_error(Display* display, XErrorEvent* error) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(g_error_mutex);
    // Errors on our connections are dropped. Others go to the earlier handler, and are dropped
    // when there was none.
    if (std::find(g_own.begin(), g_own.end(), display) != g_own.end()) return 0;
    previous = g_previous_handler;
  }
  return previous != nullptr ? previous(display, error) : 0;
}

XIOErrorHandler g_previous_io_handler = nullptr;

// A lost connection of ours ends the thread that uses it instead of the process; the
// connections of others keep the handling they had.
int on_x_io_error(Display* display) {
  // For our connections this returns. Xlib then calls the exit handler set in open_display, which
  // marks the connection lost instead of ending the process.
  XIOErrorHandler previous = nullptr;
  {
    std::lock_guard lock(g_error_mutex);
    if (std::find(g_own.begin(), g_own.end(), display) != g_own.end()) return 0;
    previous = g_previous_io_handler;
  }
  return previous != nullptr ? previous(display) : 0;
}

// lost points at a flag owned by whoever opened the display, and that flag must outlive the
// connection.
void on_io_exit(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

Display* open_display(const std::string& name, bool* lost) {
  // An empty name passes nullptr, which makes Xlib use $DISPLAY.
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) return nullptr;
  XSetIOErrorExitHandler(display, on_io_exit, lost);
  std::lock_guard lock(g_error_mutex);
  g_own.push_back(display);
  // XSetErrorHandler returns the handler it replaces. From the second connection on, that is
  // on_x_error itself, and storing it would make on_x_error call itself without end.
  XErrorHandler current = XSetErrorHandler(on_x_error);
  if (current != on_x_error) g_previous_handler = current;
  XIOErrorHandler current_io = XSetIOErrorHandler(on_x_io_error);
  if (current_io != on_x_io_error) g_previous_io_handler = current_io;
  return display;
}

// Both messages are logged because a single connection serves both the keyboard and the pointer.
void refuse_both(const std::shared_ptr<spdlog::logger>& log) {
  log->error("push-to-talk: keyboard hook could not be installed");
  log->warn("push-to-talk: mouse hook could not be installed");
}

// Answers the event thread's questions over a lazily opened connection that is separate from the
// hook thread's.
class X11Desktop final : public Desktop {
 public:
  X11Desktop(std::string name, std::function<std::chrono::milliseconds()> clicks)
      : name_(std::move(name)), clicks_(std::move(clicks)) {}

  std::optional<NativeHandle> active_window() override {
    if (!open()) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    std::optional<NativeHandle> out;
    // Exactly one 32-bit window is required; any other type, format or count gives nullopt.
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), active, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && type == XA_WINDOW && format == 32 && count == 1) {
      const Window window = *reinterpret_cast<Window*>(data);
      if (window != None) out = window;
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  std::vector<NativeHandle> windows_at(std::int32_t x, std::int32_t y) override {
    std::vector<NativeHandle> chain;
    if (!open()) return chain;
    const Window root = DefaultRootWindow(display_);
    Window at = root;
    // At most 64 levels are walked. Each step translates the root point into `at` and descends
    // into the child that holds it, stopping at the deepest window or on failure. The root itself
    // is never in the chain.
    for (int depth = 0; depth < 64; ++depth) {
      int local_x = 0, local_y = 0;
      Window child = None;
      if (!XTranslateCoordinates(display_, root, at, x, y, &local_x, &local_y, &child) || child == None) break;
      chain.push_back(child);
      at = child;
    }
    return chain;
  }

  bool in_client_area(NativeHandle window, std::int32_t x, std::int32_t y) override {
    if (!open()) return false;
    int local_x = 0, local_y = 0;
    Window child = None;
    XWindowAttributes attributes{};
    if (!XTranslateCoordinates(display_, DefaultRootWindow(display_), window, x, y, &local_x, &local_y, &child) ||
        !XGetWindowAttributes(display_, window, &attributes) || lost_) {
      return false;
    }
    // Local coordinates run from the window's origin, so a window 800 wide holds local_x from 0 to
    // 799.
    return local_x >= 0 && local_x < attributes.width && local_y >= 0 && local_y < attributes.height;
  }

  std::chrono::milliseconds double_click_time() override { return clicks_(); }

 private:
  // Opened on first use, on the event thread, which is its only user.
  bool open() {
    if (lost_) return false;
    // tried_ makes a failed open happen only once, and lost_ stays set after a lost connection, so
    // both failures are final.
    if (display_ == nullptr && !tried_) {
      tried_ = true;
      display_ = open_display(name_, &lost_);
    }
    return display_ != nullptr && !lost_;
  }

  std::string name_;
  std::function<std::chrono::milliseconds()> clicks_;
  Display* display_ = nullptr;
  bool tried_ = false;
  bool lost_ = false;
};

void select_raw(Display* display, int mask_bits[], int count) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  for (int i = 0; i < count; ++i) XISetMask(bits, mask_bits[i]);
  // A single mask on the root window for every master device covers the whole display without a
  // grab.
  XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

}  // namespace

std::shared_ptr<Desktop> x11_desktop(std::string display, std::function<std::chrono::milliseconds()> clicks) {
  return std::make_shared<X11Desktop>(std::move(display), std::move(clicks));
}

void hook_thread(std::string name, async::Sender<HookEvent> queue) {
  async::set_current_thread_name("zun-input-hook");
  const auto log = log::logger(kHookLog);
  bool lost = false;
  Display* display = open_display(name, &lost);
  if (display == nullptr) {
    refuse_both(log);
    return;
  }
  // The client offers 2.2, and the server answers with the version it supports.
  int opcode = 0, first_event = 0, first_error = 0, major = 2, minor = 2;
  int ge_opcode = 0, ge_event = 0, ge_error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error) ||
      !XQueryExtension(display, "Generic Event Extension", &ge_opcode, &ge_event, &ge_error) ||
      XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) {
    // Root-window raw events need XInput 2.1, which the generic events carry.
    refuse_both(log);
    XCloseDisplay(display);
    return;
  }
  int events[] = {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease};
  select_raw(display, events, 4);
  // The flush sends the selection to the server before the thread starts waiting.
  XFlush(display);
  const Window root = DefaultRootWindow(display);

  pollfd watch{ConnectionNumber(display), POLLIN, 0};
  while (!lost) {
    // Events that Xlib has already read are drained before poll, because poll only sees new data
    // on the socket.
    while (!lost && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (lost) break;
      XGenericEventCookie* cookie = &event.xcookie;
      // Only XInput generic events whose data could be fetched go on; fetched data is always freed
      // with XFreeEventData below.
      if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie)) continue;
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      const int detail = raw->detail;
      std::optional<HookEvent> out;
      switch (cookie->evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
          // X keycodes start at 8, so detail 9 becomes evdev 1 (Escape) and detail 95 becomes 87
          // (F11). The upper bound keeps the code within 16 bits.
          if (detail >= 8 && detail < 8 + 0x10000) {
            out = KeyEvent{static_cast<std::uint16_t>(detail - 8), cookie->evtype == XI_RawKeyPress};
          }
          break;
        case XI_RawButtonPress:
        case XI_RawButtonRelease: {
          const bool pressed = cookie->evtype == XI_RawButtonPress;
          // Buttons 8 and 9 feed push-to-talk in both directions. Button 1 counts only when
          // pressed, as a possible double click.
          if (detail == 8 || detail == 9) {
            out = XButtonEvent{detail == 8 ? XButton::x1 : XButton::x2, pressed};
          } else if (detail == 1 && pressed) {
            // Raw events carry no position: ask where the pointer is now.
            Window r = None, child = None;
            int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
            unsigned buttons = 0;
            // The position is where the pointer is at query time, which may lie slightly past the
            // click.
            if (XQueryPointer(display, root, &r, &child, &root_x, &root_y, &win_x, &win_y, &buttons) && !lost) {
              out = LeftClick{root_x, root_y};
            }
          }
          break;
        }
        default:
          break;
      }
      XFreeEventData(display, cookie);
      // A failed send is ignored, for example when no event thread is receiving.
      if (out) (void)queue.send(std::move(*out));
    }
    if (lost) break;
    watch.revents = 0;
    // poll waits without a timeout; an interrupted wait is retried.
    if (poll(&watch, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Hangup or error without readable data ends the loop. When POLLIN is also set, the next
    // XPending reads first and meets the I/O error, which sets lost.
    if ((watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (watch.revents & POLLIN) == 0) break;
  }
  log->info("push-to-talk: display connection lost, input hooks stopped");
  (void)queue.send(HooksEnded{});
}

}  // namespace zun::desktop::input
