// Ozone partial pressure, table lookups, the filter, surface ozone and columns.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include <unistd.h>

#include "Export.h"
#include "FlightFixture.h"
#include "K4.h"

namespace oz {

using namespace fixture;

namespace {

void setTable(CorrectionTable& t, const std::vector<std::pair<double, double>>& rows)
{
    t.empty();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        t.pressure[i] = rows[i].first;
        t.factor[i] = rows[i].second;
    }
    t.count = static_cast<std::uint8_t>(rows.size());
}

// Ozone records owned by the test, linked into a list of the model.
struct Records {
    std::deque<FlightRecord> store;
    FlightRecord& add(RecordList& list, double seconds, unsigned sonde, double pressure, double o3)
    {
        FlightRecord& r = store.emplace_back();
        r.time = at(12, 0, 0) + seconds / 86400.0;
        r.kind = RecordKind::kOzone;
        r.subtype = 1;
        r.ozonesonde = sonde;
        r.pressure = pressure;
        r.ozonePressure = o3;
        list.append(&r);
        return r;
    }
};

constexpr double kC = 0.39453635;

} // namespace

TEST(OzonePartialPressure, Equation)
{
    K4 k4;
    k4.maxOzonesonde = 2;
    k4.config.ozonesondes[0] = {"A", 0.05, 28.0};
    k4.config.ozonesondes[1] = {"B", 0.10, 28.0};
    k4.config.surfacePressure = 1013.0;
    k4.normalizeBackgrounds();
    EXPECT_NEAR(k4.ozonePartialPressure(500.0, 5.0, 30.0, 1), 180.97, 0.005);
    // Each ozonesonde its own background.
    EXPECT_NEAR(k4.ozonePartialPressure(500.0, 5.0, 30.0, 2), (5.0 - 0.10) * 0.004307 * 303.15 * 28.0, 1e-9);
    struct Case {
        const char* name;
        double p, current, pumpT;
    };
    const Case invalid[] = {
        {"above 500 nb", 500.0, 14.4, 30.0}, // about 520 nb
        {"below -100 nb", 500.0, -4.1, 30.0},
        {"invalid pressure", kInvalidOzone, 5.0, 30.0},
        {"invalid current", 500.0, kInvalidOzone, 30.0},
        {"invalid pump temperature", 500.0, 5.0, kInvalidOzone},
    };
    for (const Case& c : invalid) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(k4.ozonePartialPressure(c.p, c.current, c.pumpT, 1), kInvalidOzone);
    }
}

