#include "Tropopause.h"

#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace oz {

namespace {

// Levels every 100 m from the ground to the last knot, the value piecewise
// linear between (height m, value) knots; pressure of a 7 km scale height.
std::vector<SoundingLevel> profile(const std::vector<std::pair<double, double>>& temperature,
                                   const std::vector<std::pair<double, double>>& ozone = {{0.0, 40.0}, {40000.0, 40.0}})
{
    const auto at = [](const std::vector<std::pair<double, double>>& knots, double z) {
        for (std::size_t i = 1; i < knots.size(); ++i) {
            if (z <= knots[i].first) {
                const auto& [z0, v0] = knots[i - 1];
                const auto& [z1, v1] = knots[i];
                return v0 + (z - z0) * (v1 - v0) / (z1 - z0);
            }
        }
        return knots.back().second;
    };
    std::vector<SoundingLevel> levels;
    const double top = std::min(temperature.back().first, ozone.back().first);
    for (int i = 0; 100.0 * i <= top + 1e-9; ++i) {
        const double z = 100.0 * i;
        levels.push_back({1013.25 * std::exp(-z / 7000.0), z, at(temperature, z), at(ozone, z)});
    }
    return levels;
}

constexpr double kNone = -1.0;

} // namespace

TEST(Tropopause, ThermalByTheLapseRateRule)
{
    const struct Case {
        const char* name;
        std::vector<std::pair<double, double>> knots; // height m, temperature C
        double first;                                 // m, kNone: none found
        double second;
    } cases[] = {
        {"standard atmosphere", {{0, 15}, {11000, -56.5}, {20000, -56.5}}, 11000, kNone},
        {"inversion below 500 hPa is no tropopause",
         {{0, 15}, {1000, 8.5}, {3500, 8.5}, {12000, -46.75}, {20000, -46.75}},
         12000,
         kNone},
        {"stable layer under 2 km deep is passed over",
         {{0, 15}, {9000, -43.5}, {10000, -43.5}, {12000, -56.5}, {20000, -56.5}},
         12000,
         kNone},
        {"a lapse rate under 2 K/km counts", {{0, 15}, {10000, -50}, {14000, -57.6}}, 10000, kNone},
        {"double tropopause above a steep layer",
         {{0, 15}, {11000, -56.5}, {14000, -56.5}, {16000, -66.5}, {25000, -66.5}},
         11000,
         16000},
        {"steep layer under 1 km allows no second",
         {{0, 15}, {11000, -56.5}, {14000, -56.5}, {14500, -59}, {25000, -59}},
         11000,
         kNone},
        {"sounding ends within 2 km of the stable layer", {{0, 15}, {11000, -56.5}, {12500, -56.5}}, kNone, kNone},
        {"no stable layer", {{0, 15}, {15000, -82.5}}, kNone, kNone},
        {"a single level", {{0, 15}}, kNone, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SoundingLevel> levels = profile(c.knots);
        const ThermalTropopauses t = thermalTropopauses(levels);
        EXPECT_EQ(t.first.found, c.first != kNone);
        if (t.first.found && c.first != kNone) {
            EXPECT_NEAR(t.first.height, c.first, 1.0);
            EXPECT_NEAR(t.first.pressure, 1013.25 * std::exp(-c.first / 7000.0), 0.01);
        }
        EXPECT_EQ(t.second.found, c.second != kNone);
        if (t.second.found && c.second != kNone) {
            EXPECT_NEAR(t.second.height, c.second, 1.0);
        }
    }
}

TEST(Tropopause, OzoneByGradientAndMixingRatio)
{
    const std::vector<std::pair<double, double>> air = {{0, 15}, {11000, -56.5}, {30000, -56.5}};
    const struct Case {
        const char* name;
        std::vector<std::pair<double, double>> ozone; // height m, ppbv
        double height;                                // m, kNone: none found
    } cases[] = {
        {"sharp rise", {{0, 45}, {10000, 45}, {14000, 445}, {30000, 2000}}, 10400},
        {"a tropospheric layer that does not last",
         {{0, 45}, {5000, 45}, {5500, 125}, {6000, 45}, {10000, 45}, {14000, 445}, {30000, 2000}},
         10400},
        {"gradient too weak", {{0, 45}, {10000, 45}, {20000, 445}, {30000, 845}}, kNone},
        {"mixing ratio stays below 80 ppbv", {{0, 10}, {600, 70}, {30000, 70}}, kNone},
        {"the rise falls back under 110 ppbv within 1.5 km",
         {{0, 45}, {10000, 45}, {10800, 125}, {11200, 100}, {12000, 100}, {16000, 500}, {30000, 2000}},
         12000},
        {"sounding ends before 1.5 km above", {{0, 45}, {10000, 45}, {11000, 145}}, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TropopauseLevel t = ozoneTropopause(profile(air, c.ozone));
        EXPECT_EQ(t.found, c.height != kNone);
        if (t.found && c.height != kNone) {
            EXPECT_NEAR(t.height, c.height, 1.0);
        }
    }
}

} // namespace oz
