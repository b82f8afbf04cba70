/*
 * Keeps a fixed table of named REST commands, each tied to the kind of answer it decodes and to
 * whether its answer joins a guild. run_rest_command picks a handle, either the signed-in session
 * or a server named by the request, and sends the raw request. It decodes the body into
 * CommandResult by answer index and, for guild-joining commands, inserts the returned snapshot
 * into the store when the same user is still signed in. command_result_json writes any result back
 * out as JSON text.
 */
#include "client_core/rest_commands.h"

#include <array>

#include "client_core/client.h"
#include "client_core/server_url.h"

namespace zun::client_core {
namespace {

using A = CommandAnswer;

// The third field marks the commands whose answer is a guild snapshot to insert into the store:
// create_guild and join_invite. Every other entry leaves it at its default.
constexpr std::array<RestCommand, 29> kCommands = {{
    {"create_guild", A::GuildSnapshot, true},
    {"update_guild", A::Guild},
    {"create_channel", A::Channel},
    {"update_channel", A::Channel},
    {"delete_channel", A::Nothing},
    {"create_invite", A::Invite},
    {"list_invites", A::Invites},
    {"delete_invite", A::Nothing},
    {"join_invite", A::GuildSnapshot, true},
    {"preview_invite", A::InvitePreview},
    {"create_role", A::Role},
    {"update_role", A::Role},
    {"delete_role", A::Nothing},
    {"set_member_role", A::Member},
    {"kick_member", A::Nothing},
    {"nudge_member", A::Nothing},
    {"list_bots", A::GuildBots},
    {"create_bot", A::BotToken},
    {"reset_bot_token", A::BotToken},
    {"delete_bot", A::Nothing},
    {"open_dm", A::DmChannel},
    {"leave_dm", A::Nothing},
    {"add_friend", A::Relationship},
    {"accept_friend", A::Relationship},
    {"remove_friend", A::Nothing},
    {"admin_overview", A::AdminOverview},
    {"admin_users", A::AdminUsers},
    {"admin_guilds", A::AdminGuilds},
    {"admin_set_plan", A::AdminGuild},
}};

// Ties CommandAnswer to the variant: it must have exactly Relationship's value plus one
// alternatives, so each answer value from 1 to Relationship indexes an alternative of its own.
static_assert(std::variant_size_v<CommandResult> == static_cast<std::size_t>(A::Relationship) + 1);

template <std::size_t I>
RestResult<CommandResult> read_as(std::string_view body) {
  using T = std::variant_alternative_t<I, CommandResult>;
  auto value = Rest::decode<T>(body);
  if (!value) return std::unexpected(std::move(value.error()));
  return CommandResult(std::in_place_index<I>, std::move(*value));
}

// Builds one reader per index 1..N-1 at compile time. index must be at least 1, and Nothing (0) is
// handled before this is reached.
template <std::size_t... I>
RestResult<CommandResult> read_indexed(std::size_t index, std::string_view body, std::index_sequence<I...>) {
  using Reader = RestResult<CommandResult> (*)(std::string_view);
  static constexpr std::array<Reader, sizeof...(I)> kReaders = {&read_as<I + 1>...};
  // Example: an answer whose value is 3 calls kReaders[2], which is read_as<3>.
  return kReaders[index - 1](body);
}

// The handle of a request, and the user it goes out for (none for a given server).
struct Handle {
  Rest rest;
  std::optional<model::Snowflake> user;
};

// Chooses where a command goes and which user's store may take its answer. A named server gets a
// tokenless handle and no user, so its answers are never applied to the store.
RestResult<Handle> handle_for(ClientInner& client, const model::RestRequest& request) {
  // A server the page named never receives the session's token.
  if (const auto* given = std::get_if<model::GivenServer>(&request.server)) {
    auto base = normalize_server_url(given->url);
    // A server URL that fails to normalize ends the command with that error.
    if (!base) return std::unexpected(std::move(base.error()));
    return Handle{Rest(std::move(*base), std::nullopt, client.http()), std::nullopt};
  }
  auto session = client.rest();
  if (!session) return std::unexpected(std::move(session.error()));
  // rest is the session's token-bearing handle; generation keys the store access below.
  auto& [rest, generation] = *session;
  // The user of this very session, read under the store's lock together with its session.
  std::optional<model::Snowflake> user;
  client.write_store(generation, [&](Store& store) { user = store.me_id(); });
  // A request that asks for no bearer gets a new handle on the same base URL and HTTP client, but
  // with no token.
  if (!request.bearer) return Handle{Rest(rest.base_url(), std::nullopt, rest.http()), user};
  return Handle{std::move(rest), user};
}

}  // namespace

// Exposes the whole fixed table in its declared order.
std::span<const RestCommand> rest_commands() { return kCommands; }

// Linear scan over the table; returns the first entry with that exact name, or null when none
// matches.
const RestCommand* find_rest_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

RestResult<CommandResult> read_command_answer(CommandAnswer answer, std::string_view body) {
  // Nothing returns a default-constructed result without reading the body.
  if (answer == A::Nothing) return CommandResult();
  return read_indexed(static_cast<std::size_t>(answer), body,
                      std::make_index_sequence<std::variant_size_v<CommandResult> - 1>());
}

std::string command_result_json(const CommandResult& result) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          // The empty result writes as the JSON null literal.
          return "null";
        } else {
          // Every text in a record was read from a JSON answer, so it writes.
          auto text = json::to_string(value);
          // A record that fails to write also comes out as null rather than an error.
          return text ? std::move(*text) : std::string("null");
        }
      },
      result);
}

boost::asio::awaitable<RestResult<CommandResult>> run_rest_command(std::shared_ptr<ClientInner> client,
                                                                   const RestCommand& command,
                                                                   model::RestRequest request) {
  auto handle = handle_for(*client, request);
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  // Each step below stops at the first error: the handle, the request, then the decode.
  const http::Method method = to_http_method(request.method);
  auto body = co_await handle->rest.request(method, std::move(request.path), std::move(request.body));
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto result = read_command_answer(command.answer, *body);
  if (!result) co_return std::unexpected(std::move(result.error()));
  // The snapshot is applied only for guild-joining commands sent under the session's user. The
  // result is returned whether or not it was applied.
  if (command.joins_guild && handle->user) {
    if (const auto* snapshot = std::get_if<model::GuildSnapshot>(&*result)) {
      apply_guild_snapshot(*client, *handle->user, *snapshot);
    }
  }
  co_return std::move(*result);
}

// Returns false when there is no session or another user is now signed in. Otherwise it inserts
// the guild and emits the snapshot as an event.
bool apply_guild_snapshot(ClientInner& client, model::Snowflake user, model::GuildSnapshot snapshot) {
  const auto generation = client.current_generation();  // the session's lock, released here
  if (!generation) return false;
  bool applied = false;
  client.write_store(*generation, [&](Store& store) {
    // The user checked here is the one read when the request started, so a sign-in as someone else
    // in between keeps the guild out.
    if (store.me_id() != user) return;
    store.insert_guild(snapshot);
    applied = true;
  });
  // The event is emitted only after the store holds the guild, and outside the write_store call.
  if (applied) client.emit(ClientEvent{std::move(snapshot)});
  return applied;
}

}  // namespace zun::client_core
