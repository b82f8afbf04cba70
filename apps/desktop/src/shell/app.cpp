// Start-up, the set-up hook, run events and the end of the process.

#include <gdk/gdk.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/async/runtime.h"
#include "base/log.h"
#include "bridge.h"
#include "client_core/client.h"
#include "client_core/file_storage.h"
#include "client_core/gateway.h"
#include "client_core/rest.h"
#include "desktop/client_services.h"
#include "desktop/command_groups.h"
#include "desktop/commands.h"
#include "desktop/context.h"
#include "desktop/event_forwarding.h"
#include "desktop/exit_path.h"
#include "desktop/main_window_control.h"
#include "desktop/options.h"
#include "desktop/registry.h"
#include "desktop/run.h"
#include "desktop/single_instance.h"
#include "desktop/upload_parts.h"
#ifdef ZUN_TEST_HOOKS
#include "desktop/test_commands.h"
#endif
#include "desktop_assets/policy.h"
#include "desktop_input/input.h"
#include "desktop_input/interim.h"
#include "desktop_idle/idle_monitor.h"
#include "desktop_tray/tray.h"
#include "desktop_updater/updater.h"
#include "main_window.h"
#include "model/client_identification.h"

namespace zun::desktop {
namespace {

constexpr std::string_view kMainLabel = "main";

struct ExitRequested {
  int code;
};
struct WindowResized {
  std::string_view label;
  int width, height;
};
struct CloseRequested {
  std::string_view label;
};
using RunEvent = std::variant<ExitRequested, WindowResized, CloseRequested>;

// What the event loop owns once it runs.
struct App {
  Options options;
  Registry registry;
  std::unique_ptr<async::Runtime> runtime;
  std::unique_ptr<ExitPath> exit;
  std::unique_ptr<InstanceServer> instance;
  MainWindow* main = nullptr;
  CommandHandlers handlers;  // filled before the window exists; read-only afterwards
  std::shared_ptr<PageEvents> page_events;
  UploadParts upload_parts;  // main thread
  int exit_code = 0;
  bool smoke_reported = false;
  std::vector<std::string> argv;     // as started, for a restart
  std::filesystem::path executable;  // the running program's file, read at start
};

App* g_app = nullptr;
std::atomic<bool> g_loop_running{false};

[[noreturn]] void fatal(std::string_view text, std::string_view error) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(text.size()), text.data(), static_cast<int>(error.size()),
               error.data());
  std::fflush(stderr);
  std::_Exit(101);
}

void on_run_event(App& app, const RunEvent& event) {
  const auto events_log = zun::log::logger("zun_desktop::events");
  if (const auto* exit = std::get_if<ExitRequested>(&event)) {
    events_log->debug("run event: exit requested ({})", exit->code);
    if (app.exit->on_exit_requested()) {
      app.exit_code = exit->code;
      gtk_main_quit();
    }
  } else if (const auto* resized = std::get_if<WindowResized>(&event)) {
    if (resized->label != kMainLabel) return;
    events_log->debug("run event: window main resized to {}x{}", resized->width, resized->height);
    // The inline stream view takes the new size here once it exists.
  } else if (const auto* close = std::get_if<CloseRequested>(&event)) {
    if (close->label != kMainLabel) return;
    events_log->debug("run event: close of main requested");
    // Hidden only while a tray host shows the icon: otherwise it could not be brought back.
    if (auto tray = app.registry.try_get<tray::Tray>(); tray && tray->hides_main_on_close()) {
      gtk_widget_hide(app.main->window);
      return;
    }
    app.exit->request_exit();
  }
}

// Carries an exit request into the event loop from any thread.
bool ask_exit(int code) {
  if (!g_loop_running.load()) return false;
  auto* boxed = new int(code);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        on_run_event(*g_app, ExitRequested{*static_cast<int*>(data)});
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<int*>(data); });
  return true;
}

gboolean on_signal(gpointer) {
  on_run_event(*g_app, ExitRequested{0});
  return G_SOURCE_CONTINUE;
}

