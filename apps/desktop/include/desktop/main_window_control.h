#pragma once
// The main window as commands reach it from worker threads: each request is posted to the
// main thread in call order and the call returns at once.

namespace zun::desktop {

class MainWindowControl {
 public:
  virtual ~MainWindowControl() = default;
  // Unminimise, show, mark urgent unless it is the active window (cleared when it gains
  // focus), then focus. False when there is no window "main".
  virtual bool request_attention() = 0;
  virtual bool set_fullscreen(bool enabled) = 0;
  // From now on there is no window "main" (it has gone; tests).
  virtual void detach() = 0;
};

}  // namespace zun::desktop
