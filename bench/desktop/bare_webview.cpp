// The baseline for the start-up benchmark: a bare GTK window with a web view showing the
// same embedded page files, with none of the shell around it. Prints the same milestones
// as `zun --test-timings` and exits once the page's bundle has run.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "desktop_assets/page_assets.h"
#include "desktop_assets/policy.h"

namespace {

void milestone(const char* name, long long ns) {
  std::printf("timing: %s %lld\n", name, ns);
  std::fflush(stdout);
}

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The page's first contentful paint and the moment its bundle has filled the app root
// (milliseconds since the epoch); the same script as zun's.
constexpr const char* kPageMilestones =
    "while (!(document.querySelector('#app')?.childElementCount > 0))"
    "  await new Promise((done) => requestAnimationFrame(done));"
    "const bundle = performance.timeOrigin + performance.now();"
    "let paint;"
    "for (let i = 0; i < 200 && !(paint = performance.getEntriesByName('first-contentful-paint')[0]); ++i)"
    "  await new Promise((done) => setTimeout(done, 10));"
    "return [paint ? performance.timeOrigin + paint.startTime : 0, bundle];";

const std::string& policy() {
  static const std::string p = zun::assets::production_policy();
  return p;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = zun::assets::PageAssets::embedded().serve(path != nullptr ? path : "/", policy());
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string type(served->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "zun", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "zun");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Zun");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     milestone("mapped", now_ns());
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     webkit_web_view_call_async_javascript_function(
                         v, kPageMilestones, -1, nullptr, nullptr, nullptr, nullptr,
                         +[](GObject* source, GAsyncResult* result, gpointer) {
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                               WEBKIT_WEB_VIEW(source), result, nullptr);
                           if (value != nullptr && jsc_value_is_array(value)) {
                             const char* names[] = {"first-paint", "bundle-run"};
                             for (guint i = 0; i < 2; ++i) {
                               JSCValue* at = jsc_value_object_get_property_at_index(value, i);
                               milestone(names[i], static_cast<long long>(jsc_value_to_double(at) * 1e6));
                               g_object_unref(at);
                             }
                           }
                           if (value != nullptr) g_object_unref(value);
                           if (std::getenv("BARE_STAY") == nullptr) gtk_main_quit();
                         },
                         nullptr);
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "zun://app/");
  gtk_widget_show_all(window);
  gtk_main();
  std::fflush(stdout);
  std::_Exit(0);
}
