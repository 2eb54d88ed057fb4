#pragma once
// printf-style formatting without the C library's printf for the forms the
// data files and displays use (%d %u with l, ll or z, %f, %s, %%, flags - and
// 0, widths, precisions). glibc's %f goes through multi-precision arithmetic
// and dominated writing logs and exports. Numbers always take a "." whatever
// the locale, and every text is the one printf gives in the C locale.

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <locale.h>
#include <string>
#include <vector>

namespace oz {

// printf into a std::string, "." as the decimal point whatever the locale.
[[nodiscard]] std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] std::string vformatC(const char* format, va_list args);

// The C locale, for the conversions that must not follow the process locale;
// null when it cannot be made.
[[nodiscard]] locale_t cLocale();

// Appends the formatted text to out. False for a form it does not know; out
// is then as it was and the caller formats with vsnprintf (args is consumed
// either way).
[[nodiscard]] bool appendFormatted(std::string& out, const char* format, va_list args);

// The room writeFixed needs at dest: the longest double takes 309 digits
// before the point, and short numbers are stored in fixed-size pieces.
[[nodiscard]] constexpr std::size_t fixedBound(int width, int precision)
{
    return std::max<std::size_t>(static_cast<std::size_t>(std::max(width, 0)),
                                 312 + static_cast<std::size_t>(std::max(precision, 0)));
}

// printf's "%<width>.<precision>f" of v ("%-..." when left) into dest, which
// holds fixedBound(width, precision) chars; returns the end of the text.
// precision 0 or more.
[[nodiscard]] char* writeFixed(char* dest, double v, int width, int precision, bool left);

// A format parsed once, for one that is written over and over (the rows of a
// file). It keeps pointers into format, which must outlive it.
class ParsedFormat {
public:
    explicit ParsedFormat(const char* format);

    // False for a form appendFormatted refuses: the caller formats with vsnprintf.
    [[nodiscard]] bool known() const { return m_known; }
    // The most chars one write takes; 0 when there is no bound (a %s).
    [[nodiscard]] std::size_t bound() const { return m_bound; }
    // Formats into dest, which holds bound() chars; only for a known form with
    // a bound. Returns the end of the text; args is advanced past the values.
    // (A pointer: a va_list passed by value may not be used after the call,
    // and a copy of it costs a stall right after va_start.)
    [[nodiscard]] char* write(char* dest, va_list* args) const;

    // Literal text, then a conversion or none.
    struct Piece {
        const char* literal = nullptr;
        std::size_t literalLength = 0;
        char shortLiteral[16] = {}; // a copy of a literal this short, copied whole
        char conversion = 0;        // 0: literal text only
        bool left = false;
        bool zero = false;
        std::uint8_t longs = 0;
        int width = 0;
        int precision = -1;
    };

private:
    std::vector<Piece> m_pieces;
    std::size_t m_bound = 0;
    bool m_known = false;
};

} // namespace oz
