#include "desktop_tray/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "base/async/runtime.h"
#include "base/log.h"
#include "icon_png.h"

namespace zun::desktop::tray {
namespace {

auto tray_log() { return zun::log::logger("zun_desktop::tray"); }

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// The icon is looked up by name in a folder of our own, as a tray host expects.
Result<void, TextError> write_icon(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot create the icon folder " + dir.string() + ": " + ec.message());
  const auto file = dir / "zun.png";
  const auto temp = dir / "zun.png.part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(kIconPng), sizeof kIconPng);
    if (!out) return fail("cannot write the icon " + temp.string());
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) return fail("cannot write the icon " + file.string() + ": " + ec.message());
  return {};
}

bool watcher_running(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

// The indicator library watches the host's name and fetches the session connection
// at the same time; when the name's answer comes first it never registers the icon.
// So while a host is there and has not taken the icon, it is offered again with a new
// indicator, a few times.
constexpr guint kOfferGraceSeconds = 4;
constexpr int kMaxOffers = 3;

struct Tray::Impl {
  TrayConfig config;
  std::weak_ptr<Tray> self;
  GDBusConnection* bus = nullptr;  // ours, for our own watch on the host's name
  guint host_watch = 0;
  bool host_owned = false;
  guint offer_timer = 0;
  int offers_left = kMaxOffers;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;  // held by us too: a new indicator takes the same menu
  GtkWidget* show = nullptr;
  GtkWidget* mute = nullptr;
  GtkWidget* deafen = nullptr;
  gulong mute_handler = 0;
  gulong deafen_handler = 0;
  gulong host_handler = 0;
  std::atomic<bool> close_to_tray{true};
  // Shared with the indicator's connection signal.
  std::shared_ptr<std::atomic<bool>> host_present = std::make_shared<std::atomic<bool>>(false);

  ~Impl() {
    if (offer_timer != 0) g_source_remove(offer_timer);
    if (host_watch != 0) g_bus_unwatch_name(host_watch);
    drop_indicator();
    if (menu != nullptr) g_object_unref(menu);
    if (bus != nullptr) g_object_unref(bus);
  }

  bool make_indicator();
  void drop_indicator() {
    if (indicator == nullptr) return;
    if (host_handler != 0) g_signal_handler_disconnect(indicator, host_handler);
    host_handler = 0;
    GWeakRef ref;
    g_weak_ref_init(&ref, indicator);
    g_object_unref(indicator);
    indicator = nullptr;
    if (auto* left = static_cast<GObject*>(g_weak_ref_get(&ref))) {
      // Still alive: the library keeps a reference it never drops when it lost that race.
      // Its objects stay exported under the icon's fixed path and would keep the next
      // indicator from exporting its own, so it is disposed now. The reference we just
      // took is kept for good: this library's dispose must not run twice.
      g_object_run_dispose(left);
    }
    g_weak_ref_clear(&ref);
  }
  void watch_host();
  void arm_offer_check();
  // The timer's step; false when it has nothing more to check.
  bool check_offer();

  // Sets a mark with its handler blocked: setting it emits "activate", which would
  // otherwise toggle the voice state again and feed back into the marks.
  static void set_mark(GtkWidget* item, gulong handler, bool active) {
    g_signal_handler_block(item, handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), active ? TRUE : FALSE);
    g_signal_handler_unblock(item, handler);
  }
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tray::~Tray() = default;

boost::asio::awaitable<void> tray_toggle(std::shared_ptr<TrayVoice> voice, VoiceSwitch which, bool value) {
  if (which == VoiceSwitch::mute) {
    co_await voice->set_self_mute(value);
  } else {
    co_await voice->set_self_deafen(value);
  }
}

void Tray::on_menu_event(std::string_view id) {
  auto& c = impl_->config;
  if (id == kShowId) {
    if (c.focus_main) c.focus_main();
  } else if (id == kQuitId) {
    if (c.request_exit) c.request_exit();
  } else if (id == kMuteId || id == kDeafenId) {
    const bool mute = id == kMuteId;
    GtkWidget* item = mute ? impl_->mute : impl_->deafen;
    // The click has flipped the mark already: it shows what the user asked for.
    const bool value = item != nullptr && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != FALSE;
    auto voice = c.voice ? c.voice() : nullptr;
    if (!voice || c.runtime == nullptr) {
      // Nothing can change the voice state: the mark goes back to what it showed.
      tray_log()->debug("tray: {} clicked before the client core exists; ignored", id);
      if (item != nullptr) Impl::set_mark(item, mute ? impl_->mute_handler : impl_->deafen_handler, !value);
      return;
    }
    c.runtime->spawn(tray_toggle(std::move(voice), mute ? VoiceSwitch::mute : VoiceSwitch::deafen, value));
  }
}

void Tray::show_voice_state(bool self_mute, bool self_deaf) {
  struct Marks {
    std::weak_ptr<Tray> tray;
    bool mute, deaf;
  };
  // GTK only on the main thread.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* marks = static_cast<Marks*>(data);
        if (auto tray = marks->tray.lock()) {
          auto& impl = *tray->impl_;
          Impl::set_mark(impl.mute, impl.mute_handler, marks->mute && !marks->deaf);
          Impl::set_mark(impl.deafen, impl.deafen_handler, marks->deaf);
        }
        return G_SOURCE_REMOVE;
      },
      new Marks{weak_from_this(), self_mute, self_deaf}, [](gpointer data) { delete static_cast<Marks*>(data); });
}

