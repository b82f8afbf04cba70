/*
 * Runs libwebrtc's process-wide plumbing for the bridge. Each RtcRuntime starts its own network,
 * worker and signaling threads, and it counts live runtimes under a global mutex so SSL is set up
 * by the first runtime and torn down by the last. Tracks are deduplicated per runtime in a
 * weak-pointer registry keyed by the native track pointer. Library log output goes through one
 * process-wide sink into a spdlog logger, after passwords and credentials are masked. The file
 * also builds an audio processing module from feature flags and feeds it 10 ms int16 blocks.
 */
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include <modules/audio_processing/include/audio_processing.h>
#include <rtc_base/helpers.h>
#include <rtc_base/logging.h>
#include <rtc_base/ssl_adapter.h>

#include "native.h"

namespace zun::duzerev_ffi {

namespace {

// Guards g_live_runtimes, so SSL initialization runs on the 0→1 transition and cleanup on the 1→0
// transition.
std::mutex g_runtime_lock;
int g_live_runtimes = 0;

// The slot takes ownership first, and the name is set before Start.
void start_thread(RtcThread::Native& slot, std::unique_ptr<rtc::Thread> thread, const char* name) {
  slot.thread = std::move(thread);
  slot.thread->SetName(name, nullptr);
  slot.thread->Start();
}

}  // namespace

std::string RtcThread::name() const { return native_->thread->name(); }

// Calls pthread_getname_np on the target thread itself through BlockingCall, so it reports the
// OS-level name rather than the library's. It returns an empty string if the call fails.
std::string RtcThread::os_name() const {
  std::string out;
  native_->thread->BlockingCall([&] {
    std::array<char, 32> buf{};
    if (pthread_getname_np(pthread_self(), buf.data(), buf.size()) == 0) out = buf.data();
  });
  return out;
}

bool RtcThread::is_current() const { return native_->thread->IsCurrent(); }

void RtcThread::post(std::function<void()> f) const {
  // The callable is moved into the task. The lambda is mutable so that f can be invoked as
  // non-const.
  native_->thread->PostTask([f = std::move(f)]() mutable { guarded_callback("RtcThread::post", f); });
}

void RtcThread::blocking_call(const std::function<void()>& f) const {
  // Capturing by reference is sound here because BlockingCall waits until the lambda has finished.
  native_->thread->BlockingCall([&] { guarded_callback("RtcThread::blocking_call", f); });
}

// SSL is initialized before any thread starts. A failed InitializeSSL aborts through RTC_CHECK.
RtcRuntime::RtcRuntime() : native_(std::make_unique<Native>()) {
  RTC_LOG(LS_VERBOSE) << "RtcRuntime()";
  {
    std::lock_guard lock(g_runtime_lock);
    if (g_live_runtimes == 0) {
      RTC_CHECK(rtc::InitializeSSL()) << "Failed to InitializeSSL()";
    }
    ++g_live_runtimes;
  }
  // Only the network thread gets a socket server.
  start_thread(native_->network, rtc::Thread::CreateWithSocketServer(), "network_thread");
  start_thread(native_->worker, rtc::Thread::Create(), "worker_thread");
  start_thread(native_->signaling, rtc::Thread::Create(), "signaling_thread");
}

// Log forwarding is installed before construction, so even the constructor's own log line reaches
// the sink. The runtime is returned as a shared_ptr because the track registry calls
// shared_from_this on it.
std::shared_ptr<RtcRuntime> RtcRuntime::create() {
  install_log_forwarding();
  return std::shared_ptr<RtcRuntime>(new RtcRuntime());
}

// Stop joins the three threads before SSL is cleaned up and the registry is cleared. Destroying
// the thread objects comes last.
RtcRuntime::~RtcRuntime() {
  RTC_LOG(LS_VERBOSE) << "~RtcRuntime()";
  native_->worker.thread->Stop();
  native_->signaling.thread->Stop();
  native_->network.thread->Stop();
  {
    std::lock_guard lock(g_runtime_lock);
    if (--g_live_runtimes == 0) {
      RTC_CHECK(rtc::CleanupSSL()) << "Failed to CleanupSSL()";
    }
  }
  {
    std::lock_guard lock(native_->registry_lock);
    // Entries are weak pointers, so clearing them only drops the bookkeeping, not the tracks.
    native_->tracks.clear();
  }
  native_->signaling.thread.reset();
  native_->worker.thread.reset();
  native_->network.thread.reset();
}

RtcThread RtcRuntime::network_thread() const { return RtcThread(native_->network); }
RtcThread RtcRuntime::worker_thread() const { return RtcThread(native_->worker); }
RtcThread RtcRuntime::signaling_thread() const { return RtcThread(native_->signaling); }

// Reads the count under the same lock the constructor and destructor use.
int RtcRuntime::live_count() {
  std::lock_guard lock(g_runtime_lock);
  return g_live_runtimes;
}

// Looks up an entry whose native pointer matches, under registry_lock, skipping expired entries.
// Two calls with the same native track return the same object while it is alive. Any kind other
// than video becomes an AudioTrack.
std::shared_ptr<MediaStreamTrack> get_or_create_media_stream_track(
    RtcRuntime& runtime, rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track) {
  auto& n = runtime.native();
  std::lock_guard lock(n.registry_lock);
  for (auto& entry : n.tracks) {
    if (auto live = entry.lock(); live && live->native() == track.get()) return live;
  }
  std::shared_ptr<MediaStreamTrack> created;
  if (track->kind() == webrtc::MediaStreamTrackInterface::kVideoKind) {
    created = std::make_shared<VideoTrack>(runtime.shared_from_this(), std::move(track));
  } else {
    created = std::make_shared<AudioTrack>(runtime.shared_from_this(), std::move(track));
  }
  // Without pruning the list would grow by one entry per track for the runtime's life.
  std::erase_if(n.tracks, [](const auto& entry) { return entry.expired(); });
  n.tracks.push_back(created);
  return created;
}

// The count can include expired entries that have not been pruned yet.
std::size_t registry_size(RtcRuntime& runtime) {
  std::lock_guard lock(runtime.native().registry_lock);
  return runtime.native().tracks.size();
}

// ---- log sink ----

struct LogSink::Native : rtc::LogSink {
  explicit Native(LogCallback cb) : callback(std::move(cb)) {}
  // Messages that arrive without a severity are dropped.
  void OnLogMessage(const std::string&) override {}
  void OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) override { forward(message, severity); }
  void OnLogMessage(absl::string_view message, rtc::LoggingSeverity severity) override {
    forward(std::string_view(message.data(), message.size()), severity);
  }
  // The message passes through to_valid_utf8 and guarded_callback, and the severity is passed on
  // as its integer value.
  void forward(std::string_view message, rtc::LoggingSeverity severity) noexcept {
    guarded_callback("new_log_sink", [&] { callback(to_valid_utf8(message), static_cast<int>(severity)); });
  }
  LogCallback callback;
};

