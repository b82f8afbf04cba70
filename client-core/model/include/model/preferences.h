#pragma once
// The user's preferences kept between runs in "preferences.json": audio settings, the
// own mute and deafen state, a volume pair per user and the push-to-talk binding. Every
// key has a default, so an empty object reads as the default preferences.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/json/enumeration.h"
#include "base/json/record.h"
#include "model/gate_setting.h"
#include "model/snowflake.h"

namespace zun::model {

enum class NoiseSuppressionLevel { Off, Light, Standard, Strong };

constexpr auto json_enum(NoiseSuppressionLevel) {
  return json::enumeration<NoiseSuppressionLevel>("NoiseSuppressionLevel",
                                                  {
                                                      {NoiseSuppressionLevel::Off, "off"},
                                                      {NoiseSuppressionLevel::Light, "light"},
                                                      {NoiseSuppressionLevel::Standard, "standard"},
                                                      {NoiseSuppressionLevel::Strong, "strong"},
                                                  });
}

struct AudioSettings {
  std::optional<std::string> input_device;   // absent: the system default device
  std::optional<std::string> output_device;  // absent: the system default device
  bool echo_cancellation = true;
  NoiseSuppressionLevel noise_suppression = NoiseSuppressionLevel::Standard;
  bool auto_gain = true;
  bool high_pass = true;
  GateSetting gate;  // a null in the file reads as auto, though a gate alone refuses null
  float input_gain = 1.0f;
  float output_volume = 1.0f;
  float effects_volume = 0.6f;

  // The record as it is stored and applied: gains and volumes finite and clamped, empty
  // device names absent, a manual threshold finite and clamped.
  AudioSettings normalized() const;

  friend bool operator==(const AudioSettings&, const AudioSettings&) = default;

  static constexpr auto json_record() {
    using namespace json;
    using S = AudioSettings;
    return record("AudioSettings", field<&S::input_device>("inputDevice").defaulted(),
                  field<&S::output_device>("outputDevice").defaulted(),
                  field<&S::echo_cancellation>("echoCancellation").defaulted(),
                  field<&S::noise_suppression>("noiseSuppression").defaulted(),
                  field<&S::auto_gain>("autoGain").defaulted(), field<&S::high_pass>("highPass").defaulted(),
                  field<&S::gate>("gate").defaulted().null_as_default(), field<&S::input_gain>("inputGain").defaulted(),
                  field<&S::output_volume>("outputVolume").defaulted(),
                  field<&S::effects_volume>("effectsVolume").defaulted());
  }
};

struct UserVolumes {
  float voice = 1.0f;
  float stream = 1.0f;

  friend bool operator==(const UserVolumes&, const UserVolumes&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record("UserVolumes", field<&UserVolumes::voice>("voice").defaulted(),
                  field<&UserVolumes::stream>("stream").defaulted());
  }
};

struct PttBinding {
  std::string code;   // the key-code name the push-to-talk hook understands ("CapsLock")
  std::string label;  // as shown to the user

  friend bool operator==(const PttBinding&, const PttBinding&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record("PttBinding", field<&PttBinding::code>("code"), field<&PttBinding::label>("label"));
  }
};

struct Preferences {
  AudioSettings audio;
  bool self_mute = false;
  bool self_deaf = false;
  std::map<Snowflake, UserVolumes> user_volumes;  // written in ascending identifier order
  std::optional<PttBinding> ptt_binding;

  // Also what serves when the file is missing or unreadable.
  static Preferences defaults() { return {}; }

  friend bool operator==(const Preferences&, const Preferences&) = default;

  static constexpr auto json_record() {
    using namespace json;
    using P = Preferences;
    return record("Preferences", field<&P::audio>("audio").defaulted(), field<&P::self_mute>("selfMute").defaulted(),
                  field<&P::self_deaf>("selfDeaf").defaulted(), field<&P::user_volumes>("userVolumes").defaulted(),
                  field<&P::ptt_binding>("pttBinding").defaulted());
  }
};

}  // namespace zun::model
