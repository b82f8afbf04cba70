// The native factory and peer connections, and their program-side handles.

#include <atomic>
#include <mutex>

#include <api/audio_codecs/audio_decoder_factory_template.h>
#include <api/audio_codecs/audio_encoder_factory_template.h>
#include <api/audio_codecs/g711/audio_decoder_g711.h>
#include <api/audio_codecs/g711/audio_encoder_g711.h>
#include <api/audio_codecs/g722/audio_decoder_g722.h>
#include <api/audio_codecs/g722/audio_encoder_g722.h>
#include <api/audio_codecs/opus/audio_decoder_opus.h>
#include <api/audio_codecs/opus/audio_encoder_opus.h>
#include <api/call/call_factory_interface.h>
#include <api/rtc_event_log/rtc_event_log_factory.h>
#include <api/stats/rtc_stats_collector_callback.h>
#include <api/stats/rtc_stats_report.h>
#include <api/task_queue/default_task_queue_factory.h>
#include <api/video_codecs/builtin_video_decoder_factory.h>
#include <api/video_codecs/builtin_video_encoder_factory.h>
#include <media/engine/webrtc_media_engine.h>
#include <rtc_base/logging.h>

#include "base/async/oneshot.h"
#include "native.h"

namespace zun::duzerev_ffi {

namespace {

// The field-trial keys this bridge answers. The classes below return a value only for their own
// key.
constexpr std::string_view kPlayoutDelayKey = "WebRTC-ForcePlayoutDelay";
constexpr std::string_view kWarpKey = "WebRTC-IceHandshakeDtls";

class ZeroPlayoutDelayFieldTrials final : public CopyableFieldTrials {
 public:
  // Returns the empty string for every other key, which tells CompositeFieldTrials to ask its next
  // child.
  std::string Lookup(absl::string_view key) const override {
    return std::string_view(key.data(), key.size()) == kPlayoutDelayKey ? "min_ms:0,max_ms:0" : "";
  }
  std::unique_ptr<CopyableFieldTrials> create_copy() const override {
    return std::make_unique<ZeroPlayoutDelayFieldTrials>();
  }
};

// This library predates DTLS-in-STUN: the trial is handed over and has no effect.
class EnableWarpFieldTrials final : public CopyableFieldTrials {
 public:
  std::string Lookup(absl::string_view key) const override {
    return std::string_view(key.data(), key.size()) == kWarpKey ? "Enabled" : "";
  }
  std::unique_ptr<CopyableFieldTrials> create_copy() const override {
    return std::make_unique<EnableWarpFieldTrials>();
  }
};

class CompositeFieldTrials final : public CopyableFieldTrials {
 public:
  explicit CompositeFieldTrials(std::vector<std::unique_ptr<CopyableFieldTrials>> children)
      : children_(std::move(children)) {}
  // The first child with a non-empty value wins, so the order of the list built in
  // make_field_trials decides any overlap.
  std::string Lookup(absl::string_view key) const override {
    for (const auto& child : children_) {
      if (auto value = child->Lookup(key); !value.empty()) return value;
    }
    return {};
  }
  // A deep copy: each child copies itself, so the copy shares nothing with this object.
  std::unique_ptr<CopyableFieldTrials> create_copy() const override {
    std::vector<std::unique_ptr<CopyableFieldTrials>> copies;
    for (const auto& child : children_) copies.push_back(child->create_copy());
    return std::make_unique<CompositeFieldTrials>(std::move(copies));
  }

 private:
  std::vector<std::unique_ptr<CopyableFieldTrials>> children_;
};

}  // namespace

std::unique_ptr<CopyableFieldTrials> make_field_trials(bool zero_playout_delay, bool warp) {
  std::vector<std::unique_ptr<CopyableFieldTrials>> list;
  if (zero_playout_delay) list.push_back(std::make_unique<ZeroPlayoutDelayFieldTrials>());
  if (warp) list.push_back(std::make_unique<EnableWarpFieldTrials>());
  // Null when both switches are off. With one switch on, the composite simply holds one child.
  if (list.empty()) return nullptr;
  return std::make_unique<CompositeFieldTrials>(std::move(list));
}

}  // namespace zun::duzerev_ffi

