#pragma once
// Text from outside (file names, settings values) made into valid UTF-8 for
// the formats that require it (XML, the archive's files): a byte that is not
// part of a UTF-8 character becomes U+FFFD, the rest stays as it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace oz {

inline constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD

// The length of the UTF-8 character at text[i] (1 to 4); 0 when the bytes
// there are not one (a stray continuation, an overlong form, a surrogate).
[[nodiscard]] std::size_t utf8CharLength(std::string_view text, std::size_t i);

// text with each byte that is not UTF-8 replaced by U+FFFD; replaced, when
// given, is set true when one was.
[[nodiscard]] std::string validUtf8(std::string_view text, bool* replaced = nullptr);

} // namespace oz