// Turns off stderr and debug output and registers the sink at verbose level, so every library
// message reaches only the callback.
LogSink::LogSink(std::unique_ptr<Native> native) : native_(std::move(native)) {
  rtc::LogMessage::SetLogToStderr(false);
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  rtc::LogMessage::AddLogToStream(native_.get(), rtc::LS_VERBOSE);
}

LogSink::~LogSink() { rtc::LogMessage::RemoveLogToStream(native_.get()); }

std::unique_ptr<LogSink> new_log_sink(LogCallback callback) {
  return std::make_unique<LogSink>(std::make_unique<LogSink::Native>(std::move(callback)));
}

namespace {

// A secret value ends at whitespace, a separator, a quote or a closing bracket.
bool ends_value(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ';' || c == '"' || c == '\'' || c == '}' ||
         c == ')' || c == ']' || c == '&';
}

// The library prints candidates as Cand[...:ufrag:pwd:network:cost:generation]: the
// password is the fourth field from the end (addresses may hold colons themselves).
std::string mask_candidate_passwords(std::string line) {
  // For example, "Cand[x:u:pw:1:10:0]" yields colons before 0, 10, 1 and pw, in that order. The
  // text between colons[3] and colons[2], here "pw", is replaced.
  std::size_t from = 0;
  while ((from = line.find("Cand[", from)) != std::string::npos) {
    // "]:" closes a bracketed IPv6 address, not the candidate.
    auto close = line.find(']', from);
    // In "[::1]:5000", the ']' is followed by ':', so the search moves on to the next ']'.
    while (close != std::string::npos && close + 1 < line.size() && line[close + 1] == ':') {
      close = line.find(']', close + 1);
    }
    // An unclosed candidate stops the scan, and the rest of the line is left unchanged.
    if (close == std::string::npos) break;
    std::size_t colons[4];
    int found = 0;
    // The scan backward stops at the first character after "Cand[".
    for (auto k = close; k > from + 5 && found < 4; --k) {
      if (line[k - 1] == ':') colons[found++] = k - 1;
    }
    // An empty password, where the two colons are adjacent, is left alone.
    if (found == 4 && colons[2] > colons[3] + 1) {
      auto removed = colons[2] - colons[3] - 1;
      line.replace(colons[3] + 1, removed, zun::kRedacted);
      // The close position is shifted by the change in length, so scanning resumes after this
      // candidate.
      close = close - removed + zun::kRedacted.size();
    }
    from = close;
  }
  return line;
}

}  // namespace

