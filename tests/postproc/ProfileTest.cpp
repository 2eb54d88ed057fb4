// Profile building: the surface window, interpolation passes, trimming and integrations.

#include <gtest/gtest.h>

#include <numeric>

#include "FlightFixture.h"
#include "K4.h"

namespace oz {

using namespace fixture;

TEST(SurfaceWindowValue, Cases)
{
    const auto range = [](int from, int to) {
        std::vector<double> v;
        for (int i = from; i <= to; ++i)
            v.push_back(i);
        return v;
    };
    struct Case {
        const char* name;
        std::vector<double> values;
        double expected;
    };
    // The position is zero-based and the division drops the fraction. For 1 to 20 the window is 6
    // to 20 and position 8 holds 14; for 10 values 80 / 15 gives 5, the sixth smallest; for five
    // values 40 / 15 gives 2, the middle one. An empty window yields 0.
    const Case cases[] = {
        {"1 to 15 gives the ninth smallest", range(1, 15), 9.0},
        {"1 to 20 uses the last 15", range(1, 20), 14.0},
        // Fewer than 15: only the values received, position 8n/15.
        {"1 to 10 gives the value at position 5", range(1, 10), 6.0},
        {"five equal values give that value", std::vector<double>(5, 1013.0), 1013.0},
        {"one value", {7.5}, 7.5},
        {"no values", {}, 0.0},
        {"order does not matter", {5, 1, 4, 2, 3}, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(surfaceWindowValue(c.values), c.expected);
    }
}

namespace {

// Surface part and the flight mark, then whatever the test adds.
RawLog surfacePart(double t0)
{
    RawLog raw;
    // Fifteen equal frames fill the surface window, so the surface pressure is 1013. The flight
    // records of a test must be later than the mark at 20 s.
    for (int i = 0; i < 15; ++i)
        raw.add(plusSeconds(t0, i), ptuFrame(1013.0, 20.0, 50.0));
    raw.mark(plusSeconds(t0, 20));
    return raw;
}

// Collects the pressures in list order. The size doubles as the number of ozone records that
// survived the trimming.
std::vector<double> ozonePressures(const K4& k4)
{
    std::vector<double> v;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next)
        if (r->isOzone())
            v.push_back(r->pressure);
    return v;
}

} // namespace

TEST(ProfilePasses, InterpolatesInTimeAndTrimsOneTrailingRecordPerRemovingPass)
{
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended PTU" : "plain PTU");
        ScratchDir dir("ProfileTrim");
        const double t0 = at(12, 0, 0);
        RawLog raw = surfacePart(t0);
        raw.add(plusSeconds(t0, 30), ptuFrame(900.0, 10.0, 50.0, 6.0, extended));
        raw.add(plusSeconds(t0, 31), ozoneFrame(1, 1.0));
        raw.add(plusSeconds(t0, 32), ptuFrame(890.0, 10.0, 50.0, 6.0, extended));
        // These four lie after the last PTU record at 32 s and have no later source to interpolate
        // to. Of the five ozone records just the one at 31 s is bracketed.
        for (int i = 0; i < 4; ++i)
            raw.add(plusSeconds(t0, 33 + i), ozoneFrame(1, 1.0));
        Config cfg;
        cfg.gpsInst = 0;
        K4 k4;
        ASSERT_TRUE(load(k4, dir, cfg, raw));
        ScriptedUi ui;
        ASSERT_TRUE(k4.process(ui));
        // Passes 4 and 5 remove, then 6 (extended) and 10: one record each.
        const auto p = ozonePressures(k4);
        // Each removing pass drops a single unresolved record from the end, not all of them. Plain
        // PTU has three such passes and keeps two of the five records; extended PTU has four and
        // keeps one.
        ASSERT_EQ(p.size(), 5u - (extended ? 4u : 3u));
        // Halfway between 900 at 30 s and 890 at 32 s. The tolerance absorbs the rounding of times
        // held as fractions of a day.
        EXPECT_NEAR(p[0], 895.0, 1e-4);
        if (!extended) {
            EXPECT_DOUBLE_EQ(p[1], 0.0); // unresolved, not removed: left as it was
        }
        // Every run starts from the records as imported.
        ASSERT_TRUE(k4.process(ui));
        EXPECT_EQ(ozonePressures(k4).size(), p.size());
        // Two PTU and five ozone records were imported, and the count is not reduced by what the
        // passes removed.
        EXPECT_EQ(k4.importedFlightCount(), 7u);
    }
}

