/*
 * Starts a private Xvfb as a child process, learns its display number through the -displayfd pipe
 * and opens one Xlib connection to it. When asked, it also starts openbox on that display and
 * waits until the window manager has set _NET_SUPPORTING_WM_CHECK on the root window. All XTest
 * input and property reads go over that single connection. stop_server ends the window manager
 * before Xvfb and reaps both. The destructor closes the connection and then stops the server, so a
 * test that kills the server early must call forget_display first, or the destructor would close a
 * dead connection.
 */
#pragma once
// A virtual X server (and optionally a window manager) of the test's own, started and
// stopped by process id, plus XTest input.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace zun::desktop::input::testing {

// Polls every 10 ms until the limit, then checks once more after the deadline, so a condition that
// turns true during the last sleep still counts; the default limit is 10 s.
inline bool wait_for(const std::function<bool()>& check, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return check();
}

class XServer {
 public:
  explicit XServer(bool window_manager = true, std::vector<std::string> extra = {}) {
    // The static runs XInitThreads once per process, before the first XOpenDisplay, because Xlib
    // needs that call first when connections are used from several threads, as the hook tests do.
    static const bool threads = XInitThreads() != 0;
    (void)threads;
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    xvfb_ = fork();
    // In the child, stdout and stderr go to /dev/null, and Xvfb writes its display number and a
    // newline to the pipe's write end, which is passed by number.
    if (xvfb_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                                       "-nolisten", "tcp"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("Xvfb", argv.data());
      // Reached only if exec failed; _exit ends the forked child without running the parent's exit
      // handlers.
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) std::abort();
    if (window_manager) {
      wm_ = fork();
      if (wm_ == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("DISPLAY", name_.c_str(), 1);
        execlp("openbox", "openbox", nullptr);
        _exit(127);
      }
      const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
      // Waits up to 10 s for the window manager; the result is ignored, so a manager that never
      // starts does not stop the constructor.
      wait_for([&] { return property_window(DefaultRootWindow(display_), check) != None; });
    }
  }
  ~XServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    stop_server();
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  void stop_server() {
    // Stops the window manager before the server it runs on. Setting each pid to -1 makes a second
    // call, such as the one in the destructor, do nothing.
    for (pid_t* pid : {&wm_, &xvfb_}) {
      if (*pid > 0) {
        kill(*pid, SIGTERM);
        waitpid(*pid, nullptr, 0);
        *pid = -1;
      }
    }
  }
  // The connection is unusable once the server is gone.
  void forget_display() { display_ = nullptr; }

  const std::string& name() const { return name_; }
  Display* display() const { return display_; }

  // Reads one 32-bit item of type WINDOW and returns it only when exactly one item came back;
  // otherwise it returns None. The buffer Xlib returns is freed in both cases.
  Window property_window(Window on, Atom name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window out = None;
    if (XGetWindowProperty(display_, on, name, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && count == 1) {
      out = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) XFree(data);
    return out;
  }
  Window active_window() {
    return property_window(DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False));
  }

  void key(unsigned keycode, bool down) {
    // XFlush sends the request without waiting for the server; tests that need the event handled
    // use settle or wait_for.
    XTestFakeKeyEvent(display_, keycode, down ? True : False, 0);
    XFlush(display_);
  }
  void tap(unsigned keycode) {
    key(keycode, true);
    key(keycode, false);
  }
  void button(unsigned number, bool down) {
    XTestFakeButtonEvent(display_, number, down ? True : False, 0);
    XFlush(display_);
  }
  void move(int x, int y) {
    // A screen of -1 means the current screen. XSync makes the pointer arrive before the button
    // events that click_at sends next.
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
  }
  void click_at(int x, int y) {
    move(x, y);
    button(1, true);
    button(1, false);
  }

 private:
  pid_t xvfb_ = -1, wm_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

}  // namespace zun::desktop::input::testing
