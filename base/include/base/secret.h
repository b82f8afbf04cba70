#pragma once
// Secret<T>: holds a secret (token, password, key). Formatting it prints a placeholder,
// so a secret placed in a log line or diagnostic by mistake never shows. Light on
// purpose (no logger): the JSON codecs and records include it.

#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace zun {

inline constexpr std::string_view kRedacted = "<redacted>";

template <class T = std::string>
class Secret {
 public:
  Secret() = default;
  explicit Secret(T value) : value_(std::move(value)) {}

  const T& expose() const { return value_; }
  T& expose_mut() { return value_; }

  friend bool operator==(const Secret&, const Secret&) = default;

 private:
  T value_{};
};

}  // namespace zun

template <class T>
struct fmt::formatter<zun::Secret<T>> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zun::Secret<T>&, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(zun::kRedacted, ctx);
  }
};
