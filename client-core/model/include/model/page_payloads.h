/*
 * Defines the records and enumerations exchanged with the page: command results and client-event
 * payloads written to it, and three enumerations read from it by name. Most records describe their
 * keys through json_record tables. SessionUser and ClientError instead get hand-written Codec
 * specializations at the end of the file: SessionUser's flattens the nested User into its own
 * object, and ClientError's substitutes the page's error body. Each enumeration has a names array
 * in declaration order next to a json_enum table that maps each value to its string.
 */
#pragma once
// Command results and client-event payloads handed to the page, and the enumerations the
// page names by strings. Written compactly, keys in declaration order, every key always.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "model/client_error.h"
#include "model/message.h"
#include "model/snowflake.h"
#include "model/user.h"

namespace zun::model {

// The signed-in session as the page sees it: the seven User keys at this record's own
// level, then "serverUrl". Never carries the token.
struct SessionUser {
  // There is no json_record here; the JSON form comes only from the Codec specialization below,
  // which writes the User's members inline instead of under a nested key.
  User user;
  std::string server_url;

  friend bool operator==(const SessionUser&, const SessionUser&) = default;
};

// Result of send_message: {"nonce"}.
struct SendMessageResult {
  std::string nonce;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("SendMessageResult", field<&SendMessageResult::nonce>("nonce"));
  }
  friend bool operator==(const SendMessageResult&, const SendMessageResult&) = default;
};

// Result of start_screen_share: {"width","height","audio"}.
struct ScreenShareStarted {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool audio = false;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("ScreenShareStarted", field<&ScreenShareStarted::width>("width"),
                  field<&ScreenShareStarted::height>("height"), field<&ScreenShareStarted::audio>("audio"));
  }
  friend bool operator==(const ScreenShareStarted&, const ScreenShareStarted&) = default;
};

// Result of get_permissions: {"screen":true,"input":true}, always.
struct PermissionState {
  // Both members default to true, so a default-constructed PermissionState already serializes as
  // the documented result.
  bool screen = true;
  bool input = true;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("PermissionState", field<&PermissionState::screen>("screen"),
                  field<&PermissionState::input>("input"));
  }
  friend bool operator==(const PermissionState&, const PermissionState&) = default;
};

// {"id","name","isDefault"}
struct AudioDeviceInfo {
  std::string id;
  std::string name;
  bool is_default = false;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("AudioDeviceInfo", field<&AudioDeviceInfo::id>("id"), field<&AudioDeviceInfo::name>("name"),
                  field<&AudioDeviceInfo::is_default>("isDefault"));
  }
  friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};

// Result of list_audio_devices: {"inputs","outputs"}.
struct AudioDeviceLists {
  std::vector<AudioDeviceInfo> inputs;
  std::vector<AudioDeviceInfo> outputs;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("AudioDeviceLists", field<&AudioDeviceLists::inputs>("inputs"),
                  field<&AudioDeviceLists::outputs>("outputs"));
  }
  friend bool operator==(const AudioDeviceLists&, const AudioDeviceLists&) = default;
};

// Client event "messageAck": {"nonce","message"}.
struct MessageAckPayload {
  std::string nonce;
  // Written through Message's own json_record, so the nested object follows that record's rules
  // for each key.
  Message message;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("MessageAckPayload", field<&MessageAckPayload::nonce>("nonce"),
                  field<&MessageAckPayload::message>("message"));
  }
  friend bool operator==(const MessageAckPayload&, const MessageAckPayload&) = default;
};

// Client event "messageFailed": {"nonce","error"}; the error as the page's error record,
// byte-identical to the "error" event of the same error.
struct MessageFailedPayload {
  std::string nonce;
  // ClientError has no json_record here; the Codec specialization at the end of this file writes
  // it as the page's error body produced by to_page_body.
  ClientError error;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("MessageFailedPayload", field<&MessageFailedPayload::nonce>("nonce"),
                  field<&MessageFailedPayload::error>("error"));
  }
  friend bool operator==(const MessageFailedPayload&, const MessageFailedPayload&) = default;
};

// Client event "deviceError": {"input","message"}; input is false for the output device.
struct DeviceErrorPayload {
  bool input = false;
  std::string message;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("DeviceErrorPayload", field<&DeviceErrorPayload::input>("input"),
                  field<&DeviceErrorPayload::message>("message"));
  }
  friend bool operator==(const DeviceErrorPayload&, const DeviceErrorPayload&) = default;
};

// Client event "speaking": {"userId","speaking"}.
struct SpeakingPayload {
  Snowflake user_id;
  bool speaking = false;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("SpeakingPayload", field<&SpeakingPayload::user_id>("userId"),
                  field<&SpeakingPayload::speaking>("speaking"));
  }
  friend bool operator==(const SpeakingPayload&, const SpeakingPayload&) = default;
};

// Client event "stream": {"userId","live"}.
struct StreamPayload {
  Snowflake user_id;
  bool live = false;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("StreamPayload", field<&StreamPayload::user_id>("userId"), field<&StreamPayload::live>("live"));
  }
  friend bool operator==(const StreamPayload&, const StreamPayload&) = default;
};