// May be called from any thread; the window requests run on the main thread in order.
void focus_main_window() {
  g_main_context_invoke(
      nullptr,
      [](gpointer) -> gboolean {
        if (g_app != nullptr && g_app->main != nullptr) focus_window(*g_app->main);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void on_second_instance() { focus_main_window(); }

// A client core whose stop never ends, for testing the exit's time limit.
class StalledCore final : public CoreService {
 public:
  boost::asio::awaitable<void> shutdown() override {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer timer(executor, std::chrono::hours(1));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
};

#ifdef ZUN_TEST_HOOKS
// A second web view of the main view's context and web process, in an off-screen window.
class GtkOtherView final : public TestOtherView {
 public:
  explicit GtkOtherView(MainWindow* main) : main_(main) {}

  void open(std::string url, std::string script, CommandReply reply) override {
    auto* started = new Job{main_, std::move(url), std::move(script), std::move(reply), nullptr, nullptr};
    g_main_context_invoke(
        nullptr,
        +[](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          job->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(job->main->view));
          job->window = gtk_offscreen_window_new();
          gtk_container_add(GTK_CONTAINER(job->window), GTK_WIDGET(job->view));
          gtk_widget_show_all(job->window);
          g_signal_connect(job->view, "load-changed", G_CALLBACK(on_load), job);
          webkit_web_view_load_uri(job->view, job->url.c_str());
          return G_SOURCE_REMOVE;
        },
        started);
  }

 private:
  struct Job {
    MainWindow* main;
    std::string url, script;
    CommandReply reply;
    WebKitWebView* view;
    GtkWidget* window;
  };

  static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* job = static_cast<Job*>(data);
    g_signal_handlers_disconnect_by_data(view, data);
    webkit_web_view_call_async_javascript_function(view, job->script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_result, job);
  }

  static void on_result(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Job> job(static_cast<Job*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
      job->reply.fail_text(error != nullptr ? error->message : "the script failed");
      if (error != nullptr) g_error_free(error);
    } else {
      char* json = jsc_value_to_json(value, 0);
      job->reply.ok(json != nullptr ? json : "null");
      g_free(json);
      g_object_unref(value);
    }
    gtk_widget_destroy(job->window);
  }

  MainWindow* main_;
};
#endif

struct ScriptReport {
  App* app;
  std::string label;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptReport> report(static_cast<ScriptReport*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::printf("%s-error %s\n", report->label.c_str(), error != nullptr ? error->message : "unknown");
    if (error != nullptr) g_error_free(error);
  } else {
    char* json = jsc_value_to_json(value, 0);
    std::printf("%s %s\n", report->label.c_str(), json != nullptr ? json : "undefined");
    g_free(json);
    g_object_unref(value);
  }
  std::fflush(stdout);
  report->app->exit->request_exit();
}

void run_page_script(App& app, const std::string& body, std::string label) {
  webkit_web_view_call_async_javascript_function(app.main->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_script_done, new ScriptReport{&app, std::move(label)});
}

// Start-up milestones in nanoseconds of the real-time clock, for the start-up benchmark.
void print_milestone(const char* name, long long ns) {
  std::printf("timing: %s %lld\n", name, ns);
  std::fflush(stdout);
}

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void watch_milestones(App& app) {
  g_signal_connect(app.main->window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     print_milestone("mapped", now_ns());
                     return FALSE;
                   }),
                   nullptr);
}

// The page's first contentful paint and the moment its bundle has filled the app root,
// both in milliseconds since the epoch.
constexpr const char* kPageMilestones =
    "while (!(document.querySelector('#app')?.childElementCount > 0))"
    "  await new Promise((done) => requestAnimationFrame(done));"
    "const bundle = performance.timeOrigin + performance.now();"
    "let paint;"
    "for (let i = 0; i < 200 && !(paint = performance.getEntriesByName('first-contentful-paint')[0]); ++i)"
    "  await new Promise((done) => setTimeout(done, 10));"
    "return [paint ? performance.timeOrigin + paint.startTime : 0, bundle];";

