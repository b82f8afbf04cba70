/*
 * Builds two peer connections from one factory on a single bridge runtime, both gathering only on
 * a fake loopback interface, and drives them from the test thread. Each Peer is the observer of
 * its own connection and only records what the library reports, under its mutex. PeerPair reads
 * those records back and forwards them to the other side. The expected order is construction, then
 * negotiate(), then connect(), and the destructor releases objects in the order the library needs.
 * Every SDP and candidate crosses through the bridge's parse and to_string types rather than being
 * handed over as native objects.
 */
#pragma once
// Two real peer connections of the library on one bridge runtime, loopback only, with
// the bridge's own observers and value types for offers, answers and candidates.

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <api/audio_codecs/builtin_audio_decoder_factory.h>
#include <api/audio_codecs/builtin_audio_encoder_factory.h>
#include <api/create_peerconnection_factory.h>
#include <api/peer_connection_interface.h>
#include <api/video_codecs/builtin_video_decoder_factory.h>
#include <api/video_codecs/builtin_video_encoder_factory.h>
#include <p2p/base/basic_packet_socket_factory.h>
#include <p2p/client/basic_port_allocator.h>
#include <rtc_base/fake_network.h>

#include "native.h"

namespace rtc_test {

using namespace zun::duzerev_ffi;
using zun::libwebrtc::IceCandidate;
using zun::libwebrtc::SessionDescription;

// One gathered candidate flattened to text, plus the mid and m-line index needed to parse it back
// on the receiving connection.
struct GatheredCandidate {
  std::string mid;
  int index;
  std::string text;
};

// Observer callbacks arrive on library threads while the test thread polls, so every recorded
// field is read and written under lock.
class Peer : public webrtc::PeerConnectionObserver {
 public:
  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
  // Channels opened by the remote side are held here so their proxies stay referenced until the
  // destructor clears them before the connections and factory.
  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel) override {
    std::lock_guard g(lock);
    remote_channels.push_back(channel);
  }
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
  // Only records; the test thread hands candidates to the other connection.
  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override {
    std::string text;
    // The candidate is serialized here because only its text, mid and index are stored.
    candidate->ToString(&text);
    std::lock_guard g(lock);
    candidates.push_back({candidate->sdp_mid(), candidate->sdp_mline_index(), text});
  }
  void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state) override {
    std::lock_guard g(lock);
    connection = state;
  }

  std::vector<GatheredCandidate> take_candidates() {
    std::lock_guard g(lock);
    // Swaps in an empty vector, so each candidate is handed out exactly once; a call with nothing
    // newly gathered returns empty.
    return std::exchange(candidates, {});
  }
  webrtc::PeerConnectionInterface::PeerConnectionState state() {
    std::lock_guard g(lock);
    return connection;
  }

  rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc;
  std::mutex lock;
  std::vector<GatheredCandidate> candidates;
  std::vector<rtc::scoped_refptr<webrtc::DataChannelInterface>> remote_channels;
  // Changes only through OnConnectionChange; connect() waits for kConnected on both peers.
  webrtc::PeerConnectionInterface::PeerConnectionState connection =
      webrtc::PeerConnectionInterface::PeerConnectionState::kNew;
};

class PeerPair {
 public:
  // turn_password: adds a TURN server on loopback (nothing listens there) with that
  // credential, so the logs can be checked for it.
  explicit PeerPair(std::string turn_password = {}) : runtime(RtcRuntime::create()) {
    // The factory runs on the runtime's network, worker and signaling threads; the null arguments
    // take the library's defaults for those slots.
    auto& n = runtime->native();
    factory = webrtc::CreatePeerConnectionFactory(
        n.network.thread.get(), n.worker.thread.get(), n.signaling.thread.get(), nullptr,
        webrtc::CreateBuiltinAudioEncoderFactory(), webrtc::CreateBuiltinAudioDecoderFactory(),
        webrtc::CreateBuiltinVideoEncoderFactory(), webrtc::CreateBuiltinVideoDecoderFactory(), nullptr, nullptr);
    network = std::make_unique<rtc::FakeNetworkManager>();
    network->AddInterface(rtc::SocketAddress("127.0.0.1", 0));
    // Both peers share this socket factory, built on the network thread's socket server, and the
    // fake network above.
    sockets = std::make_unique<rtc::BasicPacketSocketFactory>(n.network.thread->socketserver());
    for (auto* peer : {&a, &b}) {
      webrtc::PeerConnectionInterface::RTCConfiguration config;
      config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
      // An empty password adds no ICE server at all; otherwise both peers get the same UDP and TCP
      // TURN entries.
      if (!turn_password.empty()) {
        webrtc::PeerConnectionInterface::IceServer turn;
        turn.urls = {"turn:127.0.0.1:3478?transport=udp", "turn:127.0.0.1:3478?transport=tcp"};
        turn.username = "turn-user";
        turn.password = turn_password;
        config.servers.push_back(turn);
      }
      // The Peer itself is the observer, so a and b must outlive their connections, which the
      // destructor arranges by nulling pc first.
      webrtc::PeerConnectionDependencies deps(peer);
      deps.allocator = std::make_unique<cricket::BasicPortAllocator>(network.get(), sockets.get());
      auto created = factory->CreatePeerConnectionOrError(config, std::move(deps));
      // On failure pc stays null; the destructor checks for that, while negotiate() and connect()
      // require both connections to exist.
      if (created.ok()) peer->pc = created.MoveValue();
    }
  }

