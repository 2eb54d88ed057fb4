// Live ozone partial pressure, the correction tables and the ozone plots.

#include <gtest/gtest.h>

#include "AcqTestSupport.h"
#include "common/TableRows.h"
#include "OzoneCalc.h"
#include "OzonePhysics.h"

namespace oz {

using namespace acqtest;

namespace {

FlightConfig oneSonde(double background, double flowTime)
{
    FlightConfig c;
    c.pressureInstalled = true;
    c.ozonesondes[0] = {"Z1", background, flowTime};
    return c;
}

} // namespace

TEST(OzoneCalc, TableLookups)
{
    const CorrectionTable t = tableRows({{1000, 1.00}, {100, 1.02}, {10, 1.10}});
    struct Case {
        double p;
        double efficiency;
        double background;
    };
    const Case cases[] = {
        {1100, 1.00, 1.00}, {1000, 1.00, 1.00}, {100, 1.02, 1.02},
        {55, 1.06, 1.06},   {10, 1.10, 1.10},   {4.5, 1.1048888888888888, 1.10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        EXPECT_NEAR(Ozone::acq::efficiencyFactor(t, c.p), c.efficiency, 1e-12);
        EXPECT_NEAR(Ozone::acq::backgroundFactor(t, c.p), c.background, 1e-12);
    }
    EXPECT_NEAR(Ozone::acq::efficiencyFactor(t, 4.5), 1.1049, 5e-5);
    // One row gives nothing to extrapolate from: its factor holds below it.
    EXPECT_EQ(Ozone::acq::efficiencyFactor(tableRows({{500, 1.3}}), 10), 1.3);
}

TEST(OzoneCalc, PartialPressureWithoutTables)
{
    const FlightConfig c = oneSonde(0.05, 28.5);
    const std::array<double, 4> none{};
    EXPECT_NEAR(OzonePartialPressure(c, none, 500, 5.0, 25.0, 0), 181.16, 0.005);
    // Out of range pressure: no background, flow time 1.
    EXPECT_NEAR(OzonePartialPressure(c, none, 0.5, 5.0, 25.0, 0), 5.0 * 0.004307 * 298.15, 1e-9);
    EXPECT_EQ(BackgroundCurrent(c, none, 500, 4), 0.0);
    EXPECT_EQ(CorrectedFlowTime(c, 500, -1), 1.0);
}

TEST(OzoneCalc, BackgroundsReferredToTheSurfacePressure)
{
    FlightConfig c = oneSonde(0.04, 28.5);
    // At or above the first row the factor is 1, so the surface lies on row 1.
    c.backgroundTable = tableRows({{1050, 0.8}, {1000, 0.8}, {100, 1.2}});
    c.surfacePressure = 1000;
    const auto nb = ReferBackgrounds(c);
    EXPECT_NEAR(nb[0], 0.05, 1e-12);
    EXPECT_NEAR(BackgroundCurrent(c, nb, 100, 0), 0.06, 1e-12);
    EXPECT_EQ(BackgroundCurrent(c, {}, 100, 0), 0.04); // not referred yet: configured value
    c.surfacePressure = 95;
    EXPECT_EQ(ReferBackgrounds(c)[0], 0.04);
}

TEST(OzoneProcessing, SurfaceChannelsAndWindows)
{
    Harness h;
    h.cfg() = oneSonde(0.0, 28.0);
    h.startSurface();
    h.feed(ptuFrame(900, 20, 50, 6), at(12, 0, 1));
    h.feed(ozoneFrame(1, 5.0, 25.0, 90, 15.0), at(12, 0, 2));
    EXPECT_TRUE(h.view.has("visible sfcIcellPlt 0 1 1"));
    EXPECT_EQ(h.view.count("legend"), 0u);
    h.feed(ozoneFrame(2, 5.0, 25.0, 90, 15.0), at(12, 0, 3));
    EXPECT_TRUE(h.view.has("visible sfcO3Plt 1 1 1"));
    EXPECT_TRUE(h.view.has("legend sfcO3Plt 1"));
    EXPECT_EQ(h.view.count("visible sfcIcellPlt 1 1"), 1u);
    h.feed(ozoneFrame(2, 5.0, 25.0, 90, 15.0), at(12, 0, 4));
    EXPECT_EQ(h.view.count("visible sfcIcellPlt 1 1"), 1u); // only the first time
    const std::size_t before = h.view.calls.size();
    h.feed(ozoneFrame(5, 5.0, 25.0, 90, 15.0), at(12, 0, 5));
    // Sonde 5: monitor and LEDs only.
    for (std::size_t i = before; i < h.view.calls.size(); ++i) {
        EXPECT_TRUE(h.view.calls[i].rfind("row 2", 0) == 0 || h.view.calls[i].rfind("led", 0) == 0) << h.view.calls[i];
    }
    EXPECT_EQ(h.s().ozoneCount[1], 2u);
    EXPECT_EQ(h.s().ozoneIndex[1], 2u);
}

TEST(OzoneProcessing, SurfaceOzoneIsTheMeanOfTheValuesReceived)
{
    Harness h;
    h.cfg() = oneSonde(0.0, 28.0);
    h.cfg().ozonesondes[1] = {"Z2", 0.0, 28.0};
    h.startSurface();
    h.feed(ptuFrame(900, 20, 50, 6), at(12, 0, 1));
    for (int i = 0; i < 5; ++i) {
        h.feed(ozoneFrame(1, 1.0 + i, 25.0, 90, 15.0), at(12, 0, 2 + i));
    }
    for (int i = 0; i < 17; ++i) {
        h.feed(ozoneFrame(2, 2.0, 25.0, 90, 15.0), at(12, 1, i));
    }
    const double perMicroAmp = 0.004307 * 298.15 * 28.0;
    h.engine->SurfaceMeans();
    EXPECT_NEAR(h.cfg().surfaceOzone[0], 3.0 * perMicroAmp, 1e-6); // mean of 1..5 uA, not a third of it
    EXPECT_NEAR(h.cfg().surfaceOzone[1], 2.0 * perMicroAmp, 1e-6);
    EXPECT_EQ(h.cfg().surfaceOzone[2], 0.0);
}

TEST(OzoneProcessing, FlightPointsGoToTheDescentChannelDuringASuspectedDescent)
{
    Harness h;
    h.cfg() = oneSonde(0.0, 28.0);
    h.startSurface();
    h.startFlight(1000);
    h.feed(ptuFrame(900, 20, 50, 6), at(12, 11, 0)); // launch
    h.feed(ozoneFrame(1, 3.0, 25.0, 90, 15.0), at(12, 11, 1));
    EXPECT_EQ(h.view.count("point fltO3P 0"), 1u);
    EXPECT_EQ(h.view.count("point fltO3P 4"), 0u);
    EXPECT_TRUE(h.view.has("visible fltO3Hgt 0 1 0"));
    h.feed(ptuFrame(901, 20, 50, 6), at(12, 11, 2)); // rising pressure
    h.feed(ozoneFrame(1, 3.0, 25.0, 90, 15.0), at(12, 11, 3));
    EXPECT_EQ(h.view.count("point fltO3P 4"), 1u);
    EXPECT_EQ(h.view.count("point fltIcellHgt 4"), 1u);
    EXPECT_NEAR(h.s().ozonePressure, 3.0 * 0.004307 * 298.15 * 28.0, 1e-9);
}

TEST(OzoneProcessing, BurstShowsTheDescentChannelsOfSondesThatFlew)
{
    Harness h;
    h.cfg() = oneSonde(0.0, 28.0);
    h.s().burstDet = 1;
    h.startSurface();
    h.startFlight(1000);
    h.feed(ptuFrame(900, 20, 50, 6), at(12, 11, 0));
    h.feed(ozoneFrame(2, 3.0, 25.0, 90, 15.0), at(12, 11, 1));
    h.feed(ptuFrame(901, 20, 50, 6), at(12, 11, 2));
    h.feed(ptuFrame(902, 20, 50, 6), at(12, 11, 3));
    ASSERT_TRUE(h.s().burst);
    EXPECT_TRUE(h.view.has("visible fltO3P 5 1 0"));
    EXPECT_FALSE(h.view.has("visible fltO3P 4 1 0"));
}

} // namespace oz
