#include "Climatology.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "AscentProfile.h"
#include "DateTime.h"
#include "K4.h"
#include "TextFormat.h"

namespace oz {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A value of the levels at pressure p, linear in ln p between the two levels
// around it; NaN outside the ascent. Levels run from the ground up.
double atPressure(const std::vector<SoundingLevel>& levels, double p, bool ozone)
{
    const auto value = [ozone](const SoundingLevel& l) {
        return ozone ? l.mixingRatio * l.pressure / 1000.0 : l.temperature;
    };
    const double lp = std::log(p);
    for (std::size_t i = 1; i < levels.size(); ++i) {
        const SoundingLevel& a = levels[i - 1];
        const SoundingLevel& b = levels[i];
        if (!(a.pressure >= p && b.pressure <= p) || a.pressure == b.pressure)
            continue;
        const double f = (std::log(a.pressure) - lp) / (std::log(a.pressure) - std::log(b.pressure));
        return value(a) + f * (value(b) - value(a));
    }
    return kNaN;
}

// Percentile of sorted values, linear between the order statistics.
double percentile(const std::vector<double>& sorted, double q)
{
    const double x = q * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(std::floor(x));
    const std::size_t j = std::min(i + 1, sorted.size() - 1);
    return sorted[i] + (x - static_cast<double>(i)) * (sorted[j] - sorted[i]);
}

ClimatologyBand band(std::vector<double> values)
{
    ClimatologyBand b;
    std::erase_if(values, [](double v) { return !std::isfinite(v); });
    if (values.empty())
        return b;
    std::sort(values.begin(), values.end());
    b.count = values.size();
    b.p10 = percentile(values, 0.1);
    b.median = percentile(values, 0.5);
    b.p90 = percentile(values, 0.9);
    return b;
}

} // namespace

int launchMonth(const K4& k4)
{
    if (k4.flightList.empty())
        return 0;
    return decodeDateTime(k4.launchRecord ? k4.launchRecord->time : k4.flightList.first->time).month;
}

std::optional<ClimatologyProfile> climatologyProfile(const K4& k4)
{
    const std::vector<SoundingLevel> air = ascentLevels(k4);
    if (air.size() < 2)
        return std::nullopt;
    ClimatologyProfile p;
    p.month = launchMonth(k4);
    std::vector<SoundingLevel> ozone;
    for (unsigned k = 1; k <= k4.maxOzonesonde && ozone.size() < 2; ++k)
        ozone = ascentLevels(k4, k);
    for (std::size_t i = 0; i < kClimatologyLevelCount; ++i) {
        p.temperature[i] = atPressure(air, kClimatologyLevels[i], false);
        p.ozone[i] = atPressure(ozone, kClimatologyLevels[i], true);
    }
    return p;
}

Climatology buildClimatology(std::span<const ClimatologyProfile> flights)
{
    Climatology c;
    const auto bands = [&](int month, std::size_t level, ClimatologyRow& row) {
        std::vector<double> ozone, temperature;
        for (const ClimatologyProfile& f : flights) {
            if (month != 0 && f.month != month)
                continue;
            ozone.push_back(f.ozone[level]);
            temperature.push_back(f.temperature[level]);
        }
        row.ozone = band(std::move(ozone));
        row.temperature = band(std::move(temperature));
    };
    for (int month = 1; month <= 12; ++month) {
        const auto inMonth = static_cast<std::size_t>(std::count_if(
            flights.begin(), flights.end(), [month](const ClimatologyProfile& f) { return f.month == month; }));
        const bool wholeYear = inMonth < kClimatologyMinFlights;
        for (std::size_t i = 0; i < kClimatologyLevelCount; ++i) {
            ClimatologyRow row;
            row.month = month;
            row.wholeYear = wholeYear;
            row.flights = wholeYear ? flights.size() : inMonth;
            row.pressure = kClimatologyLevels[i];
            bands(wholeYear ? 0 : month, i, row);
            c.rows.push_back(row);
        }
    }
    return c;
}

ClimatologyComparison compareWithClimatology(const Climatology& c, const ClimatologyProfile& flight)
{
    ClimatologyComparison out;
    out.month = flight.month;
    for (std::size_t i = 0; i < kClimatologyLevelCount; ++i) {
        const ClimatologyRow* row = c.row(flight.month, kClimatologyLevels[i]);
        if (!row)
            continue;
        out.wholeYear = row->wholeYear;
        out.flights = row->flights;
        for (int v = 0; v < 2; ++v) {
            const ClimatologyBand& b = v == 0 ? row->ozone : row->temperature;
            const double value = v == 0 ? flight.ozone[i] : flight.temperature[i];
            if (b.count < kClimatologyMinFlights || !std::isfinite(value))
                continue;
            ++out.compared;
            if (value < b.p10 || value > b.p90)
                out.outside.push_back({v == 0, kClimatologyLevels[i], value > b.p90});
        }
    }
    return out;
}

std::string comparisonLine(const ClimatologyComparison& comparison)
{
    const ClimatologyComparison& k = comparison;
    if (k.month < 1 || k.month > 12)
        return "Climatology: no month to compare";
    std::string s = formatC("Climatology (%s, %s%zu flights): ", climatologyMonthName(k.month),
                            k.wholeYear ? "whole year, " : "", k.flights);
    if (k.compared == 0)
        return s + "no level to compare";
    s += formatC("%zu of %zu values outside the 10-90 %% band", k.outside.size(), k.compared);
    for (std::size_t i = 0; i < k.outside.size(); ++i) {
        const ClimatologyOutlier& o = k.outside[i];
        s += formatC("%s%s %1.0f hPa %s", i == 0 ? ": " : ", ", o.ozone ? "O3" : "T", o.pressure,
                     o.high ? "high" : "low");
    }
    return s;
}

} // namespace oz
