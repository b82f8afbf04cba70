#pragma once
// The orderly exit. The first exit request is held back and turned into the exit task,
// which stops the client core within a limit and then asks for the exit again; while the
// exiting flag is set, exit requests pass.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "desktop/registry.h"

namespace zun::async {
class Runtime;
class Clock;
}  // namespace zun::async

namespace zun::desktop {

// The client core as the exit path sees it: the slot through which the client core
// joins the registry.
class CoreService {
 public:
  virtual ~CoreService() = default;
  virtual boost::asio::awaitable<void> shutdown() = 0;
};

// A downloaded update waiting to be installed, as the exit path sees it: the updater
// registers itself under this type.
class PendingInstall {
 public:
  virtual ~PendingInstall() = default;
  virtual bool pending() const = 0;
  // Installs it without a restart: ends the process on success, returns after a failure.
  virtual boost::asio::awaitable<void> install_at_exit() = 0;
};

inline constexpr std::chrono::seconds kCoreStopLimit{3};

class ExitPath {
 public:
  // ask_exit asks the event loop to exit with a code (it reaches on_exit_requested);
  // false when the loop no longer takes requests, and end_now then ends the process.
  ExitPath(async::Runtime& runtime, Registry& registry, std::function<bool(int)> ask_exit,
           std::function<void(int)> end_now, std::chrono::milliseconds core_stop_limit = kCoreStopLimit);

  // An exit request reached the event loop: true when it passes (the loop ends).
  bool on_exit_requested();
  // Starts the orderly exit unless it is under way.
  void request_exit();
  bool exiting() const { return exiting_.load(); }

  // Sets the exiting flag, closes the viewer windows and the inline view, and stops the
  // client core, waiting for it at most the limit.
  boost::asio::awaitable<void> shutdown_core();

 private:
  boost::asio::awaitable<void> exit_task();
  void spawn_exit_task();

  async::Runtime& runtime_;
  Registry& registry_;
  std::function<bool(int)> ask_exit_;
  std::function<void(int)> end_now_;
  std::chrono::milliseconds limit_;
  std::atomic<bool> exiting_{false};
};

}  // namespace zun::desktop
