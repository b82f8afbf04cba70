// The gate setting's JSON forms, its normalisation and the gate handed to the engine.

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "model/gate_setting.h"
#include "model/preferences.h"

namespace zun::model {
namespace {

// Non-finite values test the writer's null output and the normaliser's fallback.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct ReadCase {
  const char* text;
  // The expected message is the one without a position.
  std::optional<GateSetting> expected;  // nullopt: the read fails with `error`
  const char* error = "";
  bool tree_too = true;  // a parsed tree keeps one of repeated keys, so those rows are text only
};

// In the object form the mode key may come anywhere, unknown keys are ignored, and so is
// thresholdDb under auto. The array form is mode, then that variant's single field. A threshold is
// any JSON number, including 1e1. releaseMs must be a whole number within u32: 4294967295 reads
// and 4294967296 fails. An empty array fails as a missing mode.
const ReadCase kReadCases[] = {
    {R"({"mode":"auto"})", GateSetting::automatic()},
    {R"({"releaseMs":150,"mode":"pushToTalk"})", GateSetting::push_to_talk(150)},
    {R"({"mode":"auto","thresholdDb":-40})", GateSetting::automatic()},
    {R"({"thresholdDb":-40,"mode":"manual","other":[1,{"x":null}]})", GateSetting::manual(-40.0f)},
    {R"({"mode":"manual","thresholdDb":-40.25})", GateSetting::manual(-40.25f)},
    {R"({"mode":"manual","thresholdDb":1e1})", GateSetting::manual(10.0f)},
    {R"({"mode":"pushToTalk","releaseMs":4294967295})", GateSetting::push_to_talk(4294967295U)},
    {R"( ["manual",-30] )", GateSetting::manual(-30.0f)},
    {R"(["auto"])", GateSetting::automatic()},
    {R"(["pushToTalk",300])", GateSetting::push_to_talk(300)},
    {R"({"mode":"manual"})", std::nullopt, "missing field `thresholdDb`"},
    {R"({"mode":"pushToTalk","releaseMs":-1})", std::nullopt, "invalid value: integer `-1`, expected u32"},
    {R"({"mode":"pushToTalk","releaseMs":4294967296})", std::nullopt,
     "invalid value: integer `4294967296`, expected u32"},
    {R"({"mode":"pushToTalk","releaseMs":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected u32"},
    {R"({"mode":"manual","thresholdDb":"-40"})", std::nullopt, R"(invalid type: string "-40", expected f32)"},
    {R"({"mode":"manual","thresholdDb":null})", std::nullopt, "invalid type: null, expected f32"},
    {R"({"mode":"Auto"})", std::nullopt, "unknown variant `Auto`, expected one of `auto`, `manual`, `pushToTalk`"},
    {R"({"mode":5})", std::nullopt, "invalid type: integer `5`, expected variant identifier"},
    {R"({"mode":"auto","mode":"auto"})", std::nullopt, "duplicate field `mode`", false},
    {R"({"mode":"manual","thresholdDb":1,"thresholdDb":2})", std::nullopt, "duplicate field `thresholdDb`", false},
    {R"({})", std::nullopt, "missing field `mode`"},
    {R"({"thresholdDb":-20})", std::nullopt, "missing field `mode`"},
    {R"([])", std::nullopt, "missing field `mode`"},
    {R"(["manual"])", std::nullopt, "invalid length 0, expected struct variant GateSetting::Manual with 1 element"},
    {R"(["pushToTalk"])", std::nullopt,
     "invalid length 0, expected struct variant GateSetting::PushToTalk with 1 element"},
    {R"("auto")", std::nullopt, R"(invalid type: string "auto", expected internally tagged enum GateSetting)"},
    {R"(null)", std::nullopt, "invalid type: null, expected internally tagged enum GateSetting"},
    {R"(7)", std::nullopt, "invalid type: integer `7`, expected internally tagged enum GateSetting"},
};

// Text failures must carry a position, and their message must equal the stored one. Tree failures
// are compared through to_string without any suffix, so an error from a value carries no position.
TEST(GateSettingRead, FromTextAndFromParsedTree) {
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.text);
    const auto text = json::from_text<GateSetting>(c.text);
    if (c.expected) {
      ASSERT_TRUE(text) << text.error().to_string();
      EXPECT_EQ(*text, *c.expected);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().message, c.error);
      EXPECT_TRUE(text.error().has_position());
    }
    if (!c.tree_too) continue;
    const auto tree = json::parse(c.text);
    ASSERT_TRUE(tree) << tree.error().to_string();
    const auto value = json::from_value<GateSetting>(*tree);
    if (c.expected) {
      ASSERT_TRUE(value) << value.error().to_string();
      EXPECT_EQ(*value, *c.expected);
    } else {
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error().to_string(), c.error);
    }
  }
}

