/*
 * Builds the frameless main window, a WebKit view inside a GTK toplevel, and serves the embedded
 * page over the zun scheme. Paths under /__ipc/ go to the ipc_request callback instead of the page
 * files. build_main_window allocates one Shell holding the config, the event callbacks, the
 * MainWindow and the last reported size. Every signal handler receives that Shell as its user
 * data, so it is not freed here. Navigation is kept to the page origin, or to the local address
 * when config.dev is set, and new windows are refused. A press on the window's edge starts a
 * resize by the window manager.
 */
#include "main_window.h"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <cmath>
#include <memory>
#include <string_view>

#include "base/log.h"
#include "desktop/edges.h"
#include "desktop/options.h"
#include "desktop_assets/page_assets.h"

namespace zun::desktop {
namespace {

constexpr std::string_view kPageOrigin = "zun://app";
// Requests whose path starts with this prefix are handed to events.ipc_request and never looked up
// among the page files.
constexpr std::string_view kIpcPrefix = "/__ipc/";

// last_width and last_height hold the last size sent through events.resized, in physical pixels,
// so repeated allocations of the same size are dropped.
struct Shell {
  MainWindowConfig config;
  MainWindowEvents events;
  MainWindow main;
  int last_width = 0, last_height = 0;
};

// Each 0–255 channel is scaled to GDK's 0.0–1.0 range: 255 gives 1.0 and 128 gives about 0.502.
GdkRGBA to_gdk(const Rgba& c) { return GdkRGBA{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0}; }

bool allowed_page_url(const Shell& shell, std::string_view uri) {
  auto under = [&](std::string_view origin) {
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/' ||
                                       uri[origin.size()] == '?' || uri[origin.size()] == '#');
  };
  if (shell.config.dev) return under("http://127.0.0.1:1420");
  return under(kPageOrigin);
}

void finish_not_found(WebKitURISchemeRequest* request, const char* what) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, what);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// zun://app/<path>: the embedded page files, HTML with its policy.
void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* shell = static_cast<const Shell*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!(uri.starts_with("zun://app/") || uri == "zun://app")) {
    finish_not_found(request, "unknown host");
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // A request with no path is served as the root "/".
  const std::string_view path = raw_path != nullptr ? raw_path : "/";
  if (path.starts_with(kIpcPrefix)) {
    // IPC needs the slash form of the URL and a callback; the callback then owns answering the
    // request.
    if (!uri.starts_with("zun://app/") || !shell->events.ipc_request) {
      finish_not_found(request, "no such command");
      return;
    }
    shell->events.ipc_request(request);
    return;
  }
  // serve() picks the file and applies the configured policy; an empty result means no such file.
  auto served = assets::PageAssets::embedded().serve(path, shell->config.policy);
  if (!served) {
    finish_not_found(request, "not found");
    return;
  }
  // The body is moved into a heap string so the GBytes can point at it without a copy; the free
  // function deletes the string once the last reference to the bytes is gone.
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string content_type(served->content_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The same content type is also sent as a header, with nosniff, and a Content-Security-Policy
  // header only when the served file carries one.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These unrefs drop only this function's references, after the request has been finished with
  // the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Returning TRUE means the decision was made here, by ignoring it. FALSE leaves the default
// decision to WebKit, which is what happens for response decisions and for allowed navigations.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto* shell = static_cast<const Shell*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !allowed_page_url(*shell, uri)) {
      zun::log::logger("zun_desktop")->info("navigation away from the page refused");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Returning null means no new view is created for a request to open another window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// south_east falls through to the final return, so any value outside the listed cases also maps to
// the south-east edge.
GdkWindowEdge gdk_edge(Edge e) {
  switch (e) {
    case Edge::north_west:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case Edge::north:
      return GDK_WINDOW_EDGE_NORTH;
    case Edge::north_east:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case Edge::west:
      return GDK_WINDOW_EDGE_WEST;
    case Edge::east:
      return GDK_WINDOW_EDGE_EAST;
    case Edge::south_west:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case Edge::south:
      return GDK_WINDOW_EDGE_SOUTH;
    case Edge::south_east:
      break;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// The window has no frame: a press on its outer 5 pixels starts a resize by the window manager.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    // Every press of any button is recorded, with root coordinates rounded to whole pixels, and
    // kept until the next release clears it.
    shell->main.last_press = PointerPress{event->button, static_cast<int>(std::lround(event->x_root)),
                                          static_cast<int>(std::lround(event->y_root)), event->time};
  }
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  GtkWindow* window = GTK_WINDOW(shell->main.window);
  int x = 0, y = 0;
  // Coordinates are translated from the view into the toplevel window, so edge_at measures against
  // the window's own size.
  if (!gtk_widget_translate_coordinates(widget, shell->main.window, static_cast<int>(event->x),
                                        static_cast<int>(event->y), &x, &y)) {
    return FALSE;
  }
  const int width = gtk_widget_get_allocated_width(shell->main.window);
  const int height = gtk_widget_get_allocated_height(shell->main.window);
  const auto edge = edge_at(x, y, width, height);
  // Presses away from the edge, or on a window that is not resizable, return FALSE so the page
  // still receives them.
  if (!edge || !gtk_window_get_resizable(window)) return FALSE;
  gtk_window_begin_resize_drag(window, gdk_edge(*edge), static_cast<gint>(event->button),
                               static_cast<gint>(std::lround(event->x_root)),
                               static_cast<gint>(std::lround(event->y_root)), event->time);
  // TRUE consumes the press, so the page never sees a click that started a resize.
  return TRUE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<Shell*>(data)->main.last_press.reset();
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->events.close_requested) shell->events.close_requested();
  return TRUE;  // the run-event handler decides; the window itself never closes here
}

void on_size_allocate(GtkWidget* widget, GdkRectangle* alloc, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const int scale = gtk_widget_get_scale_factor(widget);
  // Sizes are reported in physical pixels: an 800×600 allocation at scale factor 2 gives
  // 1600×1200.
  const int width = alloc->width * scale, height = alloc->height * scale;
  if (width == shell->last_width && height == shell->last_height) return;
  shell->last_width = width;
  shell->last_height = height;
  if (shell->events.resized) shell->events.resized(width, height);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Only WEBKIT_LOAD_FINISHED triggers page_loaded, so it fires once for each completed load,
  // reloads included.
  if (event == WEBKIT_LOAD_FINISHED && shell->events.page_loaded) shell->events.page_loaded();
}

gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  // Only logs the reason as a number; returning FALSE leaves the default handling to WebKit.
  zun::log::logger("zun_desktop")->warn("the page's web process ended ({})", static_cast<int>(reason));
  return FALSE;
}

