#pragma once
// Command results and client-event payloads handed to the page, and the enumerations the
// page names by strings. Written compactly, keys in declaration order, every key always.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/client_error.h"
#include "model/message.h"
#include "model/snowflake.h"
#include "model/user.h"

namespace zun::model {

// The signed-in session as the page sees it: the seven User keys at this record's own
// level, then "serverUrl". Never carries the token.
struct SessionUser {
  User user;
  std::string server_url;

  friend bool operator==(const SessionUser&, const SessionUser&) = default;
};

// Result of send_message: {"nonce"}.
struct SendMessageResult {
  std::string nonce;

  friend bool operator==(const SendMessageResult&, const SendMessageResult&) = default;
};

// Result of start_screen_share: {"width","height","audio"}.
struct ScreenShareStarted {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool audio = false;

  friend bool operator==(const ScreenShareStarted&, const ScreenShareStarted&) = default;
};

// Result of get_permissions: {"screen":true,"input":true}, always.
struct PermissionState {
  bool screen = true;
  bool input = true;

  friend bool operator==(const PermissionState&, const PermissionState&) = default;
};

// {"id","name","isDefault"}
struct AudioDeviceInfo {
  std::string id;
  std::string name;
  bool is_default = false;

  friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};

// Result of list_audio_devices: {"inputs","outputs"}.
struct AudioDeviceLists {
  std::vector<AudioDeviceInfo> inputs;
  std::vector<AudioDeviceInfo> outputs;

  friend bool operator==(const AudioDeviceLists&, const AudioDeviceLists&) = default;
};

// Client event "messageAck": {"nonce","message"}.
struct MessageAckPayload {
  std::string nonce;
  Message message;

  friend bool operator==(const MessageAckPayload&, const MessageAckPayload&) = default;
};

// Client event "messageFailed": {"nonce","error"}; the error as the page's error record,
// byte-identical to the "error" event of the same error.
struct MessageFailedPayload {
  std::string nonce;
  ClientError error;

  friend bool operator==(const MessageFailedPayload&, const MessageFailedPayload&) = default;
};

// Client event "deviceError": {"input","message"}; input is false for the output device.
struct DeviceErrorPayload {
  bool input = false;
  std::string message;

  friend bool operator==(const DeviceErrorPayload&, const DeviceErrorPayload&) = default;
};

// Client event "speaking": {"userId","speaking"}.
struct SpeakingPayload {
  Snowflake user_id;
  bool speaking = false;

  friend bool operator==(const SpeakingPayload&, const SpeakingPayload&) = default;
};

// Client event "stream": {"userId","live"}.
struct StreamPayload {
  Snowflake user_id;
  bool live = false;

  friend bool operator==(const StreamPayload&, const StreamPayload&) = default;
};

// Client event "uploadProgress": {"uploadId","sent","total"}.
struct UploadProgressPayload {
  std::string upload_id;
  std::uint64_t sent = 0;
  std::uint64_t total = 0;

  friend bool operator==(const UploadProgressPayload&, const UploadProgressPayload&) = default;
};

// Client event "watching": {"userId","watching"}.
struct WatchingPayload {
  Snowflake user_id;
  bool watching = false;

  friend bool operator==(const WatchingPayload&, const WatchingPayload&) = default;
};

// Enumerations read from the page; an unknown string fails (no catch-all).

enum class SoundEffect : std::uint8_t { Join, Leave, UserJoin, UserLeave, Mute, Unmute, Message, Nudge };
inline constexpr std::array<std::string_view, 8> kSoundEffectNames = {
    "join", "leave", "userJoin", "userLeave", "mute", "unmute", "message", "nudge"};

enum class ShareResolutionCap : std::uint8_t { Auto, P720, P1080, P1440, P2160, Source };
inline constexpr std::array<std::string_view, 6> kShareResolutionCapNames = {
    "auto", "720p", "1080p", "1440p", "2160p", "source"};

enum class ShareAudioChoice : std::uint8_t { None, App, System };
inline constexpr std::array<std::string_view, 3> kShareAudioChoiceNames = {"none", "app", "system"};

}  // namespace zun::model
