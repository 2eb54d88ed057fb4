#pragma once
// Numbers read from text: every file and setting of both programs converts
// through these, with "." as the decimal point whatever the locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oz {

// Leading decimal integer of a text (blanks, optional sign); 0 when it has none.
[[nodiscard]] std::int32_t leadingInt(const std::string& text);
// Longest leading part of a text that forms a decimal number; 0 when none.
[[nodiscard]] double leadingDouble(const std::string& text);

// The whole text as a decimal number (optional sign, digits with ".", optional
// exponent); nothing when any character is left over or there is no digit.
// Out-of-range texts give infinities or 0, as strtod does; callers that need a
// usable number also check it is finite.
[[nodiscard]] std::optional<double> wholeDecimal(std::string_view text);

// wholeDecimal of a text with the blanks and line ends around it dropped, when
// it is a finite number: the form of a number standing alone in a field.
[[nodiscard]] std::optional<double> finiteDecimal(std::string_view text);

// A double narrowed to single precision; values beyond the float range become
// infinities instead of undefined behaviour.
[[nodiscard]] float narrowToFloat(double value);

} // namespace oz
