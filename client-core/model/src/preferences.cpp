/*
 * Normalises audio settings. Levels that are not finite take defaults of 1.0, 1.0 and 0.6, then
 * are clamped to gain 0–4, output 0–2 and effects 0–1. An empty device name is treated as no
 * device chosen, and the gate goes through normalized_gate.
 */
#include "model/preferences.h"

#include <algorithm>
#include <cmath>

namespace zun::model {
namespace {

// Not finite: the fallback; then the lower bound, then the upper one.
float clamp_level(float v, float fallback, float low, float high) {
  if (!std::isfinite(v)) v = fallback;
  v = std::max(v, low);
  return std::min(v, high);
}

std::optional<std::string> device_or_default(const std::optional<std::string>& device) {
  // An empty name and an unset one both become nullopt, so both mean the default device.
  if (device && device->empty()) return std::nullopt;
  return device;
}

}  // namespace

AudioSettings AudioSettings::normalized() const {
  AudioSettings s = *this;
  s.input_gain = clamp_level(input_gain, 1.0f, 0.0f, 4.0f);
  s.output_volume = clamp_level(output_volume, 1.0f, 0.0f, 2.0f);
  s.effects_volume = clamp_level(effects_volume, 0.6f, 0.0f, 1.0f);
  s.input_device = device_or_default(input_device);
  s.output_device = device_or_default(output_device);
  s.gate = normalized_gate(gate);
  return s;
}

}  // namespace zun::model
