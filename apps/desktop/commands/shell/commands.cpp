// open_link, notify, request_attention, set_fullscreen, set_close_to_tray, get_permissions
// and request_permission.

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <memory>
#include <mutex>
#include <string>

#include "base/json/json.h"
#include "base/log.h"
#include "base/url/url.h"
#include "desktop/main_window_control.h"
#include "model/page_payloads.h"
#include "model/text_trim.h"
#include "shell/shell.h"
#ifdef ZUN_HAVE_TRAY
#include "desktop_tray/tray.h"
#endif

namespace zun::desktop {
namespace shell {

// The parser's serialised form is returned, not the input text, so what is launched is what was
// checked.
Result<std::string, model::ClientError> web_link(std::string_view text) {
  using Checked = Result<std::string, model::ClientError>;
  auto parsed = url::Url::parse(model::trim_white_space(text));
  // Built in place: through a std::unexpected temporary g++ 12 warns falsely.
  if (!parsed) return Checked(std::unexpect, model::ClientError::validation("url", "not a link"));
  if (parsed->scheme() != "http" && parsed->scheme() != "https") {
    return Checked(std::unexpect, model::ClientError::validation("url", "only web links open"));
  }
  return parsed->serialize();
}

}  // namespace shell

namespace {

// The log target for this file's warnings and debug lines.
constexpr std::string_view kLogTarget = "zun_desktop::commands::shell";

// Reads result.error(), so it must only be called with a failed result.
template <class T>
void fail(CommandContext& context, const Result<T, model::ClientError>& result) {
  context.reply().fail(model::CommandError(result.error()));
}

boost::asio::awaitable<void> open_link(CommandContext& context) {
  auto args = context.arguments("url");
  if (!args) co_return context.reply().fail(args.error());
  auto text = args->required<std::string>("url");
  if (!text) co_return context.reply().fail(text.error());
  auto link = shell::web_link(*text);
  if (!link) co_return fail(context, link);
  // The desktop's default browser, started directly: never through a shell.
  GError* error = nullptr;
  // A launch failure is only logged: the page is answered null either way.
  if (!g_app_info_launch_default_for_uri(link->c_str(), nullptr, &error)) {
    zun::log::logger(kLogTarget)->warn("opening a link failed ({})", error != nullptr ? error->message : "unknown");
    if (error != nullptr) g_error_free(error);
  }
  context.reply().ok("null");
}

boost::asio::awaitable<void> notify(CommandContext& context) {
  auto args = context.arguments("title");
  if (!args) co_return context.reply().fail(args.error());
  auto title = args->required<std::string>("title");
  if (!title) co_return context.reply().fail(title.error());
  auto body = args->required<std::string>("body");
  if (!body) co_return context.reply().fail(body.error());
  // One mutex for every call, serialising libnotify's init and each show.
  static std::mutex mutex;  // libnotify keeps process-wide state
  std::lock_guard lock(mutex);
  // Init is tried on each call until it succeeds; when no service answers, the page still gets
  // null and nothing is shown.
  if (!notify_is_initted() && !notify_init("Zun")) {
    zun::log::logger(kLogTarget)->debug("notification failed: {}", "no notification service");
    co_return context.reply().ok("null");
  }
  // Notification servers read the body as markup, and it carries chat text.
  std::unique_ptr<gchar, decltype(&g_free)> escaped(g_markup_escape_text(body->c_str(), -1), g_free);
  // No icon is passed (the third argument is null).
  NotifyNotification* note = notify_notification_new(title->c_str(), escaped.get(), nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(note, &error)) {
    zun::log::logger(kLogTarget)->debug("notification failed: {}", error != nullptr ? error->message : "unknown");
    if (error != nullptr) g_error_free(error);
  }
  // Drops this code's reference after showing, on success or failure.
  g_object_unref(note);
  context.reply().ok("null");
}

boost::asio::awaitable<void> request_attention(CommandContext& context) {
  // With no main window registered the request does nothing, and the reply is still null.
  if (auto main = context.registry().try_get<MainWindowControl>()) main->request_attention();
  context.reply().ok("null");
  co_return;
}

boost::asio::awaitable<void> set_fullscreen(CommandContext& context) {
  auto args = context.arguments("enabled");
  if (!args) co_return context.reply().fail(args.error());
  auto enabled = args->required<bool>("enabled");
  if (!enabled) co_return context.reply().fail(enabled.error());
  if (auto main = context.registry().try_get<MainWindowControl>()) main->set_fullscreen(*enabled);
  context.reply().ok("null");
}

boost::asio::awaitable<void> set_close_to_tray(CommandContext& context) {
  auto args = context.arguments("enabled");
  if (!args) co_return context.reply().fail(args.error());
  auto enabled = args->required<bool>("enabled");
  if (!enabled) co_return context.reply().fail(enabled.error());
#ifdef ZUN_HAVE_TRAY
  // Without tray support built in or a tray registered, the setting is read and validated but
  // ignored.
  if (auto tray = context.registry().try_get<tray::Tray>()) tray->set_close_to_tray(*enabled);
#endif
  context.reply().ok("null");
}

boost::asio::awaitable<void> get_permissions(CommandContext& context) {
  // Answers a default-constructed PermissionState; if it cannot be serialised the page gets
  // "null".
  context.reply().ok(json::to_string(model::PermissionState{}).value_or("null"));
  co_return;
}

boost::asio::awaitable<void> request_permission(CommandContext& context) {
  auto args = context.arguments("kind");
  if (!args) co_return context.reply().fail(args.error());
  // The kind must be a string but is not otherwise checked: every valid call is answered true.
  auto kind = args->required<std::string>("kind");
  if (!kind) co_return context.reply().fail(kind.error());
  context.reply().ok("true");
}

}  // namespace

// Registers each shell command under the name the page sends.
void add_shell_commands(CommandHandlers& handlers) {
  handlers.add("set_close_to_tray", set_close_to_tray);
  handlers.add("set_fullscreen", set_fullscreen);
  handlers.add("open_link", open_link);
  handlers.add("request_attention", request_attention);
  handlers.add("notify", notify);
  handlers.add("get_permissions", get_permissions);
  handlers.add("request_permission", request_permission);
}

}  // namespace zun::desktop
