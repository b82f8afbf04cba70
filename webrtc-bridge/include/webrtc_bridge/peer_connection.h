#pragma once
// Peer connections for the rest of the program: the factory, the connection handle with
// its synchronous and asynchronous operations, and the observer's handler slots. No
// libwebrtc here; the native objects stay inside the bridge.
//
// Threading: call a connection from our own threads (a runtime task), never from a
// library thread or from inside a handler: handlers run on the library's signaling
// thread and must only hand their payload over (queue it) and return.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "webrtc_bridge/errors.h"
#include "webrtc_bridge/session.h"

namespace zun::libwebrtc {

// ---- states, numbered as the library numbers them ----

enum class SignalingState : std::uint8_t {
  Stable = 0,
  HaveLocalOffer,
  HaveLocalPrAnswer,
  HaveRemoteOffer,
  HaveRemotePrAnswer,
  Closed
};
enum class PeerConnectionState : std::uint8_t { New = 0, Connecting, Connected, Disconnected, Failed, Closed };
enum class IceConnectionState : std::uint8_t {
  New = 0,
  Checking,
  Connected,
  Completed,
  Failed,
  Disconnected,
  Closed,
  Max
};
enum class IceGatheringState : std::uint8_t { New = 0, Gathering, Complete };
enum class MediaType : std::uint8_t { Audio = 0, Video = 1 };

// Native value -> enumeration; out of range is an Internal "unknown SignalingState" etc.
Result<SignalingState, RtcError> signaling_state_from(std::int32_t value);
Result<PeerConnectionState, RtcError> peer_connection_state_from(std::int32_t value);
Result<IceConnectionState, RtcError> ice_connection_state_from(std::int32_t value);
Result<IceGatheringState, RtcError> ice_gathering_state_from(std::int32_t value);

// ---- configuration ----

enum class ContinualGatheringPolicy : std::uint8_t { GatherOnce = 0, GatherContinually = 1 };
// The library numbers these one higher (its 0, "none", is never produced).
enum class IceTransportsType : std::uint8_t { Relay = 0, NoHost = 1, All = 2 };

struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string password;
};

struct RtcConfiguration {
  std::vector<IceServer> ice_servers;
  ContinualGatheringPolicy continual_gathering_policy = ContinualGatheringPolicy::GatherContinually;
  // Passed on; this library has no SCTP SNAP and ignores it.
  bool enable_sctp_snap = false;
  IceTransportsType ice_transport_type = IceTransportsType::All;
};

struct OfferOptions {
  bool ice_restart = false;
  bool offer_to_receive_audio = false;
  bool offer_to_receive_video = false;
};

struct AnswerOptions {};

// The record handed to the library, field for field its offer/answer options.
struct RtcOfferAnswerOptions {
  std::int32_t offer_to_receive_video = -1;
  std::int32_t offer_to_receive_audio = -1;
  bool voice_activity_detection = true;
  bool ice_restart = false;
  bool use_rtp_mux = true;
  bool raw_packetization_for_video = false;
  std::int32_t num_simulcast_layers = 1;
  bool use_obsolete_sctp_sdp = false;

  friend bool operator==(const RtcOfferAnswerOptions&, const RtcOfferAnswerOptions&) = default;
};

RtcOfferAnswerOptions to_native_options(const OfferOptions& options);
RtcOfferAnswerOptions to_native_options(const AnswerOptions& options);

// ---- event payloads ----

struct IceCandidateError {
  std::string address;
  std::int32_t port = 0;
  std::string url;
  std::int32_t error_code = 0;
  std::string error_text;
};

enum class RtpTransceiverDirection : std::uint8_t { SendRecv = 0, SendOnly, RecvOnly, Inactive, Stopped };

// One transceiver of a connection.
class RtpTransceiver {
 public:
  struct Native;
  explicit RtpTransceiver(std::shared_ptr<Native> native);

