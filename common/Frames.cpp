#include "Frames.h"

#include <bit>
#include <cmath>

#include "Crc.h"

namespace oz {

namespace {

constexpr float kVelocityLimit = 999.999f;

// Bounds-checked reader: a field past the frame's end reads as zero bytes.
class FrameReader {
public:
    FrameReader(const std::uint8_t* frame, std::size_t length) : m_frame(frame), m_length(frame ? length : 0) {}

    [[nodiscard]] std::uint8_t u8(std::size_t offset) const { return offset < m_length ? m_frame[offset] : 0; }

    [[nodiscard]] std::uint16_t u16le(std::size_t offset) const
    {
        return static_cast<std::uint16_t>(u8(offset) | (u8(offset + 1) << 8));
    }
    [[nodiscard]] std::int16_t s16le(std::size_t offset) const { return static_cast<std::int16_t>(u16le(offset)); }

    [[nodiscard]] std::uint16_t u16be(std::size_t offset) const
    {
        return static_cast<std::uint16_t>((u8(offset) << 8) | u8(offset + 1));
    }
    [[nodiscard]] std::int16_t s16be(std::size_t offset) const { return static_cast<std::int16_t>(u16be(offset)); }

    [[nodiscard]] std::uint32_t u24le(std::size_t offset) const
    {
        return static_cast<std::uint32_t>(u8(offset)) | (static_cast<std::uint32_t>(u8(offset + 1)) << 8) |
               (static_cast<std::uint32_t>(u8(offset + 2)) << 16);
    }

