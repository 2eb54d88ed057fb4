#include "TextFormat.h"

#include <charconv>
#include <cstring>

namespace {

struct Conversion {
    bool left = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    int longs = 0; // l count; z counts as one l (size_t is unsigned long here)
    char conversion = 0;
};

// Parses the conversion at fmt (just after '%'); returns the end or nullptr when unsupported.
const char* parseConversion(const char* fmt, Conversion& conv)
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

void pad(std::string& out, const char* text, std::size_t length, const Conversion& conv)
{
    const auto width = static_cast<std::size_t>(conv.width);
    if (!conv.left && length < width)
        out.append(width - length, ' ');
    out.append(text, length);
    if (conv.left && length < width)
        out.append(width - length, ' ');
}

void integer(std::string& out, const Conversion& conv, bool negative, unsigned long long magnitude)
{
    char text[24];
    std::size_t i = 0;
    if (negative)
        text[i++] = '-';
    const auto r = std::to_chars(text + i, text + sizeof text, magnitude);
    const auto length = static_cast<std::size_t>(r.ptr - text);
    const auto width = static_cast<std::size_t>(conv.width);
    if (conv.zero && !conv.left && length < width) {
        // Zeros go between the sign and the digits.
        out.append(text, i);
        out.append(width - length, '0');
        out.append(text + i, length - i);
        return;
    }
    pad(out, text, length, conv);
}

bool formatInto(std::string& out, const char* fmt, va_list args)
{
    while (*fmt) {
        const char* percent = std::strchr(fmt, '%');
        if (!percent) {
            out += fmt;
            return true;
        }
        out.append(fmt, static_cast<std::size_t>(percent - fmt));
        Conversion conv;
        fmt = parseConversion(percent + 1, conv);
        if (!fmt)
            return false;
        switch (conv.conversion) {
        case 'd': {
            const long long v = conv.longs == 2   ? va_arg(args, long long)
                                : conv.longs == 1 ? va_arg(args, long)
                                                  : va_arg(args, int);
            const bool negative = v < 0;
            integer(out, conv, negative,
                    negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v));
            break;
        }
        case 'u': {
            const unsigned long long v = conv.longs == 2   ? va_arg(args, unsigned long long)
                                         : conv.longs == 1 ? va_arg(args, unsigned long)
                                                           : va_arg(args, unsigned);
            integer(out, conv, false, v);
            break;
        }
        case 'f': {
            const double v = va_arg(args, double);
            char text[400];
            const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed,
                                         conv.precision < 0 ? 6 : conv.precision);
            if (r.ec != std::errc())
                return false;
            pad(out, text, static_cast<std::size_t>(r.ptr - text), conv);
            break;
        }
        case 's': {
            const char* v = va_arg(args, const char*);
            if (!v)
                v = "(null)";
            pad(out, v, std::strlen(v), conv);
            break;
        }
        default: // '%'
            out += '%';
            break;
        }
    }
    return true;
}

} // namespace

bool appendFormatted(std::string& out, const char* format, va_list args)
{
    const std::size_t mark = out.size();
    if (formatInto(out, format, args))
        return true;
    out.resize(mark);
    return false;
}
