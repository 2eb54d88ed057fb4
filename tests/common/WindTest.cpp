#include "Wind.h"

#include <cmath>

#include <gtest/gtest.h>

namespace oz {

using namespace Wind;

TEST(Wind, EastwardDriftAtFortyNorthBothPrograms)
{
    const double lat = 40.0, lon = -105.0;
    EXPECT_NEAR(acq::EcefDistance(lat, lon, 2000, lat, lon + 0.001, 2050), 98.98, 0.005);
    const WindResult a = acq::WindFromPositions(10, lat, lon, 2000, lat, lon + 0.001, 2050);
    EXPECT_NEAR(a.speed, 9.90, 0.005);
    EXPECT_NEAR(a.direction, 270.0, 0.05);

    EXPECT_NEAR(post::SurfaceDistance(lat, lon, 2000, lat, lon + 0.001, 2050), 85.28, 0.005);
    const WindResult p = post::WindFromPositions(10, lat, lon, 2000, lat, lon + 0.001, 2050);
    EXPECT_NEAR(p.speed, 8.53, 0.005);
    EXPECT_NEAR(p.direction, 270.0, 0.05);
}

TEST(Wind, CalmAndNonPositiveStepsGiveZero)
{
    for (long step : {0L, -3L}) {
        SCOPED_TRACE(step);
        const WindResult r = acq::WindFromPositions(step, 40, -105, 2000, 41, -104, 3000);
        EXPECT_EQ(r.speed, 0.0);
        EXPECT_EQ(r.direction, 0.0);
    }
    const WindResult same = post::WindFromPositions(10, 40, -105, 2000, 40, -105, 2000);
    EXPECT_EQ(same.speed, 0.0);
    EXPECT_EQ(same.direction, 0.0);
}

TEST(Wind, AzimuthCases)
{
    struct Case {
        const char* name;
        double lat1, lon1, lat2, lon2, azimuth;
    } cases[] = {
        {"due north", 10, 20, 11, 20, 0.0},
        {"due east on the equator", 0, 20, 0, 21, 90.0},
        {"due south", 10, 20, 9, 20, 180.0},
        {"due west on the equator", 0, 20, 0, 19, 270.0},
        {"from the north pole", 90, 0, 10, 45, 180.0},
        {"from the south pole", -90, 0, 10, 45, 0.0},
        {"same point", 40, -105, 40, -105, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(acq::Azimuth(c.lat1, c.lon1, c.lat2, c.lon2), c.azimuth, 1e-9);
        EXPECT_NEAR(post::Azimuth(c.lat1, c.lon1, c.lat2, c.lon2), c.azimuth, 1e-9);
    }
    // Wind comes from the side opposite the drift.
    EXPECT_NEAR(post::WindFromPositions(10, 10, 20, 0, 10.001, 20, 0).direction, 180.0, 1e-6);
    EXPECT_NEAR(post::WindFromPositions(10, 0, 20, 0, 0, 20.001, 0).direction, 270.0, 1e-6);
}

TEST(Wind, ElevationAndLookAngles)
{
    EXPECT_EQ(acq::ElevationAngle(40, -105, 1720, 40, -105, 5000), 90.0);
    EXPECT_EQ(acq::ElevationAngle(40, -105, 1720, 40, -105, 100), 90.0);
    EXPECT_NEAR(acq::ElevationAngle(40, -105, 1720, 40.1, -105, 1720), 0.0, 1e-6);
    EXPECT_LT(acq::ElevationAngle(40, -105, 1720, 40.1, -105, 1000), 0.0);

    double az, el, range;
    acq::LookAngles(40, -105, 1720, 40.0, -104.9, 11720, az, el, range);
    EXPECT_NEAR(az, 90.0, 0.1);
    EXPECT_GT(el, 45.0);
    EXPECT_LT(el, 90.0);
    EXPECT_GT(range, 10000.0);
}

TEST(Wind, ClampedAcosNeverUndefined)
{
    EXPECT_EQ(acq::ClampedAcos(1.0000000001), 0.0);
    EXPECT_NEAR(acq::ClampedAcos(-1.0000000001), std::acos(-1.0), 1e-15);
    EXPECT_FALSE(std::isnan(acq::ClampedAcos(1.0 + 1e-12)));
}

} // namespace oz
