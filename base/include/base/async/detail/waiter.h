#pragma once
// Internal: the one suspended-operation type behind every primitive of base/async.
//
// A primitive's asynchronous operation (recv, notified, lock, ...) turns its completion
// handler into a Waiter. Whoever hands the waiter its result first wins `claim()`; only the
// winner may `complete()`. Completion is always posted to the handler's executor, so a
// sender never runs a receiver inline. Cancellation (Asio's per-operation cancellation
// slot, which TaskHandle::abort and with_timeout use) races through the same claim, so a
// waiter gets either its result or operation_aborted, never both. Parked waiters are
// listed in an OpRegistry service of their execution context, which drops them when the
// context shuts down (otherwise a coroutine frame parked in a primitive would leak or be
// destroyed after its io_context).
//
//   auto w = detail::make_waiter<std::optional<T>>(std::move(handler));
//   w->park([weak_state](detail::WaiterBase* w) { /* unlink w */ });  // may be cancelled now
//   if (w->claim()) w->complete({}, value);                            // from any thread

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace zun::async::detail {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

class OpRegistry;
class WaiterBase;

struct RegistryEntry {
  WaiterBase* raw;
  std::weak_ptr<WaiterBase> weak;
};

class WaiterBase : public std::enable_shared_from_this<WaiterBase> {
 public:
  WaiterBase() = default;
  WaiterBase(const WaiterBase&) = delete;
  WaiterBase& operator=(const WaiterBase&) = delete;
  virtual ~WaiterBase();

  // True for exactly one caller: the one that may complete (or drop) this waiter.
  bool claim() noexcept { return !claimed_.exchange(true, std::memory_order_acq_rel); }
  bool claimed() const noexcept { return claimed_.load(std::memory_order_acquire); }

  // After a successful claim: drops the handler without calling it (context shutdown).
  virtual void discard() noexcept = 0;

 protected:
  void enlist(asio::execution_context& ctx);
  void delist() noexcept;

  asio::cancellation_slot slot_;

 private:
  friend class OpRegistry;
  std::atomic<bool> claimed_{false};
  // Set when parked, cleared by the registry's shutdown (the registry dies with its context).
  std::atomic<OpRegistry*> registry_{nullptr};
  // Guarded by the registry's mutex.
  bool listed_ = false;
  std::list<RegistryEntry>::iterator pos_{};
};

// Per execution context: the parked waiters, dropped at shutdown.
class OpRegistry final : public asio::execution_context::service {
 public:
  using key_type = OpRegistry;
  static inline asio::execution_context::id id;

  explicit OpRegistry(asio::execution_context& ctx);
  ~OpRegistry() override;

  void add(WaiterBase* raw, std::weak_ptr<WaiterBase> weak);
  void remove(WaiterBase* raw) noexcept;
  std::size_t size() const;

 private:
  void shutdown() override;

  mutable std::mutex mutex_;
  std::list<RegistryEntry> entries_;
  bool shut_ = false;
};

template <class... Args>
class Waiter : public WaiterBase {
 public:
  // Only by the claimant: posts the handler with these results to the handler's executor.
  virtual void complete(error_code ec, Args... args) = 0;

  // Claims and completes at once; false when someone else had claimed it.
  bool try_complete(error_code ec, Args... args) {
    if (!claim()) return false;
    complete(ec, std::move(args)...);
    return true;
  }

  // The waiter now waits: it is listed for shutdown and may be cancelled. On cancellation
  // (after the claim) on_cancel(this) runs so that the owner can unlink it, then the handler
  // gets operation_aborted. Call on the handler's executor, during initiation.
  template <class OnCancel>
  void park(OnCancel on_cancel) {
    enlist(context());
    if (!slot_.is_connected()) return;
    auto self = std::static_pointer_cast<Waiter>(shared_from_this());
    slot_.assign([self, on_cancel = std::move(on_cancel)](asio::cancellation_type type) mutable {
      if (type == asio::cancellation_type::none) return;
      if (!self->claim()) return;
      on_cancel(static_cast<WaiterBase*>(self.get()));
      self->complete(asio::error::operation_aborted, Args{}...);
    });
  }

 protected:
  virtual asio::execution_context& context() const = 0;
};

template <class Handler, class... Args>
class WaiterImpl final : public Waiter<Args...> {
 public:
  using WorkExecutor = std::decay_t<decltype(asio::prefer(std::declval<asio::any_io_executor>(),
                                                          asio::execution::outstanding_work.tracked))>;

  explicit WaiterImpl(Handler handler) : handler_(std::move(handler)) {
    asio::any_io_executor ex = asio::get_associated_executor(*handler_, asio::system_executor());
    work_.emplace(asio::prefer(ex, asio::execution::outstanding_work.tracked));
    this->slot_ = asio::get_associated_cancellation_slot(*handler_);
  }

  // The handler moves into the posted function: if the io_context drops that function
  // unrun, the handler (and the coroutine frame it owns) goes with it.
  void complete(error_code ec, Args... args) override {
    this->delist();
    Handler handler = std::move(*handler_);
    handler_.reset();
    WorkExecutor ex = std::move(*work_);
    work_.reset();
    asio::post(ex, [handler = std::move(handler), slot = this->slot_, ec, ... args = std::move(args)]() mutable {
      if (slot.is_connected()) slot.clear();
      std::move(handler)(ec, std::move(args)...);
    });
  }

  // Also drops the executor: a waiter left behind in a primitive must not keep anything of
  // a destroyed io_context.
  void discard() noexcept override {
    this->delist();
    if (this->slot_.is_connected()) this->slot_.clear();
    this->slot_ = asio::cancellation_slot();
    handler_.reset();
    work_.reset();
  }

 protected:
  asio::execution_context& context() const override { return asio::query(*work_, asio::execution::context); }

 private:
  std::optional<Handler> handler_;
  std::optional<WorkExecutor> work_;
};

template <class... Args>
using WaiterPtr = std::shared_ptr<Waiter<Args...>>;

template <class... Args, class Handler>
WaiterPtr<Args...> make_waiter(Handler&& handler) {
  return std::make_shared<WaiterImpl<std::decay_t<Handler>, Args...>>(std::forward<Handler>(handler));
}

// Starts an operation with completion signature void(error_code, Args...) and awaits it:
// `co_await await_op<int>(std::move(init))` gives an int and throws on error (operation_aborted
// when cancelled). Keep init a named variable: g++ 12 destroys a capturing lambda that is
// written inside a co_await expression twice.
template <class... Args, class Init>
auto await_op(Init&& init) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(error_code, Args...)>(std::forward<Init>(init),
                                                                                         asio::use_awaitable);
}

