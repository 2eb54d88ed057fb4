// One processing step called on a state made by hand, without an engine.

#include <gtest/gtest.h>

#include "AcqTestSupport.h"
#include "FlightSteps.h"
#include "OzoneCalc.h"

namespace oz {

using namespace acqtest;

namespace {

class RecordingEvents : public StepEvents {
public:
    std::string log;
    void launched() override { log += "launched;"; }
    void burst() override { log += "burst;"; }
    void gpsFix() override { log += "gps;"; }
    void windPoint(double altitude) override { log += formatC("wind %.0f;", altitude); }
};

// A state, its configuration and the step's company, ready for one step.
struct StepBench {
    AcquisitionState state;
    FlightConfig config;
    RecordingView view;
    FlightPlots plots{view};
    RecordingEvents events;
    FlightStep step{state, config, view, plots, events};
};

} // namespace

TEST(FlightSteps, PtuStepFindsLaunchAndBurstByPressure)
{
    struct Case {
        const char* name;
        std::vector<double> pressures;
        const char* events;
        bool burst;
    };
    const Case cases[] = {
        {"still on the ground", {1000, 998.5, 999}, "", false},
        {"launch once below the surface less the margin", {1000, 996.5, 990, 980}, "launched;", false},
        {"a dropout's zero never launches", {1000, 0.0, 1000}, "", false},
        {"burst after more rises than the setting", {1000, 980, 960, 965, 970, 975, 980}, "launched;burst;", true},
        {"a short rise is no burst", {1000, 980, 960, 965, 970, 950, 940}, "launched;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepBench b;
        b.config.pressureInstalled = true;
        b.config.gpsInstalled = true;
        b.config.surfacePressure = 1000;
        b.state.phase = kPhaseFlight;
        b.state.burstDet = 2;
        for (std::size_t i = 0; i < c.pressures.size(); ++i) {
            b.state.frameTime = at(12, 0, static_cast<int>(i));
            b.state.ptu = PtuSample{c.pressures[i], -20.0, 40.0, 6.0};
            steps::PtuProcessing(b.step, false);
        }
        EXPECT_EQ(b.events.log, c.events);
        EXPECT_EQ(b.state.launched, std::string(c.events).find("launched") != std::string::npos);
        EXPECT_EQ(b.state.burst, c.burst);
        // The descent traces show at burst only.
        EXPECT_EQ(b.view.has("visible fltArP 1 1 0"), c.burst);
        if (b.state.launched) {
            EXPECT_EQ(b.state.launchTime, at(12, 0, 1));
        }
        EXPECT_EQ(b.state.previousPtu.pressure, c.pressures.back());
    }
}

TEST(FlightSteps, OzoneStepFillsTheSurfaceWindowOfItsSonde)
{
    StepBench b;
    b.config.pressureInstalled = true;
    b.config.ozonesondes[1] = {"Z2", 0.02, 28.0};
    b.state.phase = kPhaseSurface;
    b.state.ptu.pressure = 950.0;
    const double expected = OzonePartialPressure(b.config, {}, 950.0, 4.0, 24.0, 1);
    for (int i = 0; i < 17; ++i) {
        b.state.ozone = OzoneSample{0, 2, 4.0, 24.0, 90.0, 15.0};
        steps::OzoneProcessing(b.step);
    }
    EXPECT_DOUBLE_EQ(b.state.ozonePressure, expected);
    // A ring of 15: two values went round, and the count stops at 15.
    EXPECT_EQ(b.state.ozoneIndex[1], 2u);
    EXPECT_EQ(b.state.ozoneCount[1], kSurfaceWindow);
    EXPECT_EQ(b.state.ozoneCount[0], 0u);
    EXPECT_DOUBLE_EQ(b.state.sfcOzone[1][14], expected);
    // The second sonde's channel is shown once, with the legend.
    EXPECT_EQ(b.view.count("visible sfcO3Plt 1 1 1"), 1u);
    EXPECT_TRUE(b.view.has("legend sfcO3Plt 1"));
}

TEST(FlightSteps, OzoneStepTakesOnlyWhatItCanPlace)
{
    struct Case {
        const char* name;
        int sonde;
        std::int32_t phase;
        double flightPressure;
        std::size_t points;
    };
    const Case cases[] = {
        {"no sonde number", 0, kPhaseFlight, 500.0, 0},
        {"a fifth sonde", 5, kPhaseFlight, 500.0, 0},
        {"before any flight pressure", 1, kPhaseFlight, 0.0, 0},
        {"idle", 1, kPhaseIdle, 500.0, 0},
        {"flight: five plots over pressure and five over height", 1, kPhaseFlight, 500.0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepBench b;
        b.config.pressureInstalled = true;
        b.config.ozonesondes[0] = {"Z1", 0.0, 28.0};
        b.state.phase = c.phase;
        b.state.flightPressure = c.flightPressure;
        b.state.ozone = OzoneSample{0, c.sonde, 4.0, 24.0, 90.0, 15.0};
        steps::OzoneProcessing(b.step);
        EXPECT_EQ(b.view.count("row "), 1u);
        EXPECT_EQ(b.view.count("point "), c.points);
        EXPECT_EQ(b.state.ozonePressure != 0.0, c.points > 0);
    }
}

} // namespace oz
