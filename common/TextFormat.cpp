#include "TextFormat.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace oz {

namespace {

using Piece = ParsedFormat::Piece;

// Parses the conversion at fmt (just after '%'); returns the end or nullptr when unsupported.
const char* parseConversion(const char* fmt, Piece& conv)
{
    for (;; ++fmt) {
        if (*fmt == '-')
            conv.left = true;
        else if (*fmt == '0')
            conv.zero = true;
        else
            break;
    }
    while (*fmt >= '0' && *fmt <= '9' && conv.width < 10000)
        conv.width = conv.width * 10 + (*fmt++ - '0');
    if (*fmt == '.') {
        ++fmt;
        conv.precision = 0;
        while (*fmt >= '0' && *fmt <= '9' && conv.precision < 10000)
            conv.precision = conv.precision * 10 + (*fmt++ - '0');
    }
    if (*fmt >= '0' && *fmt <= '9')
        return nullptr; // absurd width or precision: vsnprintf decides
    if (*fmt == 'z') {
        conv.longs = 1;
        ++fmt;
    } else {
        while (*fmt == 'l' && conv.longs < 2) {
            ++conv.longs;
            ++fmt;
        }
    }
    conv.conversion = *fmt;
    switch (conv.conversion) {
    case 'd':
    case 'u':
        return conv.precision < 0 ? fmt + 1 : nullptr;
    case 'f':
        return conv.zero || conv.longs ? nullptr : fmt + 1;
    case 's':
        return conv.precision < 0 && !conv.zero && !conv.longs ? fmt + 1 : nullptr;
    case '%':
        return conv.width == 0 && !conv.left && !conv.zero && conv.precision < 0 && !conv.longs ? fmt + 1 : nullptr;
    default:
        return nullptr;
    }
}

// The literal text at fmt and the conversion after it, if any; the end, or nullptr when unsupported.
const char* parsePiece(const char* fmt, Piece& piece)
{
    piece.literal = fmt;
    const char* percent = std::strchr(fmt, '%');
    if (!percent) {
        piece.literalLength = std::strlen(fmt);
        return fmt + piece.literalLength;
    }
    piece.literalLength = static_cast<std::size_t>(percent - fmt);
    return parseConversion(percent + 1, piece);
}

// The writers below build a short number in a small buffer with padding on
// both sides and store a fixed kShort chars: fixed-size copies cost far less
// than library calls or byte loops for these few chars. So a writer may store
// up to kShort chars past its text; every bound below leaves that room.
constexpr int kShort = 32;
constexpr char kSpaces[2 * kShort + 1] = "                                                                ";
constexpr char kZeros[kShort + 1] = "00000000000000000000000000000000";

// The most chars a conversion other than %s writes, room for fixed-size stores included.
std::size_t conversionBound(const Piece& p)
{
    switch (p.conversion) {
    case 'd':
    case 'u':
        return std::max<std::size_t>(static_cast<std::size_t>(p.width), 20) + kShort;
    case 'f':
        return fixedBound(p.width, p.precision < 0 ? 6 : p.precision);
    case '%':
        return 1;
    default:
        return 0;
    }
}

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// The last count digits of n (zeros when it runs out), ending at end; returns
// their start. n keeps what is left of it.
template <typename U> char* lastDigitsBefore(char* end, U& n, int count)
{
    for (; count >= 2; count -= 2) {
        const U q = n / 100;
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (n - 100 * q), 2);
        n = q;
    }
    if (count > 0) {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    return end;
}

// All digits of n (one for 0), ending at end; returns their start.
template <typename U> char* digitsBefore(char* end, U n)
{
    while (n >= 100) {
        const U q = n / 100;
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (n - 100 * q), 2);
        n = q;
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * n, 2);
    } else {
        *--end = static_cast<char>('0' + n);
    }
    return end;
}

// n / 10^decimals with the decimals after a point, ending at end; returns the start.
template <typename U> char* scaledDigitsBefore(char* end, U n, int decimals)
{
    if (decimals > 0) {
        end = lastDigitsBefore(end, n, decimals);
        *--end = '.';
    }
    return digitsBefore(end, n);
}

// 10^k; 0 past the largest.
constexpr std::uint64_t kPowersOfTenInt[] = {1ULL,
                                             10ULL,
                                             100ULL,
                                             1000ULL,
                                             10000ULL,
                                             100000ULL,
                                             1000000ULL,
                                             10000000ULL,
                                             100000000ULL,
                                             1000000000ULL,
                                             10000000000ULL,
                                             100000000000ULL,
                                             1000000000000ULL,
                                             10000000000000ULL,
                                             100000000000000ULL,
                                             1000000000000000ULL,
                                             10000000000000000ULL,
                                             100000000000000000ULL,
                                             1000000000000000000ULL,
                                             10000000000000000000ULL};

