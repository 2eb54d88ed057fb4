// Phases: Start, the one-second tick and its gate, Next, Abort, End, Exit.

#include <gtest/gtest.h>

#include "AcqTestSupport.h"
#include "O3Settings.h"
#include "ProfileFile.h"

namespace oz {

using namespace acqtest;

TEST(Lifecycle, ClockTextsRoundToWholeSecondsWithCarry)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00:00"}, {59.4, "00:00:59"}, {59.6, "00:01:00"}, {3599.5, "01:00:00"}, {86399.6, "00:00:00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatClockText(c.seconds / 86400.0), c.text);
    }
}

TEST(Lifecycle, NextGateWaitsForTheSurfaceTimeAndAFullWindow)
{
    struct Case {
        const char* name;
        int reqSFC;
        bool pressure;
        bool gpsFix;
        int tickMinute; // the tick after the fifteenth frame
        bool enabled;
    };
    const Case cases[] = {
        {"reqSFC 0", 0, true, false, 0, true},
        {"reqSFC 10 early", 10, true, false, 9, false},
        {"reqSFC 10 on time", 10, true, false, 10, true},
        {"no pressure, no fix", 0, false, false, 5, false},
        {"no pressure, a fix", 0, false, true, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.s().reqSFC = c.reqSFC;
        h.cfg().pressureInstalled = c.pressure;
        h.startSurface(true, at(12, 0, 0));
        if (c.gpsFix) {
            GpsFix x;
            x.alt = 1720;
            x.sats = 5;
            h.feed(gpsFrame(x), at(12, 0, 0, 500));
        }
        for (int i = 0; i < 14; ++i) {
            h.feed(ptuFrame(840, 20, 50, 6), at(12, 0, i + 1));
        }
        h.engine->onTick(at(12, 0, 15, 200));
        EXPECT_FALSE(h.engine->nextEnabled());
        h.feed(ptuFrame(840, 20, 50, 6), at(12, 0, 16));
        h.engine->onTick(at(12, c.tickMinute, 17));
        EXPECT_EQ(h.engine->nextEnabled(), c.enabled);
        EXPECT_EQ(h.view.count("next 1"), c.enabled ? 1u : 0u);
    }
}

TEST(Lifecycle, TickShowsTimesAndLinkQuality)
{
    Harness h;
    h.startSurface(true, at(12, 0, 0));
    h.feed(Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x00}, at(12, 0, 0, 100));
    h.engine->onTick(at(12, 0, 59, 600));
    EXPECT_TRUE(h.view.has("timer 0 12:01:00 00:01:00"));
    EXPECT_TRUE(h.view.has("link 0 0 0"));
    h.engine->abortSurface();
    h.engine->onTick(at(12, 1, 0));
    EXPECT_TRUE(h.view.has("updatetimer 0"));
    EXPECT_FALSE(h.engine->updateTimerEnabled());
}

TEST(Lifecycle, SurfaceMeansAndTheStandardComparison)
{
    Harness h;
    h.cfg().pressureInstalled = true;
    h.startSurface();
    for (int i = 0; i < 15; ++i) {
        h.feed(ptuFrame(1010.90, 20.0 + i, 40, 6), at(12, 0, i + 1));
    }
    h.engine->SurfaceMeans();
    EXPECT_NEAR(h.cfg().surfacePressure, 1010.90, 1e-9);
    EXPECT_NEAR(h.cfg().surfaceTemperature, 27.0, 1e-9);
    EXPECT_EQ(ProfileReadFloat("surface", "p", 0, h.dir.file("flt.cfg")), 1010.9f);

    const struct {
        double surface;
        double standard;
        const char* question;
    } cases[] = {
        {1010.90, 1000.0, nullptr},
        {1011.00, 1000.0, "The radiosonde pressure is 11.0 mbs different than the pressure standard. Continue?"},
        {989.1, 1000.0, nullptr},
        {841.0, 0.0, "The radiosonde pressure is 841.0 mbs different than the pressure standard. Continue?"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.surface);
        h.cfg().surfacePressure = c.surface;
        h.cfg().standardPressure = c.standard;
        const auto q = h.engine->pressureComparison();
        EXPECT_EQ(q.has_value(), c.question != nullptr);
        if (q && c.question) {
            EXPECT_EQ(*q, c.question);
        }
    }
}