    [[nodiscard]] float f32le(std::size_t offset) const
    {
        const std::uint32_t bits =
            static_cast<std::uint32_t>(u16le(offset)) | (static_cast<std::uint32_t>(u16le(offset + 2)) << 16);
        return std::bit_cast<float>(bits);
    }

private:
    const std::uint8_t* m_frame;
    std::size_t m_length;
};

} // namespace

std::size_t fixedFrameLength(std::uint8_t kind)
{
    switch (kind) {
    case static_cast<std::uint8_t>(FrameKind::Ptu):
        return kPtuFrameLength;
    case static_cast<std::uint8_t>(FrameKind::Gps):
        return kGpsFrameLength;
    case static_cast<std::uint8_t>(FrameKind::PtuExtended):
        return kPtuExtendedFrameLength;
    case static_cast<std::uint8_t>(FrameKind::GpsExtended):
        return kGpsExtendedFrameLength;
    default:
        return 0;
    }
}

ScanOutcome scanFrame(bQueue& queue, std::uint8_t* frame, std::size_t& length, ScanStats* stats)
{
    const long start = queue.find(kStartByte);
    if (start < 0) {
        const long held = queue.size();
        if (stats && held > 0)
            stats->bytesDiscarded += static_cast<std::uint64_t>(held);
        queue.clear();
        return ScanOutcome::Waiting;
    }
    if (start > 0) {
        queue.skip(static_cast<unsigned>(start));
        if (stats)
            stats->bytesDiscarded += static_cast<std::uint64_t>(start);
    }

    const long held = queue.size();
    if (held < 5)
        return ScanOutcome::Waiting;

    const std::uint8_t kind = queue.peek(1);
    std::size_t needed = fixedFrameLength(kind);
    if (kind == static_cast<std::uint8_t>(FrameKind::Ozone)) {
        needed = static_cast<std::size_t>(queue.peek(2)) + 5;
    } else if (needed == 0) {
        queue.skip(1);
        if (stats) {
            ++stats->unknownKinds;
            ++stats->bytesDiscarded;
        }
        return ScanOutcome::Dropped;
    }

    if (static_cast<std::size_t>(held) < needed)
        return ScanOutcome::Waiting;

    // needed <= 260 == kFrameBufferSize: the ozone length byte is at most 255.
    for (std::size_t i = 0; i < needed; ++i)
        frame[i] = queue.peek(static_cast<unsigned>(i));

    if (crc16(frame, static_cast<std::uint16_t>(needed)) != 0) {
        // Only the start byte goes: a real frame may begin inside the rejected bytes.
        queue.skip(1);
        if (stats) {
            ++stats->checkFailures;
            ++stats->bytesDiscarded;
        }
        return ScanOutcome::Dropped;
    }

    queue.skip(static_cast<unsigned>(needed));
    length = needed;
    if (stats)
        ++stats->framesAccepted;
    return ScanOutcome::Accepted;
}

PtuSample decodePtu(const std::uint8_t* frame, std::size_t length)
{
    const FrameReader r(frame, length);
    PtuSample s;
    s.pressure = static_cast<double>(r.u24le(4)) * 0.01;
    s.temperature = static_cast<double>(r.s16le(7)) * 0.01;
    s.humidity = static_cast<double>(r.s16le(9)) * 0.01;
    s.battery = static_cast<double>(r.u8(11)) * 0.1;
    s.extended = r.u8(1) == static_cast<std::uint8_t>(FrameKind::PtuExtended);
    if (s.extended) {
        s.tInternal = static_cast<double>(r.s16le(12)) * 0.01;
        s.tPressure = static_cast<double>(r.s16le(14)) * 0.01;
        s.tHumidity = static_cast<double>(r.s16le(16)) * 0.01;
    }
    return s;
}

GpsSample decodeGps(const std::uint8_t* frame, std::size_t length)
{
    const FrameReader r(frame, length);
    GpsSample s;
    s.latitude = r.f32le(2);
    s.longitude = r.f32le(6);
    s.altitude = static_cast<float>(static_cast<int>(r.u16le(10)) - 5000);
    s.satellites = r.u8(12);
    s.extended = r.u8(1) == static_cast<std::uint8_t>(FrameKind::GpsExtended);
    if (s.extended) {
        s.velocityEast = limitVelocity(r.f32le(13));
        s.velocityNorth = limitVelocity(r.f32le(17));
        s.velocityUp = limitVelocity(r.f32le(21));
        s.gpsHour = r.u8(25);
        s.gpsMinute = r.u8(26);
        s.gpsSecond = r.u8(27);
    } else {
        s.gpsHour = r.u8(13);
        s.gpsMinute = r.u8(14);
        s.gpsSecond = r.u8(15);
    }
    s.gpsTime = gpsTimeOfDay(s.gpsHour, s.gpsMinute, s.gpsSecond);
    return s;
}

bool decodeOzone(const std::uint8_t* frame, std::size_t length, OzoneSample& out)
{
    // Only the payload (bytes 3 to L+2) holds fields: a frame shorter than its
    // sub-type needs reads zeros for the missing fields, never its check value.
    const FrameReader header(frame, length);
    const std::size_t payloadEnd = static_cast<std::size_t>(header.u8(2)) + 3;
    const FrameReader r(frame, length < payloadEnd ? length : payloadEnd);
    const int subtype = r.u8(3);
    if (subtype != 1 && subtype != 2)
        return false;
    OzoneSample s;
    s.subtype = subtype;
    s.ozonesonde = r.u8(4);
    s.cellCurrent = static_cast<double>(r.u16be(5)) * 0.001;
    s.pumpTemperature = static_cast<double>(r.s16be(7)) * 0.01;
    s.pumpCurrent = static_cast<double>(r.u8(9));
    s.battery = static_cast<double>(r.u8(10)) * 0.1;
    if (subtype == 2) {
        s.extra1 = static_cast<double>(r.s16be(11)) * 0.01;
        s.extra2 = static_cast<double>(r.u16be(13)) * 0.01;
    }
    out = s;
    return true;
}

std::optional<FrameSample> decodeFrame(const std::uint8_t* frame, std::size_t length)
{
    if (length < 2)
        return std::nullopt;
    switch (static_cast<FrameKind>(frame[1])) {
    case FrameKind::Ptu:
    case FrameKind::PtuExtended:
        return FrameSample{decodePtu(frame, length)};
    case FrameKind::Gps:
    case FrameKind::GpsExtended:
        return FrameSample{decodeGps(frame, length)};
    case FrameKind::Ozone: {
        OzoneSample sample;
        if (decodeOzone(frame, length, sample))
            return FrameSample{sample};
        return FrameSample{};
    }
    }
    return std::nullopt;
}

double gpsTimeOfDay(unsigned hour, unsigned minute, unsigned second)
{
    return hour / 24.0 + minute / 1440.0 + second / 86400.0;
}

float limitVelocity(float v)
{
    if (v > kVelocityLimit)
        return kVelocityLimit;
    // Written so that a NaN, which fails every comparison, also takes the lower limit.
    if (!(v >= -kVelocityLimit))
        return -kVelocityLimit;
    return v;
}

bool plausiblePosition(double latitude, double longitude, double altitude)
{
    return std::isfinite(altitude) && latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 &&
           longitude <= 180.0;
}

bool hasFix(const GpsSample& sample)
{
    return sample.satellites >= kFixSatellites && plausiblePosition(sample.latitude, sample.longitude, sample.altitude);
}

} // namespace oz