TEST(ProfilePasses, TargetsBeforeTheFirstSourceInterpolateFromTheStartValue)
{
    ScratchDir dir("ProfileStart");
    const double t0 = at(12, 0, 0);
    RawLog raw = surfacePart(t0);
    raw.add(plusSeconds(t0, 30), ozoneFrame(1, 1.0));
    raw.add(plusSeconds(t0, 40), ptuFrame(900.0, 10.0, 50.0));
    raw.add(plusSeconds(t0, 50), ptuFrame(890.0, 10.0, 50.0));
    Config cfg;
    cfg.gpsInst = 0;
    K4 k4;
    ASSERT_TRUE(load(k4, dir, cfg, raw));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    // The earlier point starts at the date-time origin with the surface pressure.
    const FlightRecord* o = k4.flightList.first;
    ASSERT_TRUE(o->isOzone());
    const double t = o->time;
    const double tl = plusSeconds(t0, 40);
    // Both times are counted in days from the origin, so t / tl is almost 1 and the result lies
    // just above 900, not near the surface value of 1013 as a start at the mark would suggest.
    EXPECT_NEAR(o->pressure, 1013.0 + t * (900.0 - 1013.0) / tl, 1e-9);
}

TEST(ProfilePasses, SameTimeStampTargetTakesTheSourceValue)
{
    ScratchDir dir("ProfileSameTime");
    const double t0 = at(12, 0, 0);
    RawLog raw = surfacePart(t0);
    raw.add(plusSeconds(t0, 30), ptuFrame(900.0, 10.0, 50.0));
    raw.add(plusSeconds(t0, 30), ozoneFrame(1, 1.0));
    raw.add(plusSeconds(t0, 31), ozoneFrame(1, 1.0));
    raw.add(plusSeconds(t0, 32), ptuFrame(890.0, 10.0, 50.0));
    // PTU records close the list, so no ozone record is left unresolved at the end and both
    // survive the removing passes.
    raw.add(plusSeconds(t0, 33), ptuFrame(880.0, 10.0, 50.0));
    Config cfg;
    cfg.gpsInst = 0;
    K4 k4;
    ASSERT_TRUE(load(k4, dir, cfg, raw));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    const auto p = ozonePressures(k4);
    ASSERT_EQ(p.size(), 2u);
    // An equal time stamp must give the source value exactly; the second record, at 31 s, is
    // interpolated between 900 and 890 as usual.
    EXPECT_DOUBLE_EQ(p[0], 900.0);
    EXPECT_NEAR(p[1], 895.0, 1e-4);
}

TEST(ProfilePasses, GpsAnchorTakesTheStationAltitudeAndLostFixesGetNoPressure)
{
    ScratchDir dir("ProfileGps");
    const double t0 = at(12, 0, 0);
    RawLog raw = surfacePart(t0);
    raw.add(plusSeconds(t0, 29), ptuFrame(1013.0, 20.0, 50.0));
    raw.add(plusSeconds(t0, 30), gpsFrame({.alt = 1700.0}));
    raw.add(plusSeconds(t0, 31), gpsFrame({.alt = 1800.0, .sats = 4}));
    raw.add(plusSeconds(t0, 32), gpsFrame({.alt = 1750.0}));
    raw.add(plusSeconds(t0, 33), ptuFrame(1000.0, 20.0, 50.0));
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, raw));
    ScriptedUi ui;
    // The first run overwrites the anchor's altitude, so the second checks that processing starts
    // again from the imported values.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(k4.process(ui));
        std::vector<const FlightRecord*> gps;
        for (const FlightRecord* r = k4.flightList.first; r; r = r->next)
            if (r->isGps())
                gps.push_back(r);
        ASSERT_EQ(gps.size(), 3u);
        EXPECT_DOUBLE_EQ(gps[0]->altitude, 1650.0);
        // The anchor gets the surface pressure. A straight line between the PTU records at 29 and
        // 33 s would give 1009.75 at 30 s.
        EXPECT_DOUBLE_EQ(gps[0]->gpsPressure, 1013.0);
        // Four satellites are no fix, so the pressure stays 0, and the next record is integrated
        // from the anchor, 1650 m to 1750 m, with the 1800 m left out.
        EXPECT_DOUBLE_EQ(gps[1]->gpsPressure, 0.0);
        // 100 m above the anchor: about 1.2 % less pressure.
        EXPECT_NEAR(gps[2]->gpsPressure, 1001.3, 0.5);
        EXPECT_LT(gps[2]->gpsPressure, 1013.0);
    }
}

