// The tropopauses found on whole flights: simulated ones against the truth the
// simulator wrote, and the real soundings against the values the README lists.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AscentProfile.h"
#include "FlightFixture.h"
#include "K4.h"
#include "Preferences.h"
#include "ProfileFile.h"
#include "RealSounding.h"

#ifdef OZ_HAVE_SONDESIM
#include "Sondesim.h"
#endif

namespace oz {

using namespace fixture;

namespace {

#ifdef OZ_HAVE_SONDESIM
// "p, z, T" of the truth, or not found for "none".
TropopauseLevel truthLevel(const std::string& truthPath, const char* key)
{
    TropopauseLevel l;
    const std::string text = ProfileReadString("tropopause", key, "", 128, truthPath);
    l.found = std::sscanf(text.c_str(), "%lf, %lf, %lf", &l.pressure, &l.height, &l.temperature) == 3;
    EXPECT_TRUE(l.found || text == "none") << key << " = " << text;
    return l;
}
#endif

} // namespace

#ifdef OZ_HAVE_SONDESIM
TEST(TropopauseFlight, SimulatedFlightsWithinAFewHundredMetresOfTheTruth)
{
    const struct Case {
        const char* name;
        void (*edit)(sondesim::Options&);
    } cases[] = {
        {"mountain station", [](sondesim::Options&) {}},
        {"sea level, warm ground",
         [](sondesim::Options& o) {
             o.stationAlt = 0.0;
             o.surfaceOffset = 12.0;
             o.seed = 11;
         }},
        {"cold ground",
         [](sondesim::Options& o) {
             o.surfaceOffset = -15.0;
             o.seed = 12;
         }},
        {"without GPS",
         [](sondesim::Options& o) {
             o.noGps = true;
             o.seed = 13;
         }},
        {"without pressure sensor",
         [](sondesim::Options& o) {
             o.noPressure = true;
             o.seed = 14;
         }},
    };
    ScratchDir dir("TropopauseSim");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sondesim::Options options;
        options.burstHpa = 15.0;
        c.edit(options);
        const std::string base = dir.file("flight");
        std::string error;
        ASSERT_TRUE(sondesim::writeFlight(options, base, error)) << error;
        K4 k4;
        ASSERT_EQ(importFlight(k4, PostPreferences{}, base + ".raw", base + ".cfg"), FlightLoad::Loaded);
        ScriptedUi ui;
        ASSERT_TRUE(k4.process(ui));
        const FlightTropopauses found = findTropopauses(k4);
        const TropopauseLevel first = truthLevel(base + ".truth", "thermal1");
        const TropopauseLevel second = truthLevel(base + ".truth", "thermal2");
        ASSERT_TRUE(first.found);
        ASSERT_TRUE(found.thermal.first.found);
        EXPECT_NEAR(found.thermal.first.height, first.height, 300.0);
        EXPECT_NEAR(found.thermal.first.pressure, first.pressure, first.pressure * 0.05);
        EXPECT_NEAR(found.thermal.first.temperature, first.temperature, 1.5);
        EXPECT_EQ(found.thermal.second.found, second.found);
        if (found.thermal.second.found && second.found) {
            EXPECT_NEAR(found.thermal.second.height, second.height, 300.0);
        }
        // The simulated ozone rises into the stratosphere (tied to height, not to the
        // tropopause): an ozone tropopause in the upper troposphere or just above.
        ASSERT_TRUE(found.ozone[0].found);
        EXPECT_GT(found.ozone[0].height, 8000.0);
        EXPECT_LT(found.ozone[0].height, 16000.0);
    }
}
#endif

namespace {

struct RealCase {
    const char* file;
    double lat, lon;
    double first, second, ozone; // m as the README lists them; 0: none found
};

class RealTropopause : public testing::TestWithParam<RealCase> {};

} // namespace

TEST_P(RealTropopause, AsTheReadmeListsThem)
{
    const RealCase& c = GetParam();
    std::vector<realdata::Level> levels;
    std::string error;
    ASSERT_TRUE(realdata::readSounding(std::string(OZ_REALDATA_DIR) + "/" + c.file, levels, error)) << error;
    ScratchDir dir(std::string("RealTropopause_") + c.file);
    const std::string base = dir.file("sounding");
    ASSERT_TRUE(realdata::writeSoundingFlight(levels, c.lat, c.lon, base, 1.0, error)) << error;
    K4 k4;
    ASSERT_TRUE(k4.loadConfig(base + ".cfg"));
    ASSERT_TRUE(k4.importRaw(base + ".raw"));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    const FlightTropopauses t = findTropopauses(k4);
    const auto check = [](const TropopauseLevel& l, double expected) {
        EXPECT_EQ(l.found, expected > 0.0);
        if (l.found && expected > 0.0) {
            EXPECT_NEAR(l.height, expected, 50.0);
        }
    };
    check(t.thermal.first, c.first);
    check(t.thermal.second, c.second);
    check(t.ozone[0], c.ozone);
}

INSTANTIATE_TEST_SUITE_P(Soundings, RealTropopause,
                         testing::Values(RealCase{"reunion_20141210.csv", -21.06, 55.48, 17251, 0, 12447},
                                         RealCase{"ushuaia_20151021.csv", -54.85, -68.31, 9950, 25946, 8956},
                                         RealCase{"boulder_20170609.csv", 39.95, -105.20, 14250, 0, 13953},
                                         RealCase{"lerwick_20140101.csv", 60.14, -1.19, 7551, 18753, 7847}),
                         [](const testing::TestParamInfo<RealCase>& info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.find('_'));
                         });

} // namespace oz
