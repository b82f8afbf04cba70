#pragma once
// The microphone gate mode: when captured voice is passed on to the voice room. Tagged
// by "mode" among its own data: {"mode":"manual","thresholdDb":-40.0}.

#include <cstdint>
#include <variant>

#include "base/json/record.h"
#include "base/json/tagged.h"

namespace zun::model {

struct GateSetting {
  // Opens at a level at or above the threshold.
  struct Manual {
    float threshold_db = 0.0f;

    friend bool operator==(const Manual&, const Manual&) = default;
    static constexpr auto json_record() {
      return json::record("Manual", json::field<&Manual::threshold_db>("thresholdDb"));
    }
  };
  // Open while the key is held and for the release time after it is let go.
  struct PushToTalk {
    std::uint32_t release_ms = 0;

    friend bool operator==(const PushToTalk&, const PushToTalk&) = default;
    static constexpr auto json_record() {
      return json::record("PushToTalk", json::field<&PushToTalk::release_ms>("releaseMs"));
    }
  };

  // std::monostate: auto, the gate follows an adaptive noise floor.
  std::variant<std::monostate, Manual, PushToTalk> value;

  static GateSetting automatic() { return {}; }
  static GateSetting manual(float threshold_db) { return {Manual{threshold_db}}; }
  static GateSetting push_to_talk(std::uint32_t release_ms) { return {PushToTalk{release_ms}}; }

  bool is_auto() const { return std::holds_alternative<std::monostate>(value); }
  const Manual* as_manual() const { return std::get_if<Manual>(&value); }
  const PushToTalk* as_push_to_talk() const { return std::get_if<PushToTalk>(&value); }

  friend bool operator==(const GateSetting&, const GateSetting&) = default;

  static constexpr auto json_tagged() {
    return json::internally_tagged<&GateSetting::value>("GateSetting", "mode", {{"auto"}, {"manual"}, {"pushToTalk"}});
  }
};

// The release time of push-to-talk when the voice session demands it and the user chose
// another mode.
inline constexpr std::uint32_t kForcedPushToTalkReleaseMs = 200;

// The gate handed to the media engine. A demanded push-to-talk turns auto and manual into
// push-to-talk; the stored setting is never changed by it.
GateSetting effective_gate(const GateSetting& stored, bool force_push_to_talk);

// A manual threshold as stored: not finite gives -50 dB, then clamped to -100..0 dB.
GateSetting normalized_gate(const GateSetting& gate);

}  // namespace zun::model
