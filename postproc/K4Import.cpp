// Reading a flight's raw log into the surface and flight lists.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "Frames.h"
#include "K4.h"

namespace oz {

namespace {

// The longest valid frame: an ozone frame with L = 255.
constexpr std::size_t kMaxFrameBytes = kFrameBufferSize;

// One table for every character of the log: a hex digit's value, a separator,
// or anything else; a lookup instead of chains of comparisons.
constexpr std::int8_t kSeparator = -2;
constexpr std::int8_t kOther = -1;
constexpr std::array<std::int8_t, 256> kCharClass = [] {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t)
        v = kOther;
    for (const unsigned char c : {',', ' ', '\t', '\r', '\n'})
        t[c] = kSeparator;
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    return t;
}();

int charClass(char c)
{
    return kCharClass[static_cast<unsigned char>(c)];
}

// Up to `max` tokens from `pos` on; `pos` ends where the scan stopped.
std::size_t nextTokens(std::string_view line, std::size_t& pos, std::string_view* tokens, std::size_t max)
{
    std::size_t n = 0;
    std::size_t i = pos;
    while (i < line.size() && n < max) {
        while (i < line.size() && charClass(line[i]) == kSeparator)
            ++i;
        const std::size_t start = i;
        while (i < line.size() && charClass(line[i]) != kSeparator)
            ++i;
        if (i > start)
            tokens[n++] = line.substr(start, i - start);
    }
    pos = i;
    return n;
}

// The third token, decoded in the scan that finds its end: length / 2 bytes
// (an odd last digit is ignored, a pair with a non-hex character is 0), and
// anything after it is ignored. False when it holds more than kMaxFrameBytes.
bool decodeFrameToken(std::string_view rest, std::uint8_t* bytes, std::size_t& count)
{
    const char* p = rest.data();
    const char* const end = p + rest.size();
    while (p < end && charClass(*p) == kSeparator)
        ++p;
    count = 0;
    while (end - p >= 2) {
        const int hi = charClass(p[0]);
        const int lo = charClass(p[1]);
        if (hi == kSeparator || lo == kSeparator)
            break;
        if (count == kMaxFrameBytes)
            return false;
        bytes[count++] = (hi < 0 || lo < 0) ? 0 : static_cast<std::uint8_t>(hi * 16 + lo);
        p += 2;
    }
    return true;
}

// Reads 1..maxDigits decimal digits at pos.
bool readNumber(std::string_view s, std::size_t& pos, int maxDigits, int& value)
{
    int digits = 0;
    value = 0;
    while (pos < s.size() && digits < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}

bool expect(std::string_view s, std::size_t& pos, char c)
{
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// "yyyy/mm/dd"
bool parseDate(std::string_view s, double& date)
{
    std::size_t pos = 0;
    int y = 0;
    int m = 0;
    int d = 0;
    if (!readNumber(s, pos, 4, y) || !expect(s, pos, '/') || !readNumber(s, pos, 2, m) || !expect(s, pos, '/') ||
        !readNumber(s, pos, 2, d) || pos != s.size())
        return false;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return false;
    date = encodeDate(y, m, d);
    return true;
}

// "hh:mm:ss" with an optional "." and milliseconds.
bool parseTime(std::string_view s, double& time)
{
    std::size_t pos = 0;
    int h = 0;
    int mi = 0;
    int sec = 0;
    int ms = 0;
    if (!readNumber(s, pos, 2, h) || !expect(s, pos, ':') || !readNumber(s, pos, 2, mi) || !expect(s, pos, ':') ||
        !readNumber(s, pos, 2, sec))
        return false;
    if (expect(s, pos, '.') && !readNumber(s, pos, 3, ms))
        return false;
    if (pos != s.size() || h > 23 || mi > 59 || sec > 59)
        return false;
    time = encodeTime(h, mi, sec, ms);
    return true;
}

// The date of the previous line: a log holds one or two dates, so the text is
// compared instead of decoded again.
class DateMemo {
public:
    // When the line starts with the previous date as a whole token: its value
    // and where the token ends, without scanning or decoding it again.
    bool leads(std::string_view line, double& date, std::size_t& end) const
    {
        if (!m_valid || line.size() < m_length || std::memcmp(line.data(), m_text.data(), m_length) != 0 ||
            (line.size() > m_length && charClass(line[m_length]) != kSeparator))
            return false;
        date = m_date;
        end = m_length;
        return true;
    }

    bool parse(std::string_view s, double& date)
    {
        if (m_valid && s.size() == m_length && std::memcmp(s.data(), m_text.data(), s.size()) == 0) {
            date = m_date;
            return true;
        }
        if (!parseDate(s, date))
            return false;
        m_valid = s.size() <= m_text.size();
        if (m_valid) {
            std::memcpy(m_text.data(), s.data(), s.size());
            m_length = s.size();
            m_date = date;
        }
        return true;
    }

private:
    std::array<char, 16> m_text{};
    std::size_t m_length = 0;
    double m_date = 0.0;
    bool m_valid = false;
};

// Longest line taken as a record: a 260-byte frame needs about 550 characters,
// so a longer line is no record however it is spaced, and is not read into
// memory beyond this.
constexpr std::size_t kMaxLineChars = 4096;

enum class LineRead { Line, TooLong, End };

// Hands out a file's lines from large block reads: a line is found with
// memchr and viewed in place, instead of copied character by character.
class LineReader {
public:
    explicit LineReader(std::FILE* file) : m_file(file), m_buffer(kBlockChars) {}

    // One line without its "\n"; longer than kMaxLineChars is TooLong.
    LineRead next(std::string_view& line)
    {
        for (;;) {
            const char* begin = m_buffer.data() + m_begin;
            const std::size_t pending = m_end - m_begin;
            const void* newline = pending > 0 ? std::memchr(begin, '\n', pending) : nullptr;
            if (newline) {
                const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(newline) - begin);
                m_begin += length + 1;
                if (length > kMaxLineChars)
                    return LineRead::TooLong;
                line = std::string_view(begin, length);
                return LineRead::Line;
            }
            if (pending > kMaxLineChars)
                return LineRead::TooLong;
            if (m_atEnd) {
                if (pending == 0)
                    return LineRead::End;
                m_begin = m_end;
                line = std::string_view(begin, pending);
                return LineRead::Line;
            }
            // The unfinished line moves to the front and the block fills up behind it.
            std::memmove(m_buffer.data(), begin, pending);
            m_begin = 0;
            m_end = pending;
            const std::size_t got = std::fread(m_buffer.data() + m_end, 1, m_buffer.size() - m_end, m_file);
            m_end += got;
            if (got == 0)
                m_atEnd = true;
        }
    }

private:
    // Always room for a whole line of the longest length and more behind it.
    static constexpr std::size_t kBlockChars = 1 << 16;
    static_assert(kBlockChars > kMaxLineChars + 1);

    std::FILE* m_file;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

bool K4::importRaw(const std::string& path)
{
    freeSamples();
    maxOzonesonde = 0;

    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    LineReader reader(file.get());

    bool inFlight = false;
    bool havePrevious = false;
    double previousTime = 0.0;
    // Two frame buffers swapped per line: the previous frame stays for the
    // repeat check without a copy.
    std::array<std::uint8_t, kMaxFrameBytes> frameBuffers[2];
    std::uint8_t* bytes = frameBuffers[0].data();
    std::uint8_t* previousBytes = frameBuffers[1].data();
    std::size_t previousCount = 0;
    std::string_view line;
    std::string_view tokens[2];
    DateMemo dates;
    bool ok = true;

    for (;;) {
        const LineRead read = reader.next(line);
        if (read == LineRead::End)
            break;
        if (read == LineRead::TooLong) {
            ok = false;
            break;
        }
        std::size_t scanned = 0;
        double date = 0.0;
        const bool knownDate = dates.leads(line, date, scanned);
        const std::size_t tokenCount =
            knownDate ? 1 + nextTokens(line, scanned, tokens + 1, 1) : nextTokens(line, scanned, tokens, 2);
        if (tokenCount == 0)
            continue; // a blank line carries no record
        double timeOfDay = 0.0;
        if (tokenCount < 2 || (!knownDate && !dates.parse(tokens[0], date)) || !parseTime(tokens[1], timeOfDay)) {
            ok = false;
            break;
        }
        const double time = date + timeOfDay;
        std::size_t count = 0;
        if (!decodeFrameToken(line.substr(scanned), bytes, count)) {
            ok = false;
            break;
        }

        // Frames handled in one batch share a time stamp; only a repeated line is dropped.
        if (havePrevious && time == previousTime && count == previousCount &&
            std::memcmp(bytes, previousBytes, count) == 0)
            continue;
        havePrevious = true;
        previousTime = time;
        previousCount = count;
        std::swap(bytes, previousBytes);
        const std::uint8_t* frame = previousBytes; // this line's frame, now kept as the previous one

        if (count < 2) {
            inFlight = true;
            continue;
        }

        const std::uint8_t kind = frame[1];
        BlockStore<FlightRecord>& store = inFlight ? m_flightStore : m_surfaceStore;
        FlightRecord& record = store.emplace_back();
        record.time = time;
        record.kind = kind;
        bool keep = true;
        switch (kind) {
        case RecordKind::kPtu:
        case RecordKind::kPtuExtended: {
            if (count < fixedFrameLength(kind)) {
                keep = false;
                break;
            }
            const PtuSample s = decodePtu(frame, count);
            record.pressure = s.pressure;
            record.temperature = s.temperature;
            record.humidity = s.humidity;
            record.battery = s.battery;
            record.tInternal = s.tInternal;
            record.tPressure = s.tPressure;
            record.tHumidity = s.tHumidity;
            if (kind == RecordKind::kPtuExtended)
                hasExtendedPtu = true;
            // Without a pressure sensor the field may hold anything, 0 included.
            if (config.pressureInstalled && (s.pressure < 1.0 || s.pressure > 1200.0))
                keep = false;
            break;
        }
        case RecordKind::kGps:
        case RecordKind::kGpsExtended: {
            if (count < fixedFrameLength(kind)) {
                keep = false;
                break;
            }
            const GpsSample s = decodeGps(frame, count);
            record.latitude = s.latitude;
            record.longitude = s.longitude;
            record.altitude = s.altitude;
            record.importedAltitude = s.altitude;
            record.satellites = s.satellites;
            record.gpsHour = s.gpsHour;
            record.gpsMinute = s.gpsMinute;
            record.gpsSecond = s.gpsSecond;
            record.velocityEast = s.velocityEast;
            record.velocityNorth = s.velocityNorth;
            record.velocityUp = s.velocityUp;
            if (kind == RecordKind::kGpsExtended)
                hasExtendedGps = true;
            if (!(record.latitude >= -90.0 && record.latitude <= 90.0) ||
                !(record.longitude >= -180.0 && record.longitude <= 180.0))
                keep = false;
            break;
        }
        case RecordKind::kOzone: {
            if (count < 4) {
                keep = false;
                break;
            }
            record.subtype = frame[3];
            if (record.subtype != 1) {
                record.raw = m_rawFrames.emplace_back(frame, frame + count);
                break;
            }
            OzoneSample s;
            if (count < kOzoneSubtype1Length || !decodeOzone(frame, count, s) || s.ozonesonde < 1 || s.ozonesonde > 4) {
                keep = false;
                break;
            }
            record.ozonesonde = static_cast<unsigned>(s.ozonesonde);
            record.cellCurrent = s.cellCurrent;
            record.pumpTemperature = s.pumpTemperature;
            record.pumpCurrent = s.pumpCurrent;
            record.battery = s.battery;
            if (record.ozonesonde > maxOzonesonde)
                maxOzonesonde = record.ozonesonde;
            break;
        }
        default:
            keep = false;
            break;
        }
        if (!keep) {
            store.pop_back();
            continue;
        }
        // Linked while still in the cache, rather than in a later walk.
        (inFlight ? flightList : surfaceList).append(&record);
    }

    if (!ok) {
        freeSamples();
        maxOzonesonde = 0;
        return false;
    }
    return true;
}

} // namespace oz
