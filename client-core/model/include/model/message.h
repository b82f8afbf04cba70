/*
 * Describes chat messages and their attached files as records mapped to camelCase JSON keys
 * through json_record tables. A Message holds its Attachment list by value, so reading or writing
 * a message passes through each attachment's record in turn. Equality compares attachments and
 * mentions element by element, in order.
 */
#pragma once
// One chat message of a channel and the files attached to it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"
#include "model/snowflake.h"
#include "model/timestamp.h"

namespace zun::model {

struct Attachment {
  Snowflake id{};
  std::string filename;
  std::optional<std::string> content_type;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> url;  // left out when absent, never null

  friend bool operator==(const Attachment&, const Attachment&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    // url is the only key here marked omit_when_absent; contentType, width and height are optional
    // members without that mark.
    return record("Attachment", field<&Attachment::id>("id"), field<&Attachment::filename>("filename"),
                  field<&Attachment::content_type>("contentType"), field<&Attachment::size_bytes>("sizeBytes"),
                  field<&Attachment::width>("width"), field<&Attachment::height>("height"),
                  field<&Attachment::url>("url").defaulted().omit_when_absent());
  }
};

struct Message {
  Snowflake id{};
  Snowflake channel_id{};
  Snowflake author_id{};
  std::string content;
  std::optional<std::string> nonce;
  std::optional<Timestamp> edited_at;
  std::vector<Attachment> attachments;
  std::vector<Snowflake> mentions;

  friend bool operator==(const Message&, const Message&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    // attachments and mentions are marked defaulted, so a message without those keys reads with
    // empty vectors; nonce and editedAt carry no such mark.
    return record("Message", field<&Message::id>("id"), field<&Message::channel_id>("channelId"),
                  field<&Message::author_id>("authorId"), field<&Message::content>("content"),
                  field<&Message::nonce>("nonce"), field<&Message::edited_at>("editedAt"),
                  field<&Message::attachments>("attachments").defaulted(),
                  field<&Message::mentions>("mentions").defaulted());
  }
};

}  // namespace zun::model
