/*
 * Serves the page's command calls, which arrive as POST requests on a custom WebKit URI scheme,
 * and pushes client events back into the page. handle_ipc_request checks the name, the origin and
 * the method. Plugin commands pass the access list and are answered at once by window_command on
 * the main thread. The program's own commands have their body read in 64 KiB async chunks, either
 * into a JSON string or, for octet-stream uploads, into a spool file that may continue across
 * parts; dispatch then hands them to the registered handler. Replies cross back to the main thread
 * through reply_for, optionally held by an AnswerOrder until earlier events reach the page.
 * ViewEvents batches those events into JavaScript calls, with at most two in flight, and sizes the
 * batches adaptively.
 */
#include "bridge.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fs/unique_fd.h"
#include "base/log.h"
#include "desktop/access_list.h"
#include "desktop/context.h"
#include "desktop/upload_parts.h"

namespace zun::desktop {
namespace {

// Only the length of this prefix is used: the command name is what follows that many characters of
// the request path.
constexpr std::string_view kIpcPrefix = "/__ipc/";
constexpr std::string_view kPageOrigin = "zun://app";
// 8 << 20 bytes is 8 MiB, the cap on a JSON body that the error text in on_chunk names.
constexpr std::size_t kJsonLimit = 8u << 20;
// Each async read asks for up to 64 KiB of the body.
constexpr gsize kChunk = 1u << 16;

// --- answering ---

void finish(WebKitURISchemeRequest* request, bool ok, const std::string& json) {
  // The JSON is copied to the heap and owned by the GBytes, whose free function deletes it when
  // the last reference goes, so the stream can still read it after finish returns.
  auto* body = new std::string(json);
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  // Every failure is answered as 400 with a JSON string body; only successes get 200.
  webkit_uri_scheme_response_set_status(response, ok ? 200 : 400, ok ? "OK" : "Bad Request");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  // no-store keeps command results out of any cache.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // WebKit holds its own references after finish_with_response, so the local ones are dropped
  // here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The error text is wrapped as a JSON string literal by json_text and sent as a 400.
void finish_text(WebKitURISchemeRequest* request, std::string_view text) { finish(request, false, json_text(text)); }

// Carries one answer to the main thread and owns one reference to the request until its destroy
// notify runs.
struct PendingAnswer {
  WebKitURISchemeRequest* request;
  bool ok;
  std::string json;
};

// The reply of a dispatched call: from any thread, the answer goes to the main thread, after
// the client events published before it when there is an order to keep.
CommandReply reply_for(WebKitURISchemeRequest* request, std::shared_ptr<AnswerOrder> order) {
  // This reference belongs to the Holder, so the request stays alive as long as any copy of the
  // reply exists, even one that is never called.
  g_object_ref(request);
  struct Holder {
    WebKitURISchemeRequest* request;
    ~Holder() {
      // The last copy of the reply is gone: release the request on the main thread.
      g_main_context_invoke(
          nullptr,
          [](gpointer data) -> gboolean {
            g_object_unref(static_cast<WebKitURISchemeRequest*>(data));
            return G_SOURCE_REMOVE;
          },
          request);
    }
  };
  auto holder = std::make_shared<Holder>(request);
  return CommandReply([holder, order = std::move(order)](bool ok, std::string json) {
    // Each answer takes a further reference for its PendingAnswer, released with it after finish
    // has run on the main thread.
    g_object_ref(holder->request);
    auto* pending = new PendingAnswer{holder->request, ok, std::move(json)};
    auto post = [pending] {
      // With a null context this targets the default main context; GLib runs the function at once
      // when the caller already owns that context, otherwise it queues it.
      g_main_context_invoke_full(
          nullptr, G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            auto* answer = static_cast<PendingAnswer*>(data);
            finish(answer->request, answer->ok, answer->json);
            return G_SOURCE_REMOVE;
          },
          pending,
          [](gpointer data) {
            auto* answer = static_cast<PendingAnswer*>(data);
            g_object_unref(answer->request);
            delete answer;
          });
    };
    // With an AnswerOrder the post is handed to when_ready; without one the answer is posted
    // straight away.
    if (order) {
      order->when_ready(std::move(post));
    } else {
      post();
    }
  });
}

// --- where a call comes from ---

bool under_page_origin(std::string_view uri) {
  return uri.starts_with(kPageOrigin) && (uri.size() == kPageOrigin.size() || uri[kPageOrigin.size()] == '/');
}

// The labels are "main" only when the request comes from the main window's view. local needs the
// page URI under kPageOrigin, and any Origin header must equal it exactly; a missing header leaves
// the page URI's verdict.
CallOrigin origin_of(const BridgeDeps& deps, WebKitURISchemeRequest* request) {
  CallOrigin origin;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const bool main_view = deps.main != nullptr && view == deps.main->view;
  origin.window_label = main_view ? "main" : "";
  origin.webview_label = main_view ? "main" : "";
  const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  bool local = page != nullptr && under_page_origin(page);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    const char* sent = soup_message_headers_get_one(headers, "Origin");
    if (sent != nullptr && std::string_view(sent) != kPageOrigin) local = false;
  }
  origin.local = local;
  return origin;
}

// --- the shell's own window commands, main thread ---

Result<std::string, TextError> window_command(const BridgeDeps& deps, std::string_view key) {
  // Requires deps.main to be set.
  MainWindow& main = *deps.main;
  GtkWindow* window = GTK_WINDOW(main.window);
  GdkWindow* gdk = gtk_widget_get_window(main.window);
  // Before the window is realized there is no GdkWindow, so the state is empty and is_minimized
  // and is_fullscreen answer false.
  const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  const auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
  const int scale = gtk_widget_get_scale_factor(main.window);
  // GTK sizes are logical pixels, so they are multiplied by the scale: 800×600 at scale 2 gives
  // {"width":1600,"height":1200}.
  const auto size = [&](int w, int h) { return fmt::format("{{\"width\":{},\"height\":{}}}", w * scale, h * scale); };
  if (key == "plugin:window|minimize") {
    gtk_window_iconify(window);
    return std::string("null");
  }
  if (key == "plugin:window|toggle_maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return std::string("null");
  }
  if (key == "plugin:window|close") {
    gtk_window_close(window);  // a close request: the run events decide
    return std::string("null");
  }
  if (key == "plugin:window|start_dragging") {
    // Dragging needs the press recorded by the window; without one the call fails rather than
    // starting a move.
    if (!main.last_press) return fail("no mouse button is pressed");
    const auto& press = *main.last_press;
    gtk_window_begin_move_drag(window, static_cast<gint>(press.button), press.x_root, press.y_root, press.time);
    return std::string("null");
  }
  if (key == "plugin:window|is_maximized") return boolean(gtk_window_is_maximized(window));
  if (key == "plugin:window|is_minimized") return boolean((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (key == "plugin:window|is_fullscreen") return boolean((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (key == "plugin:window|is_focused") return boolean(gtk_window_is_active(window));
  if (key == "plugin:window|is_visible") return boolean(gtk_widget_get_visible(main.window));
  if (key == "plugin:window|is_decorated") return boolean(gtk_window_get_decorated(window));
  if (key == "plugin:window|is_resizable") return boolean(gtk_window_get_resizable(window));
  if (key == "plugin:window|scale_factor") return std::to_string(scale);
  if (key == "plugin:window|inner_size") {
    return size(gtk_widget_get_allocated_width(main.window), gtk_widget_get_allocated_height(main.window));
  }
  if (key == "plugin:window|outer_size") {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    return size(w, h);
  }
  if (key == "plugin:window|title") {
    const char* title = gtk_window_get_title(window);
    return json_text(title != nullptr ? title : "");
  }
  if (key == "plugin:app|version") return json_text(app_context().identity.version);
  if (key == "plugin:app|name") return json_text(app_context().identity.product_name);
  if (key == "plugin:event|listen") {
    // Listener ids only count up from 1 and no table is kept, so unlisten just answers null.
    static unsigned next_id = 0;  // main thread only
    return std::to_string(++next_id);
  }
  if (key == "plugin:event|unlisten") return std::string("null");
  // A plugin key that passed the access list but has no branch here ends in this error.
  return fail(fmt::format("Command {} not allowed by ACL", key));
}

// --- reading the body ---

struct BodyRead {
  BridgeDeps deps;
  // One reference, taken in handle_ipc_request and dropped in the destructor.
  WebKitURISchemeRequest* request;
  // The body stream, owned here; null when the request has no body.
  GInputStream* stream;
  CommandCall call;
  // True for octet-stream bodies, which go to fd; otherwise the body collects in json.
  bool raw = false;
  std::string json;
  // The spool file. Ownership leaves through std::exchange, which leaves -1 so the destructor does
  // not close a descriptor handed on.
  int fd = -1;
  // For a continued upload this starts at the size of the earlier parts, not at zero.
  std::uint64_t size = 0;
  std::optional<UploadPart> part;  // set while an earlier part of an upload is read

  // Every exit path, errors included, ends here, because a BodyRead lives in a unique_ptr except
  // while an async read holds it.
  ~BodyRead() {
    if (fd >= 0) ::close(fd);
    // A part that did not arrive whole ends its upload.
    if (part && deps.parts != nullptr) deps.parts->forget(part->token);
    if (stream != nullptr) g_object_unref(stream);
    g_object_unref(request);
  }
};

// Only headers starting with "x-" are forwarded, lowercased: "X-Trace-Id" becomes "x-trace-id",
// and the zun-upload headers are not passed on.
void dispatch(std::unique_ptr<BodyRead> read) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(read->request)) {
    soup_message_headers_foreach(
        h,
        [](const char* name, const char* value, gpointer data) {
          std::string key(name);
          for (char& c : key) c = static_cast<char>(g_ascii_tolower(c));
          if (key.starts_with("x-")) {
            static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(std::move(key), value);
          }
        },
        &headers);
  }
  if (read->raw) {
    // The spool descriptor and its size pass to RawBody along with the headers.
    read->call.args = RawBody(std::exchange(read->fd, -1), read->size, std::move(headers));
  } else {
    read->call.args = std::move(read->json);
    read->call.headers = std::move(headers);
  }
  // The reply is ordered by the registry's AnswerOrder when one is registered; if try_get finds
  // none, answers post at once.
  read->call.reply = reply_for(read->request, read->deps.registry->try_get<AnswerOrder>());
  CommandCall& call = read->call;
  // The handler is looked up again here; if none runs, the failure still goes through the reply,
  // so it reaches the main thread the same way.
  if (!invoke_handler(*read->deps.handlers, *read->deps.registry, *read->deps.runtime, call)) {
    call.reply.fail_text(command_not_found(call.name));
  }
}

// The whole body is in: an earlier part waits for the next one, anything else runs.
void body_read(std::unique_ptr<BodyRead> read) {
  // A non-last part hands its spool back under its token and answers null at once. part is reset
  // first so the destructor does not forget the upload.
  if (read->part) {
    const std::string token = std::move(read->part->token);
    read->part.reset();
    read->deps.parts->give_back(token, std::exchange(read->fd, -1), read->size);
    finish(read->request, true, "null");
    return;
  }
  dispatch(std::move(read));
}

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership back from the raw pointer given to the async read; any return below frees it
  // unless it is released again.
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  // On a read error the destructor closes the spool and forgets any pending upload part after the
  // 400 is sent.
  if (bytes == nullptr) {
    finish_text(read->request, fmt::format("reading the command's body failed: {}", error->message));
    g_error_free(error);
    return;
  }
  gsize length = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &length));
  // A zero-length read marks the end of the body.
  if (length == 0) {
    g_bytes_unref(bytes);
    body_read(std::move(read));
    return;
  }
  bool ok = true;
  // Raw chunks go straight to the spool, so only JSON bodies are capped.
  if (read->raw) {
    auto written = fs::write_all(read->fd, std::string_view(chunk, length), "upload spool");
    read->size += length;
    ok = written.has_value();
    if (!ok) finish_text(read->request, fmt::format("keeping the upload failed: {}", written.error().code.message()));
  } else if (read->json.size() + length > kJsonLimit) {
    ok = false;
    finish_text(read->request, fmt::format("the arguments of command {} are larger than 8 MiB", read->call.name));
  } else {
    read->json.append(chunk, length);
  }
  g_bytes_unref(bytes);
  if (!ok) return;
  // The released pointer travels as user data to the next read, where on_chunk takes it back.
  BodyRead* next = read.release();
  g_input_stream_read_bytes_async(next->stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, next);
}

}  // namespace

