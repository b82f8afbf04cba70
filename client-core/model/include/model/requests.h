#pragma once
// Request bodies that page commands and the client core send to the chat service, and the
// outcome of building a command's request. Written compactly, keys in declaration order.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "base/log.h"
#include "model/channel.h"
#include "model/client_error.h"
#include "model/permissions.h"
#include "model/plan_id.h"
#include "model/snowflake.h"

namespace zun::model {

// A key with three states, as the JSON records hold it: nullopt = absent (left out),
// an empty inner optional = null (written as null), else the value.
template <class T>
using Tristate = std::optional<std::optional<T>>;

// Sign-in and registration ------------------------------------------------------------

// "username" (trimmed), "password" (as entered, never trimmed); both always written.
struct LoginRequest {
  std::string username;
  Secret<std::string> password;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("LoginRequest", field<&LoginRequest::username>("username"),
                  field<&LoginRequest::password>("password"));
  }
  friend bool operator==(const LoginRequest&, const LoginRequest&) = default;
};

// "username" always; "email" left out when absent; "password" always; "displayName" always
// (null when absent); "inviteCode" left out when absent.
struct RegisterRequest {
  std::string username;
  std::optional<std::string> email;
  Secret<std::string> password;
  std::optional<std::string> display_name;
  std::optional<std::string> invite_code;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("RegisterRequest", field<&RegisterRequest::username>("username"),
                  field<&RegisterRequest::email>("email").omit_when_absent(),
                  field<&RegisterRequest::password>("password"), field<&RegisterRequest::display_name>("displayName"),
                  field<&RegisterRequest::invite_code>("inviteCode").omit_when_absent());
  }
  friend bool operator==(const RegisterRequest&, const RegisterRequest&) = default;
};

// "name" (trimmed), always.
struct CreateBotRequest {
  std::string name;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("CreateBotRequest", field<&CreateBotRequest::name>("name"));
  }
  friend bool operator==(const CreateBotRequest&, const CreateBotRequest&) = default;
};

// "plan", always.
struct SetPlanRequest {
  PlanId plan;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("SetPlanRequest", field<&SetPlanRequest::plan>("plan"));
  }
  friend bool operator==(const SetPlanRequest&, const SetPlanRequest&) = default;
};

// Profile, friends, direct messages, messages and voice ----------------------------------

// "displayName", "bio": left out when absent, null when null; "clearAvatar", "clearBanner":
// written as true only when true.
struct UpdateMeRequest {
  Tristate<std::string> display_name;
  Tristate<std::string> bio;
  bool clear_avatar = false;
  bool clear_banner = false;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("UpdateMeRequest", field<&UpdateMeRequest::display_name>("displayName").defaulted(),
                  field<&UpdateMeRequest::bio>("bio").defaulted(),
                  field<&UpdateMeRequest::clear_avatar>("clearAvatar").defaulted().omit_when_false(),
                  field<&UpdateMeRequest::clear_banner>("clearBanner").defaulted().omit_when_false());
  }
  friend bool operator==(const UpdateMeRequest&, const UpdateMeRequest&) = default;
};

struct AddFriendRequest {
  std::string username;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("AddFriendRequest", field<&AddFriendRequest::username>("username"));
  }
  friend bool operator==(const AddFriendRequest&, const AddFriendRequest&) = default;
};

struct EditMessageRequest {
  std::string content;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("EditMessageRequest", field<&EditMessageRequest::content>("content"));
  }
  friend bool operator==(const EditMessageRequest&, const EditMessageRequest&) = default;
};

// "recipientIds" always (possibly []); "name" left out when absent.
struct OpenDmRequest {
  std::vector<Snowflake> recipient_ids;
  std::optional<std::string> name;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("OpenDmRequest", field<&OpenDmRequest::recipient_ids>("recipientIds"),
                  field<&OpenDmRequest::name>("name").omit_when_absent());
  }
  friend bool operator==(const OpenDmRequest&, const OpenDmRequest&) = default;
};

// Built by the client core from the user's own voice state; both keys always.
struct VoiceJoinRequest {
  bool self_mute = false;  // muted or deafened
  bool self_deaf = false;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("VoiceJoinRequest", field<&VoiceJoinRequest::self_mute>("selfMute"),
                  field<&VoiceJoinRequest::self_deaf>("selfDeaf"));
  }
  friend bool operator==(const VoiceJoinRequest&, const VoiceJoinRequest&) = default;
};

struct MoveVoiceMemberRequest {
  Snowflake channel_id;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("MoveVoiceMemberRequest", field<&MoveVoiceMemberRequest::channel_id>("channelId"));
  }
  friend bool operator==(const MoveVoiceMemberRequest&, const MoveVoiceMemberRequest&) = default;
};

// Guilds, roles, channels and invites ---------------------------------------------------

struct CreateGuildRequest {
  std::string name;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("CreateGuildRequest", field<&CreateGuildRequest::name>("name"));
  }
  friend bool operator==(const CreateGuildRequest&, const CreateGuildRequest&) = default;
};

// "name" left out when absent; {} when nothing is set.
struct UpdateGuildRequest {
  std::optional<std::string> name;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("UpdateGuildRequest", field<&UpdateGuildRequest::name>("name").defaulted().omit_when_absent());
  }
  friend bool operator==(const UpdateGuildRequest&, const UpdateGuildRequest&) = default;
};