void Tray::set_close_to_tray(bool enabled) { impl_->close_to_tray.store(enabled); }
bool Tray::close_to_tray() const { return impl_->close_to_tray.load(); }
bool Tray::host_present() const { return impl_->host_present->load(); }

namespace {

struct ItemRef {
  std::weak_ptr<Tray> tray;
  std::string id;
};

gulong connect_item(GtkWidget* item, const std::shared_ptr<Tray>& tray, std::string_view id) {
  return g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        const auto* ref = static_cast<ItemRef*>(data);
        if (auto t = ref->tray.lock()) t->on_menu_event(ref->id);
      }),
      new ItemRef{tray, std::string(id)}, +[](gpointer data, GClosure*) { delete static_cast<ItemRef*>(data); },
      GConnectFlags{});
}

}  // namespace

bool Tray::Impl::make_indicator() {
  const std::string dir = config.icon_dir.string();
  indicator = app_indicator_new_with_path("main", "zun", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
  if (indicator == nullptr) return false;
  // There is no tooltip call: the title stands in for it.
  app_indicator_set_title(indicator, "Zun");
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // No left-click action exists here: a left click opens the menu, whose first item shows Zun.
  app_indicator_set_secondary_activate_target(indicator, show);
  host_handler = g_signal_connect_data(
      indicator, "connection-changed", G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
        using Flag = std::shared_ptr<std::atomic<bool>>;
        static_cast<Flag*>(data)->get()->store(connected != FALSE);
        tray_log()->info("tray: the tray host {}", connected != FALSE ? "shows the icon" : "is gone");
      }),
      new std::shared_ptr<std::atomic<bool>>(host_present),
      +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(data); },
      GConnectFlags{});
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return true;
}

namespace {

using TrayRef = std::weak_ptr<Tray>;
void delete_tray_ref(gpointer data) { delete static_cast<TrayRef*>(data); }

}  // namespace

void Tray::Impl::watch_host() {
  host_watch = g_bus_watch_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        if (auto tray = static_cast<TrayRef*>(data)->lock()) {
          auto& impl = *tray->impl_;
          impl.host_owned = true;
          impl.offers_left = kMaxOffers;
          impl.arm_offer_check();
        }
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        if (auto tray = static_cast<TrayRef*>(data)->lock()) tray->impl_->host_owned = false;
      },
      new TrayRef(self), delete_tray_ref);
}

void Tray::Impl::arm_offer_check() {
  if (offer_timer != 0) return;
  offer_timer = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kOfferGraceSeconds,
      +[](gpointer data) -> gboolean {
        auto tray = static_cast<TrayRef*>(data)->lock();
        if (!tray) return G_SOURCE_REMOVE;
        auto& impl = *tray->impl_;
        if (impl.check_offer()) return G_SOURCE_CONTINUE;
        impl.offer_timer = 0;
        return G_SOURCE_REMOVE;
      },
      new TrayRef(self), delete_tray_ref);
}

bool Tray::Impl::check_offer() {
  if (!host_owned || host_present->load()) return false;
  if (offers_left == 0) {
    tray_log()->warn("tray: the tray host does not take the icon");
    return false;
  }
  --offers_left;
  tray_log()->info("tray: the tray host has not taken the icon; offering it again");
  drop_indicator();
  if (!make_indicator()) {
    tray_log()->warn("tray: the tray icon could not be created again");
    return false;
  }
  return true;
}

Result<std::shared_ptr<Tray>, TextError> build_tray(TrayConfig config) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return fail("no session bus: " + text);
  }
  auto impl = std::make_unique<Tray::Impl>();
  auto& i = *impl;
  i.bus = bus;
  const bool host = watcher_running(bus);
  if (auto written = write_icon(config.icon_dir); !written) return std::unexpected(written.error());
  i.config = std::move(config);

  i.menu = gtk_menu_new();
  g_object_ref_sink(i.menu);
  i.show = gtk_menu_item_new_with_label("Zun'yı aç");
  i.mute = gtk_check_menu_item_new_with_label("Mikrofonu kapat");
  i.deafen = gtk_check_menu_item_new_with_label("Sesi kapat");
  GtkWidget* quit = gtk_menu_item_new_with_label("Zun'dan çık");
  for (GtkWidget* item :
       {i.show, gtk_separator_menu_item_new(), i.mute, i.deafen, gtk_separator_menu_item_new(), quit}) {
    gtk_menu_shell_append(GTK_MENU_SHELL(i.menu), item);
  }
  gtk_widget_show_all(i.menu);
  if (!i.make_indicator()) return fail("the tray icon could not be created");

  Tray::Impl& built = *impl;
  auto tray = std::make_shared<Tray>(std::move(impl));
  built.self = tray;
  connect_item(built.show, tray, kShowId);
  built.mute_handler = connect_item(built.mute, tray, kMuteId);
  built.deafen_handler = connect_item(built.deafen, tray, kDeafenId);
  connect_item(quit, tray, kQuitId);
  built.watch_host();
  if (!host) tray_log()->warn("tray: no tray host is running; closing the main window ends the program");
  return tray;
}

}  // namespace zun::desktop::tray
