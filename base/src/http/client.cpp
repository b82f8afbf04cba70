/*
 * Runs HTTP requests on libcurl's multi interface from one background thread and hands each result
 * to the coroutine awaiting it. Client::send builds a waiter and a CallbackGate and queues the
 * request through Impl::submit. The zun-http thread in run() drains the add and cancel queues
 * under mutex_, turns each request into a Transfer through configure, drives curl_multi_perform
 * and completes the waiter in finish. Giving up closes the gate and queues the id, so the thread
 * drops the transfer in abandon. live_ belongs to that thread alone, while the atomic counters
 * behind stats may be read from any thread.
 */
#include "base/http/client.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/async/detail/waiter.h"
#include "base/async/thread_name.h"
#include "base/log.h"

namespace zun::http {

namespace {

using Outcome = std::expected<Response, Error>;
using WaiterPtr = async::detail::WaiterPtr<Outcome>;

bool iequals(std::string_view a, std::string_view b) {
  // The lengths are compared first, so std::equal never reads past b; then each byte is lowered,
  // so "Content-Type" equals "content-type".
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// These are the characters an HTTP header-name token allows: letters, digits and the listed
// punctuation.
bool is_token_char(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_valid_header_name(std::string_view name) {
  // An empty name, or one with a space, colon or control byte, fails, so a name cannot split a
  // header line.
  return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
}

void global_init() {
  static std::once_flag once;
  // call_once runs curl_global_init once per process, even when clients start on several threads
  // at once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The end also sheds CR and LF, since header lines from libcurl end in "\r\n".
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view method_name(Method m) {
  switch (m) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
    case Method::Delete:
      return "DELETE";
    case Method::Patch:
      return "PATCH";
  }
  // Reached only for a value outside the listed enumerators.
  return "GET";
}

bool is_safe_header_value(std::string_view value) {
  // The explicit length of 3 keeps the NUL in the set, which a plain literal would end at; a CR or
  // LF would let a value open a new header line.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  // Returns the first match, so on duplicate names the later ones are not seen; the view points
  // into headers and lives only while they do.
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

// Closed when the awaiting task gives up. Callbacks of the caller run under its lock, so once
// the cancelling side has closed it, none runs again and none is still running: what they
// refer to may go away with the cancelled task.
struct CallbackGate {
  std::mutex mutex;
  bool closed = false;
};

// libcurl's callbacks get a raw pointer to a Transfer, so it must keep its address while its easy
// handle is in the multi handle; a unique_ptr in live_ gives that.
struct Transfer {
  std::uint64_t id = 0;
  std::shared_ptr<CallbackGate> gate;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  Request request;
  Response response;
  WaiterPtr waiter;
  std::vector<std::string> sensitive_names;
  // libcurl writes its error text here; finish uses it only when the first byte is set.
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::string callback_error;  // from the upload source or the sink
  bool length_told = false;    // on_length has been called
  // Upload: the chunk being handed to libcurl.
  std::string chunk;
  // Bytes of chunk already copied out; when it equals chunk.size(), the next on_read fetches a new
  // chunk, which the empty start also triggers.
  std::size_t chunk_pos = 0;
  // Total of whole chunks handed to libcurl, the value passed to on_progress.
  std::uint64_t uploaded = 0;

  ~Transfer() {
    // abandon, finish and run each remove the easy handle from the multi handle before the
    // Transfer dies.
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }
};

class Client::Impl {
 public:
  explicit Impl(ClientOptions options) : options_(std::move(options)) {}
  // stopping_ is set under the lock and the poll woken, so run() sees it within one loop.
  ~Impl() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    if (multi_) curl_multi_wakeup(multi_);
    if (thread_.joinable()) {
      // A thread cannot join itself, so when the last owner drops the client on the zun-http
      // thread it is detached instead.
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
    if (multi_) curl_multi_cleanup(multi_);
  }

  // Must succeed before submit or cancel, since both call curl_multi_wakeup on multi_.
  std::expected<void, Error> start() {
    global_init();
    multi_ = curl_multi_init();
    if (!multi_) return std::unexpected(Error{Error::Kind::Network, "cannot create the HTTP client"});
    // 0 puts no cap on connections per host.
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
    // The thread holds this; the destructor's join keeps Impl alive until run() returns.
    thread_ = std::thread([this] { run(); });
    return {};
  }

  void submit(std::uint64_t id, Request request, WaiterPtr waiter, std::shared_ptr<CallbackGate> gate) {
    {
      std::lock_guard lock(mutex_);
      adds_.push_back(Add{id, std::move(request), std::move(waiter), std::move(gate)});
    }
    // Breaks a curl_multi_poll wait, so the thread need not sleep out its 1000 ms.
    curl_multi_wakeup(multi_);
  }

  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mutex_);
      cancels_.push_back(id);
    }
    curl_multi_wakeup(multi_);
  }

  // fetch_add returns the old value, so the first id is 1.
  std::uint64_t next_id() { return next_id_.fetch_add(1) + 1; }
  const ClientOptions& options() const { return options_; }
  ClientStats stats() const { return {requests_.load(), connections_.load(), active_.load()}; }

 private:
  struct Add {
    std::uint64_t id;
    Request request;
    WaiterPtr waiter;
    std::shared_ptr<CallbackGate> gate;
  };

  void run() {
    async::set_current_thread_name("zun-http");
    while (true) {
      std::deque<Add> adds;
      std::deque<std::uint64_t> cancels;
      bool stop = false;
      {
        std::lock_guard lock(mutex_);
        // Swapping the queues out keeps the lock short: libcurl never runs while mutex_ is held.
        adds.swap(adds_);
        cancels.swap(cancels_);
        stop = stopping_;
      }
      for (auto& add : adds) begin(std::move(add));
      // Adds run before cancels, so a cancel queued in the same batch as its add finds the
      // transfer in live_.
      for (auto id : cancels) abandon(id);
      if (stop) break;
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      // Only CURLMSG_DONE carries a finished transfer; its Transfer comes back through the
      // CURLOPT_PRIVATE pointer set in configure.
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        finish(t, msg->data.result);
      }
      // Sleeps up to 1000 ms, or until socket activity or a wakeup from submit, cancel or the
      // destructor.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // Transfers still live at stop are detached from libcurl and their waiters get a Network
    // error.
    for (auto& [id, t] : live_) {
      curl_multi_remove_handle(multi_, t->easy);
      t->waiter->try_complete({}, std::unexpected(Error{Error::Kind::Network, "HTTP client stopped"}));
    }
    live_.clear();
  }

  void begin(Add add) {
    if (add.waiter->claimed()) return;  // cancelled before it started
    auto t = std::make_unique<Transfer>();
    t->id = add.id;
    t->request = std::move(add.request);
    t->waiter = std::move(add.waiter);
    t->gate = std::move(add.gate);
    // On a configure failure the waiter gets the error and the Transfer is destroyed here, freeing
    // any easy handle and header list.
    if (auto failed = configure(*t); !failed) {
      t->waiter->try_complete({}, std::unexpected(std::move(failed.error())));
      return;
    }
    requests_.fetch_add(1);
    curl_multi_add_handle(multi_, t->easy);
    // Moving the unique_ptr keeps the Transfer's address, which the callback data pointers rely
    // on.
    live_.emplace(t->id, std::move(t));
    active_.store(live_.size());
  }

  void abandon(std::uint64_t id) {
    auto it = live_.find(id);
    // An id that already finished, or never began, is ignored; abandon does not complete the
    // waiter.
    if (it == live_.end()) return;
    curl_multi_remove_handle(multi_, it->second->easy);
    live_.erase(it);
    active_.store(live_.size());
  }

  void finish(Transfer* t, CURLcode code) {
    long connects = 0;
    // CURLINFO_NUM_CONNECTS counts only new connections, so a reused one adds 0.
    curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects);
    connections_.fetch_add(static_cast<std::uint64_t>(connects));
    Outcome outcome;
    // Order of cases: success, then timeout, then an error saved by the sink or upload reader
    // ahead of libcurl's own text, which would only report the abort.
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      t->response.status = static_cast<std::uint16_t>(status);
      outcome = std::move(t->response);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      std::string text = t->error_buffer[0] ? std::string(t->error_buffer) : std::string(curl_easy_strerror(code));
      outcome = std::unexpected(Error{Error::Kind::Timeout, std::move(text)});
    } else if (!t->callback_error.empty()) {
      outcome = std::unexpected(Error{Error::Kind::Network, t->callback_error});
    } else {
      std::string text = t->error_buffer[0] ? std::string(t->error_buffer) : std::string(curl_easy_strerror(code));
      outcome = std::unexpected(Error{Error::Kind::Network, std::move(text)});
    }
    // The response was moved into outcome; after erase below, t points to freed memory.
    t->waiter->try_complete({}, std::move(outcome));
    curl_multi_remove_handle(multi_, t->easy);
    live_.erase(t->id);
    active_.store(live_.size());
  }

