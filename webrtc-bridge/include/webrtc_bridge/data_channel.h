#pragma once
// A data channel the remote side opened, as the connection's data-channel handler gets
// it: its identity, its state and three handler slots. No libwebrtc here.
//
// Threading: handlers run on the library's signaling thread and must only hand their
// payload over and return; the getters and setters may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace zun::libwebrtc {

// Numbered as the library numbers them.
enum class DataChannelState : std::uint8_t { Connecting = 0, Open, Closing, Closed };

// One received message. The bytes are the library's and valid only during the handler
// call: a handler that keeps them copies them.
struct DataBuffer {
  std::span<const std::uint8_t> data;
  bool binary = false;
};

class DataChannel {
 public:
  struct Native;
  explicit DataChannel(std::shared_ptr<Native> native);

  // The SCTP stream identifier; -1 while none is assigned.
  std::int32_t id() const;
  std::string label() const;
  DataChannelState state() const;

  // Each replaces its slot's handler; an empty function empties the slot. A message that
  // arrives while the message slot is empty is dropped.
  void set_on_state_change(std::function<void(DataChannelState)> handler) const;
  void set_on_message(std::function<void(DataBuffer)> handler) const;
  // The number of bytes that just left the send buffer.
  void set_on_buffered_amount_change(std::function<void(std::uint64_t)> handler) const;

 private:
  std::shared_ptr<Native> native_;
};

}  // namespace zun::libwebrtc
