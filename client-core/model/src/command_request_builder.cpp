/*
 * Turns a named UI command and its JSON arguments into a RestRequest: method, path, optional JSON
 * body, whether the bearer token goes along, and which server is targeted. build looks the command
 * up in kEntries. Each builder reads its arguments through CommandArguments via ZUN_ARG, trims or
 * percent-encodes text, formats ids into the path and serializes a request struct as the body.
 * Sign-in calls and previews with a serverUrl go without the token to a server named in the
 * arguments. Every other command targets the session's server. An unknown command or a bad
 * argument ends in RequestBuildError, and no request is built.
 */
#include "model/command_request_builder.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "model/percent_encoding.h"
#include "model/plan_id.h"
#include "model/snowflake.h"
#include "model/text_trim.h"

namespace zun::model {
namespace {

using Built = Result<RestRequest, RequestBuildError>;

// Reads one argument into `var`, or ends the command with the argument failure.
#define ZUN_ARG(var, expr)                                                                   \
  auto var##_read = (expr);                                                                  \
  if (!var##_read) return std::unexpected(RequestBuildError(std::move(var##_read.error()))); \
  auto var = std::move(*var##_read)

// Snowflakes enter paths as the decimal text of their numeric value.
std::string id(Snowflake s) { return std::to_string(s.get()); }

// Used only for values the user types, such as names and emails. Passwords, message content and
// invite codes being deleted are passed untouched.
std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// Every text of a body was read from JSON (or trimmed from such text), so it is valid
// UTF-8 and the write does not fail; were it to, no body goes out and the server
// refuses the request rather than receiving text it cannot read.
template <class Body>
std::optional<std::string> body_of(const Body& body) {
  auto text = json::to_string(body);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// bearer and server keep RestRequest's default member values here.
RestRequest session_request(HttpMethod method, std::string path, std::optional<std::string> body = std::nullopt) {
  return RestRequest{.method = method, .path = std::move(path), .body = std::move(body)};
}

// For calls made before a session exists, or against another server: no bearer token, and the
// target is the URL taken from the arguments.
RestRequest given_server_request(HttpMethod method, std::string path, std::optional<std::string> body,
                                 std::string server_url) {
  return RestRequest{.method = method,
                     .path = std::move(path),
                     .body = std::move(body),
                     .bearer = false,
                     .server = GivenServer{std::move(server_url)}};
}

// Used for join and preview, whose codes are trimmed first. Deletion builds its path differently
// below.
std::string invite_path(std::string_view code) { return "/v1/invites/" + percent_encode_path_segment(code); }

// ------------------------------------------------------------------ sign-in and bots

Built login(const CommandArguments& a) {
  // Each ZUN_ARG returns at the first failing argument, so arguments are checked in the order
  // written and later ones are never read.
  ZUN_ARG(server_url, a.required<std::string>("serverUrl"));
  ZUN_ARG(username, a.required<std::string>("username"));
  ZUN_ARG(password, a.required<std::string>("password"));
  // The username is trimmed, but the password is kept byte for byte inside Secret.
  const LoginRequest body{trimmed(username), Secret<std::string>(std::move(password))};
  return given_server_request(HttpMethod::Post, "/v1/auth/login", body_of(body), std::move(server_url));
}

Built register_account(const CommandArguments& a) {
  ZUN_ARG(server_url, a.required<std::string>("serverUrl"));
  ZUN_ARG(username, a.required<std::string>("username"));
  ZUN_ARG(email, a.required<std::string>("email"));
  ZUN_ARG(password, a.required<std::string>("password"));
  ZUN_ARG(invite_code, a.optional<std::string>("inviteCode"));
  RegisterRequest body{.username = trimmed(username),
                       .email = trimmed(email),
                       .password = Secret<std::string>(std::move(password))};
  // An invite code that is empty after trimming is left out of the body, as if none had been
  // given.
  if (invite_code) {
    std::string code = trimmed(*invite_code);
    if (!code.empty()) body.invite_code = std::move(code);
  }
  return given_server_request(HttpMethod::Post, "/v1/auth/register", body_of(body), std::move(server_url));
}

Built check_availability(const CommandArguments& a) {
  ZUN_ARG(server_url, a.required<std::string>("serverUrl"));
  ZUN_ARG(username, a.required<std::string>("username"));
  ZUN_ARG(email, a.required<std::string>("email"));
  // Both values are trimmed and then percent-encoded as query values before being placed after
  // "username=" and "email=".
  std::string path =
      fmt::format("/v1/auth/availability?username={}&email={}", percent_encode_query_value(trim_white_space(username)),
                  percent_encode_query_value(trim_white_space(email)));
  return given_server_request(HttpMethod::Get, std::move(path), std::nullopt, std::move(server_url));
}

Built session_restore(const CommandArguments&) { return session_request(HttpMethod::Get, "/v1/users/@me"); }

Built admin_overview(const CommandArguments&) { return session_request(HttpMethod::Get, "/v1/admin/overview"); }
Built admin_users(const CommandArguments&) { return session_request(HttpMethod::Get, "/v1/admin/users"); }
Built admin_guilds(const CommandArguments&) { return session_request(HttpMethod::Get, "/v1/admin/guilds"); }

Built admin_set_plan(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(plan, a.required<PlanId>("plan"));
  return session_request(HttpMethod::Patch, "/v1/admin/guilds/" + id(guild_id), body_of(SetPlanRequest{plan}));
}

Built list_bots(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  return session_request(HttpMethod::Get, fmt::format("/v1/guilds/{}/bots", id(guild_id)));
}

Built create_bot(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(name, a.required<std::string>("name"));
  return session_request(HttpMethod::Post, fmt::format("/v1/guilds/{}/bots", id(guild_id)),
                         body_of(CreateBotRequest{trimmed(name)}));
}

Built reset_bot_token(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(bot_id, a.required<Snowflake>("botId"));
  return session_request(HttpMethod::Post, fmt::format("/v1/guilds/{}/bots/{}/token", id(guild_id), id(bot_id)));
}

Built delete_bot(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(bot_id, a.required<Snowflake>("botId"));
  return session_request(HttpMethod::Delete, fmt::format("/v1/guilds/{}/bots/{}", id(guild_id), id(bot_id)));
}

// ------------------------------------------------------------------ invites

Built create_invite(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(options, a.optional<CreateInviteRequest>("options"));
  // With no options, a default CreateInviteRequest is serialized, so a body always goes out.
  return session_request(HttpMethod::Post, fmt::format("/v1/guilds/{}/invites", id(guild_id)),
                         body_of(options.value_or(CreateInviteRequest{})));
}

Built list_invites(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  return session_request(HttpMethod::Get, fmt::format("/v1/guilds/{}/invites", id(guild_id)));
}

// The code is deleted exactly as listed, so it is not trimmed; only letters and digits
// stay as they are, so no byte of the code can reach the path as a separator or a dot.
Built delete_invite(const CommandArguments& a) {
  ZUN_ARG(code, a.required<std::string>("code"));
  return session_request(HttpMethod::Delete, "/v1/invites/" + percent_encode_query_value(code));
}

Built join_invite(const CommandArguments& a) {
  ZUN_ARG(code, a.required<std::string>("code"));
  return session_request(HttpMethod::Post, invite_path(trim_white_space(code)));
}

// Never sends the token, also when signed in: the preview may go to another server.
Built preview_invite(const CommandArguments& a) {
  ZUN_ARG(code, a.required<std::string>("code"));
  ZUN_ARG(server_url, a.optional<std::string>("serverUrl"));
  // A given serverUrl targets that server. Otherwise the session's server is used, and the token
  // is switched off after the request is built.
  if (server_url) {
    return given_server_request(HttpMethod::Get, invite_path(trim_white_space(code)), std::nullopt,
                                std::move(*server_url));
  }
  RestRequest request = session_request(HttpMethod::Get, invite_path(trim_white_space(code)));
  request.bearer = false;
  return request;
}

// ------------------------------------------------------------------ guilds, roles, channels

Built create_guild(const CommandArguments& a) {
  ZUN_ARG(name, a.required<std::string>("name"));
  return session_request(HttpMethod::Post, "/v1/guilds", body_of(CreateGuildRequest{trimmed(name)}));
}

Built update_guild(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(request, a.required<UpdateGuildRequest>("request"));
  return session_request(HttpMethod::Patch, "/v1/guilds/" + id(guild_id), body_of(request));
}

Built delete_channel(const CommandArguments& a) {
  ZUN_ARG(channel_id, a.required<Snowflake>("channelId"));
  return session_request(HttpMethod::Delete, "/v1/channels/" + id(channel_id));
}

Built create_role(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(request, a.required<CreateRoleRequest>("request"));
  return session_request(HttpMethod::Post, fmt::format("/v1/guilds/{}/roles", id(guild_id)), body_of(request));
}

Built update_role(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(role_id, a.required<Snowflake>("roleId"));
  ZUN_ARG(request, a.required<UpdateRoleRequest>("request"));
  return session_request(HttpMethod::Patch, fmt::format("/v1/guilds/{}/roles/{}", id(guild_id), id(role_id)),
                         body_of(request));
}

Built set_member_role(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(user_id, a.required<Snowflake>("userId"));
  ZUN_ARG(role_id, a.required<Snowflake>("roleId"));
  ZUN_ARG(assigned, a.required<bool>("assigned"));
  // One path serves both directions: PUT assigns the role and DELETE removes it.
  return session_request(assigned ? HttpMethod::Put : HttpMethod::Delete,
                         fmt::format("/v1/guilds/{}/members/{}/roles/{}", id(guild_id), id(user_id), id(role_id)));
}

Built delete_role(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(role_id, a.required<Snowflake>("roleId"));
  return session_request(HttpMethod::Delete, fmt::format("/v1/guilds/{}/roles/{}", id(guild_id), id(role_id)));
}

Built kick_member(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(user_id, a.required<Snowflake>("userId"));
  return session_request(HttpMethod::Delete, fmt::format("/v1/guilds/{}/members/{}", id(guild_id), id(user_id)));
}

Built nudge_member(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(user_id, a.required<Snowflake>("userId"));
  return session_request(HttpMethod::Post, fmt::format("/v1/guilds/{}/members/{}/nudge", id(guild_id), id(user_id)));
}

Built create_channel(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(request, a.required<CreateChannelRequest>("request"));
  return session_request(HttpMethod::Post, fmt::format("/v1/guilds/{}/channels", id(guild_id)), body_of(request));
}

Built update_channel(const CommandArguments& a) {
  ZUN_ARG(channel_id, a.required<Snowflake>("channelId"));
  ZUN_ARG(request, a.required<UpdateChannelRequest>("request"));
  return session_request(HttpMethod::Patch, "/v1/channels/" + id(channel_id), body_of(request));
}

// ------------------------------------------------------------------ profile, friends, messages, voice

Built update_me(const CommandArguments& a) {
  ZUN_ARG(request, a.required<UpdateMeRequest>("request"));
  return session_request(HttpMethod::Patch, "/v1/users/@me", body_of(request));
}

Built add_friend(const CommandArguments& a) {
  ZUN_ARG(username, a.required<std::string>("username"));
  return session_request(HttpMethod::Post, "/v1/users/@me/relationships", body_of(AddFriendRequest{trimmed(username)}));
}

Built accept_friend(const CommandArguments& a) {
  ZUN_ARG(user_id, a.required<Snowflake>("userId"));
  return session_request(HttpMethod::Put, "/v1/users/@me/relationships/" + id(user_id));
}

Built remove_friend(const CommandArguments& a) {
  ZUN_ARG(user_id, a.required<Snowflake>("userId"));
  return session_request(HttpMethod::Delete, "/v1/users/@me/relationships/" + id(user_id));
}

Built open_dm(const CommandArguments& a) {
  ZUN_ARG(recipient_ids, a.required<std::vector<Snowflake>>("recipientIds"));
  ZUN_ARG(name, a.optional<std::string>("name"));
  // An absent name stays absent in the body; the recipient list is passed as read.
  return session_request(HttpMethod::Post, "/v1/users/@me/dms",
                         body_of(OpenDmRequest{std::move(recipient_ids), std::move(name)}));
}

Built leave_dm(const CommandArguments& a) {
  ZUN_ARG(channel_id, a.required<Snowflake>("channelId"));
  return session_request(HttpMethod::Delete, "/v1/users/@me/dms/" + id(channel_id));
}

Built edit_message(const CommandArguments& a) {
  ZUN_ARG(channel_id, a.required<Snowflake>("channelId"));
  ZUN_ARG(message_id, a.required<Snowflake>("messageId"));
  ZUN_ARG(content, a.required<std::string>("content"));
  // Content is checked locally before any request is built, and it is sent untrimmed. A refusal
  // comes back as a Validation error on "content".
  if (auto refused = check_message_content(content)) return std::unexpected(RequestBuildError(std::move(*refused)));
  return session_request(HttpMethod::Patch, fmt::format("/v1/channels/{}/messages/{}", id(channel_id), id(message_id)),
                         body_of(EditMessageRequest{std::move(content)}));
}

Built delete_message(const CommandArguments& a) {
  ZUN_ARG(channel_id, a.required<Snowflake>("channelId"));
  ZUN_ARG(message_id, a.required<Snowflake>("messageId"));
  return session_request(HttpMethod::Delete,
                         fmt::format("/v1/channels/{}/messages/{}", id(channel_id), id(message_id)));
}

// The request only; how often it goes out is the client's throttle.
Built send_typing(const CommandArguments& a) {
  ZUN_ARG(channel_id, a.required<Snowflake>("channelId"));
  return session_request(HttpMethod::Post, fmt::format("/v1/channels/{}/typing", id(channel_id)));
}

Built move_voice_member(const CommandArguments& a) {
  ZUN_ARG(guild_id, a.required<Snowflake>("guildId"));
  ZUN_ARG(user_id, a.required<Snowflake>("userId"));
  ZUN_ARG(channel_id, a.required<Snowflake>("channelId"));
  return session_request(HttpMethod::Post, fmt::format("/v1/guilds/{}/voice-states/{}/move", id(guild_id), id(user_id)),
                         body_of(MoveVoiceMemberRequest{channel_id}));
}

#undef ZUN_ARG

// One command name paired with the function that builds its request.
struct Entry {
  std::string_view name;
  Built (*build)(const CommandArguments&);
};

// The 38 in the type must equal the number of listed entries. Extra slots would be
// value-initialized with an empty name and a null builder. Names must also be unique, because
// find_entry returns the first match.
constexpr std::array<Entry, 38> kEntries = {{
    {"login", login},
    {"register", register_account},
    {"check_availability", check_availability},
    {"session_restore", session_restore},
    {"admin_overview", admin_overview},
    {"admin_users", admin_users},
    {"admin_guilds", admin_guilds},
    {"admin_set_plan", admin_set_plan},
    {"list_bots", list_bots},
    {"create_bot", create_bot},
    {"reset_bot_token", reset_bot_token},
    {"create_invite", create_invite},
    {"list_invites", list_invites},
    {"delete_invite", delete_invite},
    {"join_invite", join_invite},
    {"preview_invite", preview_invite},
    {"create_guild", create_guild},
    {"update_guild", update_guild},
    {"create_role", create_role},
    {"update_role", update_role},
    {"set_member_role", set_member_role},
    {"create_channel", create_channel},
    {"update_channel", update_channel},
    {"update_me", update_me},
    {"add_friend", add_friend},
    {"accept_friend", accept_friend},
    {"remove_friend", remove_friend},
    {"open_dm", open_dm},
    {"edit_message", edit_message},
    {"delete_message", delete_message},
    {"send_typing", send_typing},
    {"move_voice_member", move_voice_member},
    {"delete_channel", delete_channel},
    {"delete_role", delete_role},
    {"kick_member", kick_member},
    {"nudge_member", nudge_member},
    {"delete_bot", delete_bot},
    {"leave_dm", leave_dm},
}};

// Built at compile time from kEntries, so commands() lists the names in table order with no second
// list to keep in step.
constexpr std::array<std::string_view, kEntries.size()> kNames = [] {
  std::array<std::string_view, kEntries.size()> names{};
  for (std::size_t i = 0; i < kEntries.size(); ++i) names[i] = kEntries[i].name;
  return names;
}();

// Linear scan in table order; the first entry whose name equals the command wins, and nullptr
// means no such command.
const Entry* find_entry(std::string_view command) {
  for (const auto& entry : kEntries) {
    if (entry.name == command) return &entry;
  }
  return nullptr;
}

}  // namespace

// The span views static storage, so it stays valid for the whole program.
std::span<const std::string_view> CommandRequestBuilder::commands() { return kNames; }

bool CommandRequestBuilder::handles(std::string_view command) { return find_entry(command) != nullptr; }

// An unknown command fails as an ArgumentError on the key "command", the same error type that bad
// arguments produce.
Result<RestRequest, RequestBuildError> CommandRequestBuilder::build(std::string_view command, const json::Value& args) {
  const Entry* entry = find_entry(command);
  if (!entry) {
    return std::unexpected(RequestBuildError(
        ArgumentError{"command", std::string(command), fmt::format("no request for command {}", command)}));
  }
  return entry->build(CommandArguments(command, args));
}

// Not reachable by command name. Callers pass typed values directly, so no argument reading or
// build failure is involved.
RestRequest CommandRequestBuilder::voice_join(Snowflake channel_id, VoiceJoinRequest body) {
  return session_request(HttpMethod::Post, fmt::format("/v1/channels/{}/voice/join", id(channel_id)), body_of(body));
}

}  // namespace zun::model
