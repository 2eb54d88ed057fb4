#include "Atmosphere.h"

#include <cmath>

#include <gtest/gtest.h>

namespace oz {

TEST(Atmosphere, SaturationAndVirtualTemperature)
{
    EXPECT_DOUBLE_EQ(saturationVaporPressure(0.0), 6.1121);
    EXPECT_NEAR(saturationVaporPressure(20.0), 23.37, 0.01);
    EXPECT_DOUBLE_EQ(virtualTemperature(1000, 20, 100), 293.15); // saturated counts as dry
    EXPECT_DOUBLE_EQ(virtualTemperature(1000, 20, 0), 293.15);
    EXPECT_DOUBLE_EQ(virtualTemperature(0, 20, 50), 293.15);
    EXPECT_NEAR(virtualTemperature(1000, 20, 50), 294.45, 0.01);
}

TEST(Atmosphere, HeightStep)
{
    EXPECT_NEAR(heightStep(0, 1000, 15, 0, 900, 15, 0, StepValidity::Acquisition), 889.2, 0.05);
    EXPECT_NEAR(heightStep(100, 1000, 15, 0, 900, 15, 0, StepValidity::PostProcessor), 989.2, 0.05);
    for (auto v : {StepValidity::Acquisition, StepValidity::PostProcessor}) {
        EXPECT_EQ(heightStep(123, 1000, 15, 0, 0, 15, 0, v), 123.0);
        EXPECT_EQ(heightStep(123, -1, 15, 0, 900, 15, 0, v), 123.0);
    }
    // Only the post-processor treats the invalid marker as missing.
    EXPECT_EQ(heightStep(123, 1000, kInvalidValue, 0, 900, 15, 0, StepValidity::PostProcessor), 123.0);
    EXPECT_EQ(heightStep(123, 1000, 15, 0, 900, kInvalidValue, 0, StepValidity::PostProcessor), 123.0);
    EXPECT_NE(heightStep(123, 1000, 15, 0, 900, 15, kInvalidValue, StepValidity::Acquisition), 123.0);
}

TEST(Atmosphere, PressureStep)
{
    EXPECT_NEAR(pressureStep(1000, 0, 15, 0, 100, 15, 0), 988.2, 0.05);
    EXPECT_EQ(pressureStep(1000, 50, 15, 0, 50, 10, 0), 1000.0);
    EXPECT_EQ(pressureStep(0, 0, 15, 0, 100, 15, 0), 0.0);
    // Up and back down returns to the start.
    const double p = pressureStep(1000, 0, 15, 20, 500, 12, 20);
    EXPECT_NEAR(pressureStep(p, 500, 12, 20, 0, 15, 20), 1000.0, 0.05);
}

} // namespace oz
