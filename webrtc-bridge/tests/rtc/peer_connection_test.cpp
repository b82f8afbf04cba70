/*
 * Tests the bridge's PeerConnection wrapper with two connections of one factory on a fake loopback
 * network. Async calls are driven to completion by block_on on a one-worker runtime, and
 * descriptions and candidates cross between the connections only as text. Events records callbacks
 * under a mutex while the test thread does all the acting. Pair builds both sides, negotiates,
 * trickles candidates and tears down in close, release, factory order. The other tests cover
 * handler replacement, cancellation after close, candidate errors, and the plain conversions of
 * configuration, options, state numbers and field trials.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include <rtc_base/fake_network.h>

#include "base/async/runtime.h"
#include "base/json/json.h"
#include "native.h"

namespace {

using namespace zun::libwebrtc;
using namespace std::chrono_literals;
namespace async = zun::async;

template <class T>
T run(async::Runtime& rt, boost::asio::awaitable<T> task) {
  // Records a test failure when the task yields no value, before taking it out.
  auto result = rt.block_on(std::move(task));
  EXPECT_TRUE(result.has_value());
  return std::move(*result);
}

std::shared_ptr<PeerConnectionFactory> loopback_factory(bool zero = false, bool warp = false) {
  auto network = std::make_unique<rtc::FakeNetworkManager>();
  network->AddInterface(rtc::SocketAddress("127.0.0.1", 0));
  return create_factory_with_network(zero, warp, std::move(network));
}

// Polls every 10 ms until limit (15 s by default) and checks once more after the deadline, so a
// condition that turns true at the last moment still counts.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

std::string ufrag(const std::string& sdp) {
  std::smatch m;
  // The first a=ice-ufrag value, or "" when the text has none.
  return std::regex_search(sdp, m, std::regex("a=ice-ufrag:([^\r\n]+)")) ? m[1].str() : "";
}

// What one side's handlers saw; handlers only record, the test thread acts.
struct Events {
  // Handlers run on library threads, so every list below is read and written under this lock.
  std::mutex lock;
  std::vector<IceCandidate> candidates;
  std::vector<PeerConnectionState> states;
  std::vector<SignalingState> signaling;
  std::vector<TrackEvent> tracks;
  std::atomic<int> after_close{0};

  void attach(PeerConnection& pc) {
    pc.set_on_ice_candidate([this](IceCandidate c) {
      std::lock_guard g(lock);
      candidates.push_back(std::move(c));
    });
    pc.set_on_connection_state_change([this](PeerConnectionState s) {
      std::lock_guard g(lock);
      states.push_back(s);
    });
    pc.set_on_signaling_state_change([this](SignalingState s) {
      std::lock_guard g(lock);
      signaling.push_back(s);
    });
    pc.set_on_track([this](TrackEvent e) {
      std::lock_guard g(lock);
      tracks.push_back(std::move(e));
    });
  }
  // Swaps the queue out, so each candidate is forwarded exactly once.
  std::vector<IceCandidate> take() {
    std::lock_guard g(lock);
    return std::exchange(candidates, {});
  }
  // Only the most recent state counts: a side that connected and then moved on is not connected.
  bool connected() {
    std::lock_guard g(lock);
    return !states.empty() && states.back() == PeerConnectionState::Connected;
  }
};

// Two connections of one factory on loopback, negotiated through SDP text.
struct Pair {
  // Declared first, so the runtime is destroyed after the connections and the factory.
  async::Runtime rt{async::RuntimeOptions{.worker_threads = 1, .name = "pc"}};
  std::shared_ptr<PeerConnectionFactory> factory = loopback_factory();
  std::optional<PeerConnection> a, b;
  Events ea, eb;

  Pair() {
    a.emplace(factory->create_peer_connection({}).value());
    b.emplace(factory->create_peer_connection({}).value());
    ea.attach(*a);
    eb.attach(*b);
  }
  ~Pair() {
    // Shutdown order: close, release the connections and the factory, then the threads.
    a->close();
    b->close();
    a.reset();
    b.reset();
    factory.reset();
  }

  // a offers and b answers. Each description is re-parsed from its text before the other side sets
  // it, so only SDP text crosses. The function returns an empty pair when either description
  // cannot be created.
  std::pair<std::string, std::string> negotiate(OfferOptions options = {}) {
    auto offer = run(rt, a->create_offer(options));
    EXPECT_TRUE(offer.has_value()) << (offer ? "" : offer.error().to_string());
    if (!offer) return {};
    auto offer_text = offer->to_string();
    EXPECT_TRUE(run(rt, a->set_local_description(std::move(*offer))).has_value());
    EXPECT_TRUE(
        run(rt, b->set_remote_description(SessionDescription::parse(offer_text, SdpType::Offer).value())).has_value());
    auto answer = run(rt, b->create_answer({}));
    EXPECT_TRUE(answer.has_value());
    if (!answer) return {};
    auto answer_text = answer->to_string();
    EXPECT_TRUE(run(rt, b->set_local_description(std::move(*answer))).has_value());
    EXPECT_TRUE(run(rt, a->set_remote_description(SessionDescription::parse(answer_text, SdpType::Answer).value()))
                    .has_value());
    return {offer_text, answer_text};
  }

  // Trickles candidates (through their text, as over the wire) until both are up.
  bool connect() {
    return wait_for([&] {
      // Each poll drains both queues: a's candidates go to b and b's to a, each rebuilt from its
      // mid, m-line index and text.
      for (auto [from, to] : {std::pair{&ea, &*b}, std::pair{&eb, &*a}}) {
        for (auto& c : from->take()) {
          auto parsed = IceCandidate::parse(c.sdp_mid(), c.sdp_mline_index(), c.candidate());
          EXPECT_TRUE(parsed.has_value());
          if (parsed) {
            EXPECT_TRUE(run(rt, to->add_ice_candidate(std::move(*parsed))).has_value());
          }
        }
      }
      // Done when both sides last reported Connected.
      return ea.connected() && eb.connected();
    });
  }
};

TEST(PeerConnection, LoopbackNegotiatesOpusConnectsRenegotiatesAndRestartsIce) {
  Pair p;
  // A send-receive audio transceiver gives the offer its audio section, while there is no current
  // local description yet.
  ASSERT_TRUE(p.a->add_transceiver_for_media(MediaType::Audio, RtpTransceiverDirection::SendRecv));
  EXPECT_FALSE(p.a->current_local_description().has_value());
  auto [offer, answer] = p.negotiate();
  // The offer is expected to use payload type 111 for opus.
  EXPECT_NE(offer.find("a=rtpmap:111 opus/48000/2"), std::string::npos) << offer;
  EXPECT_NE(answer.find("opus/48000/2"), std::string::npos);
  ASSERT_TRUE(p.connect());
  EXPECT_EQ(p.a->connection_state(), PeerConnectionState::Connected);
  EXPECT_EQ(p.a->signaling_state(), SignalingState::Stable);
  {
    std::lock_guard g(p.eb.lock);
    // b has seen one audio track, on the transceiver that took mid "0".
    ASSERT_EQ(p.eb.tracks.size(), 1u);
    EXPECT_EQ(p.eb.tracks[0].track_kind, "audio");
    EXPECT_EQ(p.eb.tracks[0].transceiver.mid(), std::optional<std::string>("0"));
  }
  auto local = p.a->current_local_description();
  ASSERT_TRUE(local);
  auto kept = local->to_string();

  // Statistics during the call: a JSON array our reader takes.
  auto stats = run(p.rt, p.a->get_stats());
  ASSERT_TRUE(stats.has_value());
  ASSERT_FALSE(stats->empty());
  // The stats text must parse as JSON; on failure its first 200 bytes are shown.
  auto parsed = zun::json::parse(*stats);
  ASSERT_TRUE(parsed.has_value()) << stats->substr(0, 200);

  // Renegotiation with a receive-only video transceiver.
  auto video = p.a->add_transceiver_for_media(MediaType::Video, RtpTransceiverDirection::RecvOnly);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->direction(), RtpTransceiverDirection::RecvOnly);
  auto [offer2, answer2] = p.negotiate();
  EXPECT_NE(offer2.find("m=video"), std::string::npos);
  // The min turns a missing "m=video" into substr(size), an empty string, instead of an
  // out-of-range throw.
  auto video_offer = offer2.substr(std::min(offer2.find("m=video"), offer2.size()));
  EXPECT_NE(video_offer.find("a=recvonly"), std::string::npos) << offer2;
  // The answerer has nothing to send on it.
  auto video_answer = answer2.substr(std::min(answer2.find("m=video"), answer2.size()));
  // The answerer has nothing to send on a receive-only offer, so its section says inactive.
  EXPECT_NE(video_answer.find("a=inactive"), std::string::npos) << answer2;
  EXPECT_EQ(p.a->transceivers().size(), 2u);
  // The second media section takes mid "1".
  EXPECT_EQ(video->mid(), std::optional<std::string>("1"));
  // A copy handed out earlier does not follow later negotiation.
  EXPECT_EQ(local->to_string(), kept);

  // ICE restart: new ufrag, still connected.
  auto [offer3, answer3] = p.negotiate(OfferOptions{.ice_restart = true});
  EXPECT_NE(ufrag(offer3), ufrag(offer2));
  EXPECT_FALSE(ufrag(offer3).empty());
  ASSERT_TRUE(p.connect());

  // New servers after connecting.
  RtcConfiguration config;
  config.ice_servers.push_back({{"stun:127.0.0.1:3478"}, "", ""});
  // Changing ICE servers on a live connection succeeds and leaves it connected.
  EXPECT_TRUE(p.a->set_configuration(config).has_value());
  EXPECT_EQ(p.a->connection_state(), PeerConnectionState::Connected);

  // Closing a live connection: its own state changes reach no handler.
  std::atomic<int> after_close{0};
  // Handlers are set on every state slot so that any event fired by close would be counted.
  p.a->set_on_connection_state_change([&](PeerConnectionState) { ++after_close; });
  p.a->set_on_signaling_state_change([&](SignalingState) { ++after_close; });
  p.a->set_on_ice_connection_state_change([&](IceConnectionState) { ++after_close; });
  p.a->set_on_ice_gathering_state_change([&](IceGatheringState) { ++after_close; });
  p.a->close();
  EXPECT_EQ(p.a->signaling_state(), SignalingState::Closed);
  // Waits 200 ms so late events would have time to arrive before the count is checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(after_close.load(), 0);
}

TEST(PeerConnection, HandlersMayClearTheirOwnSlotAndThrow) {
  Pair p;
  std::atomic<int> calls{0};
  // Runs on the signaling thread: clears its own slot (no deadlock), then throws (logged).
  p.a->set_on_ice_candidate([&](IceCandidate) {
    ++calls;
    // Clearing its own slot from inside the call must not deadlock; the exception is caught and
    // logged by the bridge, and the test continues.
    p.a->set_on_ice_candidate(nullptr);
    throw std::runtime_error("handler failed");
  });
  ASSERT_TRUE(p.a->add_transceiver_for_media(MediaType::Audio, RtpTransceiverDirection::SendRecv));
  p.negotiate();
  // Both sides keep gathering and trickling: later candidates find the slot empty.
  ASSERT_TRUE(p.connect());
  // Only the first candidate reached the handler; later ones found the slot empty.
  EXPECT_EQ(calls.load(), 1);
  // Replacing a handler destroys the old one before the setter returns.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  // The handler's capture holds a second reference to token, so token.reset alone leaves it alive.
  p.a->set_on_negotiation_needed([token](std::uint32_t) {});
  token.reset();
  EXPECT_FALSE(watch.expired());
  p.a->set_on_negotiation_needed(nullptr);
  // Setting the slot to null destroys the old handler and its capture before the setter returns.
  EXPECT_TRUE(watch.expired());
}

TEST(PeerConnection, DroppedWithoutCloseKeepsTransceiversUsable) {
  auto factory = loopback_factory();
  std::optional<RtpTransceiver> transceiver;
  {
    auto pc = factory->create_peer_connection({}).value();
    std::atomic<int> calls{0};
    pc.set_on_signaling_state_change([&](SignalingState) { ++calls; });
    transceiver = pc.add_transceiver_for_media(MediaType::Audio, RtpTransceiverDirection::RecvOnly).value();
    // Released here: the connection closes before its observer goes, silently.
    pc = PeerConnection(nullptr, nullptr);
    EXPECT_EQ(calls.load(), 0);
  }
  EXPECT_EQ(transceiver->media_type(), MediaType::Audio);
  // The transceiver stays usable after its connection is gone, and it has no mid because it was
  // never negotiated.
  EXPECT_FALSE(transceiver->mid().has_value());
  transceiver.reset();
  factory.reset();
}

TEST(PeerConnection, CloseCancelsPendingAndStopsEvents) {
  Pair p;
  ASSERT_TRUE(p.a->add_transceiver_for_media(MediaType::Audio, RtpTransceiverDirection::SendRecv));
  // An offer is pending while the connection closes.
  p.rt.start();
  // The runtime is started so the offer can be pending on it while the test thread closes the
  // connection.
  auto pending = p.rt.spawn(p.a->create_offer({}));
  p.a->close();
  // The outer value is the joined task's result and the inner one is the call's own; it must be an
  // Internal error naming the cancelled operation.
  auto result = pending.blocking_join();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), (RtcError{RtcErrorType::Internal, "create_offer cancelled"}));

  std::atomic<int> calls{0};
  p.a->set_on_signaling_state_change([&](SignalingState) { ++calls; });
  p.a->set_on_connection_state_change([&](PeerConnectionState) { ++calls; });
  EXPECT_EQ(p.a->signaling_state(), SignalingState::Closed);

  auto candidate = IceCandidate::parse("0", 0, "candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host generation 0");
  ASSERT_TRUE(candidate);
  auto offer_b = run(p.rt, p.b->create_offer({}));
  ASSERT_TRUE(offer_b);
  auto text = offer_b->to_string();
  struct Row {
    std::string name;
    std::function<boost::asio::awaitable<zun::Result<void, RtcError>>()> call;
  };
  // Every call made after close fails with "<operation> cancelled" and type Internal.
  auto cancelled = [](std::string op) { return RtcError{RtcErrorType::Internal, op + " cancelled"}; };
  EXPECT_EQ(run(p.rt, p.a->create_offer({})).error(), cancelled("create_offer"));
  EXPECT_EQ(run(p.rt, p.a->create_answer({})).error(), cancelled("create_answer"));
  EXPECT_EQ(run(p.rt, p.a->set_local_description(SessionDescription::parse(text, SdpType::Offer).value())).error(),
            cancelled("set_local_description"));
  EXPECT_EQ(run(p.rt, p.a->set_remote_description(SessionDescription::parse(text, SdpType::Offer).value())).error(),
            cancelled("set_remote_description"));
  EXPECT_EQ(run(p.rt, p.a->add_ice_candidate(std::move(*candidate))).error(), cancelled("add_ice_candidate"));
  EXPECT_EQ(run(p.rt, p.a->get_stats()).error(), cancelled("get_stats"));
  std::this_thread::sleep_for(50ms);
  // Neither state handler fires after close.
  EXPECT_EQ(calls.load(), 0);
}

TEST(PeerConnection, CandidateErrorsAreValues) {
  Pair p;
  // Before any remote description.
  auto candidate = IceCandidate::parse("0", 0, "candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host generation 0");
  ASSERT_TRUE(candidate);
  auto kept = *candidate;
  // Without a remote description the candidate is refused, and the refusal carries a message.
  auto early = run(p.rt, p.a->add_ice_candidate(std::move(*candidate)));
  ASSERT_FALSE(early.has_value());
  EXPECT_FALSE(early.error().message.empty());
  // A used candidate is empty.
  EXPECT_TRUE(kept.candidate().empty());
  // Malformed lines never reach the connection.
  for (const char* line : {"candidate:garbage", "", "candidate:1 1 udp x 127.0.0.1 1 typ host"}) {
    // An unparsable body, an empty line and a non-numeric priority all fail at parse.
    EXPECT_FALSE(IceCandidate::parse("0", 0, line).has_value()) << line;
  }
  // A remote description that does not parse as an answer in this state.
  ASSERT_TRUE(p.a->add_transceiver_for_media(MediaType::Audio, RtpTransceiverDirection::SendRecv));
  auto offer = run(p.rt, p.a->create_offer({}));
  ASSERT_TRUE(offer);
  auto wrong =
      run(p.rt, p.a->set_remote_description(SessionDescription::parse(offer->to_string(), SdpType::Answer).value()));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().error_type, RtcErrorType::InvalidState) << wrong.error().message;
}

TEST(PeerConnection, RefusedConfigurationFailsToInitialize) {
  auto factory = loopback_factory();
  RtcConfiguration config;
  config.ice_servers.push_back({{"not-a-url"}, "u", "p"});
  auto pc = factory->create_peer_connection(config);
  ASSERT_FALSE(pc.has_value());
  // A server URL the library refuses makes creation fail with this fixed error.
  EXPECT_EQ(pc.error(), (RtcError{RtcErrorType::Internal, "failed to initialize pc"}));
}

TEST(PeerConnection, ConfigurationConversion) {
  RtcConfiguration config;
  config.ice_servers.push_back({{"stun:a", "turn:b?transport=udp", "turns:c"}, "user", "pass"});
  config.ice_servers.push_back({{"stun:d"}, "", ""});
  config.continual_gathering_policy = ContinualGatheringPolicy::GatherOnce;
  auto native = to_native_configuration(config);
  ASSERT_EQ(native.servers.size(), 2u);
  EXPECT_EQ(native.servers[0].urls, (std::vector<std::string>{"stun:a", "turn:b?transport=udp", "turns:c"}));
  EXPECT_EQ(native.servers[0].username, "user");
  EXPECT_EQ(native.servers[0].password, "pass");
  EXPECT_EQ(native.continual_gathering_policy, webrtc::PeerConnectionInterface::GATHER_ONCE);
  EXPECT_TRUE(to_native_configuration({}).servers.empty());
  // IceTransportsType is expected to map to the library's numbers 1, 2 and 3 for Relay, NoHost and
  // All, and GatherContinually to 1.
  for (auto [ours, theirs] : {std::pair{IceTransportsType::Relay, 1}, std::pair{IceTransportsType::NoHost, 2},
                              std::pair{IceTransportsType::All, 3}}) {
    RtcConfiguration c;
    c.ice_transport_type = ours;
    c.continual_gathering_policy = ContinualGatheringPolicy::GatherContinually;
    auto n = to_native_configuration(c);
    EXPECT_EQ(static_cast<int>(n.type), theirs);
    EXPECT_EQ(static_cast<int>(n.continual_gathering_policy), 1);
  }
}

TEST(PeerConnection, OfferAnswerOptions) {
  auto plain = to_native_options(OfferOptions{});
  // Not 0: that would strip the receive direction from every transceiver of the kind.
  EXPECT_EQ(plain.offer_to_receive_audio, -1);
  EXPECT_EQ(plain.offer_to_receive_video, -1);
  auto restart = to_native_options(OfferOptions{.ice_restart = true});
  auto expected = plain;
  expected.ice_restart = true;
  EXPECT_EQ(restart, expected);
  auto both = to_native_options(OfferOptions{.offer_to_receive_audio = true, .offer_to_receive_video = true});
  EXPECT_EQ(both.offer_to_receive_audio, 1);
  EXPECT_EQ(both.offer_to_receive_video, 1);
  auto answer = to_native_options(AnswerOptions{});
  // An answer gets -1 for both receive counts; to_library_options turns on voice activity
  // detection and RTP mux and asks for one simulcast layer.
  EXPECT_EQ(answer, (RtcOfferAnswerOptions{-1, -1, true, false, true, false, 1, false}));
  auto lib = to_library_options(answer);
  EXPECT_EQ(lib.offer_to_receive_audio, -1);
  EXPECT_TRUE(lib.voice_activity_detection);
  EXPECT_TRUE(lib.use_rtp_mux);
  EXPECT_EQ(lib.num_simulcast_layers, 1);
}

TEST(PeerConnection, StateMappings) {
  struct Row {
    int last;
    std::function<bool(int)> ok;
    std::string unknown;
    std::function<std::string(int)> message;
  };
  auto msg = [](auto r) { return r ? std::string() : r.error().message; };
  std::vector<Row> rows{
      {5, [](int v) { return signaling_state_from(v).has_value(); }, "unknown SignalingState",
       [&](int v) { return msg(signaling_state_from(v)); }},
      {5, [](int v) { return peer_connection_state_from(v).has_value(); }, "unknown PeerConnectionState",
       [&](int v) { return msg(peer_connection_state_from(v)); }},
      {7, [](int v) { return ice_connection_state_from(v).has_value(); }, "unknown IceConnectionState",
       [&](int v) { return msg(ice_connection_state_from(v)); }},
      {2, [](int v) { return ice_gathering_state_from(v).has_value(); }, "unknown IceGatheringState",
       [&](int v) { return msg(ice_gathering_state_from(v)); }},
  };
  for (auto& row : rows) {
    // Every value from 0 to last must map; last + 1 and -1 must fail with the "unknown ..."
    // message.
    for (int v = 0; v <= row.last; ++v) EXPECT_TRUE(row.ok(v)) << row.unknown << v;
    EXPECT_EQ(row.message(row.last + 1), row.unknown);
    EXPECT_EQ(row.message(-1), row.unknown);
  }
  // Same numbering as the library.
  EXPECT_EQ(ice_connection_state_from(webrtc::PeerConnectionInterface::kIceConnectionMax).value(),
            IceConnectionState::Max);
  EXPECT_EQ(signaling_state_from(webrtc::PeerConnectionInterface::kHaveRemotePrAnswer).value(),
            SignalingState::HaveRemotePrAnswer);
  EXPECT_EQ(peer_connection_state_from(static_cast<int>(webrtc::PeerConnectionInterface::PeerConnectionState::kFailed))
                .value(),
            PeerConnectionState::Failed);
  EXPECT_EQ(ice_gathering_state_from(webrtc::PeerConnectionInterface::kIceGatheringComplete).value(),
            IceGatheringState::Complete);
}

TEST(FieldTrials, Table) {
  using zun::duzerev_ffi::make_field_trials;
  // With both switches off there is no field-trial object at all.
  EXPECT_EQ(make_field_trials(false, false), nullptr);
  struct Row {
    bool zero, warp;
    std::string delay, dtls;
  };
  for (auto row : {Row{true, false, "min_ms:0,max_ms:0", ""}, Row{false, true, "", "Enabled"},
                   Row{true, true, "min_ms:0,max_ms:0", "Enabled"}}) {
    auto trials = make_field_trials(row.zero, row.warp);
    ASSERT_TRUE(trials);
    auto copy = trials->create_copy();
    for (auto* view : {trials.get(), copy.get()}) {
      // Lookups are exact and case-sensitive: a lower-cased key, a longer key and a prefix all
      // give "". A copy answers the same as the original.
      EXPECT_EQ(view->Lookup("WebRTC-ForcePlayoutDelay"), row.delay);
      EXPECT_EQ(view->Lookup("WebRTC-IceHandshakeDtls"), row.dtls);
      EXPECT_EQ(view->Lookup("webrtc-forceplayoutdelay"), "");
      EXPECT_EQ(view->Lookup("WebRTC-IceHandshakeDtlsX"), "");
      EXPECT_EQ(view->Lookup("WebRTC-IceHandshake"), "");
      EXPECT_EQ(view->Lookup("Other"), "");
    }
  }
}

TEST(FieldTrials, InfoLinesFollowTheSwitches) {
  const std::string delay =
      "WebRTC zero playout delay enabled with field trial: WebRTC-ForcePlayoutDelay/min_ms:0,max_ms:0/";
  const std::string warp = "WebRTC WARP: SPED enabled via field trial WebRTC-IceHandshakeDtls/Enabled/";
  for (auto [z, w] : {std::pair{false, false}, std::pair{false, true}, std::pair{true, true}}) {
    std::mutex lock;
    std::string lines;
    {
      // The sink receives each native log line as its text and appends it under the lock.
      auto sink = zun::duzerev_ffi::new_log_sink([&](std::string_view m, int) {
        std::lock_guard g(lock);
        lines.append(m);
      });
      // The sink and the factory are both destroyed at the end of the block, before lines is
      // checked.
      auto factory = zun::libwebrtc::PeerConnectionFactory::create(z, w);
    }
    // Each info line must appear exactly when its switch is on.
    EXPECT_EQ(lines.find(delay) != std::string::npos, z) << z << w;
    EXPECT_EQ(lines.find(warp) != std::string::npos, w) << z << w;
  }
}

}  // namespace
