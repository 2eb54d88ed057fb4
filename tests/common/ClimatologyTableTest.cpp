// The climatology table as the plots read it: one quantity's band for a
// month, in the unit the plot shows, and its outline and median.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ClimatologyTable.h"

namespace oz {

namespace {

constexpr const char* kHeader = "month,basis,flights,pressure_hpa,o3_count,o3_p10_nb,o3_median_nb,o3_p90_nb,t_count,"
                                "t_p10_c,t_median_c,t_p90_c\r\n";

// June from its own twelve flights (its 5 hPa level without ozone); January
// with three flights takes the year's forty; the rows not in ground-up order.
const std::string kTable = std::string("# station\r\n") + kHeader +
                           "6,month,12,100.0,12,40.00,60.00,80.00,12,-60.00,-55.00,-50.00\r\n"
                           "6,month,12,500.0,12,10.00,20.00,30.00,12,-25.00,-20.00,-15.00\r\n"
                           "6,month,12,5.0,0,,,,7,-40.00,-35.00,-30.00\r\n"
                           "1,year,40,500.0,40,12.00,22.00,32.00,40,-30.00,-24.00,-18.00\r\n"
                           "1,year,40,100.0,40,45.00,62.00,85.00,40,-62.00,-57.00,-52.00\r\n";

Climatology table()
{
    std::string error;
    const std::optional<Climatology> c = parseClimatology(kTable, error);
    EXPECT_TRUE(c) << error;
    return c.value_or(Climatology{});
}

} // namespace

TEST(ClimatologyTable, SeriesOfAMonthInThePlotsUnit)
{
    struct Case {
        const char* name;
        int month;
        ClimatologyQuantity quantity;
        ClimatologyUnit unit;
        std::vector<double> pressure;
        std::vector<double> p10, median, p90; // in the unit asked for
        bool wholeYear;
        std::size_t flights;
        const char* basis;
    };
    const Case cases[] = {
        {"ozone in nb, the level without a band left out",
         6,
         ClimatologyQuantity::Ozone,
         kClimatologyNanobar,
         {500, 100},
         {10, 40},
         {20, 60},
         {30, 80},
         false,
         12,
         "June, 12 flights"},
        {"ozone in mPa",
         6,
         ClimatologyQuantity::Ozone,
         kClimatologyMilliPascal,
         {500, 100},
         {1, 4},
         {2, 6},
         {3, 8},
         false,
         12,
         "June, 12 flights"},
        {"temperature in degC, every level",
         6,
         ClimatologyQuantity::Temperature,
         kClimatologyCelsius,
         {500, 100, 5},
         {-25, -60, -40},
         {-20, -55, -35},
         {-15, -50, -30},
         false,
         12,
         "June, 12 flights"},
        {"temperature in K",
         6,
         ClimatologyQuantity::Temperature,
         kClimatologyKelvin,
         {500, 100, 5},
         {248.15, 213.15, 233.15},
         {253.15, 218.15, 238.15},
         {258.15, 223.15, 243.15},
         false,
         12,
         "June, 12 flights"},
        {"a month with few flights: the year's band",
         1,
         ClimatologyQuantity::Ozone,
         kClimatologyNanobar,
         {500, 100},
         {12, 45},
         {22, 62},
         {32, 85},
         true,
         40,
         "whole year, 40 flights: January had fewer than 5"},
        {"a month the table lacks",
         3,
         ClimatologyQuantity::Ozone,
         kClimatologyNanobar,
         {},
         {},
         {},
         {},
         false,
         0,
         "no band for March"},
    };
    const Climatology c = table();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ClimatologySeries s = climatologySeries(c, k.month, k.quantity, k.unit);
        EXPECT_EQ(s.month, k.month);
        EXPECT_EQ(s.wholeYear, k.wholeYear);
        EXPECT_EQ(s.flights, k.flights);
        EXPECT_EQ(s.pressure, k.pressure);
        ASSERT_EQ(s.p10.size(), k.p10.size());
        for (std::size_t i = 0; i < k.p10.size(); ++i) {
            EXPECT_NEAR(s.p10[i], k.p10[i], 1e-9);
            EXPECT_NEAR(s.median[i], k.median[i], 1e-9);
            EXPECT_NEAR(s.p90[i], k.p90[i], 1e-9);
        }
        EXPECT_EQ(climatologyBasisText(s), k.basis);
    }
}

TEST(ClimatologyTable, OutlineClosesTheBandAndLeavesOutUnplacedLevels)
{
    const ClimatologySeries s = climatologySeries(table(), 6, ClimatologyQuantity::Temperature);
    using Points = std::vector<std::pair<double, double>>;
    // On a pressure axis: up the 10 % edge, down the 90 % one, back to the start.
    const ClimatologyPlace atPressure = [](double p) { return p; };
    EXPECT_EQ(climatologyOutline(s, atPressure),
              (Points{{-25, 500}, {-60, 100}, {-40, 5}, {-30, 5}, {-50, 100}, {-15, 500}, {-25, 500}}));
    EXPECT_EQ(climatologyMedian(s, atPressure), (Points{{-20, 500}, {-55, 100}, {-35, 5}}));
    // A flight that burst below 5 hPa places that level nowhere.
    const ClimatologyPlace belowBurst = [](double p) {
        return p < 10 ? std::numeric_limits<double>::quiet_NaN() : p / 100.0;
    };
    EXPECT_EQ(climatologyOutline(s, belowBurst), (Points{{-25, 5}, {-60, 1}, {-50, 1}, {-15, 5}, {-25, 5}}));
    EXPECT_EQ(climatologyMedian(s, belowBurst), (Points{{-20, 5}, {-55, 1}}));
    // One level placed outlines no band.
    const ClimatologyPlace oneLevel = [](double p) {
        return p == 500 ? 1.0 : std::numeric_limits<double>::quiet_NaN();
    };
    EXPECT_TRUE(climatologyOutline(s, oneLevel).empty());
}

} // namespace oz