  std::expected<void, Error> configure(Transfer& t) {
    auto fail = [](std::string text) { return std::unexpected(Error{Error::Kind::Network, std::move(text)}); };
    t.easy = curl_easy_init();
    if (!t.easy) return fail("cannot create a request");
    CURL* e = t.easy;
    const Request& r = t.request;
    // Lets run() find the Transfer from the easy handle.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
    // Keeps libcurl from using signals for timeouts, which a multithreaded process needs.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // Only http and https, for the first request and for every redirect.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    if (r.stall_limit) {
      // Aborts when under 1 byte per second for the whole stall_limit; LOW_SPEED_TIME takes
      // seconds, so its count() is read as seconds.
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.stall_limit->count()));
    }
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options_.max_redirects);
    // Headers of ours never go to another host, port or scheme after a redirect.
    curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    if (!options_.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options_.user_agent.c_str());
    // The request's timeout overrides the client's; both counts go to _MS options and are read as
    // milliseconds.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.value_or(options_.request_timeout).count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 makes libcurl check the certificate's name against the host.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.extra_ca_pem) {
      // The added CA must stay with this client: no store shared through the CA cache.
      curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
      // on_ssl_ctx adds the extra PEM certificates each time a TLS context is set up.
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Impl::on_ssl_ctx);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
    }

    bool has_content_type = false;
    for (const auto& h : r.headers) {
      // One bad header fails the whole request before anything is sent.
      if (!is_valid_header_name(h.name) || !is_safe_header_value(h.value)) return fail("invalid header value");
      if (iequals(h.name, "content-type")) has_content_type = true;
      if (h.sensitive) t.sensitive_names.push_back(h.name);
      // "Name;" makes libcurl send a header with an empty value, where "Name:" would remove it.
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    // libcurl's own additions that we never want: a form content type and a wait for 100-continue.
    if (!has_content_type) t.header_list = curl_slist_append(t.header_list, "Content-Type:");
    t.header_list = curl_slist_append(t.header_list, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);

    const std::string_view method = method_name(r.method);
    if (r.body) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
      // libcurl does not copy POSTFIELDS; the body lives in t.request, as long as the Transfer.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
      // method_name returns string literals, so data() is NUL-terminated.
      if (r.method != Method::Post) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.data());
    } else if (r.upload) {
      // A streamed body of known size, pulled through on_read.
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.upload->size));
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::on_read);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE,
                       static_cast<long>(std::clamp<std::size_t>(r.upload->chunk_size, 16 * 1024, 2 * 1024 * 1024)));
      if (r.method != Method::Post) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.data());
    } else if (r.method != Method::Get) {
      // With no body GET is libcurl's default; other methods go by name, e.g. "DELETE".
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.data());
    }

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    // on_debug is installed only when trace output would be kept.
    if (log::logger("base::http")->should_log(spdlog::level::trace)) {
      curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Impl::on_debug);
      curl_easy_setopt(e, CURLOPT_DEBUGDATA, &t);
      curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    }
    return {};
  }

  static CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::string& pem = *self->options_.extra_ca_pem;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return CURLE_SSL_CERTPROBLEM;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    int added = 0;
    // Reads PEM certificates until the first failed read; setup fails unless at least one was
    // added.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      if (X509_STORE_add_cert(store, cert) == 1) ++added;
      X509_free(cert);
    }
    BIO_free(bio);
    return added > 0 ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Called once per line, the status line and the blank end line included; the blank line has no
    // colon and is skipped.
    if (line.starts_with("HTTP/")) {
      t->response.headers.clear();  // a new answer (after a redirect or a 1xx)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->response.headers.push_back(
          {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    // Returning anything other than the full size would make libcurl abort.
    return size * count;
  }

  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view chunk(data, size * count);
    t->response.body_bytes += chunk.size();
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    // Only a 2xx body goes to the sink; others, such as error or redirect bodies, collect in
    // response.body.
    if (t->request.sink && status >= 200 && status <= 299) {
      std::lock_guard lock(t->gate->mutex);
      // Returning 0, less than given, makes libcurl stop with a write error; no sink call happens
      // after the gate closes.
      if (t->gate->closed || t->waiter->claimed()) return 0;
      // Called once, before the first sink chunk; libcurl reports -1 for an unknown length, which
      // becomes nullopt.
      if (t->request.on_length && !t->length_told) {
        t->length_told = true;
        curl_off_t length = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t->request.on_length(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                         : std::nullopt);
      }
      if (auto ok = t->request.sink(chunk); !ok) {
        t->callback_error = ok.error();
        // finish reports this text in place of libcurl's write error.
        return 0;
      }
    } else {
      t->response.body.append(chunk);
    }
    return chunk.size();
  }

  static std::size_t on_read(char* out, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    auto& up = *t->request.upload;
    std::lock_guard lock(t->gate->mutex);
    // CURL_READFUNC_ABORT ends the transfer without another read.
    if (t->gate->closed || t->waiter->claimed()) return CURL_READFUNC_ABORT;
    if (t->chunk_pos == t->chunk.size()) {
      t->chunk.resize(up.chunk_size);
      // With no read function the upload ends at once; a count larger than the buffer is capped
      // below.
      auto got = up.read ? up.read(t->chunk.data(), t->chunk.size()) : std::expected<std::size_t, std::string>(0);
      if (!got) {
        t->callback_error = got.error();
        return CURL_READFUNC_ABORT;
      }
      t->chunk.resize(std::min(*got, t->chunk.size()));
      t->chunk_pos = 0;
      // Returning 0 tells libcurl the upload is complete.
      if (t->chunk.empty()) return 0;
    }
    // libcurl may ask for less than a chunk: a 64 KiB chunk with 16 KiB requests takes four calls,
    // and progress is reported after the fourth.
    std::size_t n = std::min(size * count, t->chunk.size() - t->chunk_pos);
    std::memcpy(out, t->chunk.data() + t->chunk_pos, n);
    t->chunk_pos += n;
    if (t->chunk_pos == t->chunk.size()) {
      t->uploaded += t->chunk.size();
      if (up.on_progress) up.on_progress(t->uploaded, up.size);
    }
    return n;
  }

  // Trace output of libcurl: headers with sensitive values hidden, never bodies.
  static int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    auto* t = static_cast<Transfer*>(user);
    auto logger = log::logger("base::http");
    std::string_view text(data, size);
    switch (type) {
      case CURLINFO_TEXT:
        logger->trace("* {}", trim(text));
        break;
      case CURLINFO_HEADER_IN:
        logger->trace("< {}", trim(text));
        break;
      // Outgoing headers arrive as one block, so it is split into lines to check each name.
      case CURLINFO_HEADER_OUT: {
        std::size_t start = 0;
        while (start < text.size()) {
          std::size_t end = text.find('\n', start);
          if (end == std::string_view::npos) end = text.size();
          std::string_view line = trim(text.substr(start, end - start));
          start = end + 1;
          if (line.empty()) continue;
          auto colon = line.find(':');
          std::string_view name = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
          // Authorization headers are always hidden; a line with no colon, such as the request
          // line, has an empty name and is printed.
          bool hide = iequals(name, "authorization") || iequals(name, "proxy-authorization") ||
                      std::any_of(t->sensitive_names.begin(), t->sensitive_names.end(),
                                  [&](const std::string& s) { return iequals(s, name); });
          if (hide) {
            logger->trace("> {}: {}", name, kRedacted);
          } else {
            logger->trace("> {}", line);
          }
        }
        break;
      }
      default:
        break;  // bodies and TLS data stay out of the log
    }
    // libcurl requires 0 here.
    return 0;
  }

  const ClientOptions options_;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  // Guards adds_, cancels_ and stopping_ only.
  std::mutex mutex_;
  std::deque<Add> adds_;
  std::deque<std::uint64_t> cancels_;
  bool stopping_ = false;
  std::map<std::uint64_t, std::unique_ptr<Transfer>> live_;  // the zun-http thread's only
  std::atomic<std::uint64_t> next_id_{0};
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<std::uint64_t> connections_{0};
  // Set from live_.size() after each change, so other threads read the count without the map.
  std::atomic<std::uint64_t> active_{0};
};