void on_page_milestones(GObject* source, GAsyncResult* result, gpointer data) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value != nullptr && jsc_value_is_array(value)) {
    const char* names[] = {"first-paint", "bundle-run"};
    for (guint i = 0; i < 2; ++i) {
      JSCValue* at = jsc_value_object_get_property_at_index(value, i);
      print_milestone(names[i], static_cast<long long>(jsc_value_to_double(at) * 1e6));
      g_object_unref(at);
    }
  }
  if (value != nullptr) g_object_unref(value);
  static_cast<App*>(data)->exit->request_exit();
}

void on_page_loaded(App& app) {
  zun::log::logger("zun_desktop")->info("page loaded");
  if (app.smoke_reported) return;
  if (app.options.smoke) {
    app.smoke_reported = true;
    std::printf("smoke: main mapped %s\n", gtk_widget_get_mapped(app.main->window) ? "yes" : "no");
    run_page_script(app, "return window.__ZUN_SHELL__ ?? null;", "smoke: marker");
  } else if (app.options.test_timings) {
    app.smoke_reported = true;
    webkit_web_view_call_async_javascript_function(app.main->view, kPageMilestones, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_page_milestones, &app);
  } else if (app.options.test_eval) {
    app.smoke_reported = true;
    run_page_script(app, *app.options.test_eval, "zun-test: eval");
  }
}

// The main window for the commands: requests run on the main thread in the order posted.
class GtkMainWindowControl final : public MainWindowControl {
 public:
  explicit GtkMainWindowControl(MainWindow* main) : main_(main) {
    // The urgency asked for by request_attention lasts until the window gains focus.
    g_signal_connect(main->window, "focus-in-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                       gtk_window_set_urgency_hint(GTK_WINDOW(w), FALSE);
                       return FALSE;
                     }),
                     nullptr);
  }

  bool request_attention() override {
    return post([](MainWindow& main) {
      GtkWindow* window = GTK_WINDOW(main.window);
      gtk_window_deiconify(window);
      gtk_widget_show(main.window);
      if (!gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, TRUE);
      focus_window(main);
    });
  }

  bool set_fullscreen(bool enabled) override {
    if (enabled) return post([](MainWindow& main) { gtk_window_fullscreen(GTK_WINDOW(main.window)); });
    return post([](MainWindow& main) { gtk_window_unfullscreen(GTK_WINDOW(main.window)); });
  }

  void detach() override { attached_ = false; }

 private:
  using Step = void (*)(MainWindow&);
  struct Posted {
    GtkMainWindowControl* self;
    Step step;
  };

  bool post(Step step) {
    if (!attached_.load()) return false;
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* posted = static_cast<Posted*>(data);
          if (posted->self->attached_.load()) posted->step(*posted->self->main_);
          return G_SOURCE_REMOVE;
        },
        new Posted{this, step}, [](gpointer data) { delete static_cast<Posted*>(data); });
    return true;
  }

  MainWindow* const main_;
  std::atomic<bool> attached_{true};
};

// The tray as the event forwarding sees it.
class TrayMarks final : public TrayChecks {
 public:
  explicit TrayMarks(std::shared_ptr<tray::Tray> tray) : tray_(std::move(tray)) {}
  void show_voice_state(bool self_mute, bool self_deaf) override { tray_->show_voice_state(self_mute, self_deaf); }

 private:
  std::shared_ptr<tray::Tray> tray_;
};

// The idle monitor's reports go to the client core, which tells the server.
class ClientIdle final : public idle::IdleSink {
 public:
  explicit ClientIdle(std::shared_ptr<client_core::Client> client) : client_(std::move(client)) {}
  void set_idle(bool idle) override { (*client_)->set_idle(idle); }

 private:
  std::shared_ptr<client_core::Client> client_;
};

void flush_logs() {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(stdout);
  std::fflush(stderr);
}

