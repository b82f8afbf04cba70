// session_restore, check_availability, set_status and logout.

#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "client_core/client.h"
#include "client_core/rest.h"
#include "client_core/server_url.h"
#include "model/command_request_builder.h"
#include "model/presence.h"
#include "model/rest_records.h"
#include "session/session.h"
#include "session/session_support.h"

namespace zun::desktop::session {

namespace {

using client_core::RestResult;
using MaybeSession = std::optional<model::SessionUser>;

// True only for an API error of the Unauthorized kind; network or protocol errors give false.
bool is_unauthorized(const model::ClientError& error) {
  const auto* api = error.api_error();
  return api != nullptr && std::holds_alternative<model::ApiError::Unauthorized>(api->kind());
}

// The whole restore holds the session lifecycle lock: a sign-in that runs meanwhile waits
// for it, so a restored session is never started beside (or cleared under) a new one.
boost::asio::awaitable<RestResult<MaybeSession>> restore(client_core::ClientInner& client) {
  // The lock lives in the coroutine frame, so it is held until restore returns on any path.
  auto lifecycle = co_await client.lock_lifecycle();
  // A session already live wins; storage is not read at all.
  if (auto live = client.session_user()) co_return MaybeSession(std::move(*live));
  auto loaded = co_await client.storage().load_session();
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  // Nothing stored is not an error: the answer is no session.
  if (!*loaded) co_return MaybeSession();
  client_core::StoredSession stored = std::move(**loaded);
  auto server_url = client_core::normalize_server_url(stored.server_url);
  // A stored URL that no longer normalises cannot be used, so the stored session is cleared and
  // the answer is no session.
  if (!server_url) {
    co_await client.clear_stored_session();
    co_return MaybeSession();
  }
  // With a stored user the session starts without a network round-trip.
  if (stored.user) {
    co_return MaybeSession(
        client.start_session(std::move(*server_url), std::move(stored.token), std::move(*stored.user)));
  }
  const client_core::Rest rest(*server_url, stored.token, client.http());
  // Without one, the user is fetched with the stored token.
  auto me = co_await rest.request_json<model::User>(http::Method::Get, "/v1/users/@me");
  if (!me) {
    // Only an unauthorized answer clears storage; any other failure, such as the network, returns
    // the error and keeps the stored session for a later try.
    if (!is_unauthorized(me.error())) co_return std::unexpected(std::move(me.error()));
    co_await client.clear_stored_session();
    co_return MaybeSession();
  }
  co_return MaybeSession(client.start_session(std::move(*server_url), std::move(stored.token), std::move(*me)));
}

boost::asio::awaitable<RestResult<model::Availability>> availability(client_core::ClientInner& client,
                                                                     model::RestRequest request) {
  // Availability is asked of the server the user typed, with no token (nullopt below).
  const auto* given = std::get_if<model::GivenServer>(&request.server);
  if (given == nullptr) co_return std::unexpected(model::ClientError::protocol("no server for the request"));
  auto server_url = client_core::normalize_server_url(given->url);
  if (!server_url) co_return std::unexpected(std::move(server_url.error()));
  const client_core::Rest rest(std::move(*server_url), std::nullopt, client.http());
  auto found = co_await rest.request_json<model::Availability>(client_core::to_http_method(request.method),
                                                               std::move(request.path));
  co_return found;
}

}  // namespace

boost::asio::awaitable<void> session_restore(CommandContext& context) {
  auto client = context.state<client_core::Client>("client");
  if (!client) co_return context.reply().fail_text(client.error());
  // restore takes the ClientInner reached through the state handle.
  auto restored = co_await restore(***client);
  answer(context, restored);
}

boost::asio::awaitable<void> check_availability(CommandContext& context) {
  auto client = context.state<client_core::Client>("client");
  if (!client) co_return context.reply().fail_text(client.error());
  auto args = context.arguments("serverUrl");
  if (!args) co_return context.reply().fail(args.error());
  json::Object picked;
  // Only these three keys go to the builder, each a required string; other arguments are dropped
  // and the first missing or mistyped key fails the command.
  for (const char* key : {"serverUrl", "username", "email"}) {
    auto value = args->required<std::string>(key);
    if (!value) co_return context.reply().fail(value.error());
    picked.emplace_back(key, json::Value(std::move(*value)));
  }
  const json::Value arguments(std::move(picked));
  auto request = model::CommandRequestBuilder::build(context.command(), arguments);
  if (!request) co_return fail_build(context, request.error());
  auto found = co_await availability(***client, std::move(*request));
  answer(context, found);
}

boost::asio::awaitable<void> set_status(CommandContext& context) {
  auto client = context.state<client_core::Client>("client");
  if (!client) co_return context.reply().fail_text(client.error());
  auto args = context.arguments("status");
  if (!args) co_return context.reply().fail(args.error());
  auto status = args->required<model::StatusSetting>("status");
  if (!status) co_return context.reply().fail(status.error());
  // set_status is not awaited: its result is checked at once and an error is wrapped as a
  // CommandError.
  auto set = (**client)->set_status(*status);
  if (!set) co_return context.reply().fail(model::CommandError{set.error()});
  context.reply().ok("null");
}

boost::asio::awaitable<void> logout(CommandContext& context) {
  auto client = context.state<client_core::Client>("client");
  if (!client) co_return context.reply().fail_text(client.error());
  // The viewers are closed before the session ends; with none registered this step is skipped.
  if (auto viewers = context.registry().try_get<Viewers>()) viewers->close_all();
  client_core::ClientInner& inner = ***client;
  // The session is ended and awaited before storage is cleared.
  co_await inner.end_session(std::nullopt, true, true);
  // Also when no session was live: a stored one (say, from a restore that failed on the
  // network) is forgotten all the same.
  co_await inner.clear_stored_session();
  context.reply().ok("null");
}

}  // namespace zun::desktop::session

namespace zun::desktop {

// The handler names the page sends, each bound to its coroutine.
void add_session_commands(CommandHandlers& handlers) {
  handlers.add("login", session::login);
  handlers.add("register", session::register_account);
  handlers.add("session_restore", session::session_restore);
  handlers.add("check_availability", session::check_availability);
  handlers.add("set_status", session::set_status);
  handlers.add("logout", session::logout);
}

}  // namespace zun::desktop