std::expected<Client, Error> Client::create(ClientOptions options) {
  // The user agent becomes a header line, so CR, LF or NUL in it fails creation.
  if (!is_safe_header_value(options.user_agent))
    return std::unexpected(Error{Error::Kind::Network, "invalid header value"});
  auto impl = std::make_shared<Impl>(std::move(options));
  if (auto started = impl->start(); !started) return std::unexpected(started.error());
  return Client(std::move(impl));
}

const ClientOptions& Client::options() const { return impl_->options(); }
ClientStats Client::stats() const { return impl_->stats(); }

boost::asio::awaitable<std::expected<Response, Error>> Client::send(Request request) const {
  std::shared_ptr<Impl> impl = impl_;
  const std::uint64_t id = impl->next_id();
  std::weak_ptr<Impl> weak = impl;
  // init holds a strong impl until submit; the cancel callback holds only weak, so a pending
  // cancel never keeps the client alive and does nothing once it is gone.
  auto init = [impl, weak, id, req = std::move(request)](auto handler) mutable {
    auto w = async::detail::make_waiter<Outcome>(std::move(handler));
    auto gate = std::make_shared<CallbackGate>();
    w->park([weak, id, gate](async::detail::WaiterBase*) {
      {
        std::lock_guard lock(gate->mutex);
        // Taking the gate's mutex waits for a sink or read call already running before closing.
        gate->closed = true;
      }
      if (auto owner = weak.lock()) owner->cancel(id);
    });
    impl->submit(id, std::move(req), w, std::move(gate));
  };
  co_return co_await async::detail::await_op<Outcome>(std::move(init));
}

}  // namespace zun::http
