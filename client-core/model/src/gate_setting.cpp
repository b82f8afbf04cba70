/*
 * Adjusts stored voice gate settings. Forced push-to-talk replaces any other mode with a fixed
 * release time. Manual thresholds are clamped to -100..0 dB, and a threshold that is not finite
 * becomes -50.
 */
#include "model/gate_setting.h"

#include <algorithm>
#include <cmath>

namespace zun::model {

GateSetting effective_gate(const GateSetting& stored, bool force_push_to_talk) {
  // A stored push-to-talk setting keeps its own release time even when push-to-talk is forced.
  if (!force_push_to_talk || stored.as_push_to_talk()) {
    return stored;
  }
  return GateSetting::push_to_talk(kForcedPushToTalkReleaseMs);
}

GateSetting normalized_gate(const GateSetting& gate) {
  const auto* manual = gate.as_manual();
  if (!manual) {
    return gate;
  }
  float threshold = std::isfinite(manual->threshold_db) ? manual->threshold_db : -50.0f;
  // Lower bound first, then the upper one.
  threshold = std::max(threshold, -100.0f);
  threshold = std::min(threshold, 0.0f);
  return GateSetting::manual(threshold);
}

}  // namespace zun::model