// The checks run in order: decodable name, POST method, then either the access list for plugin
// commands or local main-page origin plus a registered handler, and only then the body read.
void handle_ipc_request(const BridgeDeps& deps, WebKitURISchemeRequest* request) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path != nullptr ? raw_path : "";
  // "/__ipc/plugin%3Awindow%7Cminimize" decodes to "plugin:window|minimize"; GLib returns null for
  // a malformed escape.
  char* decoded = g_uri_unescape_string(std::string(path.substr(kIpcPrefix.size())).c_str(), nullptr);
  if (decoded == nullptr) {
    finish_text(request, "the command name is not valid");
    return;
  }
  std::string name(decoded);
  g_free(decoded);

  const CallOrigin origin = origin_of(deps, request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") {
    finish_text(request, "commands are sent with POST");
    return;
  }
  if (name.starts_with("plugin:")) {
    // Plugin commands need no local origin; the access list decides by name and origin, and their
    // body is never read.
    if (auto admitted = AccessList::check(name, origin); !admitted) {
      finish_text(request, admitted.error().message);
      return;
    }
    auto result = window_command(deps, name);
    if (result) {
      finish(request, true, *result);
    } else {
      finish_text(request, result.error().message);
    }
    return;
  }
  // The program's own commands come only from its own page in "main".
  if (!origin.local || origin.window_label != "main") {
    finish_text(request, fmt::format("Command {} not allowed from this page", name));
    return;
  }
  // An unknown command is refused before any body is read, so nothing is spooled for it.
  if (deps.handlers->find(name) == nullptr) {
    finish_text(request, command_not_found(name));
    return;
  }

  auto read = std::make_unique<BodyRead>();
  read->deps = deps;
  read->request = static_cast<WebKitURISchemeRequest*>(g_object_ref(request));
  read->stream = webkit_uri_scheme_request_get_http_body(request);
  read->call.name = std::move(name);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers != nullptr) {
    const char* type = soup_message_headers_get_one(headers, "Content-Type");
    // This is a prefix match, so "application/octet-stream; x=y" also counts as raw.
    read->raw = type != nullptr && g_str_has_prefix(type, "application/octet-stream");
  }
  if (read->raw) {
    const auto one = [&](const char* header) {
      return headers != nullptr ? soup_message_headers_get_one(headers, header) : nullptr;
    };
    // An error means malformed upload headers; an empty optional means an ordinary one-shot
    // upload.
    auto part = read_upload_part(one("zun-upload"), one("zun-offset"), one("zun-part"));
    if (!part) {
      finish_text(request, part.error().message);
      return;
    }
    // A part continues the spool that parts keeps under its token; without a parts store, a part
    // header falls through to a fresh spool.
    if (*part && deps.parts != nullptr) {
      auto spool = deps.parts->take(read->call.name, **part);
      if (!spool) {
        finish_text(request, spool.error().message);
        return;
      }
      read->fd = spool->fd;
      read->size = spool->size;
      // Only a non-last part sets read->part, so body_read hands its spool back; the last part
      // dispatches with the whole file.
      if (!(*part)->last) read->part = std::move(**part);
    } else {
      read->fd = open_spool();
      if (read->fd < 0) {
        finish_text(request, fmt::format("keeping the upload failed: {}", std::strerror(errno)));
        return;
      }
    }
  }
  // Without a body stream the call runs with an empty JSON string or an empty spool.
  if (read->stream == nullptr) {
    body_read(std::move(read));
    return;
  }
  // Ownership passes to on_chunk until the body ends or a chunk fails.
  BodyRead* started = read.release();
  g_input_stream_read_bytes_async(started->stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, started);
}