// Whether n takes at most count digits (one at least).
bool fitsIn(std::uint64_t n, int count)
{
    return count >= static_cast<int>(std::size(kPowersOfTenInt)) || (count >= 1 && n < kPowersOfTenInt[count]);
}

// Pads the length chars at dest to width, in place; returns the end.
char* padInPlace(char* dest, std::size_t length, int width, bool left, char fill)
{
    const auto w = static_cast<std::size_t>(std::max(width, 0));
    if (length >= w)
        return dest + length;
    if (left) {
        std::memset(dest + length, ' ', w - length);
    } else {
        std::memmove(dest + (w - length), dest, length);
        std::memset(dest, fill, w - length);
    }
    return dest + w;
}

char* writeInteger(char* dest, const Piece& conv, bool negative, std::uint64_t magnitude)
{
    const bool zeros = conv.zero && !conv.left; // zeros go between the sign and the digits
    if (conv.width > kShort) {
        char* p = dest;
        if (negative)
            *p++ = '-';
        p = std::to_chars(p, p + 20, magnitude).ptr;
        const auto length = static_cast<std::size_t>(p - dest);
        if (!zeros || !negative)
            return padInPlace(dest, length, conv.width, conv.left, zeros ? '0' : ' ');
        // "-" then the zeros
        padInPlace(dest + 1, length - 1, conv.width - 1, false, '0');
        return dest + std::max<std::size_t>(length, static_cast<std::size_t>(conv.width));
    }
    if (!conv.left && fitsIn(magnitude, conv.width - (negative ? 1 : 0))) {
        // The usual case, right-justified within the width: the digits go
        // straight to their place (building them aside and copying them
        // stalls the copy until the stores land).
        std::memcpy(dest, zeros ? kZeros : kSpaces, kShort);
        char* begin = magnitude >> 32 ? digitsBefore(dest + conv.width, magnitude)
                                      : digitsBefore(dest + conv.width, static_cast<std::uint32_t>(magnitude));
        if (negative)
            *(zeros ? dest : begin - 1) = '-';
        return dest + conv.width;
    }
    char text[2 * kShort]; // the number ends at text + kShort
    std::memcpy(text, zeros ? kZeros : kSpaces, kShort);
    std::memcpy(text + kShort, kSpaces, kShort);
    char* begin = magnitude >> 32 ? digitsBefore(text + kShort, magnitude)
                                  : digitsBefore(text + kShort, static_cast<std::uint32_t>(magnitude));
    const int length = static_cast<int>(text + kShort - begin) + (negative ? 1 : 0);
    const int w = std::max(length, conv.width);
    if (negative)
        text[kShort - (zeros ? w : length)] = '-';
    std::memcpy(dest, conv.left ? text + kShort - length : text + kShort - w, kShort);
    return dest + w;
}

// A conversion other than %s; args is advanced past its value.
char* writeConversion(char* dest, const Piece& conv, va_list* args)
{
    switch (conv.conversion) {
    case 'd': {
        const long long v = conv.longs == 2   ? va_arg(*args, long long)
                            : conv.longs == 1 ? va_arg(*args, long)
                                              : va_arg(*args, int);
        const bool negative = v < 0;
        return writeInteger(dest, conv, negative,
                            negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v));
    }
    case 'u': {
        const unsigned long long v = conv.longs == 2   ? va_arg(*args, unsigned long long)
                                     : conv.longs == 1 ? va_arg(*args, unsigned long)
                                                       : va_arg(*args, unsigned);
        return writeInteger(dest, conv, false, v);
    }
    case 'f':
        return writeFixed(dest, va_arg(*args, double), conv.width, conv.precision < 0 ? 6 : conv.precision, conv.left);
    default: // '%'
        *dest = '%';
        return dest + 1;
    }
}

bool formatInto(std::string& out, const char* fmt, va_list* args)
{
    while (*fmt) {
        Piece piece;
        fmt = parsePiece(fmt, piece);
        if (!fmt)
            return false;
        out.append(piece.literal, piece.literalLength);
        if (piece.conversion == 's') {
            const char* v = va_arg(*args, const char*);
            if (!v)
                v = "(null)";
            const std::size_t length = std::strlen(v);
            const auto width = static_cast<std::size_t>(piece.width);
            if (!piece.left && length < width)
                out.append(width - length, ' ');
            out.append(v, length);
            if (piece.left && length < width)
                out.append(width - length, ' ');
        } else if (piece.conversion) {
            const std::size_t bound = conversionBound(piece);
            char small[512];
            if (bound <= sizeof small) {
                out.append(small, static_cast<std::size_t>(writeConversion(small, piece, args) - small));
            } else {
                std::string big(bound, '\0');
                out.append(big.data(), static_cast<std::size_t>(writeConversion(big.data(), piece, args) - big.data()));
            }
        }
    }
    return true;
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

} // namespace