// Auto has no field, so any second array element is refused by length.
TEST(GateSettingRead, AutoRefusesDataInTheArrayForm) {
  const auto read = json::from_text<GateSetting>(R"(["auto",1])");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().message.starts_with("invalid length 1")) << read.error().message;
}

TEST(GateSettingRead, ModeTwiceFailsBeforeTheSecondValue) {
  // The second value is not even JSON: the repeated key alone ends the read.
  const auto read = json::from_text<GateSetting>(R"({"mode":"auto","mode":!})");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "duplicate field `mode`");
}

// Inside the audio settings (the preferences file and the page's argument) a null gate is
// auto, as a missing one is; alone, a gate refuses null (table above).
TEST(AudioSettingsGate, NullReadsAsAutoInEveryInputKind) {
  // A gain of 2 with a null gate must equal the defaults apart from gain. This is checked from
  // bytes, from a parsed tree and from a buffered value.
  const char* text = R"({"gate":null,"inputGain":2})";
  AudioSettings want;
  want.input_gain = 2.0f;
  EXPECT_EQ(json::from_bytes<AudioSettings>(text), want);
  const auto tree = json::parse(text);
  ASSERT_TRUE(tree);
  EXPECT_EQ(json::from_value<AudioSettings>(*tree), want);
  EXPECT_EQ(json::from_buffered<AudioSettings>(json::BufferedValue::from_json(*tree)), want);
  // The seven elements fill the fields in written order, up to gate; the three later fields take
  // their defaults, so the result equals default settings.
  EXPECT_EQ(json::from_text<AudioSettings>(R"([null,null,true,"standard",true,true,null])"), AudioSettings{});
  // "nil" is not JSON, so this fails even though null is accepted in the same place.
  const auto broken = json::from_text<AudioSettings>(R"({"gate":nil})");
  ASSERT_FALSE(broken);
}

TEST(AudioSettingsGate, CompactFormForThePage) {
  AudioSettings s;
  s.input_device = "hw:0";
  s.gate = GateSetting::push_to_talk(150);
  // Every field is written: unset devices as null, and floats with a fractional part such as 1.0.
  EXPECT_EQ(json::to_string(s).value(),
            R"({"inputDevice":"hw:0","outputDevice":null,"echoCancellation":true,"noiseSuppression":"standard",)"
            R"("autoGain":true,"highPass":true,"gate":{"mode":"pushToTalk","releaseMs":150},"inputGain":1.0,)"
            R"("outputVolume":1.0,"effectsVolume":0.6})");
}

