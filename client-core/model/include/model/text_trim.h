#pragma once
// Trimming of typed names, addresses and codes by the Unicode White_Space property.

#include <cstddef>
#include <string_view>

namespace zun::model {

// The 25 code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Removes White_Space code points from both ends of UTF-8 text. Bytes that are not valid
// UTF-8 are never white space, so trimming stops at them.
std::string_view trim_white_space(std::string_view text);

// True when nothing is left after trimming.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// The number of code points in UTF-8 text; each invalid byte counts as one.
std::size_t count_code_points(std::string_view text);

}  // namespace zun::model
