#include "Numbers.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "TextFormat.h"

namespace oz {

namespace {

// Length of the longest leading part of s that forms a decimal number:
// optional sign, digits with an optional ".", optional exponent. 0 when none.
std::size_t decimalLength(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            ++j;
        }
        if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
                ++j;
            }
            i = j;
        }
    }
    return i;
}

// Converts a text that decimalLength accepted in full; strtod's range rules
// (overflow to infinity, underflow to 0), always with "." as the decimal point.
double convertDecimal(std::string_view s)
{
    const std::string text(s);
    const locale_t c = cLocale();
    if (c) {
        return strtod_l(text.c_str(), nullptr, c);
    }
    return std::strtod(text.c_str(), nullptr);
}

} // namespace

std::int32_t leadingInt(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a negative number so INT32_MIN fits; saturates beyond the range.
    std::int64_t value = 0;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > limit) {
            value = limit;
        }
        ++i;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

double leadingDouble(const std::string& text)
{
    std::string_view s(text);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    const std::size_t n = decimalLength(s);
    if (n == 0) {
        return 0.0;
    }
    return convertDecimal(s.substr(0, n));
}

std::optional<double> wholeDecimal(std::string_view text)
{
    if (text.empty() || decimalLength(text) != text.size()) {
        return std::nullopt;
    }
    return convertDecimal(text);
}

std::optional<double> finiteDecimal(std::string_view text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    const std::optional<double> value = wholeDecimal(text.substr(begin, end - begin + 1));
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

float narrowToFloat(double value)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(value)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (value > kMax || value < -kMax) {
        // Values less than half a step above the largest float still round to it.
        const double halfUlp = std::ldexp(1.0, 103);
        if (std::fabs(value) < kMax + halfUlp) {
            return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
        }
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

} // namespace oz
