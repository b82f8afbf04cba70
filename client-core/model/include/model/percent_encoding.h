#pragma once
// Percent-encodings for values that go into a request path or query.

#include <string>
#include <string_view>

namespace zun::model {

// A path segment: A-Z a-z 0-9 - . _ ~ stay, every other byte becomes %XX (upper-case hex).
// A segment that would be "." or ".." has its dots encoded too, so that it can never be
// taken as a dot segment and move the request to another path.
std::string percent_encode_path_segment(std::string_view text);

// A query value: only A-Z a-z 0-9 stay, every other byte becomes %XX (upper-case hex).
std::string percent_encode_query_value(std::string_view text);

}  // namespace zun::model