namespace zun::libwebrtc {

using duzerev_ffi::RtcRuntime;

namespace {

RtcError internal(std::string message) { return RtcError{RtcErrorType::Internal, std::move(message)}; }

RtcError from_native(const webrtc::RTCError& error) { return rtc_error_from_record(duzerev_ffi::to_record(error)); }

// Checks the range 0..Last before casting, so each of our enums must be numbered like the
// library's. Example: a signaling value of 6 with Last 5 becomes an Internal error.
template <class E, int Last>
Result<E, RtcError> state_from(std::int32_t value, const char* message) {
  if (value < 0 || value > Last) return std::unexpected(internal(message));
  return static_cast<E>(value);
}

// A connection called from a library thread would run inline there (or wait for itself).
void check_caller(RtcRuntime& runtime) {
  // Aborts the process instead of returning an error when called on any of the runtime's three
  // threads.
  RTC_CHECK(!runtime.signaling_thread().is_current() && !runtime.worker_thread().is_current() &&
            !runtime.network_thread().is_current())
      << "peer connection called from a library thread";
}

// Turns an error into a process abort carrying its message. It is used where the library itself
// reports the value, so an out-of-range state stops the process.
template <class T>
T must(Result<T, RtcError> value) {
  RTC_CHECK(value.has_value()) << value.error().message;
  return *std::move(value);
}

}  // namespace

Result<SignalingState, RtcError> signaling_state_from(std::int32_t value) {
  return state_from<SignalingState, 5>(value, "unknown SignalingState");
}
Result<PeerConnectionState, RtcError> peer_connection_state_from(std::int32_t value) {
  return state_from<PeerConnectionState, 5>(value, "unknown PeerConnectionState");
}
Result<IceConnectionState, RtcError> ice_connection_state_from(std::int32_t value) {
  return state_from<IceConnectionState, 7>(value, "unknown IceConnectionState");
}
Result<IceGatheringState, RtcError> ice_gathering_state_from(std::int32_t value) {
  return state_from<IceGatheringState, 2>(value, "unknown IceGatheringState");
}

RtcOfferAnswerOptions to_native_options(const OfferOptions& options) {
  RtcOfferAnswerOptions out;
  // 0 would make the library take the receive direction off every transceiver of that
  // kind (receive-only ones turn inactive); "not asked" leaves the transceivers alone.
  out.offer_to_receive_video = options.offer_to_receive_video ? 1 : -1;
  out.offer_to_receive_audio = options.offer_to_receive_audio ? 1 : -1;
  // Fields of RtcOfferAnswerOptions not set here keep their defaults.
  out.ice_restart = options.ice_restart;
  return out;
}

RtcOfferAnswerOptions to_native_options(const AnswerOptions&) { return RtcOfferAnswerOptions{}; }

// A field-by-field copy into the library's struct, so the value conventions of both sides match,
// including -1 for "not asked".
webrtc::PeerConnectionInterface::RTCOfferAnswerOptions to_library_options(const RtcOfferAnswerOptions& o) {
  webrtc::PeerConnectionInterface::RTCOfferAnswerOptions out;
  out.offer_to_receive_video = o.offer_to_receive_video;
  out.offer_to_receive_audio = o.offer_to_receive_audio;
  out.voice_activity_detection = o.voice_activity_detection;
  out.ice_restart = o.ice_restart;
  out.use_rtp_mux = o.use_rtp_mux;
  out.raw_packetization_for_video = o.raw_packetization_for_video;
  out.num_simulcast_layers = o.num_simulcast_layers;
  out.use_obsolete_sctp_sdp = o.use_obsolete_sctp_sdp;
  return out;
}

webrtc::PeerConnectionInterface::RTCConfiguration to_native_configuration(RtcConfiguration config) {
  webrtc::PeerConnectionInterface::RTCConfiguration out;
  // config is taken by value, so the server strings can be moved out of it.
  for (auto& server : config.ice_servers) {
    webrtc::PeerConnectionInterface::IceServer native;
    native.username = std::move(server.username);
    native.password = std::move(server.password);
    for (auto& url : server.urls) native.urls.push_back(std::move(url));
    out.servers.push_back(std::move(native));
  }
  // Copied by number, so the gathering-policy enums must stay numbered alike.
  out.continual_gathering_policy = static_cast<webrtc::PeerConnectionInterface::ContinualGatheringPolicy>(
      static_cast<int>(config.continual_gathering_policy));
  // Our transport-type numbering sits one below the library's: our 0 becomes the library's 1.
  out.type =
      static_cast<webrtc::PeerConnectionInterface::IceTransportsType>(static_cast<int>(config.ice_transport_type) + 1);
  // This library has no SCTP SNAP; the switch is accepted and does nothing.
  (void)config.enable_sctp_snap;
  return out;
}

// ---- observer: nine handler slots ----

template <class... Args>
class Slot {
 public:
  void set(std::function<void(Args...)> handler) {
    std::function<void(Args...)> old;
    {
      std::lock_guard lock(lock_);
      // `old` takes the previous handler, which is destroyed when the function ends, after the
      // lock is released.
      old = std::exchange(handler_, std::move(handler));
    }
    // The old handler is destroyed outside the lock: its destructor may touch the slot.
  }
  bool empty() const {
    std::lock_guard lock(lock_);
    return !handler_;
  }
  // Copied under the lock and run outside it, so a handler may set its own slot.
  template <class Make>
  void fire(const char* where, Make&& make) {
    // make() runs only after a handler is found and inside guarded_callback. A throw from make or
    // from the handler is logged and does not reach the library thread.
    std::function<void(Args...)> handler;
    {
      std::lock_guard lock(lock_);
      handler = handler_;
    }
    if (!handler) return;
    duzerev_ffi::guarded_callback(where, [&] { std::apply(handler, make()); });
  }