#ifdef ZUN_TEST_HOOKS
// An automation session that asks for a view is given the existing main view rather than a new
// one.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->main.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "zun");
  const auto& v = app_context().package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}
#endif

// Appends the product folder to a base directory: base "B" gives "B/" followed by kProductName.
std::string folder_of(const char* base) { return (std::string(base) + "/" + std::string(kProductName)); }

}  // namespace

MainWindow* build_main_window(const MainWindowConfig& config, MainWindowEvents events) {
  // Every callback registered below receives this pointer, and the returned MainWindow points into
  // it.
  auto* shell = new Shell{config, std::move(events), {}, 0, 0};  // lives as long as the process
  const WindowSettings& ws = *config.settings;

  const std::string data_dir = folder_of(g_get_user_data_dir());
  const std::string cache_dir = folder_of(g_get_user_cache_dir());
  // Website data and cache each get their own product folder under the user's data and cache
  // directories.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Selects WebKit's smallest caching model.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "zun", on_page_request, shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "zun");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zun");
#ifdef ZUN_TEST_HOOKS
  // Remote automation is only possible in test-hook builds, and only when the config asks for it.
  if (config.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), shell);
  }
#endif

  // The page learns that it runs inside the shell, and which server it talks to, before
  // any of its own scripts run. The URL is written as a JSON string, never pasted raw.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string marker = shell_marker_script(config.server_url);
  const char* allow_prod[] = {"zun://app/*", nullptr};
  const char* allow_dev[] = {"http://127.0.0.1/*", nullptr};
  // The script runs in the top frame only, at document start, and only on URLs matching the allow
  // list chosen for dev or production.
  WebKitUserScript* script =
      webkit_user_script_new(marker.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, config.dev ? allow_dev : allow_prod, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  // Developer extras, automatic window opening and back/forward gestures are all switched off.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            config.automation ? TRUE : FALSE, nullptr));
  // The view keeps its own references to settings, content manager and context, so the local ones
  // are dropped here.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  if (view == nullptr) return nullptr;
  // The background colour is set three times, on the view, on the GTK CSS and on the GDK window,
  // so no other colour shows before the page paints.
  const GdkRGBA background = to_gdk(ws.background);
  webkit_web_view_set_background_color(view, &background);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(ws.title);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_widget_set_name(window, "main");
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_decorated(GTK_WINDOW(window), ws.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), ws.resizable ? TRUE : FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), ws.width, ws.height);
  GdkGeometry hints{};
  hints.min_width = ws.min_width;
  hints.min_height = ws.min_height;
  // Only the minimum size is enforced; the other fields of hints are ignored because only
  // GDK_HINT_MIN_SIZE is passed.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (ws.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_accept_focus(GTK_WINDOW(window), ws.focus ? TRUE : FALSE);
  if (ws.transparent) {
    // Only where a compositor can blend it; otherwise an opaque window shows the same colour.
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba != nullptr && gdk_screen_is_composited(screen)) {
      gtk_widget_set_visual(window, rgba);
    }
  }
  GtkCssProvider* css = gtk_css_provider_new();
  // Alpha is left out of the CSS colour: red, green and blue of 30 each give "#1E1E1E".
  const std::string rule = fmt::format("window {{ background-color: #{:02X}{:02X}{:02X}; }}", ws.background.red,
                                       ws.background.green, ws.background.blue);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), shell);
  g_signal_connect(view, "create", G_CALLBACK(on_create), shell);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), shell);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), shell);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), shell);
  g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate), shell);

  // main is filled in before the window is realized or shown, because on_button_press and the
  // automation handler read main.window and main.view.
  shell->main = MainWindow{window, view, config.dev ? std::string("http://127.0.0.1:1420/") : "zun://app/"};
  // Realizing creates the GdkWindow now, so its background can be set before the window is ever
  // shown.
  gtk_widget_realize(window);
  if (GdkWindow* gdk = gtk_widget_get_window(window)) {
    // The X server paints this colour at once, before GTK or the page draws anything.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gdk, &background);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // page_url is the same string the navigation check accepts, so the first load is never refused.
  if (config.load_page) webkit_web_view_load_uri(view, shell->main.page_url.c_str());
  if (ws.visible) gtk_widget_show_all(window);
  // The returned pointer stays valid for as long as the Shell does.
  return &shell->main;
}

// Deiconifies and shows the window, then presents it with a timestamp.
void focus_window(MainWindow& main) {
  GtkWindow* window = GTK_WINDOW(main.window);
  gtk_window_deiconify(window);
  gtk_widget_show(main.window);
  guint32 stamp = GDK_CURRENT_TIME;
  // On X11 a real server timestamp is used instead of GDK_CURRENT_TIME; otherwise the current-time
  // placeholder is kept.
  if (GdkWindow* gdk = gtk_widget_get_window(main.window); gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) {
    stamp = gdk_x11_get_server_time(gdk);
  }
  gtk_window_present_with_time(window, stamp);
}

}  // namespace zun::desktop
