#include "DateTime.h"

#include <gtest/gtest.h>

namespace oz {

TEST(DateTime, EpochAndKnownDates)
{
    EXPECT_EQ(encodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(encodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(encodeDate(2004, 3, 5), 38051.0);
    EXPECT_EQ(encodeDate(2000, 2, 29) + 1, encodeDate(2000, 3, 1));
}

TEST(DateTime, DecodeRoundsToNearestMillisecond)
{
    struct Case {
        const char* name;
        DateTimeFields in;
    } cases[] = {
        {"morning", {2004, 3, 5, 7, 8, 9, 10}},
        {"last millisecond of a day", {2014, 12, 31, 23, 59, 59, 999}},
        {"midnight", {2015, 1, 1, 0, 0, 0, 0}},
        {"leap day", {2016, 2, 29, 12, 30, 0, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nudge by less than half a millisecond either way: fields must not change.
        for (double nudge : {-0.4, 0.0, 0.4}) {
            const DateTimeFields f = decodeDateTime(encodeDateTime(c.in) + nudge / kMillisecondsPerDay);
            EXPECT_EQ(f.year, c.in.year);
            EXPECT_EQ(f.month, c.in.month);
            EXPECT_EQ(f.day, c.in.day);
            EXPECT_EQ(f.hour, c.in.hour);
            EXPECT_EQ(f.minute, c.in.minute);
            EXPECT_EQ(f.second, c.in.second);
            EXPECT_EQ(f.millisecond, c.in.millisecond);
        }
    }
}

TEST(DateTime, TenSecondsApartIsTenSecondsNotNine)
{
    // Truncating the raw difference of these doubles gives 9 s.
    const double a = encodeDateTime({2014, 1, 1, 11, 0, 7, 0});
    const double b = encodeDateTime({2014, 1, 1, 11, 0, 17, 0});
    EXPECT_EQ(diffMilliseconds(a, b), 10000);
    EXPECT_EQ(diffWholeSeconds(a, b), 10);
    EXPECT_EQ(diffWholeSeconds(b, a), -10);
}

TEST(DateTime, TimeOfDayAndClocks)
{
    EXPECT_DOUBLE_EQ(timeOfDay(encodeDateTime({2004, 3, 5, 12, 0, 0, 0})), 0.5);
    ManualClock clock(42.25);
    EXPECT_EQ(clock.now(), 42.25);
    clock.set(43.0);
    EXPECT_EQ(clock.now(), 43.0);
    const double now = SystemClock().now();
    EXPECT_GT(now, encodeDate(2020, 1, 1));
}

TEST(DateTime, DaysInMonthFollowTheLeapYearRules)
{
    const struct {
        int year, month, days;
    } cases[] = {{2023, 2, 28}, {2024, 2, 29}, {1900, 2, 28}, {2000, 2, 29},
                 {2100, 2, 28}, {2023, 1, 31}, {2023, 4, 30}, {2024, 12, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(daysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

} // namespace oz