// A fresh start of the program in this process: the instance lock and socket are
// close-on-exec, so the new program takes them over. Does not return.
[[noreturn]] void restart_program(const App& app, const std::filesystem::path& executable) {
  zun::log::logger("zun_desktop")->info("restarting");
  flush_logs();
  // The calling thread's signal mask would pass on to the new program.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> argv;
  for (const auto& arg : app.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(executable.c_str(), argv.data());
  zun::log::logger("zun_desktop")->error("restarting failed: {}", std::strerror(errno));
  flush_logs();
  std::_Exit(1);
}

// The updater as the exit path sees it.
class UpdaterAtExit final : public PendingInstall {
 public:
  explicit UpdaterAtExit(std::shared_ptr<updater::Updater> updater) : updater_(std::move(updater)) {}
  bool pending() const override { return updater_->updates->pending().has_value(); }
  boost::asio::awaitable<void> install_at_exit() override {
    co_await updater::install(updater_->updates, updater_->install, /*restart=*/false);
  }

 private:
  std::shared_ptr<updater::Updater> updater_;
};

// Places the updater where the commands and the exit path find it and starts its schedule.
// Test builds check only the server a test names, never the build's default.
void start_updater(App& app) {
  const auto log = zun::log::logger("zun_desktop::updater");
  std::optional<std::string> server;
  std::string key(updater_pubkey());
#ifdef ZUN_TEST_HOOKS
  server = app.options.test_update_server;
  if (app.options.test_update_key) key = *app.options.test_update_key;
  const bool schedule = server.has_value() && !app.options.test_no_update_schedule;
#else
  server = std::string(assets::kDefaultServerUrl);
  const bool schedule = true;
#endif
  auto events = app.page_events;
  auto updates = std::make_shared<updater::Updates>(
      [events](std::string payload) { events->emit(kUpdateStatusEventName, std::move(payload)); });
  app.registry.manage(updates);

  auto install = std::make_shared<updater::InstallConfig>();
  install->public_key = key;
  install->executable = app.executable;
  install->shutdown_core = [&app] { return app.exit->shutdown_core(); };
  install->flush_page = [events] { events->wait_delivered(std::chrono::seconds(5)); };
  install->exit_process = [](int code) {
    flush_logs();
    std::_Exit(code);
  };
  install->restart = [&app](const std::filesystem::path& executable) { restart_program(app, executable); };

  // The package is written beside the program's file: without it there is nowhere to go.
  if (app.executable.empty()) {
    log->warn("updater unavailable: {}", "the program's file is unknown");
    return;
  }
  auto http = client_core::make_http_client(*app.registry.get<model::ClientSettings>());
  if (!http) {
    log->warn("updater unavailable: {}", http.error().to_string());
    return;
  }
  auto check = std::make_shared<updater::CheckConfig>(updater::CheckConfig{.http = std::move(*http)});
  check->server_url = server.value_or("");
  check->running_version = std::string(app_context().identity.version);
  check->arch = std::string(model::processor_word());
  check->public_key = key;
  if (app.options.test_update_countdown_ms) {
    check->countdown = std::chrono::milliseconds(*app.options.test_update_countdown_ms);
  }
  check->package_dir = app.executable.parent_path();
  check->data_dir = [] { return updater::data_dir(); };
  // The voice side is not built yet: never in a call.
  check->voice_idle = nullptr;
  std::shared_ptr<const updater::InstallConfig> install_config = install;
  check->install = [updates, install_config](bool restart) {
    return updater::install(updates, install_config, restart);
  };
  auto bundle = std::make_shared<updater::Updater>(updater::Updater{updates, check, install_config});
  app.registry.manage(bundle);
  app.registry.manage<PendingInstall>(std::make_shared<UpdaterAtExit>(bundle));
  if (schedule) app.runtime->spawn(updater::check_loop(updates, check));
}

// The set-up hook: runs once on the main thread when the event loop has started. The tray,
// the inline view, event forwarding, push-to-talk, the idle monitor and the updater start
// here, in that order, as each of them is built.
Result<void, TextError> setup(App& app) {
  // A missing tray (no session bus, no tray host) is normal on Linux: start-up goes on.
  tray::TrayConfig tray_config;
  tray_config.runtime = app.runtime.get();
  tray_config.voice = [&app] { return app.registry.try_get<tray::TrayVoice>(); };
  tray_config.focus_main = focus_main_window;
  tray_config.request_exit = [&app] { app.exit->request_exit(); };
  tray_config.icon_dir = instance_dir() / "icons";
  if (auto built = tray::build_tray(std::move(tray_config))) {
    app.registry.manage<tray::Tray>(*built);
    // The event forwarding sets the check marks from the user's own voice state.
    app.registry.manage<TrayChecks>(std::make_shared<TrayMarks>(*built));
  } else {
    zun::log::logger("zun_desktop::tray")->warn("tray unavailable: {}", built.error().message);
  }
#ifdef ZUN_TEST_HOOKS
  const bool record = app.options.automation || app.options.test_eval.has_value();
#else
  const bool record = false;
#endif
  app.page_events = make_page_events(app.main, record);
  // Client events reach the page once the client core registers itself as their source.
  if (auto source = app.registry.try_get<ClientEventSource>()) {
    app.registry.manage(spawn_event_forwarding(*app.runtime, app.registry, *source, app.page_events));
  }
  // Push-to-talk: the double-click time follows the desktop's setting, read on this thread.
  static std::atomic<int> double_click_ms{400};
  int initial_ms = 400;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &initial_ms, nullptr);
  double_click_ms = initial_ms;
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-double-click-time",
                   G_CALLBACK(+[](GObject* s, GParamSpec*, gpointer) {
                     int ms = 400;
                     g_object_get(s, "gtk-double-click-time", &ms, nullptr);
                     double_click_ms = ms;
                   }),
                   nullptr);
  input::HookOptions hooks;
  hooks.double_click_time = [] { return std::chrono::milliseconds(double_click_ms.load()); };
  app.registry.manage(
      input::install_hooks(input::stored_preferences_client(app.registry.get<model::ClientSettings>()->storage.dir),
                           input::no_viewers(), std::move(hooks)));
  if (auto client = app.registry.try_get<client_core::Client>()) {
    app.registry.manage<idle::IdleSink>(std::make_shared<ClientIdle>(client));
  }
  if (auto sink = app.registry.try_get<idle::IdleSink>()) {
    idle::IdleConfig idle_config;
    if (app.options.test_idle) {
      idle_config.threshold = std::chrono::milliseconds(app.options.test_idle->first);
      idle_config.period = std::chrono::milliseconds(app.options.test_idle->second);
    }
    if (auto started = idle::start_idle_monitor(sink, idle_config); !started) {
      zun::log::logger("zun_desktop::idle")->warn("idle monitor unavailable: {}", started.error().message);
    }
  }
  start_updater(app);
  return {};
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

}  // namespace