 private:
  mutable std::mutex lock_;
  std::function<void(Args...)> handler_;
};

// Shared by the PeerConnection handle, which installs handlers, and NativeObserver, which fires
// them from library threads.
class PeerObserver {
 public:
  Slot<PeerConnectionState> connection_state;     // 0
  Slot<IceCandidate> ice_candidate;               // 2
  Slot<IceCandidateError> ice_candidate_error;    // 3
  Slot<IceConnectionState> ice_connection_state;  // 4
  Slot<IceGatheringState> ice_gathering_state;    // 5
  Slot<std::uint32_t> negotiation_needed;         // 6
  Slot<SignalingState> signaling_state;           // 7
  Slot<TrackEvent> track;                         // 8
  // Set before the library's Close: nothing is delivered afterwards.
  std::atomic<bool> closed{false};
};

// ---- pending asynchronous operations ----

// The sending half of one pending operation; close() drops every one still waiting.
class PendingOps {
 public:
  template <class T>
  struct Entry {
    // Guards sender. Whichever side takes the sender out first (a completion or a cancel) is the
    // only one that acts on it.
    std::mutex lock;
    std::optional<async::OneshotSender<T>> sender;
  };

  template <class T>
  std::shared_ptr<Entry<T>> add(async::OneshotSender<T> sender) {
    auto entry = std::make_shared<Entry<T>>();
    entry->sender.emplace(std::move(sender));
    std::lock_guard lock(lock_);
    // Entries are held weakly, and expired ones are pruned on every add, so the list grows only
    // with operations still pending.
    std::erase_if(cancels_, [](const auto& c) { return c.first.expired(); });
    // The cancel also holds the entry weakly; for an entry already released it does nothing.
    cancels_.emplace_back(entry, [weak = std::weak_ptr<Entry<T>>(entry)] {
      if (auto e = weak.lock()) {
        std::lock_guard l(e->lock);
        e->sender.reset();
      }
    });
    return entry;
  }

  // The cancels are moved out under lock_ and run after it is released, so dropping a sender,
  // which ends its receiver's wait, never happens while lock_ is held.
  void cancel_all() {
    std::vector<std::function<void()>> cancels;
    {
      std::lock_guard lock(lock_);
      for (auto& [alive, cancel] : cancels_) cancels.push_back(std::move(cancel));
      cancels_.clear();
    }
    for (auto& cancel : cancels) cancel();
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> cancels_;
};

// Hands a value from the library's signaling thread to the waiting task. The oneshot's
// send never runs the receiver inline; a receiver that has gone drops the value.
template <class T>
void hand_over(RtcRuntime& runtime, PendingOps::Entry<T>& entry, T value) {
  // Aborts when not on the signaling thread, the thread this bridge expects every completion to
  // arrive on.
  RTC_CHECK(runtime.signaling_thread().is_current()) << "completion off the signaling thread";
  std::optional<async::OneshotSender<T>> sender;
  {
    std::lock_guard lock(entry.lock);
    // The swap takes the sender out, so a later hand_over or cancel finds nothing, and at most one
    // value is sent per entry.
    sender.swap(entry.sender);
  }
  if (sender) (void)std::move(*sender).send(std::move(value));
}

// Each transceiver handle keeps the runtime, the factory core and the connection alive for as long
// as it exists.
struct RtpTransceiver::Native {
  std::shared_ptr<RtcRuntime> runtime;
  std::shared_ptr<FactoryCore> core;
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc;
  rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver;
};

class NativeObserver : public webrtc::PeerConnectionObserver {
 public:
  NativeObserver(std::shared_ptr<RtcRuntime> runtime, std::shared_ptr<PeerObserver> observer)
      : runtime_(std::move(runtime)), observer_(std::move(observer)) {}

