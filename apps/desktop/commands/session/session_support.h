/*
 * Declares the six session handlers registered by add_session_commands and two reply helpers they
 * share. fail_build sends an argument error as it is and wraps any other build error as a
 * CommandError. answer turns a RestResult into one reply: the error record on failure, else the
 * value serialised to JSON.
 */
#pragma once
// What the session commands share: their handlers and the ways they answer.

#include <optional>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "base/json/json.h"
#include "client_core/rest.h"
#include "desktop/commands.h"
#include "model/command_request_builder.h"
#include "model/page_payloads.h"

namespace zun::desktop::session {

boost::asio::awaitable<void> login(CommandContext& context);
boost::asio::awaitable<void> register_account(CommandContext& context);
boost::asio::awaitable<void> session_restore(CommandContext& context);
boost::asio::awaitable<void> check_availability(CommandContext& context);
boost::asio::awaitable<void> set_status(CommandContext& context);
boost::asio::awaitable<void> logout(CommandContext& context);

inline void fail_build(const CommandContext& context, const model::RequestBuildError& error) {
  if (const auto* argument = std::get_if<model::ArgumentError>(&error)) return context.reply().fail(*argument);
  context.reply().fail(model::CommandError{std::get<model::ClientError>(error)});
}

// A value as the page's JSON, or the error record.
template <class T>
void answer(const CommandContext& context, const client_core::RestResult<T>& result) {
  if (!result) return context.reply().fail(model::CommandError{result.error()});
  auto text = json::to_string(*result);
  // A value that fails to serialise is answered as a protocol ClientError carrying the JSON
  // error's text.
  if (!text) return context.reply().fail(model::CommandError{model::ClientError::protocol(text.error().to_string())});
  context.reply().ok(std::move(*text));
}

}  // namespace zun::desktop::session
