// "preferences.json": the default and full documents byte for byte, and the reading rules
// of every key, each row a whole document as it could lie on disk.

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "model/preferences.h"
#include "settings_samples.h"

namespace zun::model {
namespace {

// Checks that Preferences are written to and read from JSON by fixed rules. The golden test
// compares pretty output byte for byte with files on disk and reads each file back into an equal
// record. A table of whole documents pairs each one with a change to default-constructed
// Preferences, or with the exact error text the read must give. The last tests pin the written
// order of user-volume keys, show that non-finite floats are written as null and cannot be read
// back, and round-trip values at the edges of float and 64-bit ranges in both layouts.
TEST(PreferencesFile, GoldenDocuments) {
  const struct {
    const char* file;
    Preferences prefs;
  } cases[] = {
      {"preferences_default.json", Preferences::defaults()},
      {"preferences_full.json", samples::full_preferences()},
      {"preferences_push_to_talk.json", samples::push_to_talk_preferences()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = samples::golden(c.file);
    // golden returns whatever the stream yields, so a missing or unreadable golden file gives an
    // empty string; stopping here keeps the failure clear.
    ASSERT_FALSE(text.empty());
    // Writing is checked first and must match exactly, so any change to key order, indentation or
    // number format fails here even if reading still works.
    EXPECT_EQ(json::to_pretty_string(c.prefs).value(), text);
    const auto read = json::from_bytes<Preferences>(text);
    // The streamed message is only built when the assertion fails, which is the only case where
    // read holds an error to print.
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, c.prefs);
  }
}

// The golden default file is compared with defaults() above, so this list and that file must
// change together.
TEST(PreferencesFile, DefaultsAreTheDocumentedValues) {
  const Preferences p = Preferences::defaults();
  EXPECT_EQ(p.audio.input_device, std::nullopt);
  EXPECT_EQ(p.audio.output_device, std::nullopt);
  EXPECT_TRUE(p.audio.echo_cancellation);
  EXPECT_EQ(p.audio.noise_suppression, NoiseSuppressionLevel::Standard);
  EXPECT_TRUE(p.audio.auto_gain);
  EXPECT_TRUE(p.audio.high_pass);
  // Auto is also what a null or absent gate key reads as in the read table below.
  EXPECT_TRUE(p.audio.gate.is_auto());
  EXPECT_EQ(p.audio.input_gain, 1.0f);
  EXPECT_EQ(p.audio.output_volume, 1.0f);
  // Exact float equality holds here because both sides come from the same float literal.
  EXPECT_EQ(p.audio.effects_volume, 0.6f);
  EXPECT_FALSE(p.self_mute);
  EXPECT_FALSE(p.self_deaf);
  EXPECT_TRUE(p.user_volumes.empty());
  EXPECT_EQ(p.ptt_binding, std::nullopt);
}

using Change = std::function<void(Preferences&)>;

// One row of the read table: the text is the whole file, and whether `expected` is set decides
// whether the read must succeed or fail.
struct ReadCase {
  const char* text;
  Change expected;  // applied to the defaults; empty: the read fails with `error`
  const char* error = "";
};

// Accepted forms shown here: fields in any order, structs as arrays by position, a top-level array
// as well as an object, null for optional fields, unknown keys ignored, and key names matched
// case-sensitively, so "Audio" and "selfmute" leave the defaults.
const ReadCase kReadCases[] = {
    {"{}", [](Preferences&) {}},
    {"[]", [](Preferences&) {}},
    {" \n\t{}\r\n", [](Preferences&) {}},
    {R"({"audio":{"gate":{"mode":"manual","thresholdDb":-30}}})",
     [](Preferences& p) { p.audio.gate = GateSetting::manual(-30.0f); }},
    {R"({"audio":{"gate":{"thresholdDb":-30.5,"mode":"manual"}}})",
     [](Preferences& p) { p.audio.gate = GateSetting::manual(-30.5f); }},
    {R"({"audio":{"gate":["pushToTalk",300]}})", [](Preferences& p) { p.audio.gate = GateSetting::push_to_talk(300); }},
    // Auto, as with no gate key at all.
    {R"({"audio":{"gate":null,"highPass":false}})", [](Preferences& p) { p.audio.high_pass = false; }},
    {R"({"audio":{"inputGain":2}})", [](Preferences& p) { p.audio.input_gain = 2.0f; }},
    {R"({"audio":{"inputDevice":null,"outputDevice":""}})", [](Preferences& p) { p.audio.output_device = ""; }},
    {R"({"audio":[null,"hw:1"]})", [](Preferences& p) { p.audio.output_device = "hw:1"; }},
    {R"({"audio":{"noiseSuppression":{"off":null}}})",
     [](Preferences& p) { p.audio.noise_suppression = NoiseSuppressionLevel::Off; }},
    {R"({"audio":{"noiseSuppression":"light"}})",
     [](Preferences& p) { p.audio.noise_suppression = NoiseSuppressionLevel::Light; }},
    {R"({"userVolumes":{"5":{"voice":0.5}}})",
     [](Preferences& p) {
       // A partial entry fills the missing member with 1.0, so "voice":0.5 alone gives {0.5, 1.0};
       // the first member is voice and the second stream.
       p.user_volumes[Snowflake(5)] = UserVolumes{0.5f, 1.0f};
     }},
    {R"({"userVolumes":{"5":[]}})", [](Preferences& p) { p.user_volumes[Snowflake(5)] = UserVolumes{}; }},
    {R"({"userVolumes":{"+007":{"stream":0}}})",
     [](Preferences& p) {
       // The key "+007" reads as id 7, so a leading plus and leading zeros are accepted; only
       // stream is given, so voice stays 1.0.
       p.user_volumes[Snowflake(7)] = UserVolumes{1.0f, 0.0f};
     }},
    {R"({"userVolumes":{"5":{"voice":0.5},"5":{"stream":0.5}}})",
     [](Preferences& p) {
       // A repeated map key is not an error: the later entry replaces the earlier one whole, so
       // voice returns to 1.0 and stream is 0.5. A repeated struct field fails instead, as later
       // rows show.
       p.user_volumes[Snowflake(5)] = UserVolumes{1.0f, 0.5f};
     }},
    {R"({"pttBinding":null})", [](Preferences&) {}},
    {R"({"pttBinding":["F13","F13 key"]})",
     [](Preferences& p) {
       // In the array form the code comes first and the label second.
       p.ptt_binding = PttBinding{"F13", "F13 key"};
     }},
    {R"({"pttBinding":{"label":"","code":"","extra":1}})", [](Preferences& p) { p.ptt_binding = PttBinding{}; }},
    {R"([{},true])", [](Preferences& p) { p.self_mute = true; }},
    {R"({"Audio":{"inputGain":3},"selfmute":true,"token":"x"})", [](Preferences&) {}},
    {R"({"userVolumes":{"abc":{}}})",
     {},
     R"(invalid value: string "abc", expected an unsigned 64-bit integer as a decimal string)"},
    {R"({"userVolumes":{"-1":{}}})",
     {},
     R"(invalid value: string "-1", expected an unsigned 64-bit integer as a decimal string)"},
    {R"({"userVolumes":{"5":{"voice":null}}})", {}, "invalid type: null, expected f32"},
    {R"({"userVolumes":null})", {}, "invalid type: null, expected a map"},
    {R"({"pttBinding":{"code":"CapsLock"}})", {}, "missing field `label`"},
    {R"({"pttBinding":["F13"]})", {}, "invalid length 1, expected struct PttBinding with 2 elements"},
    {R"({"audio":{"inputGain":"2"}})", {}, R"(invalid type: string "2", expected f32)"},
    {R"({"audio":{"effectsVolume":null}})", {}, "invalid type: null, expected f32"},
    {R"({"audio":null})", {}, "invalid type: null, expected struct AudioSettings"},
    {R"({"selfMute":null})", {}, "invalid type: null, expected a boolean"},
    {R"({"selfMute":true,"selfMute":false})", {}, "duplicate field `selfMute`"},
    {R"({"audio":{"gate":{"mode":"manual","mode":"manual"}}})", {}, "duplicate field `mode`"},
    {R"({"audio":{"gate":{"thresholdDb":-20}}})", {}, "missing field `mode`"},
    {R"({"audio":{"gate":[]}})", {}, "missing field `mode`"},
    {R"({"audio":{"gate":"auto"}})", {}, R"(invalid type: string "auto", expected internally tagged enum GateSetting)"},
    {R"({"audio":{"gate":{"mode":"manual"}}})", {}, "missing field `thresholdDb`"},
    {R"({"audio":{"noiseSuppression":"loud"}})",
     {},
     "unknown variant `loud`, expected one of `off`, `light`, `standard`, `strong`"},
    {R"({} x)", {}, "trailing characters"},
    {R"([{},false,false,{},null,1])", {}, "trailing characters"},
    {R"({"selfMute":nul})", {}, "expected ident"},
};

// For a success row, `want` starts as a default-constructed Preferences and the row's change is
// applied to it before the comparison.
TEST(PreferencesFile, ReadRules) {
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.text);
    const auto read = json::from_bytes<Preferences>(c.text);
    if (c.expected) {
      ASSERT_TRUE(read) << read.error().to_string();
      Preferences want;
      c.expected(want);
      // On a mismatch the written form of what was read is printed, which shows which field
      // differs.
      EXPECT_EQ(*read, want) << json::to_string(*read).value();
    } else {
      // This message is only built when the read unexpectedly succeeded, so dereferencing read is
      // valid there.
      ASSERT_FALSE(read) << json::to_string(*read).value();
      EXPECT_EQ(read.error().message, c.error);
      // Every read error must carry a position; the store's log lines end in "at line N column"
      // from it.
      EXPECT_TRUE(read.error().has_position());
    }
  }
}

