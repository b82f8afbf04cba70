/*
 * Prints a Snowflake's number in debug form, for example Snowflake(42).
 */
#include "model/snowflake.h"

#include <fmt/format.h>

void zun::json::Codec<zun::model::Snowflake>::debug(std::string& out, zun::model::Snowflake v) {
  fmt::format_to(std::back_inserter(out), "Snowflake({})", v.get());
}
