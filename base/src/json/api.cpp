#include "base/json/json.h"

namespace zun::json {

Result<Value> parse(std::string_view text) { return from_text<Value>(text); }

}  // namespace zun::json