  // Called after the connection is created, because the library needs this observer to create it.
  void set_connection(rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc, std::shared_ptr<FactoryCore> core) {
    pc_ = std::move(pc);
    core_ = std::move(core);
  }

  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState state) override {
    // must() aborts on a state outside our enum. The same pattern is used by the other state
    // callbacks below.
    if (live())
      observer_->signaling_state.fire("on_signaling_change",
                                      [&] { return std::tuple(must(signaling_state_from(static_cast<int>(state)))); });
  }
  void OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface>) override {}
  void OnRemoveStream(rtc::scoped_refptr<webrtc::MediaStreamInterface>) override {}
  // Data channels come with their own handle type; until then the channel is released.
  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
  void OnRenegotiationNeeded() override {}
  void OnNegotiationNeededEvent(uint32_t event_id) override {
    if (live()) observer_->negotiation_needed.fire("on_negotiation_needed_event", [&] { return std::tuple(event_id); });
  }
  void OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState) override {}
  void OnStandardizedIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState state) override {
    if (live())
      observer_->ice_connection_state.fire("on_standardized_ice_connection_change", [&] {
        return std::tuple(must(ice_connection_state_from(static_cast<int>(state))));
      });
  }
  void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state) override {
    if (live())
      observer_->connection_state.fire("on_connection_change", [&] {
        return std::tuple(must(peer_connection_state_from(static_cast<int>(state))));
      });
  }
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state) override {
    if (live())
      observer_->ice_gathering_state.fire("on_ice_gathering_change", [&] {
        return std::tuple(must(ice_gathering_state_from(static_cast<int>(state))));
      });
  }
  // Returns early when the observer is closed or the library passes a null candidate.
  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override {
    if (!live() || !candidate) return;
    observer_->ice_candidate.fire("on_ice_candidate", [&] {
      std::string text;
      candidate->ToString(&text);
      // A new library candidate is built from the mid, index and candidate, so the wrapped
      // IceCandidate owns its own object and not the library's pointer.
      std::unique_ptr<webrtc::IceCandidateInterface> copy(
          webrtc::CreateIceCandidate(candidate->sdp_mid(), candidate->sdp_mline_index(), candidate->candidate()));
      return std::tuple(wrap(std::move(copy)));
    });
  }
  void OnIceCandidateError(const std::string& address, int port, const std::string& url, int error_code,
                           const std::string& error_text) override {
    if (live())
      observer_->ice_candidate_error.fire("on_ice_candidate_error", [&] {
        return std::tuple(IceCandidateError{address, port, url, error_code, error_text});
      });
  }
  void OnIceCandidatesRemoved(const std::vector<cricket::Candidate>&) override {}
  void OnIceConnectionReceivingChange(bool) override {}
  void OnIceSelectedCandidatePairChanged(const cricket::CandidatePairChangeEvent&) override {}
  void OnAddTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface>,
                  const std::vector<rtc::scoped_refptr<webrtc::MediaStreamInterface>>&) override {}
  void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override {
    if (!live()) return;
    // Nothing is looked up when no handler is installed.
    observer_->track.fire("on_track", [&] {
      // The receiver, its track and the stream ids are read only when a handler is set, because
      // fire calls this lambda only then.
      auto receiver = transceiver->receiver();
      auto stream_ids = receiver->stream_ids();
      auto track = receiver->track();
      auto native = std::make_shared<RtpTransceiver::Native>(RtpTransceiver::Native{runtime_, core_, pc_, transceiver});
      // A receiver without a track gives an empty kind and an empty id.
      return std::tuple(TrackEvent{RtpTransceiver(std::move(native)), track ? track->kind() : "",
                                   track ? track->id() : "", std::move(stream_ids)});
    });
  }
  void OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface>) override {}
  void OnInterestingUsage(int) override {}

 private:
  // Once close() sets the flag, every callback above drops its event.
  bool live() const { return !observer_->closed.load(); }

  std::shared_ptr<RtcRuntime> runtime_;
  std::shared_ptr<PeerObserver> observer_;
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc_;
  std::shared_ptr<FactoryCore> core_;
};

}  // namespace zun::libwebrtc

namespace zun::libwebrtc {

// Members in release order reversed: the connection goes before its observer, the
// factory and last the runtime (whose threads must outlive every proxy).
struct PeerConnection::Native {
  // Closes the connection first and then frees the native observer, since the library keeps a
  // plain pointer to the observer. Clearing pc makes a second close impossible.
  ~Native() {
    RTC_LOG(LS_VERBOSE) << "PeerConnection::~PeerConnection()";
    // Closed before the observer goes: the library keeps a plain pointer to it.
    if (pc) close();
    pc = nullptr;
    native_observer.reset();
  }
  // The order matters. The flag stops callbacks and makes late results count as cancelled; pending
  // waits end next; only then does the library close the connection.
  void close() {
    observer->closed.store(true);
    pending.cancel_all();
    pc->Close();
  }