// "name" required; the rest always written, null when absent.
struct CreateRoleRequest {
  std::string name;
  std::optional<Permissions> permissions;
  std::optional<std::uint32_t> color;
  std::optional<bool> hoist;
  std::optional<bool> mentionable;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("CreateRoleRequest", field<&CreateRoleRequest::name>("name"),
                  field<&CreateRoleRequest::permissions>("permissions").defaulted(),
                  field<&CreateRoleRequest::color>("color").defaulted(),
                  field<&CreateRoleRequest::hoist>("hoist").defaulted(),
                  field<&CreateRoleRequest::mentionable>("mentionable").defaulted());
  }
  friend bool operator==(const CreateRoleRequest&, const CreateRoleRequest&) = default;
};

// Every key left out when absent.
struct UpdateRoleRequest {
  std::optional<std::string> name;
  std::optional<Permissions> permissions;
  std::optional<std::uint32_t> color;
  std::optional<bool> hoist;
  std::optional<bool> mentionable;
  std::optional<std::int32_t> position;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("UpdateRoleRequest", field<&UpdateRoleRequest::name>("name").defaulted().omit_when_absent(),
                  field<&UpdateRoleRequest::permissions>("permissions").defaulted().omit_when_absent(),
                  field<&UpdateRoleRequest::color>("color").defaulted().omit_when_absent(),
                  field<&UpdateRoleRequest::hoist>("hoist").defaulted().omit_when_absent(),
                  field<&UpdateRoleRequest::mentionable>("mentionable").defaulted().omit_when_absent(),
                  field<&UpdateRoleRequest::position>("position").defaulted().omit_when_absent());
  }
  friend bool operator==(const UpdateRoleRequest&, const UpdateRoleRequest&) = default;
};

// Every key always written, null when absent; a missing or null "options" argument gives
// all three absent.
struct CreateInviteRequest {
  std::optional<std::uint32_t> max_uses;
  std::optional<std::uint64_t> max_age_secs;
  std::optional<Snowflake> channel_id;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("CreateInviteRequest", field<&CreateInviteRequest::max_uses>("maxUses").defaulted(),
                  field<&CreateInviteRequest::max_age_secs>("maxAgeSecs").defaulted(),
                  field<&CreateInviteRequest::channel_id>("channelId").defaulted());
  }
  friend bool operator==(const CreateInviteRequest&, const CreateInviteRequest&) = default;
};

// "kind" and "name" required; the rest always written, null when absent.
struct CreateChannelRequest {
  ChannelKind kind;
  std::string name;
  std::optional<Snowflake> parent_id;
  std::optional<std::int32_t> position;
  std::optional<std::string> topic;
  std::optional<VoiceSettings> voice;
  std::optional<std::vector<PermissionOverwrite>> permission_overwrites;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("CreateChannelRequest", field<&CreateChannelRequest::kind>("kind"),
                  field<&CreateChannelRequest::name>("name"),
                  field<&CreateChannelRequest::parent_id>("parentId").defaulted(),
                  field<&CreateChannelRequest::position>("position").defaulted(),
                  field<&CreateChannelRequest::topic>("topic").defaulted(),
                  field<&CreateChannelRequest::voice>("voice").defaulted(),
                  field<&CreateChannelRequest::permission_overwrites>("permissionOverwrites").defaulted());
  }
  friend bool operator==(const CreateChannelRequest&, const CreateChannelRequest&) = default;
};

// Every key left out when absent; "parentId" and "topic" keep an explicit null.
struct UpdateChannelRequest {
  std::optional<std::string> name;
  Tristate<Snowflake> parent_id;
  std::optional<std::int32_t> position;
  Tristate<std::string> topic;
  std::optional<VoiceSettings> voice;
  std::optional<std::vector<PermissionOverwrite>> permission_overwrites;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record(
        "UpdateChannelRequest", field<&UpdateChannelRequest::name>("name").defaulted().omit_when_absent(),
        field<&UpdateChannelRequest::parent_id>("parentId").defaulted(),
        field<&UpdateChannelRequest::position>("position").defaulted().omit_when_absent(),
        field<&UpdateChannelRequest::topic>("topic").defaulted(),
        field<&UpdateChannelRequest::voice>("voice").defaulted().omit_when_absent(),
        field<&UpdateChannelRequest::permission_overwrites>("permissionOverwrites").defaulted().omit_when_absent());
  }
  friend bool operator==(const UpdateChannelRequest&, const UpdateChannelRequest&) = default;
};

// What a page command sends ----------------------------------------------------------------

enum class HttpMethod : std::uint8_t { Get, Post, Put, Patch, Delete };

inline constexpr std::string_view kHttpMethodNames[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};

// Which server a request goes to: the open session's, or the URL that a command was given
// (still to be normalised by the client core before anything is sent).
struct SessionServer {
  friend bool operator==(SessionServer, SessionServer) = default;
};
struct GivenServer {
  std::string url;
  friend bool operator==(const GivenServer&, const GivenServer&) = default;
};
using RequestServer = std::variant<SessionServer, GivenServer>;

// One REST request, fully built. The body may carry a password: never log it.
struct RestRequest {
  HttpMethod method = HttpMethod::Get;
  std::string path;                 // under the server's base URL, placeholders filled and encoded
  std::optional<std::string> body;  // compact JSON; nullopt for no body at all
  bool bearer = true;               // send the session's bearer token
  RequestServer server = SessionServer{};

  friend bool operator==(const RestRequest&, const RestRequest&) = default;
};

// Building a command's request fails either on an argument (the page gets the plain text)
// or on a check made after the arguments read (the page gets the error record).
using RequestBuildError = std::variant<ArgumentError, ClientError>;

}  // namespace zun::model
