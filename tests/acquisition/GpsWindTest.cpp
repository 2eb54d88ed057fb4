// GPS processing and the wind interval.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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
    f.gps(1660.5, 12, 0, 2, at(12, 11, 2), 3); // a frame without a fix is no altitude
    EXPECT_TRUE(f.s().gpsValid);
    EXPECT_FALSE(f.s().launched);
    f.gps(1660.5, 12, 0, 3, at(12, 11, 3), 5);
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
        f.s().gps.satellites = 8;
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

// A receiver without a fix sends zeros (0, 0, -5000 m) or garbage; such a frame
// must not become a wind end point, a wind reference or the station.
TEST(GpsWithoutFix, IsNeitherAWindReferenceNorAnEndPoint)
{
    struct Case {
        const char* name;
        GpsFix bad;
    };
    GpsFix noFix;
    noFix.lat = 0.0f;
    noFix.lon = 0.0f;
    noFix.alt = -5000.0;
    noFix.sats = 3;
    GpsFix farLatitude;
    farLatitude.lat = 999.0f;
    GpsFix nanLongitude;
    nanLongitude.lon = std::nanf("");
    GpsFix infiniteLatitude;
    infiniteLatitude.lat = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"four satellites at 0/0/-5000", noFix},
        {"latitude 999", farLatitude},
        {"NaN longitude", nanLongitude},
        {"infinite latitude", infiniteLatitude},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpsFlight f(true);
        f.s().launched = true;
        f.gps(3000.0, 12, 0, 0, at(12, 20, 0)); // the reference, with a fix
        const unsigned points = f.s().windPoints;
        GpsFix bad = c.bad;
        bad.hour = 12;
        bad.second = 10;
        f.feed(gpsFrame(bad), at(12, 20, 10)); // on a wind second
        EXPECT_EQ(f.s().windPoints, points);
        EXPECT_EQ(f.s().windRefAlt, 3000.0);
        EXPECT_EQ(f.s().windRefTime, gpsTimeOfDay(12, 0, 0));
        // The next fixed frame measures from the last fixed one: 10 m in 20 s.
        f.gps(3010.0, 12, 0, 20, at(12, 20, 20));
        ASSERT_EQ(f.s().windPoints, points + 1);
        EXPECT_LT(f.s().windSpeed, 1.0);
    }
}

TEST(GpsWithoutFix, SurfaceMeansTakeTheStationFromTheLastFix)
{
    struct Case {
        const char* name;
        std::vector<GpsFix> frames;
        double lat, lon, alt; // the station written to the configuration
    };
    GpsFix fixed;
    fixed.lat = 41.5f;
    fixed.lon = -104.25f;
    fixed.alt = 1600.0;
    GpsFix noFix;
    noFix.lat = 0.0f;
    noFix.lon = 0.0f;
    noFix.alt = -5000.0;
    noFix.sats = 4;
    GpsFix impossible = fixed;
    impossible.lat = 999.0f;
    const Case cases[] = {
        {"no GPS frame", {}, 40.0, -105.0, 1720.0},
        {"no fix at all", {noFix, noFix}, 40.0, -105.0, 1720.0},
        {"a fix, then the fix lost", {fixed, noFix}, 41.5, -104.25, 1600.0},
        {"a fix, then an impossible position", {fixed, impossible}, 41.5, -104.25, 1600.0},
        {"only impossible positions", {impossible}, 40.0, -105.0, 1720.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.cfg().gpsInstalled = true;
        h.cfg().stationLat = 40.0;
        h.cfg().stationLon = -105.0;
        h.cfg().stationAlt = 1720.0;
        h.startSurface();
        int second = 0;
        for (const GpsFix& x : c.frames) {
            h.feed(gpsFrame(x), at(12, 0, ++second));
        }
        h.engine->SurfaceMeans();
        EXPECT_DOUBLE_EQ(h.engine->config().stationLat, static_cast<float>(c.lat));
        EXPECT_DOUBLE_EQ(h.engine->config().stationLon, static_cast<float>(c.lon));
        EXPECT_DOUBLE_EQ(h.engine->config().stationAlt, c.alt);
        EXPECT_DOUBLE_EQ(h.s().height, c.alt);
        const std::string cfgText = readFile(h.dir.file("flt.cfg"));
        EXPECT_EQ(cfgText.find("-5000"), std::string::npos);
    }
}

TEST(GpsWithoutFix, DisplaysSayNoFixInsteadOfAStalePosition)
{
    for (const bool flight : {false, true}) {
        SCOPED_TRACE(flight ? "flight window" : "surface window");
        Harness h;
        h.startSurface();
        if (flight) {
            h.startFlight(840.0);
        }
        GpsFix x;
        x.sats = 3;
        x.hour = 9;
        x.minute = 8;
        x.second = 7;
        h.feed(gpsFrame(x), at(12, 11, 1));
        EXPECT_TRUE(h.view.has(formatC("gps %d no fix 3 09:08:07", flight ? 1 : 0)));
    }
}

} // namespace oz
