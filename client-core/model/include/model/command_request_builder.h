#pragma once
// Page command → REST request. The one place where a command's arguments are read, in the
// command's own order, and turned into method, path, body and server; the first failure
// ends the command before anything is sent.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/json.h"
#include "model/client_error.h"
#include "model/requests.h"

namespace zun::model {

// A page command's parsed argument object. Each argument is looked up by its key and read
// by the argument reader (a parsed tree: no positions, keys visited in ascending order).
class CommandArguments {
 public:
  CommandArguments(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

  // A missing key fails with the missing-key text; null fails like any wrong type.
  template <class T>
  Result<T, ArgumentError> required(std::string_view key) const {
    const json::Value* value = args_.find(key);
    if (!value) return std::unexpected(ArgumentError::missing(std::string(command_), std::string(key)));
    return read<T>(key, *value);
  }

  // A missing key or null is absent.
  template <class T>
  Result<std::optional<T>, ArgumentError> optional(std::string_view key) const {
    const json::Value* value = args_.find(key);
    if (!value || value->is_null()) return std::optional<T>();
    auto read_value = read<T>(key, *value);
    if (!read_value) return std::unexpected(std::move(read_value.error()));
    return std::optional<T>(std::move(*read_value));
  }

  std::string_view command() const { return command_; }
  const json::Value& value() const { return args_; }

 private:
  template <class T>
  Result<T, ArgumentError> read(std::string_view key, const json::Value& value) const {
    auto out = json::from_value<T>(value);
    if (!out) {
      return std::unexpected(ArgumentError{std::string(key), std::string(command_), std::move(out.error().message)});
    }
    return std::move(*out);
  }

  std::string_view command_;
  const json::Value& args_;
};

class CommandRequestBuilder {
 public:
  // The commands this builder knows, in no particular order.
  static std::span<const std::string_view> commands();
  static bool handles(std::string_view command);

  // The request of `command` with the page's arguments, or the failure the page receives.
  // An unknown command is a caller's fault and reads as a missing argument "command".
  static Result<RestRequest, RequestBuildError> build(std::string_view command, const json::Value& args);

  // The client core's voice join, from the user's own voice state.
  static RestRequest voice_join(Snowflake channel_id, VoiceJoinRequest body);
};

inline std::string_view http_method_name(HttpMethod method) {
  return kHttpMethodNames[static_cast<std::size_t>(method)];
}

}  // namespace zun::model