// Client event "uploadProgress": {"uploadId","sent","total"}.
struct UploadProgressPayload {
  std::string upload_id;
  std::uint64_t sent = 0;
  std::uint64_t total = 0;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("UploadProgressPayload", field<&UploadProgressPayload::upload_id>("uploadId"),
                  field<&UploadProgressPayload::sent>("sent"), field<&UploadProgressPayload::total>("total"));
  }
  friend bool operator==(const UploadProgressPayload&, const UploadProgressPayload&) = default;
};

// Client event "watching": {"userId","watching"}.
struct WatchingPayload {
  Snowflake user_id;
  bool watching = false;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("WatchingPayload", field<&WatchingPayload::user_id>("userId"),
                  field<&WatchingPayload::watching>("watching"));
  }
  friend bool operator==(const WatchingPayload&, const WatchingPayload&) = default;
};

// Enumerations read from the page; an unknown string fails (no catch-all).

enum class SoundEffect : std::uint8_t { Join, Leave, UserJoin, UserLeave, Mute, Unmute, Message, Nudge };
// Entries follow the enumerators' declaration order, so index i names the enumerator whose
// underlying value is i. For example, kSoundEffectNames[2] is "userJoin" for UserJoin. Reordering
// the enum without reordering this array silently mismatches names.
inline constexpr std::array<std::string_view, 8> kSoundEffectNames = {"join", "leave",  "userJoin", "userLeave",
                                                                      "mute", "unmute", "message",  "nudge"};

enum class ShareResolutionCap : std::uint8_t { Auto, P720, P1080, P1440, P2160, Source };
// These page strings start with digits, so they cannot match the enumerator identifiers
// P720..P2160; the json_enum table below lists both spellings for those four.
inline constexpr std::array<std::string_view, 6> kShareResolutionCapNames = {"auto",  "720p",  "1080p",
                                                                             "1440p", "2160p", "source"};

enum class ShareAudioChoice : std::uint8_t { None, App, System };
inline constexpr std::array<std::string_view, 3> kShareAudioChoiceNames = {"none", "app", "system"};

constexpr auto json_enum(SoundEffect) {
  using E = SoundEffect;
  // The strings repeat kSoundEffectNames entry for entry. Adding an effect needs a new enumerator,
  // a new array entry (changing its size of 8) and a new pair here.
  return zun::json::enumeration<E>("SoundEffect", {{E::Join, "join"},
                                                   {E::Leave, "leave"},
                                                   {E::UserJoin, "userJoin"},
                                                   {E::UserLeave, "userLeave"},
                                                   {E::Mute, "mute"},
                                                   {E::Unmute, "unmute"},
                                                   {E::Message, "message"},
                                                   {E::Nudge, "nudge"}});
}

constexpr auto json_enum(ShareResolutionCap) {
  using E = ShareResolutionCap;
  // The four numeric caps carry a third element equal to the enumerator's identifier, next to the
  // digit-leading page string; Auto and Source have none because both spellings match apart from
  // case.
  return zun::json::enumeration<E>("ShareResolutionCap", {{E::Auto, "auto"},
                                                          {E::P720, "720p", "P720"},
                                                          {E::P1080, "1080p", "P1080"},
                                                          {E::P1440, "1440p", "P1440"},
                                                          {E::P2160, "2160p", "P2160"},
                                                          {E::Source, "source"}});
}

constexpr auto json_enum(ShareAudioChoice) {
  using E = ShareAudioChoice;
  return zun::json::enumeration<E>("ShareAudioChoice", {{E::None, "none"}, {E::App, "app"}, {E::System, "system"}});
}

}  // namespace zun::model

// The page's error record stands for a ClientError wherever a payload carries one.
template <>
struct zun::json::Codec<zun::model::ClientError> {
  // Only write and debug are defined, so this specialization gives no way to read a ClientError.
  // The error is first converted with to_page_body into an ErrorBody, and that type's codec
  // produces the bytes.
  static void write(Writer& w, const zun::model::ClientError& v) {
    Codec<zun::model::ErrorBody>::write(w, v.to_page_body());
  }
  // The debug form uses ClientError's own diagnostic() text, not the page body.
  static void debug(std::string& out, const zun::model::ClientError& v) { out += v.diagnostic(); }
};

// The seven User keys at the record's own level, then "serverUrl".
template <>
struct zun::json::Codec<zun::model::SessionUser> {
  // Opens one object scope, lets RecordCodec write User's members into it, then appends
  // "serverUrl" to that same scope. The result is a flat object such as {...user
  // keys...,"serverUrl":"..."} with no "user" key. The key and string must come after
  // write_members and before end_object, or the URL lands outside the object.
  static void write(Writer& w, const zun::model::SessionUser& v) {
    auto scope = w.begin_object();
    RecordCodec<zun::model::User>::write_members(w, scope, v.user);
    w.key(scope, "serverUrl");
    w.string(v.server_url);
    w.end_object(scope);
  }
  // Unlike the flat JSON, the debug text nests User's own debug form under "user" and quotes the
  // URL, giving SessionUser { user: ..., server_url: "..." }.
  static void debug(std::string& out, const zun::model::SessionUser& v) {
    out += "SessionUser { user: ";
    Codec<zun::model::User>::debug(out, v.user);
    out += ", server_url: ";
    append_quoted_text(out, v.server_url);
    out += " }";
  }
};
