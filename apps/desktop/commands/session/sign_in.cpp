// login and register: the credentials go to the server the user typed, without a token
// and without any client lock; only an accepted answer reaches the session.

#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "client_core/client.h"
#include "client_core/rest.h"
#include "client_core/server_url.h"
#include "model/command_request_builder.h"
#include "model/rest_records.h"
#include "session/session_support.h"

namespace zun::desktop::session {

namespace {

// Sends the built request to its server and begins the session the answer names.
boost::asio::awaitable<client_core::RestResult<model::SessionUser>> sign_in(client_core::ClientInner& client,
                                                                            model::RestRequest request) {
  // The built request must name a GivenServer; anything else is a protocol error, not a validation
  // one.
  const auto* given = std::get_if<model::GivenServer>(&request.server);
  if (given == nullptr) co_return std::unexpected(model::ClientError::protocol("no server for the sign-in"));
  auto server_url = client_core::normalize_server_url(given->url);
  if (!server_url) co_return std::unexpected(std::move(server_url.error()));
  // No token: credentials are sent bare.
  const client_core::Rest rest(*server_url, std::nullopt, client.http());
  // The raw body is taken first and decoded separately into an AuthResponse, so a transport
  // failure and a bad answer each return their own error.
  auto body = co_await rest.request(client_core::to_http_method(request.method), std::move(request.path),
                                    std::move(request.body));
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto auth = client_core::Rest::decode<model::AuthResponse>(*body);
  if (!auth) co_return std::unexpected(std::move(auth.error()));
  // begin_session is awaited, unlike restore's start_session; only a decoded answer reaches it,
  // and its result is what the page gets.
  auto session = co_await client.begin_session(std::move(*server_url), std::move(auth->token), std::move(auth->user));
  co_return session;
}

// The arguments were read already (the frame's texts, in the command's order): what the
// builder reads here are exactly the keys it needs.
boost::asio::awaitable<void> run_sign_in(CommandContext& context, client_core::ClientInner& client,
                                         const json::Value& arguments) {
  // The builder sees only the picked keys; its failure is reported through fail_build.
  auto request = model::CommandRequestBuilder::build(context.command(), arguments);
  if (!request) co_return fail_build(context, request.error());
  auto session = co_await sign_in(client, std::move(*request));
  answer(context, session);
}

}  // namespace

boost::asio::awaitable<void> login(CommandContext& context) {
  auto client = context.state<client_core::Client>("client");
  if (!client) co_return context.reply().fail_text(client.error());
  auto args = context.arguments("serverUrl");
  if (!args) co_return context.reply().fail(args.error());
  json::Object picked;
  // Login sends exactly these three required strings; the first missing or mistyped key fails the
  // command before any request.
  for (const char* key : {"serverUrl", "username", "password"}) {
    auto value = args->required<std::string>(key);
    if (!value) co_return context.reply().fail(value.error());
    picked.emplace_back(key, json::Value(std::move(*value)));
  }
  const json::Value arguments(std::move(picked));
  co_await run_sign_in(context, ***client, arguments);
}

boost::asio::awaitable<void> register_account(CommandContext& context) {
  auto client = context.state<client_core::Client>("client");
  if (!client) co_return context.reply().fail_text(client.error());
  auto args = context.arguments("serverUrl");
  if (!args) co_return context.reply().fail(args.error());
  json::Object picked;
  // Registration adds email to login's keys, all required strings.
  for (const char* key : {"serverUrl", "username", "email", "password"}) {
    auto value = args->required<std::string>(key);
    if (!value) co_return context.reply().fail(value.error());
    picked.emplace_back(key, json::Value(std::move(*value)));
  }
  // An absent inviteCode gives an empty optional; a present one of the wrong type fails the
  // command.
  auto invite = args->optional<std::string>("inviteCode");
  if (!invite) co_return context.reply().fail(invite.error());
  // The key is added only when given, so the builder never sees an empty invite.
  if (*invite) picked.emplace_back("inviteCode", json::Value(std::move(**invite)));
  const json::Value arguments(std::move(picked));
  co_await run_sign_in(context, ***client, arguments);
}

}  // namespace zun::desktop::session
