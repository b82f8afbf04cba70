/*
 * Tests the bridge runtime and its helpers: random UUID format, runtime threads and their
 * process-wide live count, containment of exceptions thrown on library threads, the track wrapper
 * registry, log sinks and masking of secrets in native log lines, forwarding of library logs into
 * the named logger, and audio processing setup and block handling. Each test creates its own
 * runtimes, and the thread test relies on none being left alive by earlier tests.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <api/media_stream_track.h>
#include <modules/audio_processing/include/audio_processing.h>
#include <rtc_base/logging.h>
#include <spdlog/sinks/ostream_sink.h>

#include "native.h"
#include "webrtc_bridge/runtime.h"

namespace {

using namespace zun::duzerev_ffi;

// Checks the canonical 8-4-4-4-12 layout: dashes at 8, 13, 18 and 23, version digit 4 at 14, a
// variant digit from 8 to b at 19, lowercase hex everywhere else.
TEST(RandomUuid, DistinctAndVersionFour) {
  std::set<std::string> seen;
  for (int i = 0; i < 100000; ++i) {
    auto id = create_random_uuid();
    ASSERT_EQ(id.size(), 36u) << id;
    ASSERT_EQ(id[8], '-');
    ASSERT_EQ(id[13], '-');
    ASSERT_EQ(id[18], '-');
    ASSERT_EQ(id[23], '-');
    ASSERT_EQ(id[14], '4') << id;
    ASSERT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) continue;
      ASSERT_NE(std::string_view("0123456789abcdef").find(id[k]), std::string_view::npos) << id;
    }
    seen.insert(std::move(id));
  }
  // All 100000 ids must be distinct; a smaller set means at least one repeat.
  EXPECT_EQ(seen.size(), 100000u);
}

TEST(Runtime, ThreadsAreNamedAndSslCountedAcrossRuntimes) {
  // The count is process-wide, so any runtime still alive from another test fails this at the
  // start.
  ASSERT_EQ(RtcRuntime::live_count(), 0);
  auto a = RtcRuntime::create();
  auto b = RtcRuntime::create();
  EXPECT_EQ(RtcRuntime::live_count(), 2);
  EXPECT_EQ(a->network_thread().name(), "network_thread");
  EXPECT_EQ(a->worker_thread().name(), "worker_thread");
  EXPECT_EQ(a->signaling_thread().name(), "signaling_thread");
  // The kernel keeps 15 bytes of a thread name.
  EXPECT_EQ(b->signaling_thread().os_name(), "signaling_threa");
  // network_thread is 14 characters, so it fits unchanged.
  EXPECT_EQ(b->network_thread().os_name(), "network_thread");
  bool on_thread = false;
  // is_current is true only inside a task running on the worker, and false on the test thread just
  // after.
  a->worker_thread().blocking_call([&] { on_thread = a->worker_thread().is_current(); });
  EXPECT_TRUE(on_thread);
  EXPECT_FALSE(a->worker_thread().is_current());
  // Releasing a runtime lowers the live count at once.
  a.reset();
  EXPECT_EQ(RtcRuntime::live_count(), 1);
  b.reset();
  EXPECT_EQ(RtcRuntime::live_count(), 0);
  // A later runtime starts SSL again.
  auto c = RtcRuntime::create();
  EXPECT_EQ(RtcRuntime::live_count(), 1);
}

TEST(Runtime, ThrowingTaskIsCaughtOnTheLibraryThread) {
  auto rt = RtcRuntime::create();
  // The posted task throws on the signaling thread; because tasks run in order and the blocking
  // call after it still completes, the exception must have been caught there without stopping the
  // thread.
  rt->signaling_thread().post([] { throw std::runtime_error("boom"); });
  bool ran = false;
  rt->signaling_thread().blocking_call([&] { ran = true; });
  EXPECT_TRUE(ran);
}

// A bare native track whose kind the test chooses.
class FakeTrack : public webrtc::MediaStreamTrack<webrtc::MediaStreamTrackInterface> {
 public:
  // The base takes the id; kind is whatever string the test passes, including ones no real track
  // reports.
  FakeTrack(std::string kind, std::string id)
      : webrtc::MediaStreamTrack<webrtc::MediaStreamTrackInterface>(id), kind_(std::move(kind)) {}
  std::string kind() const override { return kind_; }

 private:
  std::string kind_;
};

TEST(Runtime, TrackRegistryReusesLiveWrappersAndDropsDeadOnes) {
  auto rt = RtcRuntime::create();
  auto video = rtc::make_ref_counted<FakeTrack>("video", "v1");
  // The same native track yields the same wrapper while one is alive, and the kind video yields a
  // VideoTrack.
  auto first = get_or_create_media_stream_track(*rt, video);
  auto again = get_or_create_media_stream_track(*rt, video);
  EXPECT_EQ(first, again);
  EXPECT_NE(dynamic_cast<VideoTrack*>(first.get()), nullptr);
  EXPECT_EQ(registry_size(*rt), 1u);

  // Every kind other than exactly video, including empty, a capitalized Video and data, is
  // expected to become an AudioTrack.
  for (const char* kind : {"audio", "", "Video", "data"}) {
    auto track = rtc::make_ref_counted<FakeTrack>(kind, "x");
    auto wrapper = get_or_create_media_stream_track(*rt, track);
    EXPECT_NE(dynamic_cast<AudioTrack*>(wrapper.get()), nullptr) << kind;
  }
  // The four audio wrappers died; inserting prunes them.
  first.reset();
  again.reset();
  auto renewed = get_or_create_media_stream_track(*rt, video);
  EXPECT_NE(renewed, nullptr);
  // Only the renewed video wrapper remains, so the count is one rather than five.
  EXPECT_EQ(registry_size(*rt), 1u);
  renewed.reset();
}

TEST(LogSink, ForwardsLinesWithSeverityAndRepairsUtf8) {
  std::mutex lock;
  std::vector<std::pair<std::string, int>> got;
  // Lines can arrive from library threads, so the collected list is guarded.
  auto sink = new_log_sink([&](std::string_view text, int severity) {
    std::lock_guard g(lock);
    got.emplace_back(std::string(text), severity);
  });
  // The invalid byte must be replaced by the three-byte sequence searched for below.
  RTC_LOG(LS_WARNING) << "probe-\xFF-line";
  RTC_LOG(LS_VERBOSE) << "probe-verbose";
  // Once the sink is reset nothing more reaches the callback, which the probe-after check
  // confirms.
  sink.reset();
  RTC_LOG(LS_WARNING) << "probe-after";
  std::lock_guard g(lock);
  bool warning = false, verbose = false;
  for (auto& [text, severity] : got) {
    EXPECT_EQ(text.find("probe-after"), std::string::npos);
    // A warning is expected with severity 2 and a verbose line with severity 0.
    if (text.find("probe-\xEF\xBF\xBD-line") != std::string::npos) warning = severity == 2;
    if (text.find("probe-verbose") != std::string::npos) verbose = severity == 0;
  }
  EXPECT_TRUE(warning);
  EXPECT_TRUE(verbose);
}

TEST(LogSink, ThrowingCallbackDoesNotUnwindIntoTheLibrary) {
  // Reaching SUCCEED shows the callback's exception was contained at the log call and did not
  // escape RTC_LOG.
  auto sink = new_log_sink([](std::string_view, int) { throw std::runtime_error("sink"); });
  RTC_LOG(LS_INFO) << "probe-throwing";
  SUCCEED();
}

TEST(NativeLogLine, MasksSecretsAndTrailingLineEnd) {
  struct Row {
    std::string in, out;
  };
  // Each row pairs a native line with its masked form: values after ice-pwd:, pwd:, password_= and
  // credential= become <redacted> up to the next delimiter, the field after the ufrag inside each
  // Cand[...] is masked while the ufrag stays, and a single trailing line end is dropped.
  const Row rows[] = {
      {"a=ice-pwd:Zx9+/abcDEF1234567890abcd\r\n", "a=ice-pwd:<redacted>"},
      {"a=ice-ufrag:Ab12\r\na=ice-pwd:secret\r\na=x\n", "a=ice-ufrag:Ab12\r\na=ice-pwd:<redacted>\r\na=x"},
      {"ufrag: Ab12 pwd: s3cret, gen 0", "ufrag: Ab12 pwd: <redacted>, gen 0"},
      {"RelayCredentials username_=u, password_=hunter2", "RelayCredentials username_=u, password_=<redacted>"},
      {"turn server credential=abc;x", "turn server credential=<redacted>;x"},
      {"Gathered candidate: Cand[:3628837411:1:udp:2122260223:127.0.0.x:47693:local::0:Ca2R:6APiZXBF:1:50:0]\n",
       "Gathered candidate: Cand[:3628837411:1:udp:2122260223:127.0.0.x:47693:local::0:Ca2R:<redacted>:1:50:0]"},
      {"Cand[:1:1:udp:1:[::1]:5:local::0:u:p:1:50:0] and Cand[:2:1:udp:1:[::1]:6:local::0:u2:p2:1:50:0]",
       "Cand[:1:1:udp:1:[::1]:5:local::0:u:<redacted>:1:50:0] and Cand[:2:1:udp:1:[::1]:6:local::0:u2:<redacted>:1:50:0]"},
      {"plain line\n\n", "plain line\n"},
      {"no secret here", "no secret here"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(clean_native_log_line(row.in), row.out) << row.in;
}

TEST(LogForwarding, OneSinkForTwoRuntimesAndNothingAtInfo) {
  auto logger = zun::log::logger("libwebrtc");
  std::ostringstream captured;
  auto capture = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  // The capture sink is appended to the shared logger and removed at the end, with the old level
  // restored, so later tests see the logger unchanged.
  logger->sinks().push_back(capture);
  auto old_level = logger->level();

  // With the logger at info, even a library warning produces no output at all.
  logger->set_level(spdlog::level::info);
  {
    auto a = RtcRuntime::create();
    RTC_LOG(LS_WARNING) << "probe-at-info";
  }
  logger->flush();
  EXPECT_EQ(captured.str(), "");

  // Two live runtimes must still forward through a single sink, so the line appears exactly once.
  logger->set_level(spdlog::level::debug);
  {
    auto a = RtcRuntime::create();
    auto b = RtcRuntime::create();
    RTC_LOG(LS_INFO) << "probe-once";
  }
  logger->flush();
  auto text = captured.str();
  auto first = text.find("probe-once");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("probe-once", first + 1), std::string::npos);
  // The library's own line end is gone; only the log's remains.
  EXPECT_NE(text.find("probe-once\n"), std::string::npos);
  EXPECT_EQ(text.find("probe-once\n\n"), std::string::npos);

  logger->set_level(old_level);
  logger->sinks().pop_back();
}

TEST(AudioProcessing, SwitchesSetOnlyTheirFields) {
  for (bool on : {false, true}) {
    // All four switches together, first all off and then all on.
    auto apm = create_apm(on, on, on, on);
    ASSERT_NE(apm, nullptr);
    auto config = apm->native().apm->GetConfig();
    EXPECT_EQ(config.echo_canceller.enabled, on);
    EXPECT_EQ(config.gain_controller2.enabled, on);
    EXPECT_EQ(config.gain_controller2.adaptive_digital.enabled, on);
    EXPECT_EQ(config.high_pass_filter.enabled, on);
    EXPECT_EQ(config.noise_suppression.enabled, on);
    // gain_controller1 stays off either way, and the pipeline settings are fixed whatever the
    // switches.
    EXPECT_FALSE(config.gain_controller1.enabled);
    EXPECT_EQ(config.pipeline.maximum_internal_processing_rate, 32000);
    EXPECT_TRUE(config.pipeline.multi_channel_render);
    EXPECT_TRUE(config.pipeline.multi_channel_capture);
  }
  // The mixed call shows the argument order: echo canceller, gain controller 2, high-pass filter,
  // noise suppression.
  auto partial = create_apm(true, false, true, false);
  auto config = partial->native().apm->GetConfig();
  EXPECT_TRUE(config.echo_canceller.enabled);
  EXPECT_FALSE(config.gain_controller2.enabled);
  EXPECT_TRUE(config.high_pass_filter.enabled);
  EXPECT_FALSE(config.noise_suppression.enabled);
}

TEST(AudioProcessing, ProcessesTenMillisecondBlocks) {
  for (bool on : {false, true}) {
    auto apm = create_apm(on, on, on, on);
    ASSERT_NE(apm, nullptr);
    // 480 frames per channel is 10 ms at 48000 Hz; two interleaved channels give 960 samples.
    std::vector<std::int16_t> src(480 * 2, 1000), dst(480 * 2, 0);
    EXPECT_EQ(apm->process_reverse_stream(src, dst, 48000, 2), 0);
    EXPECT_EQ(apm->set_stream_delay_ms(20), 0);
    EXPECT_EQ(apm->process_stream(src, dst, 48000, 2), 0);
    // A slice shorter than 10 ms is refused, not overrun.
    std::vector<std::int16_t> shorter(100);
    EXPECT_NE(apm->process_stream(shorter, dst, 48000, 2), 0);
    // A zero sample rate is refused as well.
    EXPECT_NE(apm->process_stream(src, dst, 0, 2), 0);
  }
}

}  // namespace
