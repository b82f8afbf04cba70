#pragma once
// The recording fake of the client core and a way to know that the event thread has
// caught up with the input sent so far.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "desktop_input/input.h"
#include "x_server.h"

namespace zun::desktop::input::testing {

class RecordingClient final : public PttClient {
 public:
  void set_push_to_talk(bool pressed) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(pressed);
  }
  std::optional<model::PttBinding> ptt_binding() override {
    std::lock_guard lock(mutex_);
    return stored_;
  }
  void store(std::optional<model::PttBinding> binding) {
    std::lock_guard lock(mutex_);
    stored_ = std::move(binding);
  }
  std::vector<bool> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<bool> calls_;
  std::optional<model::PttBinding> stored_;
};

// Counts the look-ups every left click makes, so a click serves as a marker in the queue.
class CountingViewers : public Viewers {
 public:
  std::vector<NativeHandle> native_handles() override {
    std::lock_guard lock(mutex_);
    ++lookups_;
    return handles_;
  }
  std::shared_ptr<ViewerWindow> window_for(NativeHandle) override { return nullptr; }
  int lookups() {
    std::lock_guard lock(mutex_);
    return lookups_;
  }

 protected:
  std::mutex mutex_;
  std::vector<NativeHandle> handles_;
  int lookups_ = 0;
};

// Sends a left click where nothing is and waits until the event thread has handled it,
// and with it everything queued before.
inline bool settle(XServer& x, CountingViewers& viewers, int at_x = 1279, int at_y = 799) {
  const int before = viewers.lookups();
  x.click_at(at_x, at_y);
  return wait_for([&] { return viewers.lookups() > before; });
}

}  // namespace zun::desktop::input::testing
