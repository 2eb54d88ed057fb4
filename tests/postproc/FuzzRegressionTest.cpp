// Inputs the fuzzers found, kept as regression cases (also in fuzz/corpus/).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FlightFixture.h"
#include "K4.h"

namespace oz {

using namespace fixture;

// fuzz/corpus/residual/nan-latitude.toz: a station latitude that is no number
// (or beyond any double's range in the configuration) made the band label
// convert NaN or infinity to an integer.
TEST(FuzzRegression, ResidualBandOfALatitudeThatIsNoNumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(residualBandLabel(nan), "[0-10s]");
    EXPECT_EQ(residualBandLabel(inf), "[90n-100n]");
    EXPECT_EQ(residualBandLabel(-1e300), "[90s-100s]");

    ScratchDir dir("FuzzResidualNan");
    const std::string path =
        dir.write("r.toz", "[0-10s]\nx\n5 1 1 1 1 1 1 1 1 1 1 1 1 0\n10 2 2 2 2 2 2 2 2 2 2 2 2 0\n");
    for (const double lat : {nan, inf, -inf}) {
        SCOPED_TRACE(lat);
        EXPECT_DOUBLE_EQ(tableResidual(lat, path), 0.0);
    }
}

} // namespace oz