  std::shared_ptr<RtcRuntime> runtime;
  std::shared_ptr<FactoryCore> core;
  std::shared_ptr<PeerObserver> observer;
  std::unique_ptr<NativeObserver> native_observer;
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc;
  // Senders of every create, set, add-candidate and stats call still waiting; cancelled by
  // close().
  PendingOps pending;
};

namespace {

RtpTransceiver wrap_transceiver(PeerConnection::Native& n, rtc::scoped_refptr<webrtc::RtpTransceiverInterface> t) {
  return RtpTransceiver(
      std::make_shared<RtpTransceiver::Native>(RtpTransceiver::Native{n.runtime, n.core, n.pc, std::move(t)}));
}

template <class T>
RtcError cancelled(std::string_view op) {
  return internal(std::string(op) + " cancelled");
}

}  // namespace

RtpTransceiver::RtpTransceiver(std::shared_ptr<Native> native) : native_(std::move(native)) {}

MediaType RtpTransceiver::media_type() const {
  // Any media type other than video is reported as Audio.
  return native_->transceiver->media_type() == cricket::MEDIA_TYPE_VIDEO ? MediaType::Video : MediaType::Audio;
}

std::optional<std::string> RtpTransceiver::mid() const {
  auto mid = native_->transceiver->mid();
  if (!mid) return std::nullopt;
  return *mid;
}

RtpTransceiverDirection RtpTransceiver::direction() const {
  // Copied by number, so both direction enums must stay numbered alike; the same holds in
  // add_transceiver_for_media.
  return static_cast<RtpTransceiverDirection>(static_cast<int>(native_->transceiver->direction()));
}

Result<void, RtcError> RtpTransceiver::remove_track() const {
  check_caller(*native_->runtime);
  // Removes the track through this transceiver's sender, and maps a library error onto RtcError.
  auto error = native_->pc->RemoveTrackOrError(native_->transceiver->sender());
  if (!error.ok()) return std::unexpected(from_native(error));
  return {};
}

PeerConnection::PeerConnection(std::shared_ptr<Native> native, std::shared_ptr<PeerObserver> observer)
    : native_(std::move(native)), observer_(std::move(observer)) {}

Result<RtpTransceiver, RtcError> PeerConnection::add_transceiver_for_media(MediaType media_type,
                                                                           RtpTransceiverDirection direction) {
  check_caller(*native_->runtime);
  webrtc::RtpTransceiverInit init;
  init.direction = static_cast<webrtc::RtpTransceiverDirection>(static_cast<int>(direction));
  auto type = media_type == MediaType::Video ? cricket::MEDIA_TYPE_VIDEO : cricket::MEDIA_TYPE_AUDIO;
  // A library error is mapped through from_native; success wraps the new transceiver with this
  // connection's runtime, core and connection.
  auto result = native_->pc->AddTransceiver(type, init);
  if (!result.ok()) return std::unexpected(from_native(result.error()));
  return wrap_transceiver(*native_, result.MoveValue());
}

Result<void, RtcError> PeerConnection::set_configuration(RtcConfiguration config) {
  check_caller(*native_->runtime);
  // Applied as a whole, like at creation.
  auto error = native_->pc->SetConfiguration(to_native_configuration(std::move(config)));
  if (!error.ok()) return std::unexpected(from_native(error));
  return {};
}

SignalingState PeerConnection::signaling_state() const {
  check_caller(*native_->runtime);
  // The state getters check the caller first, then abort via must() if the library returns a value
  // outside our enum.
  return must(signaling_state_from(static_cast<int>(native_->pc->signaling_state())));
}

PeerConnectionState PeerConnection::connection_state() const {
  check_caller(*native_->runtime);
  return must(peer_connection_state_from(static_cast<int>(native_->pc->peer_connection_state())));
}

IceConnectionState PeerConnection::ice_connection_state() const {
  check_caller(*native_->runtime);
  return must(ice_connection_state_from(static_cast<int>(native_->pc->standardized_ice_connection_state())));
}

IceGatheringState PeerConnection::ice_gathering_state() const {
  check_caller(*native_->runtime);
  return must(ice_gathering_state_from(static_cast<int>(native_->pc->ice_gathering_state())));
}

namespace {

// The description getters must read on the signaling thread; the copy is ours.
std::optional<SessionDescription> copy_description(PeerConnection::Native& n, bool local) {
  // Checked first because the blocking_call below must not be made from a library thread.
  check_caller(*n.runtime);
  std::unique_ptr<webrtc::SessionDescriptionInterface> copy;
  n.runtime->signaling_thread().blocking_call([&] {
    auto* desc = local ? n.pc->current_local_description() : n.pc->current_remote_description();
    // A missing description gives nullopt. Otherwise the clone, made on the signaling thread,
    // belongs to the caller.
    if (desc) copy = desc->Clone();
  });
  if (!copy) return std::nullopt;
  return wrap(std::move(copy));
}

}  // namespace

std::optional<SessionDescription> PeerConnection::current_local_description() const {
  return copy_description(*native_, true);
}

std::optional<SessionDescription> PeerConnection::current_remote_description() const {
  return copy_description(*native_, false);
}

std::vector<RtpTransceiver> PeerConnection::transceivers() const {
  check_caller(*native_->runtime);
  std::vector<RtpTransceiver> out;
  for (auto& t : native_->pc->GetTransceivers()) out.push_back(wrap_transceiver(*native_, t));
  return out;
}

void PeerConnection::close() {
  check_caller(*native_->runtime);
  native_->close();
}

// ---- asynchronous operations ----

namespace {

using SdpResult = Result<SessionDescription, RtcError>;
using VoidResult = Result<void, RtcError>;

VoidResult to_void_result(const duzerev_ffi::RtcError& record) {
  // Error type 0 in a record means success.
  if (record.error_type == 0) return {};
  return std::unexpected(rtc_error_from_record(record));
}

template <class T>
boost::asio::awaitable<T> await_result(PeerConnection::Native& n, async::OneshotReceiver<T> rx, std::string_view op) {
  // An empty receive means the sender was dropped, either by close()'s cancel_all or by a context
  // release hook.
  auto got = co_await rx.recv();
  // A result that raced with close() is dropped like one arriving after it.
  if (!got || n.observer->closed.load()) co_return std::unexpected(cancelled<T>(op));
  co_return std::move(*got);
}

boost::asio::awaitable<SdpResult> create_sdp(std::shared_ptr<PeerConnection::Native> n, RtcOfferAnswerOptions options,
                                             bool offer) {
  check_caller(*n->runtime);
  const std::string_view op = offer ? "create_offer" : "create_answer";
  // The oneshot is made before the closed check. An early return just drops both ends.
  auto [tx, rx] = async::oneshot<SdpResult>();
  if (n->observer->closed.load()) co_return std::unexpected(cancelled<SdpResult>(op));
  auto entry = n->pending.add(std::move(tx));
  auto runtime = n->runtime;
  duzerev_ffi::CreateSdpContext context(
      [runtime, entry](duzerev_ffi::CreateSdpResult result) {
        SdpResult value =
            result ? SdpResult(std::move(*result)) : SdpResult(std::unexpected(rtc_error_from_record(result.error())));
        hand_over(*runtime, *entry, std::move(value));
      },
      // Abandoned by the library: the sender goes and the waiter sees "... cancelled".
      [entry] {
        std::lock_guard lock(entry->lock);
        entry->sender.reset();
      });
  // The ref-counted observer owns the context. When the observer is destroyed without an outcome,
  // the context's release hook runs.
  auto observer = rtc::make_ref_counted<duzerev_ffi::NativeCreateSdpObserver>(std::move(context));
  auto native_options = to_library_options(options);
  if (offer) n->pc->CreateOffer(observer.get(), native_options);
  else n->pc->CreateAnswer(observer.get(), native_options);
  // Drops our reference. If the library holds none, the observer dies here, its release hook drops
  // the sender, and the wait ends as cancelled.
  observer = nullptr;
  auto result = co_await await_result<SdpResult>(*n, std::move(rx), op);
  co_return result;
}

boost::asio::awaitable<VoidResult> set_sdp(std::shared_ptr<PeerConnection::Native> n, SessionDescription desc,
                                           bool local) {
  check_caller(*n->runtime);
  const std::string_view op = local ? "set_local_description" : "set_remote_description";
  auto [tx, rx] = async::oneshot<VoidResult>();
  if (n->observer->closed.load()) co_return std::unexpected(cancelled<VoidResult>(op));
  auto entry = n->pending.add(std::move(tx));
  auto runtime = n->runtime;
  duzerev_ffi::SetSdpContext context(
      [runtime, entry](duzerev_ffi::RtcError record) { hand_over(*runtime, *entry, to_void_result(record)); },
      [entry] {
        std::lock_guard lock(entry->lock);
        entry->sender.reset();
      });
  // release() gives up our wrapper, so the description itself passes to the library and desc is
  // left without one.
  auto copy = std::move(desc).release();
  if (local) {
    n->pc->SetLocalDescription(std::move(copy->desc),
                               rtc::make_ref_counted<duzerev_ffi::NativeSetLocalSdpObserver>(std::move(context)));
  } else {
    n->pc->SetRemoteDescription(std::move(copy->desc),
                                rtc::make_ref_counted<duzerev_ffi::NativeSetRemoteSdpObserver>(std::move(context)));
  }
  // The awaited result may still come back as cancelled if close() ran meanwhile, even when the
  // library completed.
  auto result = co_await await_result<VoidResult>(*n, std::move(rx), op);
  co_return result;
}

class NativeStatsCollector : public webrtc::RTCStatsCollectorCallback {
 public:
  NativeStatsCollector(std::shared_ptr<RtcRuntime> runtime,
                       std::shared_ptr<PendingOps::Entry<Result<std::string, RtcError>>> entry)
      : runtime_(std::move(runtime)), entry_(std::move(entry)) {}
  void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) override {
    // A null or empty report gives an empty string. The JSON passes through to_valid_utf8, so the
    // caller always gets valid UTF-8.
    std::string text = report && report->size() > 0 ? report->ToJson() : std::string();
    hand_over(*runtime_, *entry_, Result<std::string, RtcError>(duzerev_ffi::to_valid_utf8(text)));
  }

