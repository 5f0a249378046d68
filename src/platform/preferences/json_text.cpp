/*
 * Writes JSON by walking the nlohmann tree itself, so that each real goes through formatReal while
 * every other value keeps nlohmann's own text. formatReal takes the shortest scientific digits
 * from std::to_chars and lays them out again in ECMAScript style.
 */
#include "platform/preferences/json_text.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace platform {

std::string formatReal(double value)
{
    if (!std::isfinite(value))
        throw std::domain_error("NaN and infinity have no JSON form");

    // std::to_chars gives the shortest digits that round-trip; nlohmann's own writer does not
    // always (4.1752050594835e+78 comes out as 4.1752050594835004e+78).
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // The text has the form [-]d[.ddd]e±xx, for example "-1.2345e+02".
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = 0;
    const std::string_view exponentText = text.substr(e + 1);
    // from_chars rejects a leading '+', so it is skipped; "-07" parses as -7.
    std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);

    // The decimal point sits after n digits: value = 0.digits × 10^n.
    const int k = static_cast<int>(digits.size());
    // Worked examples: 123.45 gives digits "12345", exponent 2 and n = 3, so the second branch
    // writes "123.45". 100.0 gives "1" with n = 3, and the first branch writes "100.0". 0.001
    // gives n = -2, and the third branch writes "0.001". 1.5e-7 gives n = -6 and falls to exponent
    // form "1.5e-7".
    const int n = exponent + 1;
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits.front();
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        // The exponent is always signed and has no leading zeros, unlike to_chars's "e-07".
        out += n - 1 >= 0 ? "e+" : "e-";
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

namespace {

void append(std::string &out, const nlohmann::ordered_json &value)
{
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            // A key goes through a JSON string value so that dump() quotes and escapes it.
            out += nlohmann::ordered_json(it.key()).dump();
            out += ':';
            append(out, it.value());
        }
        out += '}';
        break;
    }
    case nlohmann::ordered_json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &element : value) {
            if (!first)
                out += ',';
            first = false;
            append(out, element);
        }
        out += ']';
        break;
    }
    case nlohmann::ordered_json::value_t::number_float:
        // Only number_float reaches formatReal; the integer kinds fall to the default and stay
        // whole.
        out += formatReal(value.get<double>());
        break;
    default:
        // Text, truth values, whole numbers and null: nlohmann writes them as JSON does.
        out += value.dump();
        break;
    }
}

} // namespace

std::string toCompactJson(const nlohmann::ordered_json &value)
{
    std::string out;
    append(out, value);
    return out;
}

} // namespace platform
