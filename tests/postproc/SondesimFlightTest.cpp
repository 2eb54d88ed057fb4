// Whole synthetic flights through the batch front end: launch, burst and the
// measured column against the truth the simulator wrote.

#include <gtest/gtest.h>

#ifdef OZ_HAVE_SONDESIM

#include <sstream>

#include "Batch.h"
#include "FlightFixture.h"
#include "K4.h"
#include "Preferences.h"
#include "Sondesim.h"

using namespace fixture;

namespace {

struct SimCase {
    const char* name;
    sondesim::Options options;
};

std::vector<SimCase> simCases()
{
    std::vector<SimCase> cases;
    const auto add = [&](const char* name, auto edit) {
        sondesim::Options o;
        o.seed = 7;
        edit(o);
        cases.push_back({name, o});
    };
    add("one ozonesonde", [](sondesim::Options&) {});
    add("four ozonesondes, extended frames", [](sondesim::Options& o) {
        o.sondes = 4;
        o.extendedPtu = true;
        o.extendedGps = true;
    });
    add("without GPS", [](sondesim::Options& o) { o.noGps = true; });
    add("without pressure sensor", [](sondesim::Options& o) {
        o.noPressure = true;
        o.sondes = 2;
    });
    return cases;
}

class SondesimFlight : public testing::TestWithParam<SimCase> {};

} // namespace

TEST_P(SondesimFlight, LaunchBurstAndColumnNearTheTruth)
{
    const SimCase& c = GetParam();
    std::string name = c.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    ScratchDir dir("Sondesim_" + name);
    const std::string base = dir.file("flight");
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(c.options, base, error)) << error;
    const sondesim::Flight flight(c.options);
    const sondesim::Truth& truth = flight.truth();

    // The batch front end, as a user runs it.
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        runBatch({"--settings", dir.file("ozproc.ini"), "--export", "o3,winds,all", base + ".raw"}, out, err);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_NE(out.str().find("Launch detected by"), std::string::npos);
    EXPECT_NE(out.str().find("Burst detected by"), std::string::npos);
    EXPECT_NE(out.str().find("  Measured = "), std::string::npos);
    EXPECT_FALSE(readFile(base + ".o3csv").empty());
    EXPECT_FALSE(readFile(base + ".csv").empty());

    // The same computation in process, to compare numbers.
    K4 k4;
    ASSERT_EQ(importFlight(k4, readPostPreferences(dir.file("ozproc.ini")), base + ".raw", base + ".cfg"),
              FlightLoad::Loaded);
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    ASSERT_NE(k4.launchRecord, nullptr);
    ASSERT_NE(k4.burstRecord, nullptr);
    EXPECT_NEAR((k4.launchRecord->time - truth.launch) * 86400.0, 0.0, 30.0);
    EXPECT_NEAR((k4.burstRecord->time - truth.burst) * 86400.0, 0.0, 30.0);
    for (int n = 0; n < c.options.sondes; ++n) {
        SCOPED_TRACE(n + 1);
        EXPECT_NEAR(k4.measuredOzone[static_cast<std::size_t>(n)], truth.column, truth.column * 0.01);
        EXPECT_GT(k4.residualOzone[static_cast<std::size_t>(n)], 0.0);
    }
    if (!c.options.noGps) {
        EXPECT_FALSE(k4.windList.empty());
        EXPECT_FALSE(readFile(base + ".wcsv").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Flights, SondesimFlight, testing::ValuesIn(simCases()),
                         [](const testing::TestParamInfo<SimCase>& info) {
                             std::string s = info.param.name;
                             std::string out;
                             for (char ch : s)
                                 out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return out;
                         });

#endif
