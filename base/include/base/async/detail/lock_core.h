#pragma once
// Internal: the first-come-first-served queue behind Mutex and RwLock. Waiters are served
// strictly in arrival order: a waiting exclusive request blocks every later shared one, and
// a run of shared requests at the head of the queue is granted together.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/async/detail/waiter.h"

namespace zun::async::detail {

class LockCore : public std::enable_shared_from_this<LockCore> {
 public:
  enum class Mode { Shared, Exclusive };

  // Ownership of one shared or exclusive hold; releases it when dropped.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept;
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    void release() noexcept;
    explicit operator bool() const { return core_ != nullptr; }

   private:
    friend class LockCore;
    Permit(std::shared_ptr<LockCore> core, Mode mode) : core_(std::move(core)), mode_(mode) {}

    std::shared_ptr<LockCore> core_;
    Mode mode_ = Mode::Exclusive;
  };

  std::optional<Permit> try_acquire(Mode mode);
  void start_acquire(Mode mode, WaiterPtr<Permit> w);

  std::size_t queued() const;
  std::size_t readers() const;
  bool writer() const;

 private:
  struct Entry {
    Mode mode;
    WaiterPtr<Permit> waiter;
  };
  struct Grant {
    Mode mode;
    WaiterPtr<Permit> waiter;
  };

  void release(Mode mode) noexcept;
  void forget(const WaiterBase* w);
  void grant_locked(std::deque<Grant>& out);
  void deliver(std::deque<Grant>& grants);
  bool free_for_locked(Mode mode) const;

  mutable std::mutex mutex_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Entry> queue_;
};

}  // namespace zun::async::detail
