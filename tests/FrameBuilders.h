#pragma once
// Sonde frames built by hand for the tests of every program: the field layout
// and the check value written once, beside the decoders they are read back by.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Crc.h"
#include "Frames.h"

namespace oz::frames {

using Bytes = std::vector<std::uint8_t>;

inline void putLe(Bytes& f, std::size_t at, std::uint32_t v, int width)
{
    for (int i = 0; i < width; ++i)
        f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void putBe(Bytes& f, std::size_t at, std::uint32_t v, int width)
{
    for (int i = 0; i < width; ++i)
        f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}

inline void putFloat(Bytes& f, std::size_t at, float v)
{
    putLe(f, at, std::bit_cast<std::uint32_t>(v), 4);
}

// v * factor rounded, as the two's complement bits of the field.
inline std::uint32_t scaled(double v, double factor)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * factor)));
}

// Writes the check value over the last two bytes.
inline void seal(Bytes& f)
{
    const std::uint16_t check = frameCheckValue(f.data(), f.size() - 2);
    f[f.size() - 2] = static_cast<std::uint8_t>(check >> 8);
    f[f.size() - 1] = static_cast<std::uint8_t>(check & 0xFF);
}

// The bytes with their check value appended, as the sonde sends them.
inline Bytes sealed(Bytes bytes)
{
    bytes.resize(bytes.size() + 2);
    seal(bytes);
    return bytes;
}

inline Bytes ptuFrame(double p, double t, double u, double battery = 6.0, bool extended = false,
                      double tInternal = 20.0, double tPressure = 21.0, double tHumidity = 22.0)
{
    Bytes f(extended ? kPtuExtendedFrameLength : kPtuFrameLength, 0);
    f[0] = kStartByte;
    f[1] = static_cast<std::uint8_t>(extended ? FrameKind::PtuExtended : FrameKind::Ptu);
    putLe(f, 4, scaled(p, 100), 3);
    putLe(f, 7, scaled(t, 100), 2);
    putLe(f, 9, scaled(u, 100), 2);
    f[11] = static_cast<std::uint8_t>(std::lround(battery * 10));
    if (extended) {
        putLe(f, 12, scaled(tInternal, 100), 2);
        putLe(f, 14, scaled(tPressure, 100), 2);
        putLe(f, 16, scaled(tHumidity, 100), 2);
    }
    seal(f);
    return f;
}

inline Bytes ptuExtendedFrame(double p, double t, double u, double battery, double tInternal, double tPressure,
                              double tHumidity)
{
    return ptuFrame(p, t, u, battery, true, tInternal, tPressure, tHumidity);
}

struct GpsFix {
    double lat = 40.0;
    double lon = -105.0;
    double alt = 1650.0;
    int sats = 8;
    int hour = 12, minute = 0, second = 0; // the fix's UTC time
    bool extended = false;
    float ve = 1.5f;
    float vn = -2.25f;
    float vu = 5.0f;
};

inline Bytes gpsFrame(const GpsFix& g)
{
    Bytes f(g.extended ? kGpsExtendedFrameLength : kGpsFrameLength, 0);
    f[0] = kStartByte;
    f[1] = static_cast<std::uint8_t>(g.extended ? FrameKind::GpsExtended : FrameKind::Gps);
    putFloat(f, 2, static_cast<float>(g.lat));
    putFloat(f, 6, static_cast<float>(g.lon));
    putLe(f, 10, static_cast<std::uint32_t>(std::lround(g.alt + 5000.0)), 2);
    f[12] = static_cast<std::uint8_t>(g.sats);
    const std::size_t at = g.extended ? 25 : 13;
    if (g.extended) {
        putFloat(f, 13, g.ve);
        putFloat(f, 17, g.vn);
        putFloat(f, 21, g.vu);
    }
    f[at] = static_cast<std::uint8_t>(g.hour);
    f[at + 1] = static_cast<std::uint8_t>(g.minute);
    f[at + 2] = static_cast<std::uint8_t>(g.second);
    seal(f);
    return f;
}

inline Bytes gpsExtendedFrame(GpsFix g, float ve, float vn, float vu)
{
    g.extended = true;
    g.ve = ve;
    g.vn = vn;
    g.vu = vu;
    return gpsFrame(g);
}

// Subtype 1, or subtype 2 with its two further fields.
inline Bytes ozoneFrame(int sonde, double current, double pumpT = 30.0, double pumpI = 90.0, double battery = 9.0,
                        int subtype = 1, double extra1 = 0, double extra2 = 0)
{
    Bytes f(subtype == 2 ? kOzoneSubtype2Length : kOzoneSubtype1Length, 0);
    f[0] = kStartByte;
    f[1] = static_cast<std::uint8_t>(FrameKind::Ozone);
    f[2] = static_cast<std::uint8_t>(f.size() - 5);
    f[3] = static_cast<std::uint8_t>(subtype);
    f[4] = static_cast<std::uint8_t>(sonde);
    putBe(f, 5, scaled(current, 1000), 2);
    putBe(f, 7, scaled(pumpT, 100), 2);
    f[9] = static_cast<std::uint8_t>(std::lround(pumpI));
    f[10] = static_cast<std::uint8_t>(std::lround(battery * 10));
    if (subtype == 2) {
        putBe(f, 11, scaled(extra1, 100), 2);
        putBe(f, 13, scaled(extra2, 100), 2);
    }
    seal(f);
    return f;
}

// A frame of a kind and a whole length whose fields hold a fixed pattern.
inline Bytes frameOfKind(std::uint8_t kind, std::size_t length)
{
    Bytes b(length - 2, 0);
    b[0] = kStartByte;
    b[1] = kind;
    for (std::size_t i = 2; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(0x30 + i);
    return sealed(b);
}

// An ozone frame of any subtype and payload length (the L byte), its fields a fixed pattern.
inline Bytes ozoneFrameOfLength(std::uint8_t subtype, std::uint8_t payloadLength)
{
    Bytes b(payloadLength + 3u, 0);
    b[0] = kStartByte;
    b[1] = static_cast<std::uint8_t>(FrameKind::Ozone);
    b[2] = payloadLength;
    if (b.size() > 3)
        b[3] = subtype;
    for (std::size_t i = 4; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(0x40 + i);
    return sealed(b);
}

} // namespace oz::frames
