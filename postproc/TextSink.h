#pragma once
// The text of an export file, written in blocks with CR LF line ends. Rows are
// formatted straight into the block, which goes to the file as it stands: the
// exports are tens of megabytes, and a copy or an allocation per block or a
// parse of the format per row cost more than the writing itself.

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "TextFormat.h"

namespace oz {

class TextSink {
public:
    explicit TextSink(std::FILE* file);
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    // fmt is a string literal: its parsed form is kept by its address.
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, fmt);
        const Format& f = format(fmt);
        if (f.direct) {
            m_used = static_cast<std::size_t>(f.parsed.write(m_block.get() + m_used, &args) - m_block.get());
            spill();
        } else {
            putFormatted(fmt, args);
        }
        va_end(args);
    }

    // "\n" is written as CR LF.
    void raw(std::string_view text)
    {
        if (text.size() <= kRoom && !std::memchr(text.data(), '\n', text.size())) {
            std::memcpy(m_block.get() + m_used, text.data(), text.size());
            m_used += text.size();
            spill();
            return;
        }
        rawLong(text);
    }

    // "%04d/%02d/%02d, %02d:%02d:%02d.%03d," of a time: it starts every row,
    // and digit by digit it costs a fraction of the format.
    void dateTime(double time)
    {
        const DateTimeFields f = decodeDateTime(time);
        if (f.year >= 0 && f.year <= 9999 && f.month >= 0 && f.month <= 99 && f.day >= 0 && f.day <= 99 &&
            f.hour >= 0 && f.hour <= 99 && f.minute >= 0 && f.minute <= 99 && f.second >= 0 && f.second <= 99 &&
            f.millisecond >= 0 && f.millisecond <= 999)
            digitsDateTime(f);
        else
            put("%04d/%02d/%02d, %02d:%02d:%02d.%03d,", f.year, f.month, f.day, f.hour, f.minute, f.second,
                f.millisecond);
    }

    void endLine()
    {
        std::memcpy(m_block.get() + m_used, "\r\n", 2);
        m_used += 2;
        spill();
    }

    // Writes what is held.
    void flush();

    // Writes the rest and flushes: false when any part of the text did not
    // reach the file (a full disk), so an export never claims a success.
    [[nodiscard]] bool finish();

private:
    // Between calls fewer than kBlock chars are held, so kRoom more always fit.
    static constexpr std::size_t kBlock = 1 << 16;
    static constexpr std::size_t kRoom = 4096;

    struct Format {
        const char* key;
        ParsedFormat parsed;
        bool direct; // formatted straight into the block: known, bounded, no line end
    };

    // A handful of formats, each used for every row: a short search by address.
    const Format& format(const char* fmt)
    {
        for (const Format& f : m_formats) {
            if (f.key == fmt)
                return f;
        }
        return addFormat(fmt);
    }
    const Format& addFormat(const char* fmt);
    void putFormatted(const char* fmt, va_list args);
    void rawLong(std::string_view text);

    // Only for fields that fill their widths exactly.
    void digitsDateTime(const DateTimeFields& f)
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

    void spill()
    {
        if (m_used >= kBlock)
            flush();
    }

    std::FILE* m_file;
    std::unique_ptr<char[]> m_block;
    std::size_t m_used = 0;
    bool m_failed = false;
    std::vector<Format> m_formats;
};

} // namespace oz
