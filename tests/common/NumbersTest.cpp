#include "Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace oz {

TEST(Numbers, LeadingNumbers)
{
    struct IntCase {
        const char* text;
        std::int32_t expected;
    };
    const IntCase ints[] = {
        {"", 0}, {"-", 0}, {"+", 0}, {"007", 7}, {"-0", 0}, {"12 3", 12}, {"2147483648", 2147483647}};
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leadingInt(c.text), c.expected);
    }
    struct DoubleCase {
        const char* text;
        double expected;
    };
    const DoubleCase doubles[] = {{"", 0.0},     {".", 0.0},         {"-.", 0.0},    {"5.", 5.0},
                                  {".25", 0.25}, {"1.5e-2x", 0.015}, {"1.2.3", 1.2}, {"+3E+2", 300.0},
                                  {"2e+", 2.0},  {"nan", 0.0},       {"12abc", 12.0}};
    for (const DoubleCase& c : doubles) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(leadingDouble(c.text), c.expected);
    }
}

// Every number that must stand alone in its field (table rows, the .cfg's
// table rows, residual tables, preferences) goes through these two.
TEST(Numbers, WholeAndFiniteDecimals)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        std::optional<double> whole;
        std::optional<double> finite;
    } cases[] = {
        {"1e1", 10.0, 10.0},
        {"-0.5", -0.5, -0.5},
        {"+3", 3.0, 3.0},
        {".25", 0.25, 0.25},
        {"5.", 5.0, 5.0},
        {" \t12.5\r\n", std::nullopt, 12.5},
        {"1e999", inf, std::nullopt},
        {"-1e999", -inf, std::nullopt},
        {"12abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"  ", std::nullopt, std::nullopt},
        {"1e", std::nullopt, std::nullopt},
        {"1 2", std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt},
        {"+-5", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wholeDecimal(c.text), c.whole);
        EXPECT_EQ(finiteDecimal(c.text), c.finite);
    }
}

} // namespace oz
