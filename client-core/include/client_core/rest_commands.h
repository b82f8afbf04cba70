#pragma once
// The page's REST commands on one road: the request the command builder made from the
// page's arguments → the handle it goes out on → one request → the 2xx answer read whole
// as the command's record → the page's JSON. A row of the table says what the answer
// holds; nothing on the road knows a command's path or body.
//
//   auto request = model::CommandRequestBuilder::build("create_role", args);   // args first
//   const RestCommand* command = find_rest_command("create_role");
//   auto result = co_await run_rest_command(client.inner(), *command, std::move(*request));
//   if (result) reply(command_result_json(*result));

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client_core/rest.h"
#include "model/channel.h"
#include "model/dm_channel.h"
#include "model/guild.h"
#include "model/guild_snapshot.h"
#include "model/member.h"
#include "model/relationship.h"
#include "model/requests.h"
#include "model/rest_records.h"
#include "model/role.h"

namespace zun::client_core {

class ClientInner;

// What a command's 2xx answer holds. `Nothing`: the answer is dropped unread, whatever it is.
enum class CommandAnswer : std::uint8_t {
  Nothing,
  Invite,
  Invites,
  InvitePreview,
  GuildSnapshot,
  Guild,
  Channel,
  Role,
  Member,
  GuildBots,
  BotToken,
  AdminOverview,
  AdminUsers,
  AdminGuilds,
  AdminGuild,
  DmChannel,
  Relationship,
};

// The decoded answer; the alternative's index is the CommandAnswer's value. A BotToken
// keeps its token as a Secret: only the page's JSON shows it.
using CommandResult =
    std::variant<std::monostate, model::Invite, std::vector<model::Invite>, model::InvitePreview, model::GuildSnapshot,
                 model::Guild, model::Channel, model::Role, model::Member, model::GuildBots, model::BotToken,
                 model::AdminOverview, std::vector<model::AdminUser>, std::vector<model::AdminGuild>, model::AdminGuild,
                 model::DmChannel, model::Relationship>;

struct RestCommand {
  std::string_view name;
  CommandAnswer answer = CommandAnswer::Nothing;
  // The answer's guild goes into the store, with a `guild` event, before the command answers.
  bool joins_guild = false;
};

// The commands on this road, in the page's table order.
std::span<const RestCommand> rest_commands();
const RestCommand* find_rest_command(std::string_view name);

// A 2xx answer read as `answer`: one JSON value with only white space after it, or
// Protocol "unexpected server response: {}".
RestResult<CommandResult> read_command_answer(CommandAnswer answer, std::string_view body);

// The result as the page receives it: the record's JSON, null for Nothing. For a BotToken
// this text holds the token; it goes to the page and nowhere else.
std::string command_result_json(const CommandResult& result);

// Sends one built request and reads its answer. The handle: for a given server, its
// normalised URL without a token (InvalidServerUrl; no session needed); otherwise the
// session's (NotSignedIn without one), without its token when the request asks for none.
// A `joins_guild` command applies the answer's guild for the user the request went out for.
boost::asio::awaitable<RestResult<CommandResult>> run_rest_command(std::shared_ptr<ClientInner> client,
                                                                   const RestCommand& command,
                                                                   model::RestRequest request);

// Inserts the guild into the store and then publishes `guild`, only while `user` is still
// the signed-in user; otherwise drops it. True when applied. Never holds the session lock
// and the store lock together, and publishes with neither held.
bool apply_guild_snapshot(ClientInner& client, model::Snowflake user, model::GuildSnapshot snapshot);

}  // namespace zun::client_core