bool appendFormatted(std::string& out, const char* format, va_list args)
{
    const std::size_t mark = out.size();
    va_list copy;
    va_copy(copy, args);
    const bool done = formatInto(out, format, &copy);
    va_end(copy);
    if (!done)
        out.resize(mark);
    return done;
}

char* writeFixed(char* dest, double v, int width, int precision, bool left)
{
    // std::to_chars with a precision is exact but slow (it works out every
    // digit of the double). The product by 10^precision is rounded once, and
    // rounding never crosses a double: every k + 1/2 below 2^52 is one, so
    // unless the product lands exactly on a half, it lies on the same side of
    // every half as the exact product and rounds to the same integer, whose
    // digits are printed directly. Halves, huge values, NaN and infinity take
    // to_chars.
    if (precision >= 0 && precision < static_cast<int>(std::size(kPowersOfTen)) && width <= kShort) {
        const double scaled = std::fabs(v) * kPowersOfTen[precision];
        if (scaled < 0x1p50) { // false for NaN
            // Adding and taking off 2^52 rounds to an integer (ties to even)
            // in two additions; the difference is exact.
            const double rounded = (scaled + 0x1p52) - 0x1p52;
            if (std::fabs(scaled - rounded) != 0.5) {
                const auto n = static_cast<std::uint64_t>(rounded);
                // printf keeps the sign of a negative value rounded to zero.
                const bool negative = std::signbit(v);
                const int digitRoom = width - (negative ? 1 : 0) - (precision > 0 ? 1 : 0);
                if (!left && digitRoom > precision && fitsIn(n, digitRoom)) {
                    // Right-justified within the width: straight to its place, as for integers.
                    std::memcpy(dest, kSpaces, kShort);
                    char* begin = n >> 32 ? scaledDigitsBefore(dest + width, n, precision)
                                          : scaledDigitsBefore(dest + width, static_cast<std::uint32_t>(n), precision);
                    if (negative)
                        begin[-1] = '-';
                    return dest + width;
                }
                char text[2 * kShort]; // the number ends at text + kShort: at most 18 chars
                std::memcpy(text, kSpaces, 2 * kShort);
                char* begin = n >> 32 ? scaledDigitsBefore(text + kShort, n, precision)
                                      : scaledDigitsBefore(text + kShort, static_cast<std::uint32_t>(n), precision);
                begin[-1] = negative ? '-' : ' ';
                begin -= negative ? 1 : 0;
                const int length = static_cast<int>(text + kShort - begin);
                const int w = std::max(length, width);
                std::memcpy(dest, left ? begin : text + kShort - w, kShort);
                return dest + w;
            }
        }
    }
    const auto r = std::to_chars(dest, dest + fixedBound(0, precision), v, std::chars_format::fixed, precision);
    return padInPlace(dest, static_cast<std::size_t>(r.ptr - dest), width, left, ' ');
}

ParsedFormat::ParsedFormat(const char* format)
{
    std::size_t bound = sizeof(Piece::shortLiteral); // its whole copy
    bool bounded = true;
    while (*format) {
        Piece piece;
        format = parsePiece(format, piece);
        if (!format)
            return; // not known
        if (piece.literalLength <= sizeof piece.shortLiteral)
            std::memcpy(piece.shortLiteral, piece.literal, piece.literalLength);
        bound += piece.literalLength;
        if (piece.conversion == 's')
            bounded = false;
        else
            bound += conversionBound(piece);
        m_pieces.push_back(piece);
    }
    m_known = true;
    m_bound = bounded ? bound : 0;
}

char* ParsedFormat::write(char* dest, va_list* args) const
{
    for (const Piece& piece : m_pieces) {
        if (piece.literalLength <= sizeof piece.shortLiteral)
            std::memcpy(dest, piece.shortLiteral, sizeof piece.shortLiteral);
        else
            std::memcpy(dest, piece.literal, piece.literalLength);
        dest += piece.literalLength;
        if (piece.conversion)
            dest = writeConversion(dest, piece, args);
    }
    return dest;
}

// The C locale, so "." is the decimal point whatever the process locale says.
locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

std::string vformatC(const char* format, va_list args)
{
    std::string fast;
    va_list forms;
    va_copy(forms, args);
    const bool done = appendFormatted(fast, format, forms);
    va_end(forms);
    if (done) {
        return fast;
    }
    const locale_t c = cLocale();
    const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    va_list copy;
    va_copy(copy, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string out;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    if (c) {
        uselocale(previous);
    }
    return out;
}

std::string formatC(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = vformatC(format, args);
    va_end(args);
    return out;
}

} // namespace oz
