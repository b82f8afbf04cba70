#pragma once
// The page's commands: the ninety names, one call's arguments and its single answer, and
// the dispatcher that starts each call's handler as a task on the runtime.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "base/json/json.h"
#include "desktop/registry.h"
#include "model/client_error.h"
#include "model/command_request_builder.h"

namespace zun::async {
class Runtime;
}

namespace zun::desktop {

inline constexpr std::size_t kCommandCount = 90;

// A text as a JSON string for the page. Texts here come from the program, the system or
// the server; a text that is not valid UTF-8 keeps its valid start rather than failing.
std::string json_text(std::string_view text);

// In the order of their groups: state, shell (install_update), session, voice, audio,
// screen_share, shell, downloads.
inline constexpr std::array<std::string_view, kCommandCount> kCommandNames = {
    "get_snapshot",
    "list_messages",
    "send_message",
    "retry_message",
    "discard_message",
    "edit_message",
    "delete_message",
    "send_typing",
    "set_away",
    "upload_attachment",
    "download_attachment",
    "create_guild",
    "update_guild",
    "create_channel",
    "update_channel",
    "delete_channel",
    "create_invite",
    "list_invites",
    "delete_invite",
    "join_invite",
    "preview_invite",
    "create_role",
    "update_role",
    "delete_role",
    "set_member_role",
    "kick_member",
    "nudge_member",
    "list_bots",
    "create_bot",
    "reset_bot_token",
    "delete_bot",
    "update_me",
    "set_image",
    "open_dm",
    "leave_dm",
    "add_friend",
    "accept_friend",
    "remove_friend",
    "admin_overview",
    "admin_users",
    "admin_guilds",
    "admin_set_plan",
    "install_update",
    "session_restore",
    "check_availability",
    "set_status",
    "login",
    "logout",
    "register",
    "join_voice",
    "leave_voice",
    "move_voice_member",
    "disconnect_voice_member",
    "set_self_mute",
    "set_self_deaf",
    "set_user_volume",
    "set_stream_volume",
    "get_user_volumes",
    "set_push_to_talk",
    "get_ptt_binding",
    "set_ptt_binding",
    "list_audio_devices",
    "get_audio_settings",
    "set_audio_settings",
    "set_mic_test",
    "subscribe_audio_levels",
    "play_sound",
    "list_share_sources",
    "share_preview",
    "start_screen_share",
    "stop_screen_share",
    "watch_stream",
    "open_stream_window",
    "stop_watching",
    "show_inline_stream",
    "hide_inline_stream",
    "set_inline_viewport",
    "set_close_to_tray",
    "set_fullscreen",
    "get_update_status",
    "check_for_updates",
    "defer_update",
    "open_link",
    "request_attention",
    "notify",
    "get_permissions",
    "request_permission",
    "open_downloaded",
    "downloads_present",
    "reveal_downloaded",
};

// The index of `name` in kCommandNames; exact bytes, no allocation.
std::optional<std::size_t> find_command(std::string_view name);

// A raw body, kept in an unlinked spool file, and the call's x-* headers (names lower case).
class RawBody {
 public:
  RawBody() = default;
  RawBody(int fd, std::uint64_t size, std::vector<std::pair<std::string, std::string>> headers);
  RawBody(RawBody&& other) noexcept;
  RawBody& operator=(RawBody&& other) noexcept;
  RawBody(const RawBody&) = delete;
  RawBody& operator=(const RawBody&) = delete;
  ~RawBody();

  std::uint64_t size() const { return size_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const;
  // The whole body; fails when the spool file cannot be read.
  Result<std::string, TextError> read_all() const;
  // Reads up to `out.size()` bytes at `offset`; the count read, 0 at the end.
  Result<std::size_t, TextError> read_at(std::uint64_t offset, std::span<char> out) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
};

// The one answer of a call: ok with JSON text (a result), or failed with JSON text (an
// error object or a JSON string). Copies share the call; the first answer wins, and a call
// whose last copy goes unanswered fails with an error instead of hanging.
class CommandReply {
 public:
  using Sink = std::function<void(bool ok, std::string json)>;
  explicit CommandReply(Sink sink);
  CommandReply() = default;

  void ok(std::string json) const { answer(true, std::move(json)); }
  void fail_json(std::string json) const { answer(false, std::move(json)); }
  void fail_text(std::string_view text) const;  // the page receives a JSON string
  void fail(const model::CommandError& error) const;
  void fail(const model::ArgumentError& error) const { fail_text(error.to_string()); }
  bool answered() const;

 private:
  void answer(bool ok, std::string json) const;
  struct State;
  std::shared_ptr<State> state_;
};

using CallArgs = std::variant<std::string, RawBody>;  // JSON text, or a raw body

struct CommandCall {
  std::string name;
  CallArgs args;
  CommandReply reply;
  // The x-* headers sent with JSON arguments (names lower case); a raw body holds its own.
  std::vector<std::pair<std::string, std::string>> headers;
};

// What a handler gets: the call, the registry, and the conventions of reading it.
class CommandContext {
 public:
  CommandContext(CommandCall call, Registry& registry) : call_(std::move(call)), registry_(registry) {}

  std::string_view command() const { return call_.name; }
  const CommandReply& reply() const { return call_.reply; }
  Registry& registry() const { return registry_; }
  const RawBody* raw_body() const { return std::get_if<RawBody>(&call_.args); }
  // The call's x-* headers, whether its body is raw or JSON.
  const std::vector<std::pair<std::string, std::string>>& headers() const {
    const RawBody* raw = raw_body();
    return raw != nullptr ? raw->headers() : call_.headers;
  }

  // A registered object, or the failure naming the parameter and the command.
  template <class T>
  Result<std::shared_ptr<T>, std::string> state(std::string_view parameter) const {
    if (auto found = registry_.try_get<T>()) return found;
    return std::unexpected(state_missing(parameter));
  }

  // The JSON argument object, parsed once. `first_key` names the first argument the handler
  // reads, for the text of a raw body sent to a JSON command. A body that is not an object
  // reads as an empty one, so every key is missing.
  Result<model::CommandArguments, model::ArgumentError> arguments(std::string_view first_key);

 private:
  std::string state_missing(std::string_view parameter) const;
  CommandCall call_;
  Registry& registry_;
  std::optional<json::Value> parsed_;
};

// A handler task. It answers through context.reply(); a thrown exception or an early end
// without an answer becomes an error answer at the task's edge.
using CommandHandler = boost::asio::awaitable<void> (*)(CommandContext& context);

// The handlers of the commands whose groups are built, by table index, plus test-only
// commands (test builds). Filled at start-up before the first call; read-only afterwards.
class CommandHandlers {
 public:
  bool add(std::string_view name, CommandHandler handler);  // false: not one of the ninety
  void add_test(std::string_view name, CommandHandler handler);
  CommandHandler find(std::string_view name) const;
  std::vector<std::string_view> registered() const;  // table names with a handler, table order

 private:
  std::array<CommandHandler, kCommandCount> table_{};
  std::vector<std::pair<std::string, CommandHandler>> test_;
};

// The dispatcher: true when the call's handler has been started as a task (it answers the
// call later), false when the name is no command (the call is released unanswered; the
// caller answers "Command {} not found"). Never waits, never logs.
bool invoke_handler(const CommandHandlers& handlers, Registry& registry, async::Runtime& runtime, CommandCall& call);

std::string command_not_found(std::string_view name);

// The reason of an argument read from a raw body.
model::ArgumentError bytes_payload_error(std::string_view command, std::string_view key);

}  // namespace zun::desktop
