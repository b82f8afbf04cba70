// The page's snapshot, history, message and activity commands: each reads its arguments
// in order, runs one operation of the client core and answers once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client_core/client.h"
#include "model/page_payloads.h"
#include "model/snowflake.h"
#include "state/state.h"

// g++ 12 reports its own coroutine frames' sized delete as mismatched with their allocator
// (a false positive fixed in g++ 13).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zun::desktop {
namespace {

namespace asio = boost::asio;
using model::Snowflake;

// Ends the handler with the failure when a read fails.
#define ZUN_TAKE(var, expr)                                            \
  auto var##_read = (expr);                                            \
  if (!var##_read) co_return context.reply().fail(var##_read.error()); \
  auto var = std::move(*var##_read)

// Replies exactly once from a RestResult: an error becomes a CommandError, a void success answers
// the text null, and any other value answers its JSON.
template <class T>
void answer(CommandContext& context, const client_core::RestResult<T>& result) {
  if (!result) return context.reply().fail(model::CommandError(result.error()));
  if constexpr (std::is_void_v<T>) {
    context.reply().ok("null");
  } else {
    // Everything here was read as JSON or made by the core, so writing it cannot fail.
    context.reply().ok(json::to_string(*result).value_or("null"));
  }
}

// Looks up the shared client stored in the context's state under "client"; every handler below
// calls this first and answers with the failure text when it is absent.
Result<std::shared_ptr<client_core::Client>, std::string> client_of(CommandContext& context) {
  return context.state<client_core::Client>("client");
}

// Nothing is awaited here: the snapshot is read and written as JSON at once.
asio::awaitable<void> get_snapshot(CommandContext& context) {
  auto client = client_of(context);
  if (!client) co_return context.reply().fail_text(client.error());
  context.reply().ok(json::to_string((**client)->snapshot()).value_or("null"));
}

asio::awaitable<void> list_messages(CommandContext& context) {
  auto client = client_of(context);
  if (!client) co_return context.reply().fail_text(client.error());
  ZUN_TAKE(args, context.arguments("channelId"));
  ZUN_TAKE(channel_id, args.required<Snowflake>("channelId"));
  // before and limit may be absent; they go on as empty optionals, and the client core chooses the
  // page.
  ZUN_TAKE(before, args.optional<Snowflake>("before"));
  ZUN_TAKE(limit, args.optional<std::uint32_t>("limit"));
  // Every awaited call hands its RestResult to answer, so success and failure are both replied to
  // in one place.
  auto page = co_await (**client)->list_messages(channel_id, before, limit);
  answer(context, page);
}

// Unlike edit and delete, the send is not awaited: the core gives back a nonce at once, the key
// that retry_message and discard_message later take.
asio::awaitable<void> send_message(CommandContext& context) {
  auto client = client_of(context);
  if (!client) co_return context.reply().fail_text(client.error());
  ZUN_TAKE(args, context.arguments("channelId"));
  ZUN_TAKE(channel_id, args.required<Snowflake>("channelId"));
  ZUN_TAKE(content, args.required<std::string>("content"));
  ZUN_TAKE(attachment_ids, args.optional<std::vector<Snowflake>>("attachmentIds"));
  // The core's send_message takes plain 64-bit ids, so each Snowflake is unwrapped; an absent list
  // sends an empty vector.
  std::vector<std::uint64_t> ids;
  if (attachment_ids) {
    ids.reserve(attachment_ids->size());
    for (auto id : *attachment_ids) ids.push_back(id.get());
  }
  auto nonce = (**client)->send_message(channel_id.get(), std::move(content), std::move(ids));
  // A send the core refuses at once fails here, before any nonce exists.
  if (!nonce) co_return context.reply().fail(model::CommandError(nonce.error()));
  // The nonce is wrapped in SendMessageResult before it is written as JSON.
  const model::SendMessageResult result{std::move(*nonce)};
  context.reply().ok(json::to_string(result).value_or("null"));
}

asio::awaitable<void> retry_message(CommandContext& context) {
  auto client = client_of(context);
  if (!client) co_return context.reply().fail_text(client.error());
  ZUN_TAKE(args, context.arguments("nonce"));
  ZUN_TAKE(nonce, args.required<std::string>("nonce"));
  // retry and discard are not awaited either: the core's result is answered directly.
  answer(context, (**client)->retry_message(nonce));
}

asio::awaitable<void> discard_message(CommandContext& context) {
  auto client = client_of(context);
  if (!client) co_return context.reply().fail_text(client.error());
  ZUN_TAKE(args, context.arguments("nonce"));
  ZUN_TAKE(nonce, args.required<std::string>("nonce"));
  answer(context, (**client)->discard_message(nonce));
}

asio::awaitable<void> edit_message(CommandContext& context) {
  auto client = client_of(context);
  if (!client) co_return context.reply().fail_text(client.error());
  ZUN_TAKE(args, context.arguments("channelId"));
  ZUN_TAKE(channel_id, args.required<Snowflake>("channelId"));
  ZUN_TAKE(message_id, args.required<Snowflake>("messageId"));
  ZUN_TAKE(content, args.required<std::string>("content"));
  // content is moved into the call after channel and message ids have both been read, so a missing
  // id fails before any request is made.
  auto edited = co_await (**client)->edit_message(channel_id, message_id, std::move(content));
  answer(context, edited);
}

asio::awaitable<void> delete_message(CommandContext& context) {
  auto client = client_of(context);
  if (!client) co_return context.reply().fail_text(client.error());
  ZUN_TAKE(args, context.arguments("channelId"));
  ZUN_TAKE(channel_id, args.required<Snowflake>("channelId"));
  ZUN_TAKE(message_id, args.required<Snowflake>("messageId"));
  auto deleted = co_await (**client)->delete_message(channel_id, message_id);
  answer(context, deleted);
}

asio::awaitable<void> send_typing(CommandContext& context) {
  auto client = client_of(context);
  if (!client) co_return context.reply().fail_text(client.error());
  ZUN_TAKE(args, context.arguments("channelId"));
  ZUN_TAKE(channel_id, args.required<Snowflake>("channelId"));
  // send_typing needs only the channel; its void result answers null on success.
  auto sent = co_await (**client)->send_typing(channel_id);
  answer(context, sent);
}

// Answers at once: a voice-state update that the change starts runs on its own.
asio::awaitable<void> set_away(CommandContext& context) {
  auto client = client_of(context);
  if (!client) co_return context.reply().fail_text(client.error());
  ZUN_TAKE(args, context.arguments("away"));
  // away must read as a boolean; any other value ends the handler with the read failure.
  ZUN_TAKE(away, args.required<bool>("away"));
  (**client)->set_away(away);
  context.reply().ok("null");
}

#undef ZUN_TAKE

}  // namespace

// Registration binds each name the page sends to the coroutine above with the same name.
void add_message_commands(CommandHandlers& handlers) {
  handlers.add("get_snapshot", get_snapshot);
  handlers.add("list_messages", list_messages);
  handlers.add("send_message", send_message);
  handlers.add("retry_message", retry_message);
  handlers.add("discard_message", discard_message);
  handlers.add("edit_message", edit_message);
  handlers.add("delete_message", delete_message);
  handlers.add("send_typing", send_typing);
  handlers.add("set_away", set_away);
}

}  // namespace zun::desktop
