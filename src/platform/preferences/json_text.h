#pragma once
// The preference file's JSON text: compact, with every real in its shortest round-trip form
// and always marked as a real, so that 0.1 is written "0.1" and 1.0 "1.0", never "1".

#include <nlohmann/json.hpp>

#include <string>

namespace platform {

// The value as JSON text without white space between tokens. Member order is kept. Throws
// std::domain_error for NaN or an infinity, which JSON cannot hold.
std::string toCompactJson(const nlohmann::ordered_json &value);

// A real as a JSON number: the fewest significant digits that read back as the same real,
// laid out as ECMAScript does (exponent form below 1e-6 and from 1e21 on), with ".0" added
// when the digits alone would read back as a whole number.
std::string formatReal(double value);

} // namespace platform
