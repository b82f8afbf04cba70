// download_attachment, open_downloaded, downloads_present and reveal_downloaded.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/log.h"
#include "client_core/client.h"
#include "downloads/downloads.h"

namespace zun::desktop {
namespace {

// Logger target for failures that are only logged and never returned in a reply.
constexpr std::string_view kLogTarget = "zun_desktop::commands::downloads";

// Deleter so that a GError taken from a GLib call is freed on every return path.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Converts a local path to a file URI through GIO, freeing the string and releasing the GFile
// before returning.
std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out(uri);
  g_free(uri);
  g_object_unref(file);
  return out;
}

// Opens with the desktop's default application for the URI; never through a shell.
Result<void, std::string> launch_default(const std::string& uri) {
  GError* raw = nullptr;
  // On failure GLib fills raw; a null error still yields a message.
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
  ErrorPtr error(raw);
  return std::unexpected(std::string(error ? error->message : "unknown error"));
}

// Asks the file manager to show the file selected.
Result<void, std::string> show_in_file_manager(const std::string& uri) {
  GError* raw = nullptr;
  // A synchronous session bus connection, whose reference is released right after the call.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  if (bus == nullptr) {
    ErrorPtr error(raw);
    return std::unexpected(std::string(error ? error->message : "no session bus"));
  }
  const gchar* uris[] = {uri.c_str(), nullptr};
  // ShowItems receives the one-URI list and an empty startup id, and the call blocks for at most
  // 5000 ms.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
  g_object_unref(bus);
  if (answer == nullptr) {
    ErrorPtr error(raw);
    return std::unexpected(std::string(error ? error->message : "no file manager"));
  }
  g_variant_unref(answer);
  return {};
}

boost::asio::awaitable<void> download_attachment(CommandContext& context) {
  auto client = context.state<client_core::Client>("client");
  // Each step replies with its own failure and stops: missing client state, unparsable arguments,
  // then a missing url or filename.
  if (!client) co_return context.reply().fail_text(client.error());
  auto args = context.arguments("url");
  if (!args) co_return context.reply().fail(args.error());
  auto url = args->required<std::string>("url");
  if (!url) co_return context.reply().fail(url.error());
  auto filename = args->required<std::string>("filename");
  if (!filename) co_return context.reply().fail(filename.error());
  // The folder is looked up first: without one the call fails even when signed out.
  auto folder = downloads::downloads_folder();
  // Having no downloads folder is reported as a storage error.
  if (!folder) co_return context.reply().fail(model::CommandError(model::ClientError::storage("unknown path")));
  auto saved = co_await (**client)->download_attachment(std::move(*url), std::move(*filename), std::move(*folder));
  if (!saved) co_return context.reply().fail(model::CommandError(saved.error()));
  // The saved path is recorded through downloads::remember and then returned as a JSON string.
  downloads::remember(*saved);
  context.reply().ok(json_text(saved->string()));
}

boost::asio::awaitable<void> open_downloaded(CommandContext& context) {
  auto args = context.arguments("path");
  if (!args) co_return context.reply().fail(args.error());
  auto path = args->required<std::string>("path");
  if (!path) co_return context.reply().fail(path.error());
  // Only a path accepted by check_downloaded is opened, and only when its file name is not
  // blocked.
  auto checked = downloads::check_downloaded(*path);
  if (!checked) co_return context.reply().fail(model::CommandError(checked.error()));
  if (downloads::is_blocked_file_name(checked->filename().string())) {
    co_return context.reply().fail(
        model::CommandError(model::ClientError::validation("path", "programs are not opened from chat")));
  }
  // A launch failure is only logged, and the reply is still ok with null.
  if (auto opened = launch_default(file_uri(*checked)); !opened) {
    zun::log::logger(kLogTarget)->warn("opening a downloaded file failed ({})", opened.error());
  }
  context.reply().ok("null");
}

boost::asio::awaitable<void> downloads_present(CommandContext& context) {
  auto args = context.arguments("paths");
  if (!args) co_return context.reply().fail(args.error());
  auto paths = args->required<std::vector<std::string>>("paths");
  if (!paths) co_return context.reply().fail(paths.error());
  // Builds a JSON array of booleans in request order, so two paths where only the first is
  // accepted give "[true,false]" and an empty list gives "[]". A comma goes before every entry but
  // the first, detected by the buffer already holding more than "[".
  std::string out = "[";
  for (const auto& path : *paths) {
    if (out.size() > 1) out.push_back(',');
    out += downloads::check_downloaded(path) ? "true" : "false";
  }
  out.push_back(']');
  context.reply().ok(std::move(out));
}

boost::asio::awaitable<void> reveal_downloaded(CommandContext& context) {
  auto args = context.arguments("path");
  if (!args) co_return context.reply().fail(args.error());
  auto path = args->required<std::string>("path");
  if (!path) co_return context.reply().fail(path.error());
  auto checked = downloads::check_downloaded(*path);
  if (!checked) co_return context.reply().fail(model::CommandError(checked.error()));
  // The path must first pass check_downloaded; if both the file manager and opening the folder
  // fail, that is only logged and the reply is still ok with null.
  if (auto shown = show_in_file_manager(file_uri(*checked)); !shown) {
    // No file manager answers on the bus: the folder opens instead.
    if (auto opened = launch_default(file_uri(checked->parent_path())); !opened) {
      zun::log::logger(kLogTarget)->warn("showing a downloaded file failed: {}", opened.error());
    }
  }
  context.reply().ok("null");
}

}  // namespace

// Registers each handler under its command name, the <name> used in POST /__ipc/<name>.
void add_downloads_commands(CommandHandlers& handlers) {
  handlers.add("download_attachment", download_attachment);
  handlers.add("open_downloaded", open_downloaded);
  handlers.add("downloads_present", downloads_present);
  handlers.add("reveal_downloaded", reveal_downloaded);
}

}  // namespace zun::desktop
