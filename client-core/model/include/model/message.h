#pragma once
// One chat message of a channel and the files attached to it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  std::optional<std::string> url;

  friend bool operator==(const Attachment&, const Attachment&) = default;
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
};

}  // namespace zun::model