  MediaType media_type() const;
  // Empty until negotiated.
  std::optional<std::string> mid() const;
  RtpTransceiverDirection direction() const;
  // The sender's track leaves the connection (the transceiver stays).
  Result<void, RtcError> remove_track() const;

  const std::shared_ptr<Native>& native() const { return native_; }

 private:
  std::shared_ptr<Native> native_;
};

// A remote track arrived. Receiver, stream and track objects come with the media types;
// until then their identifiers.
struct TrackEvent {
  RtpTransceiver transceiver;
  std::string track_kind;  // "audio" or "video"
  std::string track_id;
  std::vector<std::string> stream_ids;
};

// ---- the connection ----

class PeerObserver;

class PeerConnection {
 public:
  struct Native;

  PeerConnection(std::shared_ptr<Native> native, std::shared_ptr<PeerObserver> observer);

  // Synchronous operations.
  Result<RtpTransceiver, RtcError> add_transceiver_for_media(MediaType media_type, RtpTransceiverDirection direction);
  Result<void, RtcError> set_configuration(RtcConfiguration config);
  SignalingState signaling_state() const;
  PeerConnectionState connection_state() const;
  IceConnectionState ice_connection_state() const;
  IceGatheringState ice_gathering_state() const;
  std::optional<SessionDescription> current_local_description() const;
  std::optional<SessionDescription> current_remote_description() const;
  std::vector<RtpTransceiver> transceivers() const;
  // Ends the connection. No handler runs afterwards and every pending operation ends
  // with its "... cancelled" error.
  void close();

  // Asynchronous operations; results come back from the library's signaling thread.
  boost::asio::awaitable<Result<SessionDescription, RtcError>> create_offer(OfferOptions options);
  boost::asio::awaitable<Result<SessionDescription, RtcError>> create_answer(AnswerOptions options);
  boost::asio::awaitable<Result<void, RtcError>> set_local_description(SessionDescription desc);
  boost::asio::awaitable<Result<void, RtcError>> set_remote_description(SessionDescription desc);
  boost::asio::awaitable<Result<void, RtcError>> add_ice_candidate(IceCandidate candidate);
  // The library's statistics report as JSON text (an array); empty text for no records.
  boost::asio::awaitable<Result<std::string, RtcError>> get_stats();

  // Handler slots. A handler runs on the library's signaling thread; it may replace or
  // clear handlers (its own slot too) but must not call a connection.
  void set_on_connection_state_change(std::function<void(PeerConnectionState)> handler);
  void set_on_ice_candidate(std::function<void(IceCandidate)> handler);
  void set_on_ice_candidate_error(std::function<void(IceCandidateError)> handler);
  void set_on_ice_connection_state_change(std::function<void(IceConnectionState)> handler);
  void set_on_ice_gathering_state_change(std::function<void(IceGatheringState)> handler);
  void set_on_negotiation_needed(std::function<void(std::uint32_t)> handler);
  void set_on_signaling_state_change(std::function<void(SignalingState)> handler);
  void set_on_track(std::function<void(TrackEvent)> handler);

  Native& native() const { return *native_; }

 private:
  std::shared_ptr<Native> native_;
  std::shared_ptr<PeerObserver> observer_;
};

// ---- the factory ----

class PeerConnectionFactory {
 public:
  struct Native;

  // Builds the runtime threads, the audio device, the codec factories, the field trials
  // and the library's factory. zero_playout_delay and warp pick the field trials.
  static std::shared_ptr<PeerConnectionFactory> create(bool zero_playout_delay, bool warp);

  explicit PeerConnectionFactory(std::unique_ptr<Native> native);
  ~PeerConnectionFactory();

  // Internal "failed to initialize pc" when the library refuses the configuration.
  Result<PeerConnection, RtcError> create_peer_connection(RtcConfiguration config);

  Native& native() const { return *native_; }

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace zun::libwebrtc