// The one parked waiter of a single-consumer primitive (channel, oneshot). The owner
// calls every member under its own lock; a cancelled waiter unlinks itself through the
// owner's weak pointer and that same lock.
template <class... Args>
class SingleWaiter {
 public:
  // Parks w unless another live waiter is already parked: a second concurrent wait
  // would silently strand the first, so it is refused (false) and w is left unparked.
  // `owner` owns this slot and `mutex` is the owner's lock.
  template <class Owner, class Mutex>
  bool park(const std::shared_ptr<Owner>& owner, Mutex Owner::*mutex, SingleWaiter Owner::*slot,
            const WaiterPtr<Args...>& w) {
    if (waiter_ && !waiter_->claimed()) return false;
    w->park([weak = std::weak_ptr<Owner>(owner), mutex, slot](WaiterBase* cancelled) {
      if (auto st = weak.lock()) {
        std::lock_guard lock((*st).*mutex);
        ((*st).*slot).forget(cancelled);
      }
    });
    waiter_ = w;
    return true;
  }

  // The parked waiter, claimed by the caller; null when none is parked or it was
  // cancelled meanwhile.
  WaiterPtr<Args...> take_claimed() {
    auto w = std::exchange(waiter_, nullptr);
    if (w && w->claim()) return w;
    return nullptr;
  }

  // The parked waiter, unclaimed (complete it with try_complete).
  WaiterPtr<Args...> take() { return std::exchange(waiter_, nullptr); }

  void forget(const WaiterBase* w) {
    if (static_cast<const WaiterBase*>(waiter_.get()) == w) waiter_.reset();
  }

 private:
  WaiterPtr<Args...> waiter_;
};

// Removes w from a container of waiter pointers, if it is there.
template <class Container>
void unlink(Container& waiters, const WaiterBase* w) {
  for (auto it = waiters.begin(); it != waiters.end(); ++it) {
    if (static_cast<const WaiterBase*>(it->get()) == w) {
      waiters.erase(it);
      return;
    }
  }
}

}  // namespace zun::async::detail
