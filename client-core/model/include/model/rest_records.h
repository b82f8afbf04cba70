/*
 * Declares records that appear only in REST answers, each with a json_record that gives its keys
 * in wire order, plus a defaulted equality. Keys not marked defaulted are required when read; only
 * AdminUser's sessions and lastAction may be missing. Secret members hold tokens: AuthResponse's
 * token is read but marked never_written, while BotToken's token is written out with the rest of
 * its record.
 */
#pragma once
// Records that only REST answers carry: sign-in, availability, bots, invites, admin views.
// Read from answers; written to the page compactly with every key, absent values as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/log.h"
#include "model/guild.h"
#include "model/presence.h"
#include "model/snowflake.h"
#include "model/timestamp.h"
#include "model/user.h"

namespace zun::model {

// Answer to sign-in and registration. The token goes to the session only, never to the page.
struct AuthResponse {
  Secret<std::string> token;
  User user;
  // Required, like user; the answer fails to read without it.
  Timestamp expires_at;

  static constexpr auto json_record() {
    using namespace zun::json;
    // never_written drops the token whenever this answer is forwarded, while it is still read from
    // the server for the session.
    return record("AuthResponse", field<&AuthResponse::token>("token").never_written(),
                  field<&AuthResponse::user>("user"), field<&AuthResponse::expires_at>("expiresAt"));
  }
  friend bool operator==(const AuthResponse&, const AuthResponse&) = default;
};

// true: free to register; false: taken; absent: no verdict.
struct Availability {
  std::optional<bool> username;
  std::optional<bool> email;

  static constexpr auto json_record() {
    using namespace zun::json;
    // Both keys go out even when absent, as null, so the page can tell no verdict (null) from
    // taken (false).
    return record("Availability", field<&Availability::username>("username"), field<&Availability::email>("email"));
  }
  friend bool operator==(const Availability&, const Availability&) = default;
};

struct Bot {
  User user;
  Snowflake guild_id;
  // An absent value is written as null; guild_id and created_at are required.
  std::optional<Snowflake> creator_id;
  Timestamp created_at;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Bot", field<&Bot::user>("user"), field<&Bot::guild_id>("guildId"),
                  field<&Bot::creator_id>("creatorId"), field<&Bot::created_at>("createdAt"));
  }
  friend bool operator==(const Bot&, const Bot&) = default;
};

struct GuildBots {
  std::vector<Bot> bots;
  std::optional<std::uint64_t> max_bots;

  static constexpr auto json_record() {
    using namespace zun::json;
    // bots is required even when empty; a missing limit goes to the page as null.
    return record("GuildBots", field<&GuildBots::bots>("bots"), field<&GuildBots::max_bots>("maxBots"));
  }
  friend bool operator==(const GuildBots&, const GuildBots&) = default;
};

// The bot token is handed to the page as part of the result; it is kept nowhere else.
struct BotToken {
  Bot bot;
  Secret<std::string> token;

  static constexpr auto json_record() {
    using namespace zun::json;
    // Unlike AuthResponse, token has no never_written, so it is written out with the bot.
    return record("BotToken", field<&BotToken::bot>("bot"), field<&BotToken::token>("token"));
  }
  friend bool operator==(const BotToken&, const BotToken&) = default;
};

struct Invite {
  std::string code;
  Snowflake guild_id;
  std::optional<Snowflake> channel_id;
  std::optional<Snowflake> inviter_id;
  std::optional<std::uint32_t> max_uses;
  // The 0 only sets the value of a default-built Invite; on read the uses key is still required.
  std::uint32_t uses = 0;
  std::optional<Timestamp> expires_at;
  Timestamp created_at;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Invite", field<&Invite::code>("code"), field<&Invite::guild_id>("guildId"),
                  field<&Invite::channel_id>("channelId"), field<&Invite::inviter_id>("inviterId"),
                  field<&Invite::max_uses>("maxUses"), field<&Invite::uses>("uses"),
                  field<&Invite::expires_at>("expiresAt"), field<&Invite::created_at>("createdAt"));
  }
  friend bool operator==(const Invite&, const Invite&) = default;
};

struct InvitePreview {
  std::string code;
  Snowflake guild_id;
  std::string guild_name;
  std::uint64_t member_count = 0;
  std::optional<Timestamp> expires_at;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("InvitePreview", field<&InvitePreview::code>("code"), field<&InvitePreview::guild_id>("guildId"),
                  field<&InvitePreview::guild_name>("guildName"), field<&InvitePreview::member_count>("memberCount"),
                  field<&InvitePreview::expires_at>("expiresAt"));
  }
  friend bool operator==(const InvitePreview&, const InvitePreview&) = default;
};

