// Real soundings converted into flights: the measured column against a direct
// integration of the file's own ozone.

#include <gtest/gtest.h>

#include "FlightFixture.h"
#include "K4.h"
#include "RealSounding.h"

namespace oz {

using namespace fixture;

namespace {

struct Sounding {
    const char* file;
    double lat, lon;
};

class RealSounding : public testing::TestWithParam<Sounding> {};

} // namespace

TEST_P(RealSounding, MeasuredColumnMatchesADirectIntegration)
{
    const Sounding& s = GetParam();
    std::vector<realdata::Level> levels;
    std::string error;
    ASSERT_TRUE(realdata::readSounding(std::string(OZ_REALDATA_DIR) + "/" + s.file, levels, error)) << error;
    ScratchDir dir(std::string("Real_") + s.file);
    const std::string base = dir.file("sounding");
    ASSERT_TRUE(realdata::writeSoundingFlight(levels, s.lat, s.lon, base, 1.0, error)) << error;

    K4 k4;
    ASSERT_TRUE(k4.loadConfig(base + ".cfg"));
    ASSERT_TRUE(k4.importRaw(base + ".raw"));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    EXPECT_TRUE(ui.questions.empty());
    ASSERT_NE(k4.burstRecord, nullptr);
    EXPECT_EQ(k4.launchRecord, k4.flightList.first);

    const double direct = realdata::directColumn(levels);
    EXPECT_GT(direct, 100.0);
    EXPECT_NEAR(k4.measuredOzone[0], direct, direct * 0.005);
    RecordProperty("direct", std::to_string(direct));
    RecordProperty("measured", std::to_string(k4.measuredOzone[0]));
}

INSTANTIATE_TEST_SUITE_P(Soundings, RealSounding,
                         testing::Values(Sounding{"reunion_20141210.csv", -21.06, 55.48},
                                         Sounding{"ushuaia_20151021.csv", -54.85, -68.31},
                                         Sounding{"boulder_20170609.csv", 39.95, -105.20},
                                         Sounding{"lerwick_20140101.csv", 60.14, -1.19}),
                         [](const testing::TestParamInfo<Sounding>& info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.find('_'));
                         });

} // namespace oz
