/*
 * Three value records make up one stats sample: ConnectionStats holds the connection-wide figures
 * and may embed one ShareOutStats and one StreamInStats, each written as a nested object. Every
 * struct compares member by member, and each record lists its keys in declaration order under
 * camelCase names. No field in any of the three is marked defaulted.
 */
#pragma once
// One call-statistics sample as the page receives it in "voiceStats". Every key is always
// written; an absent value and a float that is not finite are written as null.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/json.h"

namespace zun::model {

// The outgoing screen share.
struct ShareOutStats {
  float fps = 0.0f;
  float encoded_fps = 0.0f;
  // Width and height are separate integer keys, so a 1920x1080 frame writes width 1920 and height
  // 1080.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float kbps = 0.0f;
  float target_kbps = 0.0f;
  std::string limitation;  // "none", "cpu", "bandwidth" or "other"
  std::string encoder;
  // huge_frames, nacks and plis are unsigned 32-bit counts, so they are never written as null;
  // only optional values and floats can be.
  std::uint32_t huge_frames = 0;
  std::uint32_t nacks = 0;
  std::uint32_t plis = 0;

  friend bool operator==(const ShareOutStats&, const ShareOutStats&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    // Eleven keys in declaration order, fps first and plis last; none is optional, so each one
    // appears in every sample.
    return record("ShareOutStats", field<&ShareOutStats::fps>("fps"), field<&ShareOutStats::encoded_fps>("encodedFps"),
                  field<&ShareOutStats::width>("width"), field<&ShareOutStats::height>("height"),
                  field<&ShareOutStats::kbps>("kbps"), field<&ShareOutStats::target_kbps>("targetKbps"),
                  field<&ShareOutStats::limitation>("limitation"), field<&ShareOutStats::encoder>("encoder"),
                  field<&ShareOutStats::huge_frames>("hugeFrames"), field<&ShareOutStats::nacks>("nacks"),
                  field<&ShareOutStats::plis>("plis"));
  }
};

// The received video stream being watched.
struct StreamInStats {
  float fps = 0.0f;
  std::uint32_t dropped = 0;
  std::uint32_t freezes = 0;
  float freeze_ms = 0.0f;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float kbps = 0.0f;
  float loss_pct = 0.0f;
  float jitter_ms = 0.0f;
  float buffer_ms = 0.0f;

  friend bool operator==(const StreamInStats&, const StreamInStats&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    // Ten keys, fps through bufferMs, in declaration order; dropped, freezes, width and height are
    // the four unsigned fields that a non-finite value cannot turn into null.
    return record("StreamInStats", field<&StreamInStats::fps>("fps"), field<&StreamInStats::dropped>("dropped"),
                  field<&StreamInStats::freezes>("freezes"), field<&StreamInStats::freeze_ms>("freezeMs"),
                  field<&StreamInStats::width>("width"), field<&StreamInStats::height>("height"),
                  field<&StreamInStats::kbps>("kbps"), field<&StreamInStats::loss_pct>("lossPct"),
                  field<&StreamInStats::jitter_ms>("jitterMs"), field<&StreamInStats::buffer_ms>("bufferMs"));
  }
};

// The data of the "voiceStats" client event.
struct ConnectionStats {
  std::optional<float> rtt_ms;  // null when no candidate pair qualifies
  float loss_in_pct = 0.0f;
  float loss_out_pct = 0.0f;
  float in_kbps = 0.0f;
  float out_kbps = 0.0f;
  float jitter_ms = 0.0f;
  float jitter_buffer_ms = 0.0f;
  std::optional<float> estimated_latency_ms;  // null exactly when rtt_ms is
  // When absent, shareOut is written as null rather than left out; when present it is the nested
  // ShareOutStats object.
  std::optional<ShareOutStats> share_out;
  std::optional<StreamInStats> stream_in;

  friend bool operator==(const ConnectionStats&, const ConnectionStats&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    // Of the ten keys, rttMs, estimatedLatencyMs, shareOut and streamIn are the optional ones; the
    // six plain float figures are written as numbers unless they are not finite.
    return record("ConnectionStats", field<&ConnectionStats::rtt_ms>("rttMs"),
                  field<&ConnectionStats::loss_in_pct>("lossInPct"),
                  field<&ConnectionStats::loss_out_pct>("lossOutPct"), field<&ConnectionStats::in_kbps>("inKbps"),
                  field<&ConnectionStats::out_kbps>("outKbps"), field<&ConnectionStats::jitter_ms>("jitterMs"),
                  field<&ConnectionStats::jitter_buffer_ms>("jitterBufferMs"),
                  field<&ConnectionStats::estimated_latency_ms>("estimatedLatencyMs"),
                  field<&ConnectionStats::share_out>("shareOut"), field<&ConnectionStats::stream_in>("streamIn"));
  }
};

}  // namespace zun::model