struct AdminOverview {
  std::uint64_t users = 0;
  std::uint64_t online_users = 0;
  std::uint64_t guilds = 0;
  std::uint64_t messages = 0;
  std::uint64_t files = 0;
  std::uint64_t file_bytes = 0;
  std::uint64_t database_bytes = 0;

  static constexpr auto json_record() {
    using namespace zun::json;
    // Every count is required on read, since none is defaulted.
    return record("AdminOverview", field<&AdminOverview::users>("users"),
                  field<&AdminOverview::online_users>("onlineUsers"), field<&AdminOverview::guilds>("guilds"),
                  field<&AdminOverview::messages>("messages"), field<&AdminOverview::files>("files"),
                  field<&AdminOverview::file_bytes>("fileBytes"),
                  field<&AdminOverview::database_bytes>("databaseBytes"));
  }
  friend bool operator==(const AdminOverview&, const AdminOverview&) = default;
};

struct AdminSession {
  Timestamp created_at;
  Timestamp last_used_at;
  std::optional<std::string> ip;
  std::optional<std::uint16_t> port;
  std::optional<std::string> user_agent;

  static constexpr auto json_record() {
    using namespace zun::json;
    // ip, port and userAgent are each optional on their own, so a session can carry an ip with a
    // null port.
    return record("AdminSession", field<&AdminSession::created_at>("createdAt"),
                  field<&AdminSession::last_used_at>("lastUsedAt"), field<&AdminSession::ip>("ip"),
                  field<&AdminSession::port>("port"), field<&AdminSession::user_agent>("userAgent"));
  }
  friend bool operator==(const AdminSession&, const AdminSession&) = default;
};

struct AdminAction {
  Timestamp at;
  std::string action;
  std::optional<std::string> ip;
  std::optional<std::uint16_t> port;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("AdminAction", field<&AdminAction::at>("at"), field<&AdminAction::action>("action"),
                  field<&AdminAction::ip>("ip"), field<&AdminAction::port>("port"));
  }
  friend bool operator==(const AdminAction&, const AdminAction&) = default;
};

// "sessions" defaults to the empty list (null refused); "lastAction" is optional.
struct AdminUser {
  User user;
  std::optional<std::string> email;
  Timestamp created_at;
  std::optional<Timestamp> last_seen_at;
  // There is no default here, and PresenceStatus has no catch-all, so an unknown status name fails
  // the read of the whole AdminUser.
  PresenceStatus status;
  std::uint32_t guilds_owned = 0;
  std::uint32_t guilds_joined = 0;
  std::uint64_t upload_bytes = 0;
  std::vector<AdminSession> sessions;
  // A missing lastAction key reads as no action.
  std::optional<AdminAction> last_action;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("AdminUser", field<&AdminUser::user>("user"), field<&AdminUser::email>("email"),
                  field<&AdminUser::created_at>("createdAt"), field<&AdminUser::last_seen_at>("lastSeenAt"),
                  field<&AdminUser::status>("status"), field<&AdminUser::guilds_owned>("guildsOwned"),
                  field<&AdminUser::guilds_joined>("guildsJoined"), field<&AdminUser::upload_bytes>("uploadBytes"),
                  field<&AdminUser::sessions>("sessions").defaulted(),
                  field<&AdminUser::last_action>("lastAction").defaulted());
  }
  friend bool operator==(const AdminUser&, const AdminUser&) = default;
};

struct AdminGuild {
  // The full Guild record, nested under "guild", with the admin-only counts beside it rather than
  // inside it.
  Guild guild;
  std::string owner_username;
  std::uint32_t members = 0;
  std::uint64_t messages = 0;
  std::uint64_t file_bytes = 0;
  Timestamp created_at;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("AdminGuild", field<&AdminGuild::guild>("guild"), field<&AdminGuild::owner_username>("ownerUsername"),
                  field<&AdminGuild::members>("members"), field<&AdminGuild::messages>("messages"),
                  field<&AdminGuild::file_bytes>("fileBytes"), field<&AdminGuild::created_at>("createdAt"));
  }
  friend bool operator==(const AdminGuild&, const AdminGuild&) = default;
};

}  // namespace zun::model