// --- events into the page ---

namespace {

// Each batch reports how long the page spent on it, its listeners' follow-up work (the
// microtasks they queued) included, so that the next batch can be sized to a budget.
constexpr const char* kDeliver =
    "const start = performance.now();"
    "const sink = window.__zunEvent;"
    "if (typeof sink !== 'function') return 0;"
    "const list = JSON.parse(batch);"
    "for (let i = 0; i < list.length; i += 2) {"
    "  try { sink(list[i], list[i + 1]); } catch {}"
    "}"
    "await null;"
    "return performance.now() - start;";

// Test builds: a test may collect what the page received in window.__zunTestEvents.
constexpr const char* kDeliverRecording =
    "const start = performance.now();"
    "const sink = window.__zunEvent;"
    "const seen = Array.isArray(window.__zunTestEvents) ? window.__zunTestEvents : null;"
    "const list = JSON.parse(batch);"
    "for (let i = 0; i < list.length; i += 2) {"
    "  if (seen) seen.push([list[i], list[i + 1]]);"
    "  if (typeof sink === 'function') try { sink(list[i], list[i + 1]); } catch {}"
    "}"
    "await null;"
    "return performance.now() - start;";

// A batch is one task in the page. Each round trip costs milliseconds however small the
// batch, so a batch takes as many events as fit the page's time budget (growing while the
// page is quick, shrinking when its listeners are slow), and a second batch travels while
// the page works on the first. No more than two are ever queued in the page, so its own
// timers, input and drawing still run between every two batches.
constexpr std::size_t kDepth = 2;
// A batch that takes the page longer than 8 ms shrinks the next one; one taking at most 4 ms lets
// a full batch double.
constexpr double kBatchBudgetMs = 8;
constexpr std::size_t kBatchBytes = 1u << 20;  // a larger single event still goes, alone
// Batch sizes start at 512 events and stay between 16 and 8192.
constexpr std::size_t kMinBatchEvents = 16;
constexpr std::size_t kMaxBatchEvents = 8192;
constexpr std::size_t kFirstBatchEvents = 512;

// emit queues events under the mutex from any thread and schedules deliver on the main thread once
// per idle period. deliver sends batches, on_delivered resizes, marks events delivered and
// continues, and after_delivered holds callbacks until the events emitted before them have reached
// the page.
class ViewEvents final : public PageEvents, public std::enable_shared_from_this<ViewEvents> {
 public:
  ViewEvents(MainWindow* main, const char* script) : main_(main), script_(script) {}

