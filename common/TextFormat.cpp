#include "TextFormat.h"

#include <charconv>
#include <cstring>

namespace {

struct Spec {
    bool left = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    int longs = 0; // l count; z counts as one l (size_t is unsigned long here)
    char conversion = 0;
};

// Parses the conversion at fmt (just after '%'); returns the end or nullptr when unsupported.
const char* parseSpec(const char* fmt, Spec& spec)
{
    for (;; ++fmt) {
        if (*fmt == '-')
            spec.left = true;
        else if (*fmt == '0')
            spec.zero = true;
        else
            break;
    }
    while (*fmt >= '0' && *fmt <= '9' && spec.width < 10000)
        spec.width = spec.width * 10 + (*fmt++ - '0');
    if (*fmt == '.') {
        ++fmt;
        spec.precision = 0;
        while (*fmt >= '0' && *fmt <= '9' && spec.precision < 10000)
            spec.precision = spec.precision * 10 + (*fmt++ - '0');
    }
    if (*fmt >= '0' && *fmt <= '9')
        return nullptr; // absurd width or precision: vsnprintf decides
    if (*fmt == 'z') {
        spec.longs = 1;
        ++fmt;
    } else {
        while (*fmt == 'l' && spec.longs < 2) {
            ++spec.longs;
            ++fmt;
        }
    }
    spec.conversion = *fmt;
    switch (spec.conversion) {
    case 'd':
    case 'u':
        return spec.precision < 0 ? fmt + 1 : nullptr;
    case 'f':
        return spec.zero || spec.longs ? nullptr : fmt + 1;
    case 's':
        return spec.precision < 0 && !spec.zero && !spec.longs ? fmt + 1 : nullptr;
    case '%':
        return spec.width == 0 && !spec.left && !spec.zero && spec.precision < 0 && !spec.longs ? fmt + 1 : nullptr;
    default:
        return nullptr;
    }
}

void pad(std::string& out, const char* text, std::size_t length, const Spec& spec)
{
    const auto width = static_cast<std::size_t>(spec.width);
    if (!spec.left && length < width)
        out.append(width - length, ' ');
    out.append(text, length);
    if (spec.left && length < width)
        out.append(width - length, ' ');
}

void integer(std::string& out, const Spec& spec, bool negative, unsigned long long magnitude)
{
    char text[24];
    std::size_t i = 0;
    if (negative)
        text[i++] = '-';
    const auto r = std::to_chars(text + i, text + sizeof text, magnitude);
    const auto length = static_cast<std::size_t>(r.ptr - text);
    const auto width = static_cast<std::size_t>(spec.width);
    if (spec.zero && !spec.left && length < width) {
        // Zeros go between the sign and the digits.
        out.append(text, i);
        out.append(width - length, '0');
        out.append(text + i, length - i);
        return;
    }
    pad(out, text, length, spec);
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
        Spec spec;
        fmt = parseSpec(percent + 1, spec);
        if (!fmt)
            return false;
        switch (spec.conversion) {
        case 'd': {
            const long long v = spec.longs == 2   ? va_arg(args, long long)
                                : spec.longs == 1 ? va_arg(args, long)
                                                  : va_arg(args, int);
            const bool negative = v < 0;
            integer(out, spec, negative,
                    negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v));
            break;
        }
        case 'u': {
            const unsigned long long v = spec.longs == 2   ? va_arg(args, unsigned long long)
                                         : spec.longs == 1 ? va_arg(args, unsigned long)
                                                           : va_arg(args, unsigned);
            integer(out, spec, false, v);
            break;
        }
        case 'f': {
            const double v = va_arg(args, double);
            char text[400];
            const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed,
                                         spec.precision < 0 ? 6 : spec.precision);
            if (r.ec != std::errc())
                return false;
            pad(out, text, static_cast<std::size_t>(r.ptr - text), spec);
            break;
        }
        case 's': {
            const char* v = va_arg(args, const char*);
            if (!v)
                v = "(null)";
            pad(out, v, std::strlen(v), spec);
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
