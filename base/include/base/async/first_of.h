#pragma once
// first_of: runs operations side by side and returns once one of them has finished.
//
//   auto [note, cmd] = co_await zun::async::first_of(wakeup.notified(), rx.recv());
//   if (cmd) handle(std::move(*cmd));     // std::optional<std::optional<Command>>
//   if (note) ...;                         // std::optional<std::monostate> for a void operation
//
// The others are cancelled and awaited; every result that completed is handed back, also
// one that completed while the winner was being delivered (Asio's `a || b` would drop
// it: a value a losing recv() had already taken is lost). So at least one entry is set,
// and more than one may be. When none gives a result, the first failure is rethrown (or
// operation_aborted when the awaiting task itself was cancelled). Each operation must
// honour Asio cancellation, as every Asio and base/async operation does.

#include <cstddef>
#include <exception>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/async/clock.h"

namespace zun::async {

namespace detail {

template <class T>
using ResultOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
boost::asio::awaitable<std::optional<ResultOf<T>>> as_result(boost::asio::awaitable<T> op) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(op);
    co_return std::optional<std::monostate>(std::in_place);
  } else {
    co_return std::optional<T>(co_await std::move(op));
  }
}

}  // namespace detail

template <class... Ts>
requires(sizeof...(Ts) >= 2) boost::asio::awaitable<std::tuple<std::optional<detail::ResultOf<Ts>>...>> first_of(
    boost::asio::awaitable<Ts>... ops) {
  namespace asio = boost::asio;
  auto ex = co_await asio::this_coro::executor;
  auto group =
      asio::experimental::make_parallel_group(asio::co_spawn(ex, detail::as_result(std::move(ops)), asio::deferred)...);
  auto done = co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  // done: (order, error0, value0, error1, value1, ...)
  constexpr std::size_t N = sizeof...(Ts);
  std::tuple<std::optional<detail::ResultOf<Ts>>...> results;
  std::exception_ptr errors[N];
  bool any = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((errors[I] = std::get<1 + 2 * I>(done), std::get<I>(results) = std::move(std::get<2 + 2 * I>(done)),
      any = any || (!errors[I] && std::get<I>(results).has_value())),
     ...);
  }
  (std::make_index_sequence<N>{});
  if (any) co_return results;
  co_await detail::throw_if_cancelled();
  const auto& order = std::get<0>(done);
  for (std::size_t i : order) {
    if (errors[i]) std::rethrow_exception(errors[i]);
  }
  throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace zun::async
