#pragma once
// File names that come from the chat service, made storable on the local file system.

#include <string>
#include <string_view>

namespace zun::model {

// Replaces every control character (U+0000..U+001F, U+007F..U+009F) and each of / \ : * ? " < > |
// by "_", one underscore per character; everything else is kept. Bytes that are not valid
// UTF-8 count as characters to replace.
std::string make_safe_file_name(std::string_view name);

}  // namespace zun::model
