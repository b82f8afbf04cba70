#pragma once
// Spawned tasks and their handles.
//
//   zun::async::TaskHandle<int> h = zun::async::spawn(executor, compute());   // or runtime.spawn(...)
//   std::expected<int, JoinError> r = co_await h.join();         // value, Failed{what()}, Aborted
//   auto r2 = co_await h.join_for(1s);                           // + TimedOut (the task keeps running)
//   h.abort();                                                   // cancels it at its current co_await
//   h.is_finished();
//   auto r3 = h.blocking_join();                                 // from a thread outside the runtime
//
// Each task runs on its own strand, so its steps never overlap. An exception leaving the
// task is caught at its edge, logged ("base::async" warn "task failed: {}") and reported
// by join as JoinError::Failed carrying what(); it never reaches the joiner as an exception.
// abort() cancels through Asio cancellation: the task's pending (or next) co_await of an
// Asio or base/async operation throws operation_aborted, and join reports Aborted (a task
// that finished first keeps its own result). Dropping the handle detaches the task.
// Copies of a handle share the task; the result is handed to the first join that takes it,
// a later join gets NoTask.
// A task that was still pending when its runtime was destroyed reports Aborted.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>

#include "base/async/clock.h"
#include "base/async/detail/waiter.h"
#include "base/async/errors.h"

namespace zun::async {

namespace detail {

class TaskStateBase : public std::enable_shared_from_this<TaskStateBase> {
 public:
  explicit TaskStateBase(boost::asio::any_io_executor strand)
      : signal_(std::make_shared<boost::asio::cancellation_signal>()), strand_(std::move(strand)) {}
  virtual ~TaskStateBase() = default;

  void abort();
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // The signal bound to the task's co_spawn. Asio keeps an executor of the task in it, so
  // the state drops it when the task finishes (a handle may outlive the io_context).
  const std::shared_ptr<boost::asio::cancellation_signal>& signal() const { return signal_; }

  // Completes w when the task has finished.
  void wait(WaiterPtr<> w);
  // false when the timeout passed first.
  bool blocking_wait(std::optional<std::chrono::nanoseconds> timeout);

  static boost::asio::awaitable<void> wait_finished(std::shared_ptr<TaskStateBase> st) {
    auto start = [st](auto handler) { st->wait(make_waiter<>(std::move(handler))); };
    co_await await_op<>(std::move(start));
  }

  // The task ended by an exception: Aborted after abort(), else Failed with what().
  JoinError error_from(std::exception_ptr e);

 protected:
  // After the result is stored: marks the task finished and wakes every joiner.
  void finish();
  std::mutex mutex_;

 private:
  std::atomic<bool> finished_{false};
  std::atomic<bool> abort_requested_{false};
  std::condition_variable finished_cv_;
  std::deque<WaiterPtr<>> joiners_;
  // Emitted only on the task's strand. Both are dropped once the task finished, so that a
  // handle may outlive its io_context.
  std::shared_ptr<boost::asio::cancellation_signal> signal_;
  boost::asio::any_io_executor strand_;
};

template <class T>
class TaskState final : public TaskStateBase {
 public:
  using TaskStateBase::TaskStateBase;

  void set_result(std::expected<T, JoinError> r) {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
      result_.emplace(std::move(r));
    }
    finish();
  }

  std::expected<T, JoinError> take() {
    std::lock_guard lock(mutex_);
    if (!result_) return std::unexpected(JoinError::no_task());
    std::expected<T, JoinError> r = std::move(*result_);
    result_.reset();
    return r;
  }

