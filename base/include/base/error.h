#pragma once
// Failures are values: every fallible operation returns Result<T, E>, where E is a
// small value type whose to_string() is the text a user or the page sees.

#include <concepts>
#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace zun {

template <class E>
concept DisplayError = requires(const E& e) {
  { e.to_string() } -> std::convertible_to<std::string>;
};

template <class T, class E>
using Result = std::expected<T, E>;

// The plainest error: just its display text. Modules with kinds define their own types.
struct TextError {
  std::string message;

  std::string to_string() const { return message; }
  friend bool operator==(const TextError&, const TextError&) = default;
};

inline std::unexpected<TextError> fail(std::string message) { return std::unexpected(TextError{std::move(message)}); }

// Runs f at a module or task edge: a thrown exception becomes an error value
// built by on_exception(what) instead of crossing the border.
template <class F, class OnException>
auto catch_at_edge(F&& f, OnException&& on_exception) -> std::invoke_result_t<F> {
  try {
    return std::forward<F>(f)();
  } catch (const std::exception& e) {
    return std::unexpected(on_exception(std::string(e.what())));
  } catch (...) {
    return std::unexpected(on_exception(std::string("unknown exception")));
  }
}

}  // namespace zun

template <zun::DisplayError E>
struct fmt::formatter<E> : fmt::formatter<std::string> {
  template <class Ctx>
  auto format(const E& e, Ctx& ctx) const {
    return fmt::formatter<std::string>::format(e.to_string(), ctx);
  }
};
