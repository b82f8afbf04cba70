/*
 * Runs one page command over the client core's REST road. It takes the client from the context's
 * state, finds the named REST command, reads arguments only when the table gave a first key,
 * builds the request and awaits it. Each failure replies at once and ends the coroutine, so every
 * path sends one reply.
 */
#include "guild/rest_road.h"

#include "client_core/client.h"
#include "client_core/rest_commands.h"
#include "model/command_request_builder.h"

// g++ 12 reports its own coroutine frames' sized delete as mismatched with their allocator
// (a false positive fixed in g++ 13).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zun::desktop {

boost::asio::awaitable<void> run_road_command(CommandContext& context, std::string_view first_key) {
  const CommandReply& reply = context.reply();
  auto client = context.state<client_core::Client>("client");
  if (!client) co_return reply.fail_text(client.error());
  const std::string_view name = context.command();
  const client_core::RestCommand* command = client_core::find_rest_command(name);
  if (!command) co_return reply.fail_text(command_not_found(name));

  // Commands without arguments read none, whatever the call carried.
  static const json::Value kNoArguments{json::Object{}};
  // Points at a static, so the pointer stays valid for the builder whatever branch is taken.
  const json::Value* args = &kNoArguments;
  if (!first_key.empty()) {
    auto read = context.arguments(first_key);
    if (!read) co_return reply.fail(read.error());
    args = &read->value();
  }
  auto request = model::CommandRequestBuilder::build(name, *args);
  if (!request) {
    // An argument error goes to the page as it is; any other build error is a ClientError wrapped
    // as a CommandError.
    if (const auto* argument = std::get_if<model::ArgumentError>(&request.error())) co_return reply.fail(*argument);
    co_return reply.fail(model::CommandError(std::get<model::ClientError>(request.error())));
  }
  // The shared inner client is handed to the request, keeping it alive while the coroutine is
  // suspended.
  std::shared_ptr<client_core::ClientInner> inner = (*client)->inner();
  auto result = co_await client_core::run_rest_command(std::move(inner), *command, std::move(*request));
  if (!result) co_return reply.fail(model::CommandError(std::move(result.error())));
  // The answer is serialised by the client core's command_result_json.
  reply.ok(client_core::command_result_json(*result));
}

}  // namespace zun::desktop
