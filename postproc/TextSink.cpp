#include "TextSink.h"

#include <algorithm>
#include <cstdarg>
#include <string>

#include "Ini.h"

namespace oz {

TextSink::TextSink(std::FILE* file) : m_file(file), m_block(std::make_unique<char[]>(kBlock + kRoom)) {}

void TextSink::put(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const Format& f = format(fmt);
    if (f.direct) {
        m_used = static_cast<std::size_t>(f.parsed.write(m_block.get() + m_used, &args) - m_block.get());
        spill();
    } else {
        raw(vformatC(fmt, args));
    }
    va_end(args);
}

void TextSink::rawLong(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view part = text.substr(0, nl);
        while (!part.empty()) {
            const std::size_t n = std::min(part.size(), kBlock + kRoom - m_used);
            std::memcpy(m_block.get() + m_used, part.data(), n);
            m_used += n;
            part.remove_prefix(n);
            spill();
        }
        if (nl == std::string_view::npos)
            break;
        endLine();
        text.remove_prefix(nl + 1);
    }
}

void TextSink::dateTime(double time)
{
    const DateTimeFields f = decodeDateTime(time);
    if (f.year >= 0 && f.year <= 9999 && f.month >= 0 && f.month <= 99 && f.day >= 0 && f.day <= 99 && f.hour >= 0 &&
        f.hour <= 99 && f.minute >= 0 && f.minute <= 99 && f.second >= 0 && f.second <= 99 && f.millisecond >= 0 &&
        f.millisecond <= 999)
        digitsDateTime(f);
    else
        put("%04d/%02d/%02d, %02d:%02d:%02d.%03d,", f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
}

// Only for fields that fill their widths exactly.
void TextSink::digitsDateTime(const DateTimeFields& f)
{
    char* p = m_block.get() + m_used;
    const auto digits = [&p](int value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            p[i] = static_cast<char>('0' + value % 10);
        p += count;
    };
    digits(f.year, 4);
    *p++ = '/';
    digits(f.month, 2);
    *p++ = '/';
    digits(f.day, 2);
    std::memcpy(p, ", ", 2);
    p += 2;
    digits(f.hour, 2);
    *p++ = ':';
    digits(f.minute, 2);
    *p++ = ':';
    digits(f.second, 2);
    *p++ = '.';
    digits(f.millisecond, 3);
    *p++ = ',';
    m_used = static_cast<std::size_t>(p - m_block.get());
    spill();
}

void TextSink::flush()
{
    if (m_used > 0 && std::fwrite(m_block.get(), 1, m_used, m_file) != m_used)
        m_failed = true;
    m_used = 0;
}

bool TextSink::finish()
{
    flush();
    return !m_failed && std::fflush(m_file) == 0 && !std::ferror(m_file);
}

// A handful of formats, each used for every row: a short search by address.
const TextSink::Format& TextSink::format(const char* fmt)
{
    for (const Format& f : m_formats) {
        if (f.key == fmt)
            return f;
    }
    ParsedFormat parsed(fmt);
    const bool direct = parsed.known() && parsed.bound() > 0 && parsed.bound() <= kRoom && !std::strchr(fmt, '\n');
    return m_formats.emplace_back(Format{fmt, std::move(parsed), direct});
}

} // namespace oz