 private:
  std::shared_ptr<RtcRuntime> runtime_;
  std::shared_ptr<PendingOps::Entry<Result<std::string, RtcError>>> entry_;
};

}  // namespace

boost::asio::awaitable<SdpResult> PeerConnection::create_offer(OfferOptions options) {
  auto native = to_native_options(options);
  auto result = co_await create_sdp(native_, native, true);
  co_return result;
}

boost::asio::awaitable<SdpResult> PeerConnection::create_answer(AnswerOptions options) {
  auto native = to_native_options(options);
  auto result = co_await create_sdp(native_, native, false);
  co_return result;
}

boost::asio::awaitable<VoidResult> PeerConnection::set_local_description(SessionDescription desc) {
  auto result = co_await set_sdp(native_, std::move(desc), true);
  co_return result;
}

boost::asio::awaitable<VoidResult> PeerConnection::set_remote_description(SessionDescription desc) {
  auto result = co_await set_sdp(native_, std::move(desc), false);
  co_return result;
}

boost::asio::awaitable<VoidResult> PeerConnection::add_ice_candidate(IceCandidate candidate) {
  auto n = native_;
  check_caller(*n->runtime);
  auto [tx, rx] = async::oneshot<VoidResult>();
  if (n->observer->closed.load()) co_return std::unexpected(cancelled<VoidResult>("add_ice_candidate"));
  // Moving the library candidate out means a candidate can be added only once. Any handle sharing
  // this Native then finds it empty and gets "candidate already used".
  auto native = std::move(candidate.native()->candidate);
  if (!native) co_return std::unexpected(internal("candidate already used"));
  auto entry = n->pending.add(std::move(tx));
  auto runtime = n->runtime;
  // The completion keeps the entry alive through its capture and sends from the signaling thread.
  n->pc->AddIceCandidate(std::move(native), [runtime, entry](webrtc::RTCError error) {
    hand_over(*runtime, *entry, to_void_result(duzerev_ffi::to_record(error)));
  });
  auto result = co_await await_result<VoidResult>(*n, std::move(rx), "add_ice_candidate");
  co_return result;
}

