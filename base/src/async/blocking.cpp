/*
 * Runs blocking jobs on a pool of named threads that is attached to an asio execution context as a
 * service and grows on demand up to max_threads_. submit queues a job and then either starts a new
 * worker or wakes a sleeping one. Each worker counts itself in idle_ while it waits on the shared
 * condition variable. shutdown, which the destructor also runs, stops new submissions, drops the
 * queued jobs and joins every worker.
 */
#include "base/async/blocking.h"

#include <string>

#include "base/async/thread_name.h"

namespace zun::async {

BlockingPool::BlockingPool(boost::asio::execution_context& ctx, std::size_t max_threads, std::string name_prefix)
    : boost::asio::execution_context::service(ctx),
      max_threads_(max_threads == 0 ? 1 : max_threads),
      name_prefix_(std::move(name_prefix)) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;  // dropped: the io_context is going away
  jobs_.push_back(std::move(job));
  // A new thread starts only when queued jobs outnumber idle workers: with 2 idle workers and 3
  // queued jobs, a thread is added unless max_threads_ threads already exist.
  if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
    const std::size_t index = threads_.size();
    threads_.emplace_back([this, index] { work(index); });
  } else {
    wake_.notify_one();
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void BlockingPool::work(std::size_t index) {
  set_current_thread_name(name_prefix_ + "-" + std::to_string(index));
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    // The finished job is destroyed while the mutex is unlocked, so whatever it captured is
    // released before the worker takes the lock again.
    job = nullptr;
    lock.lock();
  }
}

void BlockingPool::shutdown() {
  std::vector<std::thread> threads;
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    threads.swap(threads_);
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  for (auto& t : threads) t.join();
}

}  // namespace zun::async