int run(int argc, char** argv) {
  // 1. Logging.
  zun::log::init();
  const std::vector<std::string> args = arguments(argc, argv);
  auto parsed = parse_options(
      args,
      [](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        return v == nullptr ? std::nullopt : std::optional<std::string>(v);
      },
      assets::kDefaultServerUrl);
  if (!parsed) {
    std::fprintf(stderr, "zun: %s\n", parsed.error().message.c_str());
    return 2;
  }
  auto* app = new App{};  // owned by the event loop until the process ends
  g_app = app;
  app->options = std::move(*parsed);
  for (int i = 0; i < argc; ++i) app->argv.emplace_back(argv[i]);
  std::error_code no_exe;
  app->executable = std::filesystem::read_symlink("/proc/self/exe", no_exe);

  // 2. The application context: built at compile time, so there is no context thread.
  const AppContext& context = app_context();

  // 3. The client core's configuration.
  auto settings = model::ClientSettings::create(context.identity.product_name);
  if (!settings) fatal("no config directory for Zun", settings.error().to_string());
  settings->user_agent = model::user_agent_for(context.identity.product_name, context.identity.version);
  if (app->options.test_ca_file) {
    std::ifstream ca(*app->options.test_ca_file, std::ios::binary);
    std::string pem((std::istreambuf_iterator<char>(ca)), std::istreambuf_iterator<char>());
    if (!ca || pem.empty()) fatal("cannot read the test CA file", *app->options.test_ca_file);
    settings->extra_ca_pem = std::move(pem);
  }
  auto client_settings = std::make_shared<model::ClientSettings>(std::move(*settings));
  app->registry.manage(client_settings);

  // 8.1 One instance: a second launch hands over and ends here.
  auto claimed = claim_instance(instance_dir(), args);
  if (!claimed) fatal("failed to start the Zun desktop shell", claimed.error().message);
  if (std::holds_alternative<HandedOver>(*claimed)) return 0;
  zun::log::logger("zun_desktop")->info("zun {} starting (pid {})", kVersion, ::getpid());

  // 4-5. The asynchronous runtime, then the client core on it.
  app->runtime = std::make_unique<async::Runtime>(async::RuntimeOptions{.worker_threads = 2, .name = "rt"});
  app->runtime->start();
  if (app->options.test_stall_core) app->registry.manage<CoreService>(std::make_shared<StalledCore>());
  {
    client_core::ClientHooks hooks;
    hooks.gateway = client_core::make_gateway_starter();
    auto made = app->runtime->block_on(
        client_core::Client::create(app->runtime->executor(), *client_settings,
                                    client_core::FileStorage::open(client_settings->storage), std::move(hooks)));
    if (!made) fatal("the client core could not start", made.error().message);
    if (!*made) fatal("the client core could not start", made->error().to_string());
    register_client(app->registry, std::move(**made));
  }
  app->exit = std::make_unique<ExitPath>(*app->runtime, app->registry, ask_exit, [](int code) { std::_Exit(code); });

  app->instance = std::move(std::get<std::unique_ptr<InstanceServer>>(*claimed));

  // The page's commands; the test stand-ins fill only what no group has taken.
  add_command_groups(app->handlers);
#ifdef ZUN_TEST_HOOKS
  if (app->options.automation || app->options.test_eval) add_test_commands(app->handlers, app->registry);
#endif

  // 12. The application: GTK on X11 and the main window with the page.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
      std::fprintf(stderr, "zun: cannot open the X display (DISPLAY is not set); Zun needs an X server\n");
    } else {
      std::fprintf(stderr, "zun: cannot open the X display %s; Zun needs an X server\n", display);
    }
    std::fflush(stderr);
    std::_Exit(1);
  }
  MainWindowConfig config;
  config.settings = &context.main_window;
  config.server_url = app->options.server_url;
  config.policy =
      app->options.dev ? assets::development_policy(config.server_url) : assets::production_policy(config.server_url);
  config.dev = app->options.dev;
  config.automation = app->options.automation;
  config.load_page = !app->options.test_no_page;
  MainWindowEvents events;
  events.close_requested = [app] { on_run_event(*app, CloseRequested{kMainLabel}); };
  events.resized = [app](int w, int h) { on_run_event(*app, WindowResized{kMainLabel, w, h}); };
  events.page_loaded = [app] { on_page_loaded(*app); };
  events.ipc_request = [app](WebKitURISchemeRequest* request) {
    handle_ipc_request(BridgeDeps{&app->registry, app->runtime.get(), &app->handlers, app->main, &app->upload_parts},
                       request);
  };
  app->main = build_main_window(config, std::move(events));
  if (app->main == nullptr) fatal("failed to start the Zun desktop shell", "the web view could not be created");
  app->registry.manage<MainWindowControl>(std::make_shared<GtkMainWindowControl>(app->main));
#ifdef ZUN_TEST_HOOKS
  if (app->options.automation || app->options.test_eval) {
    app->registry.manage<TestOtherView>(std::make_shared<GtkOtherView>(app->main));
  }
#endif
  app->instance->serve(on_second_instance);
  if (app->options.test_timings) watch_milestones(*app);

  g_unix_signal_add(SIGTERM, on_signal, nullptr);
  g_unix_signal_add(SIGINT, on_signal, nullptr);

  // 13. The event loop: the set-up hook first, then events until the process ends.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        if (auto done = setup(*g_app); !done) fatal("the Zun set-up hook failed", done.error().message);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  g_loop_running = true;
  gtk_main();
  g_loop_running = false;
  zun::log::logger("zun_desktop::events")->debug("event loop ended");

  const int code = app->exit_code;
  // Destroying the web view would wait up to seconds for its web process; that process
  // ends by itself when its connection to this one closes.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(stdout);
  std::fflush(stderr);
  // The runtime's workers and the hand-over thread may still be inside their work: end
  // the process without running destructors under them.
  std::_Exit(code);
}

}  // namespace zun::desktop
