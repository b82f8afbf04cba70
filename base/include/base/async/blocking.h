#pragma once
// Blocking work off the async workers: device lists, disk, picture rendering, ...
//
//   std::expected<Devices, JoinError> d = co_await zun::async::run_blocking([] { return list_devices(); });
//
// f runs on a thread of the BlockingPool of the awaiting task's io_context (threads named
// "zun-blocking-N" by default, started on demand up to a maximum, reused afterwards). An
// exception from f comes back as JoinError::Failed carrying what(). Cancelling the awaiting
// task (abort) stops waiting at once; f itself runs to its end (its result is dropped) or is
// skipped if it had not started. The pool's threads are joined when the io_context is
// destroyed, so f must not block forever.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/async/detail/waiter.h"
#include "base/async/errors.h"

namespace zun::async {

class BlockingPool final : public boost::asio::execution_context::service {
 public:
  using key_type = BlockingPool;
  static inline boost::asio::execution_context::id id;

  static constexpr std::size_t kDefaultMaxThreads = 16;

  // Made by make_service (Runtime does) to choose the size and the thread name prefix;
  // otherwise created on first use with the defaults.
  explicit BlockingPool(boost::asio::execution_context& ctx, std::size_t max_threads = kDefaultMaxThreads,
                        std::string name_prefix = "zun-blocking");
  ~BlockingPool() override;

  void submit(std::move_only_function<void()> job);

  std::size_t thread_count() const;
  std::size_t max_threads() const { return max_threads_; }

  static BlockingPool& of(boost::asio::execution_context& ctx) { return boost::asio::use_service<BlockingPool>(ctx); }

 private:
  void shutdown() override;
  void work(std::size_t index);

  const std::size_t max_threads_;
  const std::string name_prefix_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

namespace detail {

template <class F>
auto invoke_catching(F& f) -> std::expected<std::invoke_result_t<F&>, JoinError> {
  using R = std::invoke_result_t<F&>;
  try {
    if constexpr (std::is_void_v<R>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (const std::exception& e) {
    return std::unexpected(JoinError::failed(e.what()));
  } catch (...) {
    return std::unexpected(JoinError::failed("unknown exception"));
  }
}

}  // namespace detail

template <class F>
auto run_blocking(BlockingPool& pool, F f)
    -> boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, JoinError>> {
  using Out = std::expected<std::invoke_result_t<F&>, JoinError>;
  auto* p = &pool;
  auto start = [p, f = std::move(f)](auto handler) mutable {
    auto w = detail::make_waiter<std::optional<Out>>(std::move(handler));
    w->park([](detail::WaiterBase*) {});
    p->submit([w, f = std::move(f)]() mutable {
      if (w->claimed()) return;  // cancelled before it started
      Out result = detail::invoke_catching(f);
      w->try_complete({}, std::optional<Out>(std::move(result)));
    });
  };
  std::optional<Out> out = co_await detail::await_op<std::optional<Out>>(std::move(start));
  co_return std::move(*out);
}

template <class F>
auto run_blocking(F f) -> boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, JoinError>> {
  auto ex = co_await boost::asio::this_coro::executor;
  BlockingPool& pool = BlockingPool::of(boost::asio::query(ex, boost::asio::execution::context));
  co_return co_await run_blocking(pool, std::move(f));
}

}  // namespace zun::async
