/*
 * Holds the shared state of a spawned task under one mutex: its finished flag, its joiners, its
 * strand and its cancellation signal. abort marks the abort request and posts a terminal
 * cancellation to the task's strand. finish sets the flag, takes the strand and the signal, and
 * wakes both coroutine joiners and threads blocked in blocking_wait. error_from turns the task's
 * exception into a JoinError. new_task_strand gives each task a fresh strand over the innermost
 * executor it can unwrap.
 */
#include "base/async/task.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "base/log.h"

namespace zun::async::detail {

namespace asio = boost::asio;

void TaskStateBase::abort() {
  asio::any_io_executor strand;
  std::shared_ptr<asio::cancellation_signal> signal;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock before anything is emitted, so error_from reports aborted whatever
    // exception then ends the task.
    if (finished()) return;
    abort_requested_.store(true, std::memory_order_release);
    strand = strand_;
    signal = signal_;
  }
  // Without a strand or a signal no cancellation is emitted, but the abort flag stays set.
  if (!strand || !signal) return;
  // A cancellation signal may only be emitted where the task runs: on its strand.
  asio::post(strand, [self = shared_from_this(), signal = std::move(signal)] {
    // Checked again because the task may finish between the post and this handler.
    if (!self->finished()) signal->emit(asio::cancellation_type::terminal);
  });
}

void TaskStateBase::finish() {
  std::deque<WaiterPtr<>> joiners;
  asio::any_io_executor strand;
  std::shared_ptr<asio::cancellation_signal> signal;
  {
    std::lock_guard lock(mutex_);
    finished_.store(true, std::memory_order_release);
    joiners.swap(joiners_);
    // Moved into locals, so the strand and the signal are released after the mutex is unlocked.
    strand = std::move(strand_);
    // Reset explicitly so that strand_ is empty whatever the move leaves behind.
    strand_ = asio::any_io_executor();
    signal = std::move(signal_);
  }
  finished_cv_.notify_all();
  for (auto& w : joiners) w->try_complete({});
}

void TaskStateBase::wait(WaiterPtr<> w) {
  {
    std::lock_guard lock(mutex_);
    if (!finished()) {
      w->park([weak = weak_from_this()](WaiterBase* cancelled) {
        if (auto st = weak.lock()) {
          std::lock_guard l(st->mutex_);
          unlink(st->joiners_, cancelled);
        }
      });
      joiners_.push_back(std::move(w));
      return;
    }
  }
  w->try_complete({});
}

bool TaskStateBase::blocking_wait(std::optional<std::chrono::nanoseconds> timeout) {
  std::unique_lock lock(mutex_);
  if (!timeout) {
    finished_cv_.wait(lock, [&] { return finished(); });
    return true;
  }
  return finished_cv_.wait_for(lock, *timeout, [&] { return finished(); });
}

JoinError TaskStateBase::error_from(std::exception_ptr e) {
  // Once an abort was requested, any failure reads as aborted, without logging.
  if (abort_requested_.load(std::memory_order_acquire)) return JoinError::aborted();
  std::string what;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
    what = "unknown exception";
  }
  log::logger("base::async")->warn("task failed: {}", what);
  return JoinError::failed(std::move(what));
}

asio::any_io_executor new_task_strand(const asio::any_io_executor& ex) {
  using IoExecutor = asio::io_context::executor_type;
  // An existing strand is unwrapped, so the new strand sits directly on the io_context executor
  // instead of nesting one strand inside another.
  if (const auto* s = ex.target<asio::strand<IoExecutor>>()) return asio::make_strand(s->get_inner_executor());
  if (const auto* io = ex.target<IoExecutor>()) return asio::make_strand(*io);
  if (const auto* s = ex.target<asio::strand<asio::any_io_executor>>()) {
    return new_task_strand(s->get_inner_executor());
  }
  return asio::make_strand(ex);
}

}  // namespace zun::async::detail
