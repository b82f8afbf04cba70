#pragma once
// Shortest decimal texts of floats: the writer's layout and the layout of the found
// part of messages. Both start from the shortest round-trip digits.

#include <string>

namespace zun::json {

// Writer layout: plain decimal with a point when the first digit's exponent is in
// [-6, 12] ("1.0", "0.6", "0.000001"), otherwise "1e+13", "1.5e-7"; non-finite: "null".
void append_written_float(std::string& out, float value);
void append_written_float(std::string& out, double value);

// Found-part layout ("1.0", "1e21", "1.5e-7", "NaN", "inf").
void append_found_float(std::string& out, double value);
void append_found_float(std::string& out, float value);

}  // namespace zun::json