boost::asio::awaitable<Result<std::string, RtcError>> PeerConnection::get_stats() {
  using StatsResult = Result<std::string, RtcError>;
  auto n = native_;
  check_caller(*n->runtime);
  auto [tx, rx] = async::oneshot<StatsResult>();
  if (n->observer->closed.load()) co_return std::unexpected(cancelled<StatsResult>("get_stats"));
  auto entry = n->pending.add(std::move(tx));
  auto collector = rtc::make_ref_counted<NativeStatsCollector>(n->runtime, entry);
  n->pc->GetStats(collector.get());
  // After this the collector holds the only references to itself and to the entry, besides
  // whatever the library holds.
  collector = nullptr;
  entry = nullptr;
  auto result = co_await await_result<StatsResult>(*n, std::move(rx), "get_stats");
  co_return result;
}

// ---- handler setters ----

void PeerConnection::set_on_connection_state_change(std::function<void(PeerConnectionState)> h) {
  observer_->connection_state.set(std::move(h));
}
void PeerConnection::set_on_ice_candidate(std::function<void(IceCandidate)> h) {
  observer_->ice_candidate.set(std::move(h));
}
void PeerConnection::set_on_ice_candidate_error(std::function<void(IceCandidateError)> h) {
  observer_->ice_candidate_error.set(std::move(h));
}
void PeerConnection::set_on_ice_connection_state_change(std::function<void(IceConnectionState)> h) {
  observer_->ice_connection_state.set(std::move(h));
}
void PeerConnection::set_on_ice_gathering_state_change(std::function<void(IceGatheringState)> h) {
  observer_->ice_gathering_state.set(std::move(h));
}
void PeerConnection::set_on_negotiation_needed(std::function<void(std::uint32_t)> h) {
  observer_->negotiation_needed.set(std::move(h));
}
void PeerConnection::set_on_signaling_state_change(std::function<void(SignalingState)> h) {
  observer_->signaling_state.set(std::move(h));
}
void PeerConnection::set_on_track(std::function<void(TrackEvent)> h) { observer_->track.set(std::move(h)); }

// ---- factory ----

FactoryCore::~FactoryCore() {
  RTC_LOG(LS_VERBOSE) << "PeerConnectionFactory::~PeerConnectionFactory()";
  // The factory is released first, and only then the audio device, which must be freed on the
  // worker thread.
  factory = nullptr;
  // The audio device lives on the worker thread.
  if (adm) runtime->worker_thread().blocking_call([&] { adm = nullptr; });
}

PeerConnectionFactory::PeerConnectionFactory(std::unique_ptr<Native> native) : native_(std::move(native)) {}
PeerConnectionFactory::~PeerConnectionFactory() = default;