  // Shutdown order: close, release every proxy and the factory, then stop the threads.
  ~PeerPair() {
    for (auto* peer : {&a, &b}) {
      if (peer->pc) peer->pc->Close();
    }
    // Data channel proxies are released before the connections and factory they belong to.
    channels.clear();
    a.remote_channels.clear();
    b.remote_channels.clear();
    a.pc = nullptr;
    b.pc = nullptr;
    // The factory's last reference is dropped while the runtime's threads it uses are still
    // running.
    factory = nullptr;
    // The fake network and socket factory are bound to the network thread, so they are destroyed
    // on it.
    runtime->network_thread().blocking_call([&] {
      network.reset();
      sockets.reset();
    });
    // The runtime goes last so its threads stop only after nothing above can post work to them.
    runtime.reset();
  }

  // Blocks the caller until the observer reports; the promise lives in a shared_ptr so whichever
  // callback fires can fulfil it regardless of how long the observer lives.
  static zun::duzerev_ffi::CreateSdpResult create(webrtc::PeerConnectionInterface& pc, bool offer) {
    std::promise<CreateSdpResult> done;
    auto future = done.get_future();
    auto shared = std::make_shared<std::promise<CreateSdpResult>>(std::move(done));
    CreateSdpContext context(
        [shared](CreateSdpResult r) { shared->set_value(std::move(r)); },
        [shared] { shared->set_value(std::unexpected(RtcError{.error_type = 10, .message = "abandoned"})); });
    auto observer = rtc::make_ref_counted<NativeCreateSdpObserver>(std::move(context));
    webrtc::PeerConnectionInterface::RTCOfferAnswerOptions options;
    if (offer) pc.CreateOffer(observer.get(), options);
    else pc.CreateAnswer(observer.get(), options);
    // Only the test's own reference is dropped here; the result still arrives through the shared
    // promise.
    observer = nullptr;
    return future.get();
  }

  // Applies a clone of desc, leaving the caller's description usable; local picks the local setter
  // and observer, otherwise the remote ones. The returned error has error_type 0 on success, which
  // is what negotiate() checks.
  static RtcError set(webrtc::PeerConnectionInterface& pc, const SessionDescription& desc, bool local) {
    auto shared = std::make_shared<std::promise<RtcError>>();
    auto future = shared->get_future();
    SetSdpContext context([shared](RtcError e) { shared->set_value(std::move(e)); },
                          [shared] { shared->set_value(RtcError{.error_type = 10, .message = "abandoned"}); });
    auto copy = std::move(desc.clone()).release();
    if (local) {
      pc.SetLocalDescription(std::move(copy->desc),
                             rtc::make_ref_counted<NativeSetLocalSdpObserver>(std::move(context)));
    } else {
      pc.SetRemoteDescription(std::move(copy->desc),
                              rtc::make_ref_counted<NativeSetRemoteSdpObserver>(std::move(context)));
    }
    return future.get();
  }

  // Offer/answer through the SDP text, as it would cross the wire. Returns both texts.
  std::pair<std::string, std::string> negotiate() {
    // The offer is set locally on a, then re-parsed from its text for b, so any mismatch between
    // serialization and parsing surfaces here.
    auto offer = create(*a.pc, true);
    // A failed offer returns two empty texts; a failed answer below returns only the offer text.
    if (!offer) return {};
    auto offer_text = offer->to_string();
    EXPECT_EQ(set(*a.pc, *offer, true).error_type, 0);
    auto remote_offer = SessionDescription::parse(offer_text, zun::libwebrtc::SdpType::Offer);
    EXPECT_TRUE(remote_offer.has_value());
    EXPECT_EQ(set(*b.pc, *remote_offer, false).error_type, 0);
    auto answer = create(*b.pc, false);
    if (!answer) return {offer_text, {}};
    auto answer_text = answer->to_string();
    EXPECT_EQ(set(*b.pc, *answer, true).error_type, 0);
    auto remote_answer = SessionDescription::parse(answer_text, zun::libwebrtc::SdpType::Answer);
    EXPECT_TRUE(remote_answer.has_value());
    EXPECT_EQ(set(*a.pc, *remote_answer, false).error_type, 0);
    return {offer_text, answer_text};
  }

  // Trickles candidates both ways until both connections are up or the deadline passes.
  bool connect(std::chrono::seconds deadline) {
    using State = webrtc::PeerConnectionInterface::PeerConnectionState;
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      // Both directions are drained on every pass, so candidates gathered late on either side are
      // still forwarded.
      for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        for (auto& c : from->take_candidates()) {
          auto parsed = IceCandidate::parse(c.mid, c.index, c.text);
          EXPECT_TRUE(parsed.has_value()) << c.text;
          if (!parsed) continue;
          // The completion result is ignored; a rejected candidate only shows up as the peers
          // never both reaching kConnected.
          to->pc->AddIceCandidate(std::move(parsed->native()->candidate), [](webrtc::RTCError) {});
        }
      }
      if (a.state() == State::kConnected && b.state() == State::kConnected) return true;
      // Polls every 20 ms, so a 5 s deadline allows roughly 250 rounds.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::shared_ptr<RtcRuntime> runtime;
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory;
  std::unique_ptr<rtc::FakeNetworkManager> network;
  std::unique_ptr<rtc::BasicPacketSocketFactory> sockets;
  Peer a, b;
  std::vector<rtc::scoped_refptr<webrtc::DataChannelInterface>> channels;
};

}  // namespace rtc_test
