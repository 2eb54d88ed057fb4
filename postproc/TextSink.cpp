#include "TextSink.h"

#include <algorithm>
#include <string>

#include "TextFormat.h"

namespace oz {

TextSink::TextSink(std::FILE* file) : m_file(file), m_block(std::make_unique<char[]>(kBlock + kRoom)) {}

void TextSink::putFormatted(const char* fmt, va_list args)
{
    raw(vformatC(fmt, args));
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

const TextSink::Format& TextSink::addFormat(const char* fmt)
{
    ParsedFormat parsed(fmt);
    const bool direct = parsed.known() && parsed.bound() > 0 && parsed.bound() <= kRoom && !std::strchr(fmt, '\n');
    return m_formats.emplace_back(Format{fmt, std::move(parsed), direct});
}

} // namespace oz