// Only GPS records with a fix carry their altitude to the PTU and ozone
// records; a lost fix (zeros from the receiver) once gave altitudes near 0.
TEST(ProfilePasses, GpsAltitudesComeFromPositionsWithAFix)
{
    ScratchDir dir("ProfileGpsFix");
    const double t0 = at(12, 0, 0);
    RawLog raw = surfacePart(t0);
    raw.add(plusSeconds(t0, 30), ptuFrame(1013.0, 20.0, 50.0));
    raw.add(plusSeconds(t0, 31), gpsFrame({.alt = 1700.0})); // anchor: the station altitude, 1650
    raw.add(plusSeconds(t0, 35), ozoneFrame(1, 1.0));
    raw.add(plusSeconds(t0, 40), ptuFrame(1000.0, 20.0, 50.0));
    // Lies in the middle of the checked stretch. Used as a source, it would pull the altitude at
    // 40 s down to about 165 m instead of 1740 m.
    raw.add(plusSeconds(t0, 41), gpsFrame({.lat = 0.0, .lon = 0.0, .alt = 0.0, .sats = 3}));
    raw.add(plusSeconds(t0, 45), ozoneFrame(1, 1.0));
    raw.add(plusSeconds(t0, 50), ptuFrame(990.0, 20.0, 50.0));
    raw.add(plusSeconds(t0, 51), gpsFrame({.alt = 1850.0}));
    raw.add(plusSeconds(t0, 55), ozoneFrame(1, 1.0));
    raw.add(plusSeconds(t0, 60), ptuFrame(980.0, 20.0, 50.0));
    raw.add(plusSeconds(t0, 61), gpsFrame({.alt = 1950.0}));
    raw.add(plusSeconds(t0, 62), ptuFrame(975.0, 20.0, 50.0));
    raw.add(plusSeconds(t0, 63), gpsFrame({.alt = 1960.0}));
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, raw));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    const struct Row {
        double seconds;
        double gpsAltitude; // on the line from 1650 m at 31 s to 1850 m at 51 s
    } rows[] = {{35, 1690.0}, {40, 1740.0}, {45, 1790.0}, {50, 1840.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        const FlightRecord* found = nullptr;
        for (const FlightRecord* r = k4.flightList.first; r; r = r->next)
            if (!r->isGps() && std::fabs(r->time - plusSeconds(t0, row.seconds)) < 1e-9)
                found = r;
        ASSERT_NE(found, nullptr);
        EXPECT_NEAR(found->gpsAltitude, row.gpsAltitude, 1e-3);
    }
}

TEST(ProfilePasses, HeightIntegrationFromPressure)
{
    ScratchDir dir("ProfileHeight");
    const double t0 = at(12, 0, 0);
    RawLog raw = surfacePart(t0);
    // Zero humidity and a constant 15 degrees leave the thickness to depend on the pressure ratio
    // alone, which makes the expected height easy to work out.
    raw.add(plusSeconds(t0, 30), ptuFrame(1000.0, 15.0, 0.0));
    raw.add(plusSeconds(t0, 40), ptuFrame(900.0, 15.0, 0.0));
    Config cfg;
    cfg.gpsInst = 0;
    K4 k4;
    ASSERT_TRUE(load(k4, dir, cfg, raw));
    ScriptedUi ui;
    ui.answer = false;
    ASSERT_TRUE(k4.process(ui));
    // The integration starts at the station altitude on the first flight record, although its 1000
    // hPa is already below the surface pressure of 1013.
    EXPECT_DOUBLE_EQ(k4.flightList.first->height, 1650.0);
    EXPECT_NEAR(k4.flightList.last->height, 1650.0 + 889.2, 0.1);
    // 889.2 m gained in the 10 s between the two records.
    EXPECT_NEAR(k4.flightList.last->ascentRate, 88.92, 0.01);
}

} // namespace oz
