#pragma once
// Bridge-internal: the library types behind our classes. Only webrtc-bridge sources
// (and its tests) include this; every such file is compiled with -UNDEBUG.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <api/jsep.h>
#include <api/media_stream_interface.h>
#include <api/rtc_error.h>
#include <api/set_local_description_observer_interface.h>
#include <api/set_remote_description_observer_interface.h>
#include <modules/audio_processing/include/audio_processing.h>
#include <rtc_base/thread.h>

#include "base/error.h"
#include "base/log.h"
#include "webrtc_bridge/errors.h"
#include "webrtc_bridge/runtime.h"
#include "webrtc_bridge/session.h"

namespace zun::duzerev_ffi {

struct AudioProcessingModule::Native {
  rtc::scoped_refptr<webrtc::AudioProcessing> apm;
};

struct RtcThread::Native {
  std::unique_ptr<rtc::Thread> thread;
};

// Bridge-side track wrappers; the registry hands out one per native track.
class MediaStreamTrack {
 public:
  MediaStreamTrack(std::shared_ptr<RtcRuntime> runtime, rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track)
      : runtime_(std::move(runtime)), track_(std::move(track)) {}
  virtual ~MediaStreamTrack() = default;
  webrtc::MediaStreamTrackInterface* native() const { return track_.get(); }

 private:
  std::shared_ptr<RtcRuntime> runtime_;
  rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track_;
};

class AudioTrack : public MediaStreamTrack {
  using MediaStreamTrack::MediaStreamTrack;
};

class VideoTrack : public MediaStreamTrack {
  using MediaStreamTrack::MediaStreamTrack;
};

struct RtcRuntime::Native {
  RtcThread::Native network;
  RtcThread::Native worker;
  RtcThread::Native signaling;
  std::mutex registry_lock;
  std::vector<std::weak_ptr<MediaStreamTrack>> tracks;
};

// Same wrapper for the same live native track; dead entries are dropped on insert.
std::shared_ptr<MediaStreamTrack> get_or_create_media_stream_track(
    RtcRuntime& runtime, rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track);
std::size_t registry_size(RtcRuntime& runtime);

// Library error -> our record; a value out of the known range becomes internal error (10).
RtcError to_record(const webrtc::RTCError& error);

// Logs a callback's exception at error instead of letting it unwind into the library.
template <class F>
void guarded_callback(const char* where, F&& f) noexcept {
  try {
    std::forward<F>(f)();
  } catch (const std::exception& e) {
    zun::log::logger("webrtc_bridge")->error("{}: callback failed: {}", where, e.what());
  } catch (...) {
    zun::log::logger("webrtc_bridge")->error("{}: callback failed", where);
  }
}

}  // namespace zun::duzerev_ffi

namespace zun::libwebrtc {

struct SessionDescription::Native {
  std::unique_ptr<webrtc::SessionDescriptionInterface> desc;
};

struct IceCandidate::Native {
  // Empty once the candidate was handed to a connection.
  std::unique_ptr<webrtc::IceCandidateInterface> candidate;
};

// Takes ownership of a library description / candidate.
SessionDescription wrap(std::unique_ptr<webrtc::SessionDescriptionInterface> desc);
IceCandidate wrap(std::unique_ptr<webrtc::IceCandidateInterface> candidate);

}  // namespace zun::libwebrtc

namespace zun::duzerev_ffi {

// The context of one asynchronous call: its completion, called at most once, and the
// release hook, run once if the observer dies without an outcome.
template <class... Args>
class PeerContext {
 public:
  PeerContext(std::function<void(Args...)> complete, std::function<void()> release)
      : complete_(std::move(complete)), release_(std::move(release)) {}
  PeerContext(PeerContext&&) = default;
  PeerContext& operator=(PeerContext&&) = delete;
  PeerContext(const PeerContext&) = delete;
  ~PeerContext() {
    if (release_) guarded_callback("PeerContext::release", [&] { release_(); });
  }
  void complete(const char* where, Args... args) {
    release_ = nullptr;
    auto f = std::move(complete_);
    complete_ = nullptr;
    if (f) guarded_callback(where, [&] { f(std::move(args)...); });
  }

 private:
  std::function<void(Args...)> complete_;
  std::function<void()> release_;
};

using CreateSdpResult = Result<libwebrtc::SessionDescription, RtcError>;
using CreateSdpContext = PeerContext<CreateSdpResult>;
using SetSdpContext = PeerContext<RtcError>;

class NativeCreateSdpObserver : public webrtc::CreateSessionDescriptionObserver {
 public:
  explicit NativeCreateSdpObserver(CreateSdpContext context)
      : context_(std::make_unique<CreateSdpContext>(std::move(context))) {}
  void OnSuccess(webrtc::SessionDescriptionInterface* desc) override;
  void OnFailure(webrtc::RTCError error) override;

 private:
  std::unique_ptr<CreateSdpContext> context_;
};

class NativeSetLocalSdpObserver : public webrtc::SetLocalDescriptionObserverInterface {
 public:
  explicit NativeSetLocalSdpObserver(SetSdpContext context)
      : context_(std::make_unique<SetSdpContext>(std::move(context))) {}
  void OnSetLocalDescriptionComplete(webrtc::RTCError error) override;

 private:
  std::unique_ptr<SetSdpContext> context_;
};

class NativeSetRemoteSdpObserver : public webrtc::SetRemoteDescriptionObserverInterface {
 public:
  explicit NativeSetRemoteSdpObserver(SetSdpContext context)
      : context_(std::make_unique<SetSdpContext>(std::move(context))) {}
  void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override;

 private:
  std::unique_ptr<SetSdpContext> context_;
};

}  // namespace zun::duzerev_ffi

#include <api/field_trials_view.h>
#include <modules/audio_device/include/audio_device.h>
#include <api/peer_connection_interface.h>
#include <rtc_base/network.h>

#include "webrtc_bridge/peer_connection.h"

namespace zun::duzerev_ffi {

// A field-trials view that can copy itself (this library's view has no CreateCopy).
class CopyableFieldTrials : public webrtc::FieldTrialsView {
 public:
  virtual std::unique_ptr<CopyableFieldTrials> create_copy() const = 0;
};

// Null when both switches are off (the library's own defaults apply).
std::unique_ptr<CopyableFieldTrials> make_field_trials(bool zero_playout_delay, bool warp);

}  // namespace zun::duzerev_ffi

namespace zun::libwebrtc {

// The library's factory with what it was built from; every connection holds it.
struct FactoryCore {
  ~FactoryCore();
  std::shared_ptr<duzerev_ffi::RtcRuntime> runtime;
  rtc::scoped_refptr<webrtc::AudioDeviceModule> adm;
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory;
};

struct PeerConnectionFactory::Native {
  std::shared_ptr<FactoryCore> core;
};

// Tests: a factory whose connections see only the given networks.
std::shared_ptr<PeerConnectionFactory> create_factory_with_network(bool zero_playout_delay, bool warp,
                                                                   std::unique_ptr<rtc::NetworkManager> network);

webrtc::PeerConnectionInterface::RTCConfiguration to_native_configuration(RtcConfiguration config);
webrtc::PeerConnectionInterface::RTCOfferAnswerOptions to_library_options(const RtcOfferAnswerOptions& options);

}  // namespace zun::libwebrtc