// The keys "+0010", "9" and "007" read as 10, 9 and 7, and must be written as "7", "9", "10":
// numeric order, whereas text order would put "10" first.
TEST(PreferencesFile, UserVolumeKeysAreWrittenAsPlainDecimalsInNumericOrder) {
  const auto read = json::from_bytes<Preferences>(R"({"userVolumes":{"+0010":{},"9":{},"007":{}}})");
  ASSERT_TRUE(read) << read.error().to_string();
  const std::string text = json::to_pretty_string(*read).value();
  // The search includes the colon and brace so it matches the key itself and not a digit inside
  // some value.
  const auto at7 = text.find("\"7\": {");
  const auto at9 = text.find("\"9\": {");
  const auto at10 = text.find("\"10\": {");
  ASSERT_NE(at7, std::string::npos) << text;
  ASSERT_NE(at9, std::string::npos) << text;
  ASSERT_NE(at10, std::string::npos) << text;
  EXPECT_LT(at7, at9);
  EXPECT_LT(at9, at10);
}

// A NaN threshold and an infinite gain are both written without an error, as null, and the reader
// rejects null where an f32 belongs, so such a file cannot be read back. The indentation in the
// searched text places thresholdDb inside audio.gate and inputGain inside audio.
TEST(PreferencesFile, NonFiniteValuesAreWrittenAsNullAndThatFileIsUnreadable) {
  Preferences p;
  p.audio.gate = GateSetting::manual(std::numeric_limits<float>::quiet_NaN());
  const std::string text = json::to_pretty_string(p).value();
  EXPECT_NE(text.find("      \"thresholdDb\": null\n"), std::string::npos) << text;
  EXPECT_FALSE(json::from_bytes<Preferences>(text));

  // The record is reset so the NaN gate cannot be the reason the second file fails to read.
  p = Preferences{};
  p.audio.input_gain = std::numeric_limits<float>::infinity();
  const std::string gain = json::to_pretty_string(p).value();
  EXPECT_NE(gain.find("    \"inputGain\": null,\n"), std::string::npos) << gain;
  EXPECT_FALSE(json::from_bytes<Preferences>(gain));
}

// Negative zero, a tiny gain, a value just under 2, the largest finite and smallest normal floats,
// the largest 64-bit id and a label with a tab, an escape byte, quotes and a backslash must all
// survive writing and reading in both layouts.
TEST(PreferencesFile, FiniteRecordsRoundTrip) {
  Preferences p = samples::full_preferences();
  p.audio.gate = GateSetting::manual(-0.0f);
  p.audio.input_gain = 1e-7f;
  p.audio.output_volume = 1.9999999f;
  p.user_volumes[Snowflake(18446744073709551615ULL)] = UserVolumes{3.4028235e38f, 1.17549435e-38f};
  p.ptt_binding = PttBinding{"Mouse4", "tab\there \x1b \"q\" \\"};
  for (const auto layout : {json::Layout::Compact, json::Layout::Pretty}) {
    const auto text = json::try_to_string(p, layout);
    ASSERT_TRUE(text);
    const auto back = json::from_bytes<Preferences>(*text);
    ASSERT_TRUE(back) << back.error().to_string() << "\n" << *text;
    EXPECT_EQ(*back, p);
  }
}

}  // namespace
}  // namespace zun::model