std::shared_ptr<PeerConnectionFactory> create_factory_with_network(bool zero_playout_delay, bool warp,
                                                                   std::unique_ptr<rtc::NetworkManager> network) {
  auto core = std::make_shared<FactoryCore>();
  // Each factory starts its own runtime, and with it the process-wide setup that the first live
  // runtime performs.
  core->runtime = RtcRuntime::create();
  auto& rt = core->runtime->native();

  webrtc::PeerConnectionFactoryDependencies deps;
  deps.network_thread = rt.network.thread.get();
  deps.worker_thread = rt.worker.thread.get();
  deps.signaling_thread = rt.signaling.thread.get();
  // Sockets come from the network thread's socket server.
  deps.socket_factory = rt.network.thread->socketserver();
  deps.task_queue_factory = webrtc::CreateDefaultTaskQueueFactory();
  deps.event_log_factory = std::make_unique<webrtc::RtcEventLogFactory>(deps.task_queue_factory.get());
  deps.call_factory = webrtc::CreateCallFactory();
  // Only a test network manager is passed in; without one the library picks its own.
  if (network) deps.network_manager = std::move(network);
  // No environment object in this library: the view goes into the dependencies.
  deps.trials = duzerev_ffi::make_field_trials(zero_playout_delay, warp);
  if (zero_playout_delay) {
    RTC_LOG(LS_INFO) << "WebRTC zero playout delay enabled with field trial: "
                     << "WebRTC-ForcePlayoutDelay/min_ms:0,max_ms:0/";
  }
  if (warp) {
    RTC_LOG(LS_INFO) << "WebRTC WARP: SPED enabled via field trial WebRTC-IceHandshakeDtls/Enabled/ "
                        "(SNAP via RtcConfiguration.enable_sctp_snap)";
  }

  // Until our own audio device lands, the library's dummy one.
  auto* tq = deps.task_queue_factory.get();
  // The dummy audio device is created on the worker thread, which is also where FactoryCore's
  // destructor frees it.
  rt.worker.thread->BlockingCall(
      [&] { core->adm = webrtc::AudioDeviceModule::Create(webrtc::AudioDeviceModule::kDummyAudio, tq); });

  cricket::MediaEngineDependencies media;
  media.task_queue_factory = tq;
  media.adm = core->adm;
  // The library's "builtin" audio factories have no Opus in this build.
  media.audio_encoder_factory =
      webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus, webrtc::AudioEncoderG722, webrtc::AudioEncoderG711>();
  media.audio_decoder_factory =
      webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus, webrtc::AudioDecoderG722, webrtc::AudioDecoderG711>();
  media.audio_processing = webrtc::AudioProcessingBuilder().Create();
  media.video_encoder_factory = webrtc::CreateBuiltinVideoEncoderFactory();
  media.video_decoder_factory = webrtc::CreateBuiltinVideoDecoderFactory();
  media.trials = deps.trials.get();
  deps.media_engine = cricket::CreateMediaEngine(std::move(media));

  core->factory = webrtc::CreateModularPeerConnectionFactory(std::move(deps));
  // A failure is only logged here. create_peer_connection then reports it as "failed to initialize
  // pc".
  if (!core->factory) {
    RTC_LOG_ERR(LS_ERROR) << "Failed to create PeerConnectionFactory";
  }
  return std::make_shared<PeerConnectionFactory>(
      std::make_unique<PeerConnectionFactory::Native>(PeerConnectionFactory::Native{std::move(core)}));
}

std::shared_ptr<PeerConnectionFactory> PeerConnectionFactory::create(bool zero_playout_delay, bool warp) {
  return create_factory_with_network(zero_playout_delay, warp, nullptr);
}

Result<PeerConnection, RtcError> PeerConnectionFactory::create_peer_connection(RtcConfiguration config) {
  auto& core = native_->core;
  // The missing-factory check comes before check_caller, so a failed factory returns an error even
  // on a library thread.
  if (!core->factory) return std::unexpected(internal("failed to initialize pc"));
  check_caller(*core->runtime);
  auto observer = std::make_shared<PeerObserver>();
  auto n = std::make_shared<PeerConnection::Native>();
  n->runtime = core->runtime;
  n->core = core;
  n->observer = observer;
  // The native observer is built before the connection because the dependencies take a pointer to
  // it.
  n->native_observer = std::make_unique<NativeObserver>(core->runtime, observer);
  webrtc::PeerConnectionDependencies deps(n->native_observer.get());
  auto created =
      core->factory->CreatePeerConnectionOrError(to_native_configuration(std::move(config)), std::move(deps));
  if (!created.ok()) {
    RTC_LOG(LS_ERROR) << "Failed to create peer connection: " << created.error().message();
    // On failure the observer is freed, and nothing else keeps n.
    n->native_observer.reset();
    return std::unexpected(internal("failed to initialize pc"));
  }
  n->pc = created.MoveValue();
  // Only now can track events build transceiver handles with the connection and core.
  n->native_observer->set_connection(n->pc, core);
  return PeerConnection(std::move(n), std::move(observer));
}

}  // namespace zun::libwebrtc