TEST(TableLookups, EfficiencyAndBackground)
{
    K4 k4;
    const std::vector<std::pair<double, double>> rows = {{1000.0, 1.00}, {100.0, 1.02}, {10.0, 1.10}};
    setTable(k4.config.efficiencyTable, rows);
    setTable(k4.config.backgroundTable, rows);
    struct Case {
        double p, efficiency, background;
    };
    const Case cases[] = {
        {1100.0, 1.0, 1.0},         {1000.0, 1.0, 1.0}, {55.0, 1.06, 1.06}, {100.0, 1.02, 1.02},
        {4.5, 1.10488888888, 1.10}, {0.4, 1.0, 1.0},    {1300.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        EXPECT_NEAR(k4.efficiencyFactor(c.p), c.efficiency, 1e-9);
        EXPECT_NEAR(k4.backgroundFactor(c.p), c.background, 1e-9);
    }
    // One row: below it the row's factor.
    setTable(k4.config.efficiencyTable, {{100.0, 1.05}});
    EXPECT_DOUBLE_EQ(k4.efficiencyFactor(50.0), 1.05);
    EXPECT_DOUBLE_EQ(k4.efficiencyFactor(500.0), 1.0);
    // Empty tables: no correction.
    setTable(k4.config.efficiencyTable, {});
    EXPECT_DOUBLE_EQ(k4.efficiencyFactor(50.0), 1.0);
}

TEST(NormalizeBackgrounds, ReferredToTheSurfacePressure)
{
    K4 k4;
    k4.maxOzonesonde = 1;
    k4.config.ozonesondes[0] = {"A", 0.06, 28.0};
    setTable(k4.config.backgroundTable, {{1100.0, 1.0}, {900.0, 1.5}});
    k4.config.surfacePressure = 1000.0;
    k4.normalizeBackgrounds();
    EXPECT_DOUBLE_EQ(k4.normalizedBackground[0], 0.06 / 1.25);
    // The configured background applies at the surface again.
    EXPECT_NEAR(k4.normalizedBackground[0] * k4.backgroundFactor(1000.0), 0.06, 1e-12);
    k4.pressureOffset = 1000.0; // p0 = 0: the configured background
    k4.normalizeBackgrounds();
    EXPECT_DOUBLE_EQ(k4.normalizedBackground[0], 0.06);
}

TEST(FilterOzone, FirstOrderPerOzonesonde)
{
    K4 k4;
    RecordList list;
    Records recs;
    FlightRecord& a1 = recs.add(list, 0, 1, 0, 100.0);
    FlightRecord& b1 = recs.add(list, 5, 2, 0, 50.0);
    FlightRecord& bad = recs.add(list, 7, 1, 0, kInvalidOzone);
    FlightRecord& a2 = recs.add(list, 10, 1, 0, 200.0);
    FlightRecord& b2 = recs.add(list, 15, 2, 0, 50.0);

    k4.filterTimeConstant = 0.0;
    k4.filterOzone(list);
    EXPECT_DOUBLE_EQ(a2.ozonePressure, 200.0);

    k4.filterTimeConstant = 10.0;
    k4.filterOzone(list);
    EXPECT_DOUBLE_EQ(a1.ozonePressure, 100.0);
    EXPECT_NEAR(a2.ozonePressure, 163.21, 0.005);
    EXPECT_DOUBLE_EQ(b1.ozonePressure, 50.0);
    EXPECT_DOUBLE_EQ(b2.ozonePressure, 50.0);
    EXPECT_EQ(bad.ozonePressure, kInvalidOzone);
}

TEST(SurfaceOzoneValues, InvalidValuesAreLeftOut)
{
    K4 k4;
    Records recs;
    for (int i = 0; i < 3; ++i)
        recs.add(k4.surfaceList, i, 1, 1013.0, 40.0);
    recs.add(k4.surfaceList, 3, 1, 1013.0, kInvalidOzone);
    recs.add(k4.surfaceList, 4, 3, 1013.0, 30.0);
    k4.config.surfaceOzone = {9.0, 9.0, 9.0, 9.0};
    k4.surfaceOzoneValues();
    EXPECT_DOUBLE_EQ(k4.config.surfaceOzone[0], 40.0);
    EXPECT_DOUBLE_EQ(k4.config.surfaceOzone[1], 0.0);
    EXPECT_DOUBLE_EQ(k4.config.surfaceOzone[2], 30.0);
}

TEST(IntegrateOzone, TrapezoidsOverLnPCountingOnlyFallingPressure)
{
    K4 k4;
    k4.config.pressureInstalled = true;
    k4.config.surfacePressure = 1000.0;
    k4.config.surfaceOzone = {20.0, 0.0, 0.0, 0.0};
    k4.config.ozonesondes[0].serial = "A";
    Records recs;
    FlightRecord& launch = recs.add(k4.flightList, 0, 1, 990.0, 22.0);
    recs.add(k4.flightList, 1, 1, 900.0, 30.0);
    recs.add(k4.flightList, 2, 1, 905.0, 99.0);          // rising: skipped
    recs.add(k4.flightList, 3, 1, 800.0, kInvalidOzone); // invalid: skipped
    recs.add(k4.flightList, 4, 1, 0.0, 50.0);            // no pressure: skipped
    recs.add(k4.flightList, 5, 1, 700.0, 40.0);
    FlightRecord& burst = recs.add(k4.flightList, 6, 1, 600.0, 60.0); // at the burst: not counted
    recs.add(k4.flightList, 7, 2, 650.0, 60.0);
    k4.launchRecord = &launch;
    k4.burstRecord = &burst;
    k4.integrateOzone();
    const double expected = std::log(1000.0 / 990.0) * (20.0 + 22.0) * kC + std::log(990.0 / 900.0) * 52.0 * kC +
                            std::log(900.0 / 700.0) * 70.0 * kC;
    EXPECT_NEAR(k4.measuredOzone[0], expected, 1e-12);
    EXPECT_DOUBLE_EQ(k4.topLayerRatio[0], 70.0 / 1600.0);
    // Ozonesonde 2 has records only after the burst.
    EXPECT_DOUBLE_EQ(k4.measuredOzone[1], 0.0);
    k4.config.ozonesondes[1].serial = "B";
    EXPECT_TRUE(k4.residualOzoneColumn());
    EXPECT_DOUBLE_EQ(k4.residualOzone[1], 0.0);
    EXPECT_GT(k4.residualOzone[0], 0.0);
}

TEST(ResidualOzone, ConstantMixingRatioCountsItsStepsWithAnInteger)
{
    K4 k4;
    k4.config.ozonesondes[0].serial = "A";
    k4.config.ozonesondes[2].serial = "C";
    FlightRecord burst;
    burst.kind = RecordKind::kPtu;
    k4.burstRecord = &burst;
    k4.topLayerRatio = {0.01, 0.0, 0.01, 0.01};
    // Subtracting 0.1 ten times from 1.0 leaves about 1e-16: that step must not count.
    for (double pb : {1.0, 3.0, 7.5, 10.0}) {
        SCOPED_TRACE(pb);
        burst.pressure = pb;
        EXPECT_TRUE(k4.residualOzoneColumn());
        // Steps of exactly 0.1 hPa down to 0.1 hPa; the last step above 0 is left out.
        const int n = static_cast<int>(std::lround(pb * 10.0));
        double expected = 0.0;
        for (int m = n; m >= 2; --m)
            expected += std::log(m / (m - 1.0)) * (kC * 0.01 * (m + m - 1.0) / 10.0);
        EXPECT_NEAR(k4.residualOzone[0], expected, expected * 1e-9);
        EXPECT_DOUBLE_EQ(k4.residualOzone[2], k4.residualOzone[0]);
        EXPECT_DOUBLE_EQ(k4.residualOzone[3], 0.0); // no serial
    }
    k4.burstRecord = nullptr;
    EXPECT_TRUE(k4.residualOzoneColumn());
    EXPECT_DOUBLE_EQ(k4.residualOzone[0], 0.0);
}

TEST(ResidualOzone, TableLookup)
{
    const std::string header = "Residual ozone above pressure levels\nsome text\n";
    const auto row = [](double p, double june) {
        std::string s = std::to_string(p);
        for (int m = 1; m <= 12; ++m)
            s += "\t" + std::to_string(m == 6 ? june : 1.0);
        return s + "  0\n";
    };
    struct Case {
        const char* name;
        std::string content;
        double lat;
        double burstP;
        double expected;
        double bandEnd; // > 0: beyond the band's last row
    };
    const std::string band = "[40N-50N] north\nP Jan Feb ...\n";
    const Case cases[] = {
        {"between two rows", header + band + row(5, 40) + row(10, 60), 40.0, 7.5, 50.0, 0.0},
        {"below the first row, towards 0 hPa 0 DU", header + band + row(10, 60) + row(20, 80), 40.0, 7.5, 45.0, 0.0},
        {"beyond the band's last row: that row's value", header + band + row(5, 40) + row(10, 60), 40.0, 12.0, 60.0,
         10.0},
        {"southern band", header + "[40s-50s]\nx\n" + row(5, 40) + row(10, 60), -45.3, 7.5, 50.0, 0.0},
        {"band near the equator", header + "[0-10n]\nx\n" + row(5, 40) + row(10, 60), 5.7, 7.5, 50.0, 0.0},
        {"other band only", header + "[30n-40n]\nx\n" + row(5, 40) + row(10, 60), 40.0, 7.5, 0.0, 0.0},
        {"skips malformed rows",
         header + band + "\n1 2 3\n" + row(5, 40) + "x 1 1 1 1 1 1 1 1 1 1 1 1 1\n" + row(10, 60), 40.0, 7.5, 50.0,
         0.0},
        // A 40N flight once took 360 DU from the 50-60N rows.
        {"the next band's rows are not searched", header + band + row(5, 40) + "[50n-60n]\nx\n" + row(10, 360), 40.0,
         7.5, 40.0, 5.0},
        {"the next band's label in upper case", header + band + row(5, 40) + "[50N-60N] north\nx\n" + row(10, 360),
         40.0, 7.5, 40.0, 5.0},
        {"the band near the equator ends at the next label",
         header + "[0-10n]\nx\n" + row(5, 40) + "[10n-20n]\n" + row(10, 360), 5.7, 7.5, 40.0, 5.0},
        {"a band without rows", header + band + "[50n-60n]\nx\n" + row(10, 360), 40.0, 7.5, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("ResidualTable");
        K4 k4;
        k4.config.stationLat = c.lat;
        k4.config.ozonesondes[0].serial = "A";
        k4.config.ozonesondes[1].serial = "B";
        k4.residualByTable = true;
        k4.residualTablePath = dir.write("r.toz", c.content);
        FlightRecord burst;
        burst.kind = RecordKind::kPtu;
        burst.pressure = c.burstP;
        burst.time = at(12, 0, 0); // June
        k4.burstRecord = &burst;
        EXPECT_TRUE(k4.residualOzoneColumn());
        EXPECT_NEAR(k4.residualOzone[0], c.expected, 1e-9);
        EXPECT_NEAR(k4.residualOzone[1], c.expected, 1e-9);
        EXPECT_DOUBLE_EQ(k4.residualOzone[2], 0.0);
        EXPECT_DOUBLE_EQ(k4.residualBandEnd, c.bandEnd);
        const std::string summary = launchBurstSummary(k4);
        EXPECT_EQ(summary.find("band ends at") != std::string::npos, c.bandEnd > 0.0) << summary;
    }
}

// A table that cannot be read fails the run with its message; it is never a
// silent residual of 0.
TEST(ResidualOzone, UnreadableTableFailsTheRun)
{
    ScratchDir dir("ResidualUnreadable");
    const std::string locked = dir.write("locked.toz", "[40n-50n]\n");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing file", "/nonexistent/r.toz"},
        {"no read permission", locked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path == locked && ::geteuid() == 0)
            continue; // root reads it anyway
        K4 k4;
        k4.residualByTable = true;
        k4.residualTablePath = c.path;
        k4.config.ozonesondes[0].serial = "A";
        FlightRecord burst;
        burst.kind = RecordKind::kPtu;
        burst.pressure = 7.5;
        burst.time = at(12, 0, 0);
        k4.burstRecord = &burst;
        EXPECT_FALSE(k4.residualOzoneColumn());
        EXPECT_DOUBLE_EQ(k4.residualOzone[0], 0.0);
    }
}

TEST(ResidualOzone, BandLabels)
{
    EXPECT_EQ(residualBandLabel(40.0), "[40n-50n]");
    EXPECT_EQ(residualBandLabel(-45.0), "[40s-50s]");
    EXPECT_EQ(residualBandLabel(5.7), "[0-10n]");
    EXPECT_EQ(residualBandLabel(0.0), "[0-10s]");
    EXPECT_EQ(residualBandLabel(-9.9), "[0-10s]");
}

} // namespace oz
