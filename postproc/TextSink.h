#pragma once
// The text of an export file, written in blocks with CR LF line ends. Rows are
// formatted straight into the block, which goes to the file as it stands: the
// exports are tens of megabytes, and a copy or an allocation per block or a
// parse of the format per row cost more than the writing itself.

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
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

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
    void dateTime(double time);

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

    const Format& format(const char* fmt);
    void rawLong(std::string_view text);
    void digitsDateTime(const DateTimeFields& f);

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
