// Enumerations outside the golden documents: the status a user chooses, and the
// diagnostic names that differ from the JSON strings' upper camel case.

#include <string_view>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "model/channel.h"
#include "model/presence.h"
#include "model/voice_join.h"

namespace zun::model {
namespace {

// When `status` is set, the read must succeed with that value. When it is empty, the read must
// fail and `error` must match the display text exactly.
struct StatusCase {
  std::string_view text;
  std::optional<StatusSetting> status;
  std::string_view error;
};

class StatusSettingTest : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusSettingTest, ReadsTheFourChoicesOnly) {
  const auto& c = GetParam();
  const auto read = json::from_text<StatusSetting>(c.text);
  if (c.status) {
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, *c.status);
  } else {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().to_string(), c.error);
  }
}

// The accepted rows cover a lower camel case string and the single-key map form. An unlisted name
// and a capitalised one fail, with the column at the closing quote (9 for `"offline"`, 8 for
// `"Online"`).
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusSettingTest,
    testing::Values(StatusCase{R"("online")", StatusSetting::Online, ""},
                    StatusCase{R"("doNotDisturb")", StatusSetting::DoNotDisturb, ""},
                    StatusCase{R"({"invisible":null})", StatusSetting::Invisible, ""},
                    StatusCase{R"("offline")", std::nullopt,
                               "unknown variant `offline`, expected one of `online`, `idle`, `doNotDisturb`, "
                               "`invisible` at line 1 column 9"},
                    StatusCase{R"("Online")", std::nullopt,
                               "unknown variant `Online`, expected one of `online`, `idle`, `doNotDisturb`, "
                               "`invisible` at line 1 column 8"}));

TEST(EnumerationTest, DiagnosticNamesAreTheEnumerators) {
  EXPECT_EQ(json::debug_string(Platform::MacOs), "MacOs");
  EXPECT_EQ(json::debug_string(AudioProfile::HdVoice), "HdVoice");
  EXPECT_EQ(json::debug_string(PublishSource::ScreenShareAudio), "ScreenShareAudio");
  EXPECT_EQ(json::debug_string(PresenceStatus::DoNotDisturb), "DoNotDisturb");
  EXPECT_EQ(json::to_string(Platform::MacOs).value(), R"("macos")");
}

TEST(EnumerationTest, CatchAllsReadEveryOtherNameAndWriteUnknown) {
  // Platform and ChannelKind have a catch-all: an unlisted name, an empty string, a capitalised
  // name and the map form all read as Unknown. Writing then gives "unknown", so the original name
  // does not survive a round trip.
  for (const std::string_view text : {R"("tvos")", R"("")", R"("unknown")", R"({"web":null})", R"("Linux")"}) {
    SCOPED_TRACE(text);
    const auto platform = json::from_text<Platform>(text);
    ASSERT_TRUE(platform) << platform.error().to_string();
    EXPECT_EQ(*platform, Platform::Unknown);
    EXPECT_EQ(json::to_string(*platform).value(), R"("unknown")");
    const auto kind = json::from_text<ChannelKind>(text);
    ASSERT_TRUE(kind) << kind.error().to_string();
    EXPECT_EQ(*kind, ChannelKind::Unknown);
  }
}

}  // namespace
}  // namespace zun::model