TEST(Lifecycle, WithoutPressureSensorTheStandardPressureStartsTheFlight)
{
    Harness h;
    h.cfg().pressureInstalled = false;
    h.cfg().gpsInstalled = true;
    h.cfg().stationAlt = 1600;
    h.startSurface();
    GpsFix x;
    x.alt = 1612;
    x.sats = 6;
    h.feed(gpsFrame(x), at(12, 0, 1));
    h.feed(ptuFrame(0, 20, 40, 6), at(12, 0, 2));
    h.cfg().standardPressure = 835.5;
    h.engine->SurfaceMeans();
    EXPECT_EQ(h.cfg().surfacePressure, 0.0);
    EXPECT_EQ(h.s().ptu.pressure, 835.5);
    EXPECT_EQ(h.cfg().stationAlt, 1612.0); // the GPS position replaces the station
    EXPECT_EQ(h.s().height, 1612.0);
    h.clock.set(at(12, 5, 0));
    h.engine->startFlightPhase();
    EXPECT_EQ(h.s().phase, kPhaseFlight);
    EXPECT_EQ(h.s().flightPressure, 835.5);
    EXPECT_EQ(h.s().lastPressure, 835.5);
    EXPECT_EQ(h.s().startTime, timeOfDay(at(12, 5, 0)));
    EXPECT_TRUE(h.view.has("timer 1 12:05:00 00:00:00"));
}

TEST(Lifecycle, RecoveryCheckpointAcrossAbortEndAndExit)
{
    Harness h;
    h.startSurface();
    h.engine->abortSurface();
    EXPECT_FALSE(h.engine->recoveryPending()); // written only at launch
    EXPECT_EQ(h.s().phase, kPhaseIdle);

    h.cfg().pressureInstalled = true;
    h.startSurface();
    h.startFlight(900);
    h.feed(ptuFrame(880, 10, 0, 6), at(12, 11, 0));
    ASSERT_TRUE(h.s().launched);
    EXPECT_TRUE(h.engine->recoveryPending());
    h.engine->endFlight();
    EXPECT_FALSE(h.engine->recoveryPending());
    EXPECT_EQ(h.s().phase, kPhaseIdle);

    writeRecoveryCheckpoint(h.settings, "x", at(1, 0, 0));
    h.engine->exitProgram();
    EXPECT_FALSE(h.engine->recoveryPending());
    EXPECT_FALSE(h.s().files.raw);
}

TEST(Lifecycle, StartResetsTheFlightAndHidesTheOzoneChannels)
{
    Harness h;
    h.cfg().stationAlt = 1500;
    h.startSurface();
    h.startFlight(900);
    h.feed(ptuFrame(880, 10, 0, 6), at(12, 11, 0));
    h.view.calls.clear();
    h.engine->resetFlight();
    EXPECT_FALSE(h.s().launched);
    EXPECT_EQ(h.s().height, 1500.0);
    EXPECT_EQ(h.s().flightPressure, 0.0);
    EXPECT_EQ(h.s().link.framesAccepted, 0u);
    EXPECT_EQ(h.view.count("clearplot"), 30u);
    EXPECT_EQ(h.view.count("visible"), 60u);
    EXPECT_TRUE(h.view.has("visible fltO3Hgt 3 0 0"));
}

TEST(Lifecycle, WindIntervalOfZeroIsReadAsTen)
{
    Harness h("[acq]\r\nwindInterval=0\r\nburstDet=7\r\n");
    EXPECT_EQ(h.s().windInterval, 10);
    EXPECT_EQ(h.s().burstDet, 7u);
}

} // namespace oz
