#pragma once
// Date-time values are doubles counting days since 1899-12-30 00:00; the
// fraction is the time of day. Civil fields are local time for PC clock values.

#include <cstdint>

namespace oz {

struct DateTimeFields {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kMillisecondsPerDay = 86400000.0;

// Days in a month (1-12) of a year (proleptic Gregorian).
[[nodiscard]] int daysInMonth(int year, int month);

// Days since 1899-12-30 of a civil date (proleptic Gregorian).
[[nodiscard]] std::int64_t daysFromCivil(int year, int month, int day);

[[nodiscard]] double encodeDate(int year, int month, int day);
[[nodiscard]] double encodeTime(int hour, int minute, int second, int millisecond);
[[nodiscard]] double encodeDateTime(const DateTimeFields& f);

// Splits a date-time into fields, rounded to the nearest millisecond, so a
// time read from a file is written back with the same milliseconds.
[[nodiscard]] DateTimeFields decodeDateTime(double dateTime);

// b - a in whole milliseconds (rounded): differences of date-time doubles for
// frames exactly 10 s apart often come out as 9.9999999 s.
[[nodiscard]] std::int64_t diffMilliseconds(double a, double b);

// b - a in whole seconds: the rounded milliseconds, truncated towards zero.
[[nodiscard]] std::int64_t diffWholeSeconds(double a, double b);

// Time of day part of a date-time, as a fraction of a day in [0, 1).
[[nodiscard]] double timeOfDay(double dateTime);

// The PC clock, injected wherever time is read so replays and tests control it.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual double now() const = 0;
};

// Local civil time of the PC clock, with milliseconds.
class SystemClock final : public Clock {
public:
    [[nodiscard]] double now() const override;
};

// A clock a test or a replay sets by hand.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double t = 0.0) : m_time(t) {}
    [[nodiscard]] double now() const override { return m_time; }
    void set(double t) { m_time = t; }

private:
    double m_time;
};

} // namespace oz