  // While scheduled_ is true, new events are picked up by the running chain, because on_delivered
  // calls deliver again.
  void emit(std::string_view name, std::string payload_json) override {
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(std::string(name), std::move(payload_json));
      ++emitted_;
      schedule = !scheduled_;
      scheduled_ = true;
    }
    if (schedule) {
      // The heap shared_ptr keeps the object alive until the source's destroy notify deletes it.
      auto* self = new std::shared_ptr<ViewEvents>(shared_from_this());
      g_main_context_invoke_full(
          nullptr, G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<ViewEvents>*>(data))->deliver();
            return G_SOURCE_REMOVE;
          },
          self, [](gpointer data) { delete static_cast<std::shared_ptr<ViewEvents>*>(data); });
    }
  }

  // then runs at once on the calling thread when nothing is outstanding. Otherwise it waits for
  // the current emitted_ count, and it is called outside the lock so it may emit.
  void after_delivered(std::function<void()> then) override {
    {
      std::lock_guard lock(mutex_);
      if (delivered_ < emitted_) {
        waiting_.emplace_back(emitted_, std::move(then));
        return;
      }
    }
    then();
  }

 private:
  struct Flight {
    std::uint64_t end;  // emitted_ up to the batch's last event
    // The event count, which resize weighs against the time the page reports.
    std::size_t events;
    std::vector<std::string> updates;  // test builds: the update statuses in the batch
  };

  // Main thread: batches in order (the page runs them in the order sent), at most kDepth
  // with the page at a time.
  void deliver() {
    // At most two batches are outstanding at once; each completion calls deliver again to refill.
    while (flights_.size() < kDepth) {
      std::string batch_json = "[";
      std::size_t count = 0;
      std::uint64_t end = 0;
      std::vector<std::string> updates;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          // scheduled_ is cleared only once no batch is in flight either, since otherwise
          // on_delivered will come back here.
          if (flights_.empty()) scheduled_ = false;
          return;
        }
        // One JSON array [name, payload, name, payload, …] handed over as a string argument.
        for (std::size_t bytes = 0; !queue_.empty() && count < batch_events_ &&
                                    (bytes == 0 || bytes + queue_.front().second.size() <= kBatchBytes);
             ++count) {
          // The first event is always taken whatever its size. With 300 KiB payloads, three fit
          // under 1 MiB and the fourth waits; bytes counts payloads plus a separator, not the
          // names.
          auto& [name, payload] = queue_.front();
          // Test builds note which update statuses the page took: the order must survive a restart.
          if (script_ == kDeliverRecording && name == kUpdateStatusEventName) updates.push_back(payload);
          if (count != 0) batch_json += ',';
          batch_json += json_text(name);
          batch_json += ',';
          batch_json += payload;
          bytes += payload.size() + 1;
          queue_.pop_front();
        }
        // The count of events emitted up to this batch's last one: with emitted_ at 100 and 40
        // left queued, end is 60.
        end = emitted_ - queue_.size();
      }
      batch_json += ']';
      // The flight is recorded before the call so that on_delivered, taking the front, matches
      // completions in the order sent.
      flights_.push_back(Flight{end, count, std::move(updates)});
      GVariantDict dict;
      g_variant_dict_init(&dict, nullptr);
      // The batch is a named argument, which the script reads as the variable batch.
      g_variant_dict_insert_value(&dict, "batch", g_variant_new_string(batch_json.c_str()));
      GVariant* args = g_variant_dict_end(&dict);
      auto* self = new std::shared_ptr<ViewEvents>(shared_from_this());
      // A length of -1 means the script is nul-terminated.
      webkit_web_view_call_async_javascript_function(main_->view, script_, -1, args, nullptr, nullptr, nullptr,
                                                     on_delivered, self);
    }
  }

  static void on_delivered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<ViewEvents>> self(static_cast<std::shared_ptr<ViewEvents>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // Completions are taken to arrive in send order, so the front flight is this batch.
    Flight flight = std::move((*self)->flights_.front());
    (*self)->flights_.pop_front();
    if (value != nullptr) {
      // A non-number result leaves the size as it is; a page without a sink returns 0, which
      // counts as fast.
      if (jsc_value_is_number(value)) (*self)->resize(flight.events, jsc_value_to_double(value));
      g_object_unref(value);
      for (const auto& payload : flight.updates) {
        zun::log::logger("zun_desktop::events")->info("page took {} {}", kUpdateStatusEventName, payload);
      }
    } else {
      // A failed batch is still marked delivered below, so answers waiting on it are not held for
      // ever.
      zun::log::logger("zun_desktop::events")
          ->warn("forwarding a client event failed: {}", error != nullptr ? error->message : "unknown");
      if (error != nullptr) g_error_free(error);
    }
    (*self)->delivered(flight.end);
    (*self)->deliver();
  }

  // Main thread: the next batch's size from the time the page spent on the last one.
  void resize(std::size_t sent, double spent_ms) {
    // Sent 512 taking 32 ms fits 128, but the halving floor gives 256; sent 512 taking 10 ms gives
    // 409.
    if (spent_ms > kBatchBudgetMs) {
      // At most halved at a time: one slow batch is often the machine, not the listeners.
      const auto fitted = static_cast<std::size_t>(static_cast<double>(sent) * kBatchBudgetMs / spent_ms);
      batch_events_ = std::max({kMinBatchEvents, batch_events_ / 2, std::min(batch_events_, fitted)});
    } else if (sent >= batch_events_ && spent_ms * 2 <= kBatchBudgetMs) {
      batch_events_ = std::min(kMaxBatchEvents, batch_events_ * 2);
    }
  }

  // The events up to `end` are with the page (or lost with a page that went away): the
  // answers waiting for them go on.
  void delivered(std::uint64_t end) {
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard lock(mutex_);
      // Flights finish in order, so end only rises.
      delivered_ = end;
      std::erase_if(waiting_, [&](auto& entry) {
        // An answer waiting at 60 is released once the batch ending at 60 completes.
        if (entry.first > delivered_) return false;
        ready.push_back(std::move(entry.second));
        return true;
      });
    }
    // Callbacks run on the main thread outside the lock, so they may emit or wait again.
    for (auto& then : ready) then();
  }

  MainWindow* main_;
  // Compared by pointer with kDeliverRecording to tell test builds apart.
  const char* script_;
  std::size_t batch_events_ = kFirstBatchEvents;  // main thread
  std::deque<Flight> flights_;                    // main thread
  // Guards queue_, scheduled_, emitted_, delivered_ and waiting_, which emit and after_delivered
  // touch from any thread.
  std::mutex mutex_;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool scheduled_ = false;  // a delivery is queued or in flight
  std::uint64_t emitted_ = 0;
  std::uint64_t delivered_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> waiting_;
};

}  // namespace

// The recording script is chosen only when record_for_tests is set.
std::shared_ptr<PageEvents> make_page_events(MainWindow* main, bool record_for_tests) {
  return std::make_shared<ViewEvents>(main, record_for_tests ? kDeliverRecording : kDeliver);
}

}  // namespace zun::desktop
