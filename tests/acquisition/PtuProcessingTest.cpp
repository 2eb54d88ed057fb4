// PTU processing: surface windows, launch, ascent rate and burst.

#include <gtest/gtest.h>

#include "AcqTestSupport.h"
#include "ProfileFile.h"

namespace oz {

using namespace acqtest;

namespace {

// A flight with a pressure sensor and no GPS; frames one minute apart.
struct PtuFlight : Harness {
    int minute = 10;
    PtuFlight(double surfacePressure = 840.0)
    {
        cfg().pressureInstalled = true;
        cfg().gpsInstalled = false;
        cfg().stationAlt = 1650;
        startSurface();
        startFlight(surfacePressure);
    }
    void ptu(double p, double t = 10, double u = 0)
    {
        ++minute;
        feed(ptuFrame(p, t, u, 6), at(12 + minute / 60, minute % 60, 0));
    }
};

} // namespace

TEST(PtuProcessing, LaunchNeedsPressureStrictlyBelowTheThreshold)
{
    struct Case {
        double launchDetPr;
        double p;
        bool launches;
    };
    // 840 - 3 = 837: 837.5 and 837.0 are not below it.
    const Case cases[] = {{3, 837.5, false}, {3, 837.0, false}, {3, 836.99, true}, {2, 837.5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        PtuFlight f;
        f.s().launchDetPr = c.launchDetPr;
        f.ptu(c.p);
        EXPECT_EQ(f.s().launched, c.launches);
    }
}

TEST(PtuProcessing, LaunchIsMarkedOnceBelowTheSurfacePressure)
{
    PtuFlight f;
    f.s().launchDetPr = 2;
    f.ptu(838.0);
    EXPECT_FALSE(f.s().launched);
    f.ptu(837.5);
    EXPECT_TRUE(f.s().launched);
    EXPECT_EQ(ProfileReadInt("recovery", "active", 0, f.settings), 1);
    EXPECT_EQ(ProfileReadString("recovery", "file", "", 999, f.settings), f.dir.file("flt"));
    EXPECT_EQ(ProfileReadString("recovery", "date", "", 99, f.settings), "20240601");
    // The launch frame does no ascent-rate or burst step.
    EXPECT_EQ(f.s().ascentRate, 0.0);
    EXPECT_EQ(f.s().descentCount, 0u);
    const double launchTime = f.s().lastHeightTime;
    clearRecoveryActive(f.settings);
    f.ptu(837.0);
    EXPECT_EQ(ProfileReadInt("recovery", "active", 0, f.settings), 0);
    EXPECT_GT(f.s().lastHeightTime, launchTime);
}

TEST(PtuProcessing, PressureOutsideTheSensorRangeNeverMarksLaunch)
{
    for (double p : {0.0, 0.5, 1500.0}) {
        SCOPED_TRACE(p);
        PtuFlight f(1400.0);
        f.ptu(p);
        EXPECT_FALSE(f.s().launched);
        EXPECT_EQ(f.s().flightPressure, 0.0);
        EXPECT_EQ(f.s().previousPtu.pressure, p);
    }
}

TEST(PtuProcessing, AscentRateSmoothsOverOneMinute)
{
    PtuFlight f(1000.0);
    f.ptu(900.0, 15, 0); // launch
    const double h0 = f.s().height;
    // 300 m up in one minute: the pressure for that height step.
    const double p2 = 900.0 * std::exp(-300.0 / (29.2894 * 288.15));
    f.ptu(p2, 15, 0);
    EXPECT_NEAR(f.s().height - h0, 300.0, 0.01);                                     // pressure sent in 0.01 hPa
    EXPECT_NEAR(f.s().ascentRate, (f.s().height - h0) * (1 - std::exp(-1.0)), 1e-4); // a minute of date-time doubles
    EXPECT_NEAR(f.s().ascentRate, 189.6, 0.05);
}

TEST(PtuProcessing, BurstAfterMoreRisingReadingsThanTheThreshold)
{
    PtuFlight f;
    f.ptu(800.0); // launch
    double p = 800.0;
    for (int i = 0; i < 10; ++i) {
        f.ptu(p += 1.0);
    }
    EXPECT_FALSE(f.s().burst);
    EXPECT_EQ(f.s().descentCount, 10u);
    EXPECT_EQ(f.view.count("visible fltArP 1 1"), 0u);
    f.ptu(p += 1.0);
    EXPECT_TRUE(f.s().burst);
    EXPECT_EQ(f.view.count("visible fltArP 1 1"), 1u);
    EXPECT_EQ(f.view.count("visible fltVbHgt 1 1"), 1u);
    // Counting stops after burst; points keep going to the descent channel.
    f.ptu(p -= 5.0);
    EXPECT_EQ(f.s().descentCount, 11u);
    EXPECT_EQ(f.view.count("point fltTaP 1"), 12u);
}

TEST(PtuProcessing, TenUpAndTenDownClearTheDescentTraces)
{
    PtuFlight f;
    f.ptu(800.0);
    double p = 800.0;
    for (int i = 0; i < 10; ++i) {
        f.ptu(p += 1.0);
    }
    for (int i = 0; i < 9; ++i) {
        f.ptu(p -= 1.0);
    }
    EXPECT_EQ(f.view.count("clear "), 0u);
    f.ptu(p -= 1.0);
    EXPECT_FALSE(f.s().burst);
    EXPECT_EQ(f.s().descentCount, 0u);
    EXPECT_EQ(f.view.count("clear fltArP 1"), 1u);
    EXPECT_EQ(f.view.count("clear fltO3Hgt 7"), 1u);
    EXPECT_EQ(f.view.count("clear "), 10u + 40u);
    // The descent points went to channel 1 while the count was above 0.
    EXPECT_EQ(f.view.count("point fltUHgt 1"), 19u);
}

TEST(PtuProcessing, SurfaceWindowFillsOnTheFifteenthFrame)
{
    Harness h;
    h.cfg().pressureInstalled = true;
    h.startSurface();
    for (int i = 0; i < 16; ++i) {
        h.feed(ptuFrame(800.0 + i, 20, 50, 6), at(12, 0, i + 1));
        EXPECT_EQ(h.s().ptuWindowFull, i >= 14) << i;
    }
    EXPECT_EQ(h.s().sfcPressure[0], 815.0);
    EXPECT_EQ(h.s().sfcPressure[1], 801.0);
    EXPECT_TRUE(h.view.has("note sfcPrPlt 0 815.00"));
}

TEST(PtuProcessing, KindOneFlightFrameUsesTheLastInternalTemperature)
{
    PtuFlight f;
    f.ptu(839.0);
    EXPECT_TRUE(f.view.has("note fltTiP 0 0.0"));
    f.feed(ptuExtendedFrame(839.0, 10, 0, 6, 23.4, 1, 2), at(13, 0, 0));
    f.feed(ptuFrame(839.0, 10, 0, 6), at(13, 0, 1));
    EXPECT_EQ(f.view.count("note fltTiHgt 0 23.4"), 2u);
    EXPECT_DOUBLE_EQ(f.s().ptu.tInternal, 23.4);
}

TEST(PtuProcessing, MonitorRowsCarryEveryColumn)
{
    Harness h;
    h.startSurface();
    h.feed(ptuFrame(1016.96, -2, 45.1, 6.2), at(12, 0, 1));
    h.feed(ptuExtendedFrame(1016.96, -2, 45.1, 6.2, 20, 21, -3), at(12, 0, 2));
    EXPECT_TRUE(h.view.has("row 0 1016.96| -2.00|45.10|6.2|||"));
    EXPECT_TRUE(h.view.has("row 0 1016.96| -2.00|45.10|6.2| 20.0| 21.0| -3.0"));
}

TEST(PtuProcessing, HeightStepsOfFramesHandledTogetherAreNotLost)
{
    PtuFlight apart(1000.0);
    apart.feed(ptuFrame(900, 10, 0, 6), at(13, 0, 0));
    apart.feed(ptuFrame(890, 10, 0, 6), at(13, 0, 1));
    apart.feed(ptuFrame(880, 10, 0, 6), at(13, 0, 2));
    apart.feed(ptuFrame(870, 10, 0, 6), at(13, 0, 3));

    PtuFlight together(1000.0);
    together.feed(ptuFrame(900, 10, 0, 6), at(13, 0, 0));
    Bytes batch = ptuFrame(890, 10, 0, 6);
    const Bytes second = ptuFrame(880, 10, 0, 6);
    batch.insert(batch.end(), second.begin(), second.end());
    together.feed(batch, at(13, 0, 2));
    together.feed(ptuFrame(870, 10, 0, 6), at(13, 0, 3));

    EXPECT_GT(apart.s().height, 1650.0 + 200.0);
    EXPECT_NEAR(together.s().height, apart.s().height, 1e-9);
}

// The ascent rate over one minute, from PTU heights and from GPS heights, with
// the frame a minute after the last height and a minute before it (the PC
// clock set back): both sources smooth over the same interval either way.
TEST(AscentRate, BothSourcesTakeTheSameIntervalWhenTheClockIsSetBack)
{
    struct Case {
        const char* name;
        bool gps;
        double minutes; // frame time minus the last height's time
    };
    const Case cases[] = {
        {"PTU, forward", false, 1},
        {"PTU, clock set back", false, -1},
        {"GPS, forward", true, 1},
        {"GPS, clock set back", true, -1},
    };
    std::array<double, 2> rates{}; // forward rate of each source
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.cfg().pressureInstalled = !c.gps;
        h.cfg().gpsInstalled = c.gps;
        h.cfg().stationAlt = 1000;
        h.startSurface();
        h.startFlight(900);
        AcquisitionState& s = h.s();
        s.launched = true;
        s.gpsValid = true;
        s.height = s.lastHeight = 1000;
        s.previousPtu = {900, 10, 0};
        s.frameTime = at(12, 30, 0);
        s.lastHeightTime = s.frameTime - c.minutes / 1440.0;
        if (c.gps) {
            s.gps.altitude = 1300;
            h.engine->GpsProcessing(false);
        } else {
            s.ptu.pressure = 870;
            s.ptu.temperature = 10;
            h.engine->PtuProcessing(false);
        }
        const double climb = s.height - 1000;
        EXPECT_GT(climb, 200.0);
        EXPECT_NEAR(s.ascentRate, climb * (1.0 - std::exp(-1.0)), 1e-6);
        double& forward = rates[c.gps ? 1 : 0];
        if (c.minutes > 0) {
            forward = s.ascentRate;
        } else {
            EXPECT_EQ(s.ascentRate, forward);
        }
    }
}

} // namespace oz
