// Reading a flight's raw log into the surface and flight lists.

#include <cmath>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "Frames.h"
#include "K4.h"

namespace {

// The longest valid frame: an ozone frame with L = 255.
constexpr std::size_t kMaxFrameBytes = kFrameBufferSize;

bool isSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::vector<std::string_view> splitTokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSeparator(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !isSeparator(line[i]))
            ++i;
        if (i > start)
            tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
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

int daysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return kDays[month - 1];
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

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

enum class LineResult { Record, Mark, Dropped, Skipped, Failed };

// Longest line taken as a record: a 260-byte frame needs about 550 characters,
// so a longer line is no record however it is spaced, and is not read into
// memory beyond this.
constexpr std::size_t kMaxLineChars = 4096;

enum class LineRead { Line, TooLong, End };

// One line without its "\n", at most kMaxLineChars characters.
LineRead readLine(std::istream& in, std::string& line)
{
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof())
            return any ? LineRead::Line : LineRead::End;
        any = true;
        if (c == '\n')
            return LineRead::Line;
        if (line.size() == kMaxLineChars)
            return LineRead::TooLong;
        line.push_back(static_cast<char>(c));
    }
}

} // namespace

bool K4::importRaw(const std::string& path)
{
    freeSamples();
    maxOzonesonde = 0;

    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;

    bool inFlight = false;
    bool havePrevious = false;
    double previousTime = 0.0;
    std::vector<std::uint8_t> previousBytes;
    std::vector<std::uint8_t> bytes;
    std::string line;
    bool ok = true;

    for (;;) {
        const LineRead read = readLine(file, line);
        if (read == LineRead::End)
            break;
        if (read == LineRead::TooLong) {
            ok = false;
            break;
        }
        const auto tokens = splitTokens(line);
        if (tokens.empty())
            continue; // a blank line carries no record
        double date = 0.0;
        double timeOfDay = 0.0;
        if (tokens.size() < 2 || !parseDate(tokens[0], date) || !parseTime(tokens[1], timeOfDay)) {
            ok = false;
            break;
        }
        const double time = date + timeOfDay;
        const std::string_view hex = tokens.size() > 2 ? tokens[2] : std::string_view{};
        const std::size_t count = hex.size() / 2;
        if (count > kMaxFrameBytes) {
            ok = false;
            break;
        }
        bytes.assign(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const int hi = hexDigit(hex[2 * i]);
            const int lo = hexDigit(hex[2 * i + 1]);
            bytes[i] = (hi < 0 || lo < 0) ? 0 : static_cast<std::uint8_t>(hi * 16 + lo);
        }

        // Frames handled in one batch share a time stamp; only a repeated line is dropped.
        if (havePrevious && time == previousTime && bytes == previousBytes)
            continue;
        havePrevious = true;
        previousTime = time;
        previousBytes = bytes;

        if (count < 2) {
            inFlight = true;
            continue;
        }

        const std::uint8_t kind = bytes[1];
        const std::uint8_t* frame = bytes.data();
        auto record = std::make_unique<FlightRecord>();
        record->time = time;
        record->kind = kind;
        bool keep = true;
        switch (kind) {
        case RecordKind::kPtu:
        case RecordKind::kPtuExtended: {
            if (count < fixedFrameLength(kind)) {
                keep = false;
                break;
            }
            const PtuSample s = decodePtu(frame, count);
            record->pressure = s.pressure;
            record->temperature = s.temperature;
            record->humidity = s.humidity;
            record->battery = s.battery;
            record->tInternal = s.tInternal;
            record->tPressure = s.tPressure;
            record->tHumidity = s.tHumidity;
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
            record->latitude = s.latitude;
            record->longitude = s.longitude;
            record->altitude = s.altitude;
            record->importedAltitude = s.altitude;
            record->satellites = s.satellites;
            record->gpsHour = s.gpsHour;
            record->gpsMinute = s.gpsMinute;
            record->gpsSecond = s.gpsSecond;
            record->velocityEast = s.velocityEast;
            record->velocityNorth = s.velocityNorth;
            record->velocityUp = s.velocityUp;
            if (kind == RecordKind::kGpsExtended)
                hasExtendedGps = true;
            if (!(record->latitude >= -90.0 && record->latitude <= 90.0) ||
                !(record->longitude >= -180.0 && record->longitude <= 180.0))
                keep = false;
            break;
        }
        case RecordKind::kOzone: {
            if (count < 4) {
                keep = false;
                break;
            }
            record->subtype = bytes[3];
            if (record->subtype != 1) {
                record->raw = bytes;
                break;
            }
            OzoneSample s;
            if (count < kOzoneSubtype1Length || !decodeOzone(frame, count, s) || s.ozonesonde < 1 || s.ozonesonde > 4) {
                keep = false;
                break;
            }
            record->ozonesonde = static_cast<unsigned>(s.ozonesonde);
            record->cellCurrent = s.cellCurrent;
            record->pumpTemperature = s.pumpTemperature;
            record->pumpCurrent = s.pumpCurrent;
            record->battery = s.battery;
            if (record->ozonesonde > maxOzonesonde)
                maxOzonesonde = record->ozonesonde;
            break;
        }
        default:
            keep = false;
            break;
        }
        if (!keep)
            continue;
        (inFlight ? m_flightStore : m_surfaceStore).push_back(std::move(record));
    }

    if (!ok) {
        freeSamples();
        maxOzonesonde = 0;
        return false;
    }
    restoreLists();
    return true;
}
