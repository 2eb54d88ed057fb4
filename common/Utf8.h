#pragma once
// UTF-8 for the formats that require it (JSON, XML): names that come from the
// file system may hold any byte.

#include <string>
#include <string_view>

namespace oz {

// text with every byte that does not start or continue a valid UTF-8
// sequence (overlong forms, surrogates and code points above U+10FFFF
// included) replaced by U+FFFD; valid text comes back unchanged.
[[nodiscard]] std::string validUtf8(std::string_view text);

} // namespace oz
