#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Crc.h"
#include "Frames.h"
#include "Sondesim.h"

namespace oz {

using namespace sondesim;

namespace {

bool checkValueRight(const FrameBytes& f)
{
    return crc16(f.bytes.data(), f.length) == 0;
}

} // namespace

TEST(SondesimFrames, PtuFramesDecodeToTheirValuesWithinResolution)
{
    struct Case {
        const char* name;
        PtuSample v;
    };
    PtuSample ext;
    ext.pressure = 3.456;
    ext.temperature = -61.237;
    ext.humidity = 2.004;
    ext.battery = 8.76;
    ext.extended = true;
    ext.tInternal = -5.555;
    ext.tPressure = 12.344;
    ext.tHumidity = -60.001;
    const Case cases[] = {
        {"ground", {1016.961, 21.346, 64.999, 9.04, 0, 0, 0, false}},
        {"negative temperature", {500.0, -2.0, 0.0, 0.0, 0, 0, 0, false}},
        {"extended", ext},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameBytes f = encodePtu(c.v, 0x1234);
        ASSERT_EQ(f.length, c.v.extended ? kPtuExtendedFrameLength : kPtuFrameLength);
        EXPECT_EQ(f.bytes[1], c.v.extended ? 4 : 1);
        EXPECT_TRUE(checkValueRight(f));
        const PtuSample d = decodePtu(f.bytes.data(), f.length);
        EXPECT_NEAR(d.pressure, c.v.pressure, 0.005 + 1e-9);
        EXPECT_NEAR(d.temperature, c.v.temperature, 0.005 + 1e-9);
        EXPECT_NEAR(d.humidity, c.v.humidity, 0.005 + 1e-9);
        EXPECT_NEAR(d.battery, c.v.battery, 0.05 + 1e-9);
        EXPECT_EQ(d.extended, c.v.extended);
        if (c.v.extended) {
            EXPECT_NEAR(d.tInternal, c.v.tInternal, 0.005 + 1e-9);
            EXPECT_NEAR(d.tPressure, c.v.tPressure, 0.005 + 1e-9);
            EXPECT_NEAR(d.tHumidity, c.v.tHumidity, 0.005 + 1e-9);
        }
    }
}

TEST(SondesimFrames, PressureFieldLittleEndianAndValuesOutOfRangeHeldAtTheLimits)
{
    PtuSample v;
    v.pressure = 1016.96;
    v.temperature = -2.0;
    const FrameBytes f = encodePtu(v, 0);
    EXPECT_EQ(f.bytes[4], 0x40);
    EXPECT_EQ(f.bytes[5], 0x8D);
    EXPECT_EQ(f.bytes[6], 0x01);
    EXPECT_EQ(f.bytes[7], 0x38);
    EXPECT_EQ(f.bytes[8], 0xFF);

    PtuSample wild;
    wild.pressure = -5.0;
    wild.temperature = 1.0e6;
    wild.humidity = std::numeric_limits<double>::quiet_NaN();
    wild.battery = 99.0;
    const PtuSample d = decodePtu(encodePtu(wild, 0).bytes.data(), kPtuFrameLength);
    EXPECT_EQ(d.pressure, 0.0);
    EXPECT_NEAR(d.temperature, 327.67, 1e-9);
    EXPECT_NEAR(d.humidity, -327.68, 1e-9);
    EXPECT_NEAR(d.battery, 25.5, 1e-9);
}

TEST(SondesimFrames, GpsFramesOfBothKindsDecodeExactly)
{
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "kind 5" : "kind 2");
        GpsSample v;
        v.extended = extended;
        v.latitude = 39.987654f;
        v.longitude = -104.123456f;
        v.altitude = 23456.4f;
        v.satellites = 9;
        v.gpsHour = 23;
        v.gpsMinute = 59;
        v.gpsSecond = 58;
        v.velocityEast = 31.25f;
        v.velocityNorth = -2.5f;
        v.velocityUp = 5.125f;
        const FrameBytes f = encodeGps(v);
        ASSERT_EQ(f.length, extended ? kGpsExtendedFrameLength : kGpsFrameLength);
        EXPECT_TRUE(checkValueRight(f));
        const GpsSample d = decodeGps(f.bytes.data(), f.length);
        EXPECT_EQ(d.latitude, v.latitude);
        EXPECT_EQ(d.longitude, v.longitude);
        EXPECT_EQ(d.altitude, 23456.0f);
        EXPECT_EQ(d.satellites, 9);
        EXPECT_EQ(d.gpsHour, 23);
        EXPECT_EQ(d.gpsMinute, 59);
        EXPECT_EQ(d.gpsSecond, 58);
        EXPECT_EQ(d.extended, extended);
        if (extended) {
            EXPECT_EQ(d.velocityEast, v.velocityEast);
            EXPECT_EQ(d.velocityNorth, v.velocityNorth);
            EXPECT_EQ(d.velocityUp, v.velocityUp);
        }
    }
}

TEST(SondesimFrames, OzoneFramesOfBothSubtypesDecodeWithinResolution)
{
    for (const int subtype : {1, 2}) {
        SCOPED_TRACE(subtype);
        OzoneSample v;
        v.subtype = subtype;
        v.ozonesonde = 3;
        v.cellCurrent = 4.2346;
        v.pumpTemperature = -2.004;
        v.pumpCurrent = 87.4;
        v.battery = 16.26;
        v.extra1 = -12.345;
        v.extra2 = 11.994;
        const FrameBytes f = encodeOzone(v);
        ASSERT_EQ(f.length, subtype == 1 ? kOzoneSubtype1Length : kOzoneSubtype2Length);
        EXPECT_EQ(f.bytes[2] + 5, f.length);
        EXPECT_TRUE(checkValueRight(f));
        OzoneSample d;
        ASSERT_TRUE(decodeOzone(f.bytes.data(), f.length, d));
        EXPECT_EQ(d.subtype, subtype);
        EXPECT_EQ(d.ozonesonde, 3);
        EXPECT_NEAR(d.cellCurrent, v.cellCurrent, 0.0005 + 1e-9);
        EXPECT_NEAR(d.pumpTemperature, v.pumpTemperature, 0.005 + 1e-9);
        EXPECT_EQ(d.pumpCurrent, 87.0);
        EXPECT_NEAR(d.battery, v.battery, 0.05 + 1e-9);
        if (subtype == 2) {
            EXPECT_NEAR(d.extra1, v.extra1, 0.005 + 1e-9);
            EXPECT_NEAR(d.extra2, v.extra2, 0.005 + 1e-9);
        }
    }
}

} // namespace oz