 private:
  bool done_ = false;
  std::optional<std::expected<T, JoinError>> result_;
};

// Lives as a parameter of the task's outer coroutine: when the frame is destroyed without
// the task having finished (its io_context went away), the task counts as aborted.
template <class T>
class TaskEdge {
 public:
  explicit TaskEdge(std::shared_ptr<TaskState<T>> st) : state(std::move(st)) {}
  TaskEdge(TaskEdge&& other) noexcept : state(std::exchange(other.state, nullptr)) {}
  TaskEdge(const TaskEdge&) = delete;
  ~TaskEdge() {
    if (state) state->set_result(std::unexpected(JoinError::aborted()));
  }
  std::shared_ptr<TaskState<T>> state;
};

template <class T>
boost::asio::awaitable<void> run_task(TaskEdge<T> edge, boost::asio::awaitable<T> task) {
  std::optional<std::expected<T, JoinError>> out;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      out.emplace();
    } else {
      out.emplace(co_await std::move(task));
    }
  } catch (...) {
    out.emplace(std::unexpected(edge.state->error_from(std::current_exception())));
  }
  edge.state->set_result(std::move(*out));
}

// The completion handler of a task's co_spawn. Asio still touches the cancellation signal
// bound to the co_spawn after the task's body has returned, so the handler keeps the signal
// and releases it only after a post, when co_spawn has unwound completely.
struct TaskDone {
  std::shared_ptr<boost::asio::cancellation_signal> signal;
  boost::asio::any_io_executor strand;

  void operator()(std::exception_ptr) {
    auto ex = std::move(strand);
    boost::asio::post(ex, [keep = std::move(signal)] {});
  }
};

// A new strand on the io_context behind ex (never a strand nested in the caller's strand).
boost::asio::any_io_executor new_task_strand(const boost::asio::any_io_executor& ex);

}  // namespace detail

template <class T = void>
class TaskHandle {
 public:
  TaskHandle() = default;

  boost::asio::awaitable<std::expected<T, JoinError>> join() {
    auto st = state_;
    if (!st) co_return std::unexpected(JoinError::no_task());
    co_await detail::TaskStateBase::wait_finished(st);
    co_return st->take();
  }

  // Waits at most `timeout`; TimedOut leaves the task running and the handle joinable.
  boost::asio::awaitable<std::expected<T, JoinError>> join_for(Clock::duration timeout, Clock& clock = steady_clock()) {
    auto st = state_;
    if (!st) co_return std::unexpected(JoinError::no_task());
    auto waited = co_await with_timeout(clock, timeout, detail::TaskStateBase::wait_finished(st));
    if (!waited) co_return std::unexpected(JoinError::timed_out());
    co_return st->take();
  }

  // Blocks the calling thread; never call it on a thread of the task's runtime.
  std::expected<T, JoinError> blocking_join() {
    if (!state_) return std::unexpected(JoinError::no_task());
    state_->blocking_wait(std::nullopt);
    return state_->take();
  }

  std::expected<T, JoinError> blocking_join_for(std::chrono::nanoseconds timeout) {
    if (!state_) return std::unexpected(JoinError::no_task());
    if (!state_->blocking_wait(timeout)) return std::unexpected(JoinError::timed_out());
    return state_->take();
  }

  void abort() const {
    if (state_) state_->abort();
  }
  bool is_finished() const { return !state_ || state_->finished(); }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <class U>
  friend TaskHandle<U> spawn(const boost::asio::any_io_executor& ex, boost::asio::awaitable<U> task);
  explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> st) : state_(std::move(st)) {}

  std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts the task on its own strand of ex's io_context; it runs whether or not anyone joins.
template <class T>
TaskHandle<T> spawn(const boost::asio::any_io_executor& ex, boost::asio::awaitable<T> task) {
  auto strand = detail::new_task_strand(ex);
  auto st = std::make_shared<detail::TaskState<T>>(strand);
  boost::asio::co_spawn(
      strand, detail::run_task<T>(detail::TaskEdge<T>(st), std::move(task)),
      boost::asio::bind_cancellation_slot(st->signal()->slot(), detail::TaskDone{st->signal(), strand}));
  return TaskHandle<T>(std::move(st));
}

template <class T>
TaskHandle<T> spawn(boost::asio::io_context& ctx, boost::asio::awaitable<T> task) {
  return spawn(boost::asio::any_io_executor(ctx.get_executor()), std::move(task));
}

}  // namespace zun::async
