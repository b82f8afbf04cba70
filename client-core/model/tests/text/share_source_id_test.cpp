/*
 * Checks how a share request from the page becomes a capture request. The source id must parse as
 * an unsigned decimal 64-bit value, the frame rate picks a capture mode, and the resolution cap
 * sets not_720p. A source id that does not parse makes from_options fail with a validation error
 * on sourceId.
 */
#include <gtest/gtest.h>

#include "model/share_source_id.h"

namespace {

using namespace zun::model;

// Only one optional plus and ASCII digits are accepted, with any number of leading zeros. Values
// above 18446744073709551615 fail however they are written, and no whitespace is trimmed.
TEST(ShareSourceId, ParsesUnsignedDecimalText) {
  struct Row {
    std::string text;
    std::optional<std::uint64_t> want;
  };
  const Row rows[] = {
      {"0", 0},
      {"+42", 42},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"0018446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1844674407370955161500", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"1e3", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // an Arabic-Indic digit is not a decimal digit here
  };
  for (const auto& row : rows) EXPECT_EQ(parse_share_source_id(row.text), row.want) << row.text;
}

TEST(ShareCaptureRequest, FormsTheRequestFromTheOptions) {
  ShareStartOptions options;
  options.source_id = "+123";
  options.fps = 60;
  options.kind = ShareSourceKind::Window;
  options.content = ShareContent::Detail;
  options.cursor = false;
  options.audio = ShareAudioChoice::System;
  options.resolution = ShareResolutionCap::P1080;
  // The id "+123" parses to 123 and 60 fps selects mode 31; kind, content, cursor and audio pass
  // straight through.
  auto request = ShareCaptureRequest::from_options(options);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(*request, (ShareCaptureRequest{"", 123, ShareSourceKind::Window, 31, ShareContent::Detail, false,
                                           ShareAudioChoice::System, true}));

  // Options the page left out.
  ShareStartOptions defaults;
  // When left unset, content is Motion, the cursor is shown, audio is App and not_720p is true.
  defaults.source_id = "5";
  defaults.fps = 30;
  auto plain = ShareCaptureRequest::from_options(defaults);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->content, ShareContent::Motion);
  EXPECT_TRUE(plain->cursor);
  EXPECT_EQ(plain->audio, ShareAudioChoice::App);
  EXPECT_TRUE(plain->not_720p);
}

TEST(ShareCaptureRequest, CaptureModeFollowsTheFrameRate) {
  // Frame rates up to 22 give mode 15, and 23 or more give 31.
  const std::pair<std::uint32_t, std::uint32_t> rows[] = {{0, 15}, {22, 15}, {23, 31}, {60, 31}};
  for (const auto& [fps, mode] : rows) {
    auto request = ShareCaptureRequest::from_options({.source_id = "1", .fps = fps});
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->capture_mode, mode) << fps;
  }
}

TEST(ShareCaptureRequest, OnlyA720pCapClearsNot720p) {
  // Of the six caps only P720 yields false, Auto and Source included.
  const std::pair<ShareResolutionCap, bool> rows[] = {
      {ShareResolutionCap::Auto, true},  {ShareResolutionCap::P720, false}, {ShareResolutionCap::P1080, true},
      {ShareResolutionCap::P1440, true}, {ShareResolutionCap::P2160, true}, {ShareResolutionCap::Source, true},
  };
  for (const auto& [cap, want] : rows) {
    auto request = ShareCaptureRequest::from_options({.source_id = "1", .fps = 30, .resolution = cap});
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->not_720p, want);
  }
}

TEST(ShareCaptureRequest, ABadIdIsAValidationErrorOnSourceId) {
  // All of these bad ids give the same validation error, and to_string shows only the generic
  // text, without the field or the reason.
  for (const char* text : {"", "+", "-", "-1", "1e3", " 7", "7 ", "18446744073709551616"}) {
    auto request = ShareCaptureRequest::from_options({.source_id = text, .fps = 30});
    ASSERT_FALSE(request.has_value()) << text;
    EXPECT_EQ(request.error(), ClientError::validation("sourceId", "not a source id"));
    EXPECT_EQ(request.error().to_string(), "invalid request");
  }
}

}  // namespace
