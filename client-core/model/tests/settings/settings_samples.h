/*
 * Builds the records whose written form the golden files hold, and reads files back as raw bytes
 * for byte-for-byte comparison. The same records serve the format tests, the store tests and the
 * writer process started by the two-process test. They cover non-ASCII text, quotes inside
 * strings, the largest 64-bit id, a URL with a port, an empty label and the largest 32-bit
 * push-to-talk value.
 */
#pragma once
// The records behind the golden files, shared by the tests and the writer process.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/preferences.h"
#include "model/session_file.h"

namespace zun::model::samples {

// The folder comes from ZUN_SETTINGS_GOLDEN_DIR, set at build time; a file that cannot be opened
// yields an empty string rather than an error.
inline std::string golden(const std::string& name) {
  std::ifstream in(std::filesystem::path(ZUN_SETTINGS_GOLDEN_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Same raw read as golden but for any path, used on files the store has written.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline SessionFile signed_out() { return SessionFile{"https://chat.example.org", std::nullopt}; }

inline SessionFile signed_in() {
  User u;
  u.id = Snowflake(18446744073709551615ULL);
  u.username = "ayşe";
  u.display_name = "Ayşe \"A\" Yılmaz";
  u.avatar = "av/1.png";
  return SessionFile{"https://chat.example.org:8443/", u};
}

inline Preferences full_preferences() {
  Preferences p;
  p.audio.input_device = "alsa_input.usb-Mic_\"Pro\"-00.analog-stereo";
  p.audio.output_device = "Kulaklık";
  p.audio.echo_cancellation = false;
  p.audio.noise_suppression = NoiseSuppressionLevel::Strong;
  p.audio.auto_gain = false;
  p.audio.gate = GateSetting::manual(-40.25f);
  p.audio.input_gain = 2.5f;
  p.audio.output_volume = 0.35f;
  p.audio.effects_volume = 0.0f;
  p.self_mute = true;
  // Two ids of very different digit counts, so the golden file fixes their written order.
  p.user_volumes[Snowflake(1000000000000000000ULL)] = UserVolumes{1.5f, 0.25f};
  p.user_volumes[Snowflake(5)] = UserVolumes{0.8f, 1.0f};
  p.ptt_binding = PttBinding{"CapsLock", "Caps Lock"};
  return p;
}

inline Preferences push_to_talk_preferences() {
  Preferences p;
  p.audio.gate = GateSetting::push_to_talk(4294967295U);
  p.self_deaf = true;
  p.ptt_binding = PttBinding{"NumpadEnter", ""};
  return p;
}

}  // namespace zun::model::samples
