#pragma once
// The task runtime: one io_context run by a few worker threads, plus its blocking pool.
//
//   zun::async::Runtime rt({.worker_threads = 2, .name = "rt"});   // workers "zun-rt-0", "zun-rt-1"
//   rt.start();
//   zun::async::TaskHandle<void> gateway = rt.spawn(run_gateway(...));
//   auto r = rt.block_on(load_everything());          // from main/tests: spawn + blocking_join
//   rt.stop(); rt.join();                             // the destructor does both
//
// stop() ends the workers at once; tasks still pending are destroyed with the io_context
// (when the Runtime is destroyed) and report Aborted to their handles. Inside a task, reach
// the runtime's executor with `co_await boost::asio::this_coro::executor` and spawn from
// there with zun::async::spawn(executor, ...).

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "base/async/blocking.h"
#include "base/async/errors.h"
#include "base/async/task.h"

namespace zun::async {

struct RuntimeOptions {
  std::size_t worker_threads = 2;
  std::size_t max_blocking_threads = BlockingPool::kDefaultMaxThreads;
  // Workers are named "zun-<name>-<i>", blocking threads "zun-<name>-blk-<i>" (cut to 15 bytes).
  std::string name = "rt";
};

class Runtime {
 public:
  Runtime() : Runtime(RuntimeOptions{}) {}
  explicit Runtime(RuntimeOptions options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts the workers (once; not again after stop()); tasks spawned before start() wait for it.
  void start();
  // Makes the workers return as soon as they finish their current step.
  void stop();
  // Waits for the workers to return (after stop()).
  void join();
  bool running() const;

  boost::asio::io_context& context() { return io_; }
  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  BlockingPool& blocking_pool() { return BlockingPool::of(io_); }

  template <class T>
  TaskHandle<T> spawn(boost::asio::awaitable<T> task) {
    return async::spawn(executor(), std::move(task));
  }

  // Runs the task to its end and returns its result. Starts the runtime if needed; fails at
  // once on one of this runtime's workers (it would wait for itself) or after stop().
  template <class T>
  std::expected<T, JoinError> block_on(boost::asio::awaitable<T> task) {
    if (on_worker_thread()) return std::unexpected(JoinError::failed("block_on called on a runtime worker"));
    start();
    if (!running()) return std::unexpected(JoinError::failed("runtime stopped"));
    return spawn(std::move(task)).blocking_join();
  }

  // Whether the calling thread is one of this runtime's workers.
  bool on_worker_thread() const;

 private:
  const RuntimeOptions options_;
  boost::asio::io_context io_;
  mutable std::mutex mutex_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace zun::async
