#pragma once
// The bridge runtime: the library's three threads, its process-wide SSL set-up, the
// native log sink, the audio-processing module and the random identifier. Only the
// bridge's own sources see libwebrtc; these classes hide it.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zun::duzerev_ffi {

class RtcRuntime;

// One of the runtime's library threads.
class RtcThread {
 public:
  struct Native;

  explicit RtcThread(Native& native) : native_(&native) {}

  // The name given to the library thread.
  std::string name() const;
  // The name the kernel reports, read on the thread itself (cut to 15 bytes).
  std::string os_name() const;
  bool is_current() const;
  // Runs f on the thread. f must not throw; a throw is caught and logged.
  void post(std::function<void()> f) const;
  // Runs f on the thread and waits; never call from a library thread.
  void blocking_call(const std::function<void()>& f) const;

  Native& native() const { return *native_; }

 private:
  Native* native_;
};

class RtcRuntime : public std::enable_shared_from_this<RtcRuntime> {
 public:
  struct Native;

  // Starts SSL for the first live runtime of the process, the native log forwarding
  // (once per process) and the three threads.
  static std::shared_ptr<RtcRuntime> create();
  ~RtcRuntime();
  RtcRuntime(const RtcRuntime&) = delete;
  RtcRuntime& operator=(const RtcRuntime&) = delete;

  RtcThread network_thread() const;
  RtcThread worker_thread() const;
  RtcThread signaling_thread() const;

  Native& native() const { return *native_; }

  // Number of runtimes alive in the process (SSL is up while it is above zero).
  static int live_count();

 private:
  RtcRuntime();
  std::unique_ptr<Native> native_;
};

// Receives every native log line with the library's severity (0 verbose, 1 info,
// 2 warning, 3 error). Called on whichever library thread logs; must not block.
using LogCallback = std::function<void(std::string_view message, int severity)>;

// Installed at once, removed when released. Turns off the library's own stderr output.
class LogSink {
 public:
  struct Native;
  explicit LogSink(std::unique_ptr<Native> native);
  ~LogSink();

 private:
  std::unique_ptr<Native> native_;
};

std::unique_ptr<LogSink> new_log_sink(LogCallback callback);

// The process-wide forwarding of native lines into our log (logger "libwebrtc", debug
// level, secrets masked). Idempotent; the first runtime calls it.
void install_log_forwarding();

// Masks the value after "a=ice-pwd:" and TURN credentials in a native log line and
// removes one trailing CR LF or LF.
std::string clean_native_log_line(std::string_view line);

class AudioProcessingModule {
 public:
  struct Native;
  explicit AudioProcessingModule(std::unique_ptr<Native> native);
  ~AudioProcessingModule();

  // 10 ms of 16-bit interleaved samples; returns the library's status code.
  int process_stream(std::span<const std::int16_t> src, std::span<std::int16_t> dst, int sample_rate, int channels);
  int process_reverse_stream(std::span<const std::int16_t> src, std::span<std::int16_t> dst, int sample_rate,
                             int channels);
  int set_stream_delay_ms(int delay_ms);

  Native& native() const { return *native_; }

 private:
  std::unique_ptr<Native> native_;
};

std::unique_ptr<AudioProcessingModule> create_apm(bool echo_cancellation, bool gain_control, bool high_pass_filter,
                                                  bool noise_suppression);

// Lower-case version-4 UUID from the library's cryptographic random generator.
std::string create_random_uuid();

}  // namespace zun::duzerev_ffi
