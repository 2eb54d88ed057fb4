// GPS processing and the wind interval.

#include <gtest/gtest.h>

#include "AcqTestSupport.h"
#include "Wind.h"

namespace oz {

using namespace acqtest;

namespace {

struct GpsFlight : Harness {
    explicit GpsFlight(bool pressure = false)
    {
        cfg().pressureInstalled = pressure;
        cfg().gpsInstalled = true;
        cfg().stationAlt = 1650;
        cfg().standardPressure = 840;
        startSurface();
        startFlight(0.0);
    }
    void gps(double alt, int hour, int minute, int second, double pcTime, int sats = 8)
    {
        GpsFix x;
        x.alt = alt;
        x.sats = sats;
        x.hour = hour;
        x.minute = minute;
        x.second = second;
        x.lat = 40.0f + static_cast<float>(alt) * 1e-6f;
        feed(gpsFrame(x), pcTime);
    }
};

} // namespace

TEST(GpsProcessing, LaunchByAltitudeNeedsAValidFixAboveTheThreshold)
{
    GpsFlight f;
    f.gps(1700.0, 12, 0, 0, at(12, 11, 0), 4); // no valid fix yet
    EXPECT_FALSE(f.s().launched);
    EXPECT_FALSE(f.s().gpsValid);
    f.gps(1660.0, 12, 0, 1, at(12, 11, 1), 5);
    EXPECT_TRUE(f.s().gpsValid);
    EXPECT_FALSE(f.s().launched);
    f.gps(1660.5, 12, 0, 2, at(12, 11, 2), 3); // fewer satellites keep the fix valid
    EXPECT_TRUE(f.s().launched);
}

TEST(GpsProcessing, HeightAndPressureFollowTheGpsAfterLaunch)
{
    GpsFlight f;
    f.gps(1700.0, 12, 0, 0, at(12, 11, 0));
    ASSERT_TRUE(f.s().launched);
    EXPECT_EQ(f.s().flightPressure, 840.0);
    f.gps(2000.0, 12, 1, 0, at(12, 12, 0));
    EXPECT_EQ(f.s().height, 2000.0);
    // Launch kept the height of the station: 350 m in the first minute.
    EXPECT_NEAR(f.s().ascentRate, 350.0 * (1 - std::exp(-1.0)), 1e-4); // a minute of date-time doubles
    EXPECT_LT(f.s().flightPressure, 840.0);
    EXPECT_EQ(f.s().lastPressure, f.s().flightPressure);
    EXPECT_EQ(f.s().lastHeight, 2000.0);
}

TEST(WindCheck, TakesOnePointPerIntervalAtTheStartOfThePeriod)
{
    GpsFlight f;
    std::vector<int> windSeconds;
    for (int sec = 0; sec < 40; ++sec) {
        const std::size_t before = f.s().windPoints;
        f.gps(1700.0 + sec * 5, 12, 0, sec, at(12, 20, sec, 300));
        if (f.s().windPoints > before) {
            windSeconds.push_back(sec);
        }
    }
    // The first point spans from the empty reference: no surface fix here.
    EXPECT_EQ(windSeconds, (std::vector<int>{0, 10, 20, 30}));
    EXPECT_EQ(lines(readFile(f.dir.file("flt.wnd"))).size(), 4u);
}

TEST(WindCheck, UsesWholeMillisecondsBeforeTruncating)
{
    struct Case {
        const char* name;
        double reference;
        double current;
        long expectSeconds;
    };
    const Case cases[] = {
        {"ten seconds of doubles", gpsTimeOfDay(13, 47, 13), gpsTimeOfDay(13, 47, 23), 10},
        {"across midnight", gpsTimeOfDay(23, 59, 58), gpsTimeOfDay(0, 0, 3), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpsFlight f;
        f.s().launched = true;
        f.s().gpsValid = true;
        f.s().windRefTime = c.reference;
        f.s().windRefLat = 40.0;
        f.s().windRefLon = -105.0;
        f.s().windRefAlt = 3000;
        f.s().gps.latitude = 40.001f;
        f.s().gps.longitude = -105.0f;
        f.s().gps.altitude = 3000;
        f.s().gpsTime = c.current;
        f.s().frameTime = at(12, 30, 0);
        ASSERT_TRUE(f.engine->WindCheck());
        const Wind::WindResult w =
            Wind::acq::WindFromPositions(c.expectSeconds, 40.0, -105.0, 3000, 40.001f, -105.0f, 3000);
        EXPECT_DOUBLE_EQ(f.s().windSpeed, w.speed);
        EXPECT_EQ(f.s().windRefTime, c.current);
    }
}

TEST(WindCheck, BeforeLaunchOnlyMovesTheReference)
{
    GpsFlight f(true); // pressure sensor: GPS never marks launch
    f.gps(1700.0, 12, 0, 0, at(12, 20, 0));
    f.gps(1800.0, 12, 0, 10, at(12, 20, 10));
    EXPECT_FALSE(f.s().launched);
    EXPECT_EQ(f.s().windPoints, 0u);
    EXPECT_EQ(f.s().windRefAlt, 1800.0);
    EXPECT_EQ(f.s().windRefTime, gpsTimeOfDay(12, 0, 10));
    EXPECT_EQ(f.view.count("wind"), 0u);
}

TEST(WindCheck, ZeroIntervalDoesNotDivide)
{
    GpsFlight f;
    f.s().windInterval = 0;
    f.gps(1700.0, 12, 0, 0, at(12, 20, 0));
    f.gps(1800.0, 12, 0, 10, at(12, 20, 10));
    EXPECT_EQ(f.s().windPoints, 2u);
}

TEST(GpsProcessing, SurfaceFixesMoveTheWindReferenceAndTheDisplays)
{
    Harness h;
    h.startSurface();
    GpsFix x;
    x.alt = 1234;
    x.sats = 6;
    x.hour = 9;
    x.minute = 8;
    x.second = 7;
    h.feed(gpsExtendedFrame(x, 1500.0f, -2000.0f, 1.0f), at(12, 0, 1));
    EXPECT_EQ(h.s().windRefAlt, 1234.0);
    EXPECT_TRUE(h.view.has("gps 0 40 -105 1.234 6 09:08:07"));
    EXPECT_TRUE(h.view.has("row 1  40.0000|-105.00000|  1234| 999.999|-999.999|   1.000|06|09:08:07"));
}

} // namespace oz