// Strips one trailing newline. Keys are matched in a lowercased copy, which keeps the same byte
// positions. The earliest match wins, and on a tie the earlier key in the list wins. The key and
// any following spaces are kept, and the value is masked up to an ends_value character. For
// example, "ICE-PWD: abc def" becomes "ICE-PWD: " followed by kRedacted and then " def".
std::string clean_native_log_line(std::string_view line) {
  if (line.ends_with("\r\n")) line.remove_suffix(2);
  else if (line.ends_with('\n')) line.remove_suffix(1);
  // Keys after which the library writes an ICE password or a TURN credential.
  static constexpr std::string_view kKeys[] = {
      "ice-pwd:",  "ice_pwd=",  "ice_pwd:",    " pwd:",       " pwd=",        "password_=", "password=",
      "password:", "password ", "credential=", "credential:", "credential_=", "credential "};
  std::string lower(line);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t best = std::string_view::npos, key_len = 0;
    for (auto key : kKeys) {
      auto at = lower.find(key, i);
      if (at < best) best = at, key_len = key.size();
    }
    if (best == std::string_view::npos) break;
    std::size_t value = best + key_len;
    while (value < line.size() && line[value] == ' ') ++value;
    std::size_t end = value;
    while (end < line.size() && !ends_value(line[end])) ++end;
    out.append(line.substr(i, value - i));
    // An empty value is not masked. Because end is past the key, the loop still advances.
    if (end > value) out.append(zun::kRedacted);
    i = end;
  }
  out.append(line.substr(std::min(i, line.size())));
  return mask_candidate_passwords(std::move(out));
}

void install_log_forwarding() {
  // call_once makes repeated runtime creation register only one sink.
  static std::once_flag once;
  std::call_once(once, [] {
    // One sink for the whole process, kept until exit.
    static std::unique_ptr<LogSink> sink = new_log_sink([](std::string_view message, int) {
      static auto logger = zun::log::logger("libwebrtc");
      // Cleaning is skipped entirely when debug output is disabled.
      if (!logger->should_log(spdlog::level::debug)) return;
      logger->debug("{}", clean_native_log_line(message));
    });
  });
}

// ---- audio processing ----

AudioProcessingModule::AudioProcessingModule(std::unique_ptr<Native> native) : native_(std::move(native)) {}
AudioProcessingModule::~AudioProcessingModule() = default;

std::unique_ptr<AudioProcessingModule> create_apm(bool echo_cancellation, bool gain_control, bool high_pass_filter,
                                                  bool noise_suppression) {
  // This library has the plain builder (no builtin builder, no environment object).
  auto apm = webrtc::AudioProcessingBuilder().Create();
  // A failed Create yields nullptr instead of a module.
  if (!apm) return nullptr;
  webrtc::AudioProcessing::Config config;
  // This library's defaults are 48 kHz and single-channel; the module is meant to run
  // at 32 kHz internally with multi-channel render and capture.
  config.pipeline.maximum_internal_processing_rate = 32000;
  config.pipeline.multi_channel_render = true;
  config.pipeline.multi_channel_capture = true;
  config.echo_canceller.enabled = echo_cancellation;
  config.gain_controller2.enabled = gain_control;
  config.gain_controller2.adaptive_digital.enabled = gain_control;
  config.high_pass_filter.enabled = high_pass_filter;
  config.noise_suppression.enabled = noise_suppression;
  // The config is applied before Initialize.
  apm->ApplyConfig(config);
  apm->Initialize();
  return std::make_unique<AudioProcessingModule>(
      std::make_unique<AudioProcessingModule::Native>(AudioProcessingModule::Native{std::move(apm)}));
}

namespace {

// Needs one 10 ms block. At 48000 Hz with 2 channels, that is 480 frames, or 960 samples; any
// extra elements are ignored. The input and output share one config, so there is no rate or
// channel conversion. The library's result code is returned.
int process(webrtc::AudioProcessing& apm, bool reverse, std::span<const std::int16_t> src, std::span<std::int16_t> dst,
            int sample_rate, int channels) {
  // A non-positive rate or channel count returns kBadParameterError.
  if (sample_rate <= 0 || channels <= 0) return webrtc::AudioProcessing::kBadParameterError;
  const auto frames = static_cast<std::size_t>(sample_rate / 100);
  const auto needed = frames * static_cast<std::size_t>(channels);
  // The library reads and writes a whole 10 ms block; short slices would overrun.
  if (src.size() < needed || dst.size() < needed) return webrtc::AudioProcessing::kBadDataLengthError;
  webrtc::StreamConfig config(sample_rate, static_cast<size_t>(channels));
  return reverse ? apm.ProcessReverseStream(src.data(), config, config, dst.data())
                 : apm.ProcessStream(src.data(), config, config, dst.data());
}

}  // namespace

int AudioProcessingModule::process_stream(std::span<const std::int16_t> src, std::span<std::int16_t> dst,
                                          int sample_rate, int channels) {
  // Capture (near-end) path.
  return process(*native_->apm, false, src, dst, sample_rate, channels);
}

int AudioProcessingModule::process_reverse_stream(std::span<const std::int16_t> src, std::span<std::int16_t> dst,
                                                  int sample_rate, int channels) {
  // Render (far-end) path.
  return process(*native_->apm, true, src, dst, sample_rate, channels);
}

// Returns the library's status code unchanged.
int AudioProcessingModule::set_stream_delay_ms(int delay_ms) { return native_->apm->set_stream_delay_ms(delay_ms); }

// Returns a random UUID string from the library.
std::string create_random_uuid() { return rtc::CreateRandomUuid(); }

}  // namespace zun::duzerev_ffi
