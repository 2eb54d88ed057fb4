#include <algorithm>
#include <cmath>
#include <cstring>

#include "Crc.h"
#include "Sondesim.h"

namespace oz {

namespace sondesim {

namespace {

// Nearest count of `resolution` steps, held within [lo, hi].
long long scaled(double value, double resolution, long long lo, long long hi)
{
    if (!std::isfinite(value))
        return lo;
    const double steps = std::round(value / resolution);
    if (steps <= static_cast<double>(lo))
        return lo;
    if (steps >= static_cast<double>(hi))
        return hi;
    return static_cast<long long>(steps);
}

void putLe16(std::uint8_t* p, long long v)
{
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<std::uint8_t>(u & 0xFF);
    p[1] = static_cast<std::uint8_t>(u >> 8);
}

void putBe16(std::uint8_t* p, long long v)
{
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<std::uint8_t>(u >> 8);
    p[1] = static_cast<std::uint8_t>(u & 0xFF);
}

void putFloatLe(std::uint8_t* p, float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF);
}

void seal(FrameBytes& f, std::uint8_t kind, std::size_t length)
{
    f.bytes[0] = kStartByte;
    f.bytes[1] = kind;
    f.length = static_cast<std::uint8_t>(length);
    const std::uint16_t check = frameCheckValue(f.bytes.data(), length - 2);
    f.bytes[length - 2] = static_cast<std::uint8_t>(check >> 8);
    f.bytes[length - 1] = static_cast<std::uint8_t>(check & 0xFF);
}

} // namespace

FrameBytes encodePtu(const PtuSample& s, std::uint16_t counter)
{
    FrameBytes f;
    std::uint8_t* b = f.bytes.data();
    putLe16(b + 2, counter);
    const long long p = scaled(s.pressure, 0.01, 0, 0xFFFFFF);
    b[4] = static_cast<std::uint8_t>(p & 0xFF);
    b[5] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
    b[6] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
    putLe16(b + 7, scaled(s.temperature, 0.01, -32768, 32767));
    putLe16(b + 9, scaled(s.humidity, 0.01, -32768, 32767));
    b[11] = static_cast<std::uint8_t>(scaled(s.battery, 0.1, 0, 255));
    if (!s.extended) {
        seal(f, static_cast<std::uint8_t>(FrameKind::Ptu), kPtuFrameLength);
        return f;
    }
    putLe16(b + 12, scaled(s.tInternal, 0.01, -32768, 32767));
    putLe16(b + 14, scaled(s.tPressure, 0.01, -32768, 32767));
    putLe16(b + 16, scaled(s.tHumidity, 0.01, -32768, 32767));
    seal(f, static_cast<std::uint8_t>(FrameKind::PtuExtended), kPtuExtendedFrameLength);
    return f;
}

FrameBytes encodeGps(const GpsSample& s)
{
    FrameBytes f;
    std::uint8_t* b = f.bytes.data();
    putFloatLe(b + 2, s.latitude);
    putFloatLe(b + 6, s.longitude);
    putLe16(b + 10, scaled(static_cast<double>(s.altitude) + 5000.0, 1.0, 0, 65535));
    b[12] = s.satellites;
    if (!s.extended) {
        b[13] = s.gpsHour;
        b[14] = s.gpsMinute;
        b[15] = s.gpsSecond;
        seal(f, static_cast<std::uint8_t>(FrameKind::Gps), kGpsFrameLength);
        return f;
    }
    putFloatLe(b + 13, s.velocityEast);
    putFloatLe(b + 17, s.velocityNorth);
    putFloatLe(b + 21, s.velocityUp);
    b[25] = s.gpsHour;
    b[26] = s.gpsMinute;
    b[27] = s.gpsSecond;
    seal(f, static_cast<std::uint8_t>(FrameKind::GpsExtended), kGpsExtendedFrameLength);
    return f;
}

FrameBytes encodeOzone(const OzoneSample& s)
{
    FrameBytes f;
    std::uint8_t* b = f.bytes.data();
    const bool two = s.subtype == 2;
    b[2] = two ? 12 : 8;
    b[3] = static_cast<std::uint8_t>(s.subtype);
    b[4] = static_cast<std::uint8_t>(s.ozonesonde);
    putBe16(b + 5, scaled(s.cellCurrent, 0.001, 0, 65535));
    putBe16(b + 7, scaled(s.pumpTemperature, 0.01, -32768, 32767));
    b[9] = static_cast<std::uint8_t>(scaled(s.pumpCurrent, 1.0, 0, 255));
    b[10] = static_cast<std::uint8_t>(scaled(s.battery, 0.1, 0, 255));
    if (two) {
        putBe16(b + 11, scaled(s.extra1, 0.01, -32768, 32767));
        putBe16(b + 13, scaled(s.extra2, 0.01, 0, 65535));
    }
    seal(f, static_cast<std::uint8_t>(FrameKind::Ozone), two ? kOzoneSubtype2Length : kOzoneSubtype1Length);
    return f;
}

} // namespace sondesim

} // namespace oz
