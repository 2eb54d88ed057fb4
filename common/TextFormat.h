#pragma once
// printf-style formatting without the C library's printf for the forms the
// data files and displays use (%d %u with l, ll or z, %f, %s, %%, flags - and
// 0, widths, precisions). glibc's %f goes through multi-precision arithmetic
// and dominated writing logs and exports; std::to_chars with a precision gives
// the same digits. Numbers always take a "." whatever the locale.

#include <cstdarg>
#include <string>

// Appends the formatted text to out. False for a form it does not know; out
// is then as it was and the caller formats with vsnprintf (args is consumed
// either way).
[[nodiscard]] bool appendFormatted(std::string& out, const char* format, va_list args);
