#include "Floor.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace oz {

namespace bench {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "yyyy/mm/dd, hh:nn:ss.zzz, HEXBYTES": the bytes follow the second ", ".
void decodeLine(const char* line, std::size_t length, FloorResult& r)
{
    const char* end = line + length;
    const char* p = line;
    for (int commas = 0; p < end && commas < 2; ++p) {
        if (*p == ',')
            ++commas;
    }
    while (p < end && *p == ' ')
        ++p;
    std::uint8_t buffer[64];
    std::size_t n = 0;
    while (p + 1 < end && n < sizeof buffer) {
        const int hi = hexValue(p[0]);
        const int lo = hexValue(p[1]);
        if (hi < 0 || lo < 0)
            break;
        buffer[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
        p += 2;
    }
    ++r.lines;
    r.bytes += n;
    for (std::size_t i = 0; i < n; ++i)
        r.checksum = r.checksum * 31 + buffer[i];
}

} // namespace

FloorResult readAndDecode(const std::string& rawPath)
{
    FloorResult r;
    std::FILE* f = std::fopen(rawPath.c_str(), "rb");
    if (!f)
        return r;
    std::vector<char> block(1 << 16);
    std::string carry; // a line split across two blocks
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) {
        const char* p = block.data();
        const char* end = p + got;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!nl) {
                carry.append(p, end);
                break;
            }
            if (!carry.empty()) {
                carry.append(p, nl);
                decodeLine(carry.data(), carry.size(), r);
                carry.clear();
            } else {
                decodeLine(p, static_cast<std::size_t>(nl - p), r);
            }
            p = nl + 1;
        }
    }
    if (!carry.empty())
        decodeLine(carry.data(), carry.size(), r);
    r.ok = !std::ferror(f);
    std::fclose(f);
    return r;
}

} // namespace bench

} // namespace oz