// Non-finite thresholds are written as null, which the reader refuses (see the table), so only
// finite settings get the round-trip check.
TEST(GateSettingWrite, CompactForms) {
  const struct {
    GateSetting gate;
    const char* text;
  } cases[] = {
      {GateSetting::automatic(), R"({"mode":"auto"})"},
      {GateSetting::manual(-50.0f), R"({"mode":"manual","thresholdDb":-50.0})"},
      {GateSetting::manual(-40.25f), R"({"mode":"manual","thresholdDb":-40.25})"},
      {GateSetting::manual(kNaN), R"({"mode":"manual","thresholdDb":null})"},
      {GateSetting::manual(-kInf), R"({"mode":"manual","thresholdDb":null})"},
      {GateSetting::push_to_talk(150), R"({"mode":"pushToTalk","releaseMs":150})"},
      {GateSetting::push_to_talk(4294967295U), R"({"mode":"pushToTalk","releaseMs":4294967295})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_string(c.gate).value(), c.text);
    // Every finite setting reads back as itself.
    const auto* manual = c.gate.as_manual();
    if (!manual || std::isfinite(manual->threshold_db)) {
      EXPECT_EQ(json::from_text<GateSetting>(json::to_string(c.gate).value()), c.gate);
    }
  }
}

// A manual threshold is clamped to [-100, 0], and NaN or an infinity becomes -50: 12 gives 0 and
// -300 gives -100. Other modes pass through unchanged. normalized_gate and
// AudioSettings::normalized must agree.
TEST(GateSettingNormalise, ManualThresholdIsFiniteAndClamped) {
  const struct {
    GateSetting in;
    GateSetting out;
  } cases[] = {
      {GateSetting::manual(12.0f), GateSetting::manual(0.0f)},
      {GateSetting::manual(-300.0f), GateSetting::manual(-100.0f)},
      {GateSetting::manual(kNaN), GateSetting::manual(-50.0f)},
      {GateSetting::manual(kInf), GateSetting::manual(-50.0f)},
      {GateSetting::manual(-kInf), GateSetting::manual(-50.0f)},
      {GateSetting::manual(-100.0f), GateSetting::manual(-100.0f)},
      {GateSetting::manual(-37.5f), GateSetting::manual(-37.5f)},
      {GateSetting::automatic(), GateSetting::automatic()},
      {GateSetting::push_to_talk(4294967295U), GateSetting::push_to_talk(4294967295U)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::to_string(c.in).value());
    EXPECT_EQ(normalized_gate(c.in), c.out);
    AudioSettings s;
    s.gate = c.in;
    EXPECT_EQ(s.normalized().gate, c.out);
  }
}

// Each case changes a default settings object and expects normalized() to equal a default with the
// listed fields changed. Input gain is clamped to [0, 4], output volume to [0, 2] and effects
// volume to [0, 1]. The tested non-finite values fall back to 1.0, 1.0 and 0.6. An empty device
// name becomes unset, while a single space stays.
TEST(AudioSettingsNormalise, FieldByField) {
  const struct {
    const char* name;
    void (*set)(AudioSettings&);
    void (*expect)(AudioSettings&);
  } cases[] = {
      {"input gain above 4", [](AudioSettings& s) { s.input_gain = 9.5f; },
       [](AudioSettings& s) { s.input_gain = 4.0f; }},
      {"input gain below 0", [](AudioSettings& s) { s.input_gain = -0.5f; },
       [](AudioSettings& s) { s.input_gain = 0.0f; }},
      {"input gain NaN", [](AudioSettings& s) { s.input_gain = kNaN; }, [](AudioSettings& s) { s.input_gain = 1.0f; }},
      {"output volume below 0", [](AudioSettings& s) { s.output_volume = -1.0f; },
       [](AudioSettings& s) { s.output_volume = 0.0f; }},
      {"output volume above 2", [](AudioSettings& s) { s.output_volume = 2.5f; },
       [](AudioSettings& s) { s.output_volume = 2.0f; }},
      {"output volume infinite", [](AudioSettings& s) { s.output_volume = kInf; },
       [](AudioSettings& s) { s.output_volume = 1.0f; }},
      {"effects volume infinite", [](AudioSettings& s) { s.effects_volume = kInf; },
       [](AudioSettings& s) { s.effects_volume = 0.6f; }},
      {"effects volume above 1", [](AudioSettings& s) { s.effects_volume = 1.5f; },
       [](AudioSettings& s) { s.effects_volume = 1.0f; }},
      {"empty input device", [](AudioSettings& s) { s.input_device = ""; },
       [](AudioSettings& s) { s.input_device.reset(); }},
      {"empty output device", [](AudioSettings& s) { s.output_device = ""; },
       [](AudioSettings& s) { s.output_device.reset(); }},
      {"named devices stay", [](AudioSettings& s) { s.input_device = "a", s.output_device = " "; },
       [](AudioSettings& s) { s.input_device = "a", s.output_device = " "; }},
      {"other fields pass",
       [](AudioSettings& s) {
         // The boundary values 0 and 2 stay as they are, so the clamps include their ends.
         s.echo_cancellation = false, s.auto_gain = false, s.high_pass = false;
         s.noise_suppression = NoiseSuppressionLevel::Off;
         s.input_gain = 0.0f, s.output_volume = 2.0f, s.effects_volume = 0.0f;
       },
       [](AudioSettings& s) {
         s.echo_cancellation = false, s.auto_gain = false, s.high_pass = false;
         s.noise_suppression = NoiseSuppressionLevel::Off;
         s.input_gain = 0.0f, s.output_volume = 2.0f, s.effects_volume = 0.0f;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioSettings in;
    c.set(in);
    AudioSettings want;
    c.expect(want);
    EXPECT_EQ(in.normalized(), want) << json::to_string(in.normalized()).value();
  }
}

// When forced, auto and manual become push-to-talk with a 200 ms release. A stored push-to-talk
// keeps its own release, even 0.
TEST(EffectiveGate, DemandedPushToTalkReplacesOtherModesOnly) {
  const struct {
    GateSetting stored;
    bool forced;
    GateSetting handed;
  } cases[] = {
      {GateSetting::automatic(), false, GateSetting::automatic()},
      {GateSetting::manual(-40.0f), false, GateSetting::manual(-40.0f)},
      {GateSetting::push_to_talk(500), false, GateSetting::push_to_talk(500)},
      {GateSetting::automatic(), true, GateSetting::push_to_talk(200)},
      {GateSetting::manual(-40.0f), true, GateSetting::push_to_talk(200)},
      {GateSetting::push_to_talk(500), true, GateSetting::push_to_talk(500)},
      {GateSetting::push_to_talk(0), true, GateSetting::push_to_talk(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::to_string(c.stored).value() + (c.forced ? " forced" : ""));
    EXPECT_EQ(effective_gate(c.stored, c.forced), c.handed);
  }
}

}  // namespace
}  // namespace zun::model
