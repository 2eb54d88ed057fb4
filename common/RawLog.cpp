#include "RawLog.h"

#include <cerrno>
#include <stdio_ext.h>

#include <unistd.h>

#include "DateTime.h"

namespace oz {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kPrefixSize = 64;

// "yyyy/mm/dd, hh:nn:ss.zzz, " into out; returns its length.
std::size_t formatPrefix(double time, char (&out)[kPrefixSize])
{
    const DateTimeFields f = decodeDateTime(time);
    const int n = std::snprintf(out, sizeof out, "%4d/%02d/%02d, %02d:%02d:%02d.%03d, ", f.year, f.month, f.day, f.hour,
                                f.minute, f.second, f.millisecond);
    if (n < 0)
        return 0;
    return static_cast<std::size_t>(n) < sizeof out ? static_cast<std::size_t>(n) : sizeof out - 1;
}

} // namespace

std::string formatRawRecord(double time, const std::uint8_t* bytes, std::size_t count)
{
    char prefix[kPrefixSize];
    const std::size_t prefixLength = formatPrefix(time, prefix);
    if (bytes == nullptr)
        count = 0;
    std::string line;
    line.reserve(prefixLength + 2 * count);
    line.append(prefix, prefixLength);
    for (std::size_t i = 0; i < count; ++i) {
        line.push_back(kHexDigits[bytes[i] >> 4]);
        line.push_back(kHexDigits[bytes[i] & 0x0F]);
    }
    return line;
}

bool writeRawRecord(std::FILE* file, double time, const std::uint8_t* bytes, std::size_t count)
{
    if (file == nullptr || (bytes == nullptr && count > 0))
        return false;

    // Formatted in pieces on the stack: no allocation per frame.
    char prefix[kPrefixSize];
    const std::size_t prefixLength = formatPrefix(time, prefix);
    bool ok = std::fwrite(prefix, 1, prefixLength, file) == prefixLength;

    char hex[512];
    std::size_t i = 0;
    while (ok && i < count) {
        std::size_t used = 0;
        for (; i < count && used + 2 <= sizeof hex; ++i) {
            hex[used++] = kHexDigits[bytes[i] >> 4];
            hex[used++] = kHexDigits[bytes[i] & 0x0F];
        }
        ok = std::fwrite(hex, 1, used, file) == used;
    }
    if (ok)
        ok = std::fwrite("\r\n", 1, 2, file) == 2;
    // Flushed per record so that a crash loses nothing already received.
    const bool flushed = std::fflush(file) == 0;
    return ok && flushed && std::ferror(file) == 0;
}

bool endRawLine(std::FILE* file, const std::string& path)
{
    if (file == nullptr)
        return false;
    // A record that failed half-written must not reach the file later, glued
    // to the next one.
    __fpurge(file);
    std::clearerr(file);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    int last = '\n'; // an empty file ends no line
    if (std::fseek(in, -1, SEEK_END) == 0)
        last = std::fgetc(in);
    const bool readable = std::ferror(in) == 0;
    std::fclose(in);
    if (!readable)
        return false;
    if (last == '\n')
        return true;
    const bool written = std::fwrite("\r\n", 1, 2, file) == 2;
    return std::fflush(file) == 0 && written;
}

bool syncRawLog(std::FILE* file)
{
    if (file == nullptr || std::fflush(file) != 0)
        return false;
    return ::fsync(::fileno(file)) == 0 || errno == EINVAL || errno == EROFS;
}

} // namespace oz
