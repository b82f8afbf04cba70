// Data channels the remote side opens: the handle handed to the connection's handler.

#include "webrtc_bridge/data_channel.h"

#include <rtc_base/logging.h>

#include "native.h"

namespace zun::libwebrtc {

namespace {

// Maps the library's state onto ours by number, so the two enums must stay numbered alike for
// 0..3. Any other value stops the process through RTC_CHECK instead of returning an error, both
// here and in DataChannel::state().
DataChannelState channel_state(webrtc::DataChannelInterface::DataState state) {
  auto value = static_cast<int>(state);
  RTC_CHECK(value >= 0 && value <= 3) << "unknown data channel state";
  return static_cast<DataChannelState>(value);
}

}  // namespace

// Shared between the DataChannel handle, which sets the handlers, and the native observer, which
// fires them on the signaling thread. Each Slot keeps one handler and drops an event when none is
// set.
class DcObserver {
 public:
  Slot<DataChannelState> state;  // 0
  Slot<DataBuffer> message;      // 1
  Slot<std::uint64_t> buffered;  // 2
};

// This library calls channel observers on its signaling thread.
class NativeDataChannelObserver final : public webrtc::DataChannelObserver {
 public:
  // live is asked before every delivery. When it returns false the event is dropped without
  // reading the channel or touching any handler.
  NativeDataChannelObserver(std::shared_ptr<DcObserver> observer, std::function<bool()> live,
                            webrtc::DataChannelInterface* channel)
      : observer_(std::move(observer)), live_(std::move(live)), channel_(channel) {}

  void OnStateChange() override {
    if (!live_()) return;
    observer_->state.fire("on_state_change", [&] { return std::tuple(channel_state(channel_->state())); });
  }
  void OnMessage(const webrtc::DataBuffer& buffer) override {
    if (!live_()) return;
    // The buffer is wrapped only when a handler is set, because fire calls this maker only after
    // it finds one.
    observer_->message.fire("on_message", [&] {
      return std::tuple(DataBuffer{std::span(buffer.data.cdata(), buffer.data.size()), buffer.binary});
    });
  }
  void OnBufferedAmountChange(uint64_t sent_data_size) override {
    if (!live_()) return;
    observer_->buffered.fire("on_buffered_amount_change", [&] { return std::tuple(sent_data_size); });
  }

 private:
  std::shared_ptr<DcObserver> observer_;
  std::function<bool()> live_;
  webrtc::DataChannelInterface* channel_;  // owned by the DataChannel::Native holding us
};

// Members in release order reversed: the runtime's threads outlive the channel's proxy.
struct DataChannel::Native {
  // Unregistering under the same mutex that configure_data_channel holds while registering keeps
  // the two from overlapping. The observer is freed only after the library has dropped its pointer
  // to it.
  ~Native() {
    RTC_LOG(LS_VERBOSE) << "DataChannel::~DataChannel()";
    std::lock_guard lock(mutex);
    // After this no callback reaches our observer; the channel itself stays open.
    channel->UnregisterObserver();
    native_observer.reset();
  }

  std::shared_ptr<duzerev_ffi::RtcRuntime> runtime;
  std::mutex mutex;
  rtc::scoped_refptr<webrtc::DataChannelInterface> channel;
  std::shared_ptr<DcObserver> observer;
  std::unique_ptr<NativeDataChannelObserver> native_observer;
};

DataChannel configure_data_channel(std::shared_ptr<duzerev_ffi::RtcRuntime> runtime, std::function<bool()> live,
                                   rtc::scoped_refptr<webrtc::DataChannelInterface> channel) {
  RTC_LOG(LS_VERBOSE) << "DataChannel::DataChannel()";
  auto n = std::make_shared<DataChannel::Native>();
  n->runtime = std::move(runtime);
  n->channel = std::move(channel);
  n->observer = std::make_shared<DcObserver>();
  // Registration and unregistration both happen under this mutex.
  std::lock_guard lock(n->mutex);
  n->native_observer = std::make_unique<NativeDataChannelObserver>(n->observer, std::move(live), n->channel.get());
  // Registered only after native_observer owns the observer, so the library never points at an
  // object that nothing holds.
  n->channel->RegisterObserver(n->native_observer.get());
  return DataChannel(std::move(n));
}

DataChannel::DataChannel(std::shared_ptr<Native> native) : native_(std::move(native)) {}

std::int32_t DataChannel::id() const { return native_->channel->id(); }

std::string DataChannel::label() const { return native_->channel->label(); }

DataChannelState DataChannel::state() const { return channel_state(native_->channel->state()); }

// Replaces any earlier handler. State changes that arrive while no handler is set are dropped, not
// queued.
void DataChannel::set_on_state_change(std::function<void(DataChannelState)> handler) const {
  native_->observer->state.set(std::move(handler));
}

void DataChannel::set_on_message(std::function<void(DataBuffer)> handler) const {
  native_->observer->message.set(std::move(handler));
}

void DataChannel::set_on_buffered_amount_change(std::function<void(std::uint64_t)> handler) const {
  native_->observer->buffered.set(std::move(handler));
}

}  // namespace zun::libwebrtc
