#include "RawLog.h"

#include <cerrno>
#include <string_view>

#include <unistd.h>

#include "DateTime.h"

namespace oz {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kMaxLinePart = 999; // characters taken per read, as the logs were always read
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

bool isSeparator(char c)
{
    return c == ',' || c == ' ';
}

bool isTrailingSpace(char c)
{
    return c == '\r' || c == '\n' || c == '\t' || c == ' ' || c == '\v' || c == '\f';
}

std::string_view trimEnd(std::string_view s)
{
    while (!s.empty() && isTrailingSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s)
{
    s = trimEnd(s);
    while (!s.empty() && isTrailingSpace(s.front()))
        s.remove_prefix(1);
    return s;
}

// Splits at commas and blanks, runs of them counting as one.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : m_text(text) {}

    bool next(std::string_view& token)
    {
        while (m_pos < m_text.size() && isSeparator(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size())
            return false;
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !isSeparator(m_text[m_pos]))
            ++m_pos;
        token = m_text.substr(start, m_pos - start);
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads minDigits..maxDigits decimal digits at pos.
bool readNumber(std::string_view s, std::size_t& pos, std::size_t minDigits, std::size_t maxDigits, int& value)
{
    std::size_t digits = 0;
    int v = 0;
    while (pos < s.size() && isDigit(s[pos]) && digits < maxDigits) {
        v = v * 10 + (s[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits < minDigits || (pos < s.size() && isDigit(s[pos])))
        return false;
    value = v;
    return true;
}

bool expect(std::string_view s, std::size_t& pos, char c)
{
    if (pos >= s.size() || s[pos] != c)
        return false;
    ++pos;
    return true;
}

// "yyyy/mm/dd". The year is taken as written (a year below 1000 is written
// blank-padded, so it reaches here with fewer digits).
bool parseDate(std::string_view s, double& date)
{
    std::size_t pos = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    if (!readNumber(s, pos, 1, 4, year) || !expect(s, pos, '/') || !readNumber(s, pos, 1, 2, month) ||
        !expect(s, pos, '/') || !readNumber(s, pos, 1, 2, day) || pos != s.size())
        return false;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    date = encodeDate(year, month, day);
    return true;
}

// "hh:mm:ss.zzz".
bool parseTime(std::string_view s, double& time)
{
    std::size_t pos = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    if (!readNumber(s, pos, 1, 2, hour) || !expect(s, pos, ':') || !readNumber(s, pos, 1, 2, minute) ||
        !expect(s, pos, ':') || !readNumber(s, pos, 1, 2, second) || !expect(s, pos, '.') ||
        !readNumber(s, pos, 3, 3, millisecond) || pos != s.size())
        return false;
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    time = encodeTime(hour, minute, second, millisecond);
    return true;
}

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

bool syncRawLog(std::FILE* file)
{
    if (file == nullptr || std::fflush(file) != 0)
        return false;
    return ::fsync(::fileno(file)) == 0 || errno == EINVAL || errno == EROFS;
}

bool parseRawRecord(const char* line, std::size_t lineLength, double& time, std::uint8_t* buffer, std::size_t capacity,
                    std::size_t& count)
{
    if (line == nullptr)
        return false;
    Tokenizer tokens(std::string_view(line, lineLength));

    std::string_view token;
    double date = 0.0;
    if (!tokens.next(token) || !parseDate(trimEnd(token), date))
        return false;
    double timeOfDay = 0.0;
    if (!tokens.next(token) || !parseTime(trimEnd(token), timeOfDay))
        return false;
    time = date + timeOfDay;

    std::string_view hex;
    if (tokens.next(token))
        hex = trim(token);
    count = hex.size() / 2;
    if (count > capacity || (buffer == nullptr && count > 0))
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        buffer[i] = high < 0 || low < 0 ? 0 : static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

bool readRawRecord(std::FILE* file, double& time, std::uint8_t* buffer, std::size_t capacity, std::size_t& count)
{
    if (file == nullptr || std::feof(file))
        return false;

    char line[kMaxLinePart];
    std::size_t length = 0;
    while (length < kMaxLinePart) {
        const int c = std::getc(file);
        if (c == EOF)
            break;
        line[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (length == 0)
        return false;
    return parseRawRecord(line, length, time, buffer, capacity, count);
}

} // namespace oz
