#include "DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace oz {

namespace {

// Howard Hinnant's days_from_civil, relative to 1970-01-01.
std::int64_t daysFromEpoch(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromEpoch(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

const std::int64_t kEpochOffset = daysFromEpoch(1899, 12, 30);

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

std::int64_t daysFromCivil(int year, int month, int day)
{
    return daysFromEpoch(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

double encodeDate(int year, int month, int day)
{
    return static_cast<double>(daysFromCivil(year, month, day));
}

double encodeTime(int hour, int minute, int second, int millisecond)
{
    const double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
    return ms / kMillisecondsPerDay;
}

double encodeDateTime(const DateTimeFields& f)
{
    return encodeDate(f.year, f.month, f.day) + encodeTime(f.hour, f.minute, f.second, f.millisecond);
}

DateTimeFields decodeDateTime(double dateTime)
{
    DateTimeFields f;
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 1.0e8)
        return f;
    const auto totalMs = static_cast<std::int64_t>(std::llround(dateTime * kMillisecondsPerDay));
    const std::int64_t days = floorDiv(totalMs, 86400000);
    std::int64_t ms = totalMs - days * 86400000;
    civilFromEpoch(days + kEpochOffset, f.year, f.month, f.day);
    f.hour = static_cast<int>(ms / 3600000);
    ms %= 3600000;
    f.minute = static_cast<int>(ms / 60000);
    ms %= 60000;
    f.second = static_cast<int>(ms / 1000);
    f.millisecond = static_cast<int>(ms % 1000);
    return f;
}

std::int64_t diffMilliseconds(double a, double b)
{
    const double d = (b - a) * kMillisecondsPerDay;
    if (!std::isfinite(d))
        return 0;
    return static_cast<std::int64_t>(std::llround(d));
}

std::int64_t diffWholeSeconds(double a, double b)
{
    return diffMilliseconds(a, b) / 1000;
}

double timeOfDay(double dateTime)
{
    const double f = dateTime - std::floor(dateTime);
    return f >= 1.0 ? 0.0 : f;
}

double SystemClock::now() const
{
    using namespace std::chrono;
    const auto t = system_clock::now();
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(floorDiv(ms, 1000));
    std::tm local{};
    localtime_r(&secs, &local);
    DateTimeFields f;
    f.year = local.tm_year + 1900;
    f.month = local.tm_mon + 1;
    f.day = local.tm_mday;
    f.hour = local.tm_hour;
    f.minute = local.tm_min;
    f.second = local.tm_sec;
    f.millisecond = static_cast<int>(ms - floorDiv(ms, 1000) * 1000);
    return encodeDateTime(f);
}

} // namespace oz
