#pragma once
// Notify: wakes tasks without passing a value.
//
//   zun::async::Notify wakeup;
//   wakeup.notify_one();            // wakes the longest-waiting task, or keeps ONE permit
//   co_await wakeup.notified();     // returns at once when a permit is kept (and takes it)
//   wakeup.notify_waiters();        // wakes every task waiting now; keeps no permit
//
// Permits do not add up: notify_one twice with nobody waiting lets one notified() through.
// Waiters are woken in arrival order, each resumed by a post to its own executor.
// notified() honours Asio cancellation. Notify is neither copyable nor movable; waiting
// tasks must not outlive it.

#include <cstddef>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "base/async/detail/waiter.h"

namespace zun::async {

class Notify {
 public:
  Notify();
  ~Notify();
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  void notify_one();
  void notify_waiters();

  boost::asio::awaitable<void> notified() {
    auto core = core_;
    // Named, not a temporary: g++ 12 destroys a capturing lambda written inside a co_await twice.
    auto start = [core](auto handler) { start_wait(core, detail::make_waiter<>(std::move(handler))); };
    co_await detail::await_op<>(std::move(start));
  }

  // Tasks waiting right now (for tests and diagnostics).
  std::size_t waiting() const;
  bool has_permit() const;

 private:
  struct Core;
  static void start_wait(const std::shared_ptr<Core>& core, detail::WaiterPtr<> w);

  std::shared_ptr<Core> core_;
};

}  // namespace zun::async
