#include "Climatology.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

#include "AscentProfile.h"
#include "DateTime.h"
#include "K4.h"
#include "Numbers.h"
#include "TextFormat.h"

namespace oz {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kHeader = "month,basis,flights,pressure_hpa,o3_count,o3_p10_nb,o3_median_nb,o3_p90_nb,t_count,"
                                "t_p10_c,t_median_c,t_p90_c";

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

std::string bandCells(const ClimatologyBand& b, const char* format)
{
    if (b.count == 0)
        return "0,,,";
    return std::to_string(b.count) + "," + formatC(format, b.p10) + "," + formatC(format, b.median) + "," +
           formatC(format, b.p90);
}

// A count as the file writes it: a whole number, not beyond any real archive.
bool isCount(const std::optional<double>& v)
{
    return v && *v >= 0.0 && *v <= 1.0e9 && *v == std::floor(*v);
}

std::vector<std::string> splitCells(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ','))
        cells.push_back(cell);
    if (!line.empty() && line.back() == ',')
        cells.emplace_back();
    return cells;
}

// Temporary file of our own beside the target (never through a link left
// there), then a rename: a reader sees the old file or the new one.
bool replaceWhole(const std::string& path, const std::string& text, std::string& error)
{
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

std::optional<ClimatologyProfile> climatologyProfile(const K4& k4)
{
    const std::vector<SoundingLevel> air = ascentLevels(k4);
    if (air.size() < 2)
        return std::nullopt;
    ClimatologyProfile p;
    const double launch = k4.launchRecord ? k4.launchRecord->time : k4.flightList.first->time;
    p.month = decodeDateTime(launch).month;
    std::vector<SoundingLevel> ozone;
    for (unsigned k = 1; k <= k4.maxOzonesonde && ozone.size() < 2; ++k)
        ozone = ascentLevels(k4, k);
    for (std::size_t i = 0; i < kClimatologyLevelCount; ++i) {
        p.temperature[i] = atPressure(air, kClimatologyLevels[i], false);
        p.ozone[i] = atPressure(ozone, kClimatologyLevels[i], true);
    }
    return p;
}

const ClimatologyRow* Climatology::row(int month, double pressure) const
{
    for (const ClimatologyRow& r : rows) {
        if (r.month == month && std::fabs(r.pressure - pressure) < 1e-6 * pressure)
            return &r;
    }
    return nullptr;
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

std::string climatologyCsv(const Climatology& c)
{
    std::string text = "# Station climatology: ozone partial pressure (nb) and temperature (C) per pressure level, "
                       "10th percentile, median and 90th percentile; basis 'year': the month had fewer than " +
                       std::to_string(kClimatologyMinFlights) + " flights, so the whole year's flights\r\n";
    text += kHeader;
    text += "\r\n";
    for (const ClimatologyRow& r : c.rows) {
        text += formatC("%d,%s,%zu,%1.1f,", r.month, r.wholeYear ? "year" : "month", r.flights, r.pressure);
        text += bandCells(r.ozone, "%1.2f") + "," + bandCells(r.temperature, "%1.2f") + "\r\n";
    }
    return text;
}

bool saveClimatology(const Climatology& c, const std::string& path, std::string& error)
{
    return replaceWhole(path, climatologyCsv(c), error);
}

std::optional<Climatology> parseClimatology(const std::string& text, std::string& error)
{
    Climatology c;
    std::istringstream in(text);
    std::string line;
    std::size_t number = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        if (!header) {
            if (line != kHeader) {
                error = "line " + std::to_string(number) + ": not the climatology's header";
                return std::nullopt;
            }
            header = true;
            continue;
        }
        const std::vector<std::string> cells = splitCells(line);
        const auto bad = [&](const char* what) {
            error = "line " + std::to_string(number) + ": " + what;
            return std::nullopt;
        };
        if (cells.size() != 12)
            return bad("12 cells expected");
        ClimatologyRow r;
        const std::optional<double> month = finiteDecimal(cells[0]);
        const std::optional<double> flights = finiteDecimal(cells[2]);
        const std::optional<double> pressure = finiteDecimal(cells[3]);
        if (!month || *month < 1 || *month > 12 || *month != std::floor(*month))
            return bad("month from 1 to 12 expected");
        if (cells[1] != "month" && cells[1] != "year")
            return bad("basis month or year expected");
        if (!isCount(flights) || !pressure || !(*pressure > 0.0 && *pressure <= 1200.0))
            return bad("flights and pressure expected");
        r.month = static_cast<int>(*month);
        r.wholeYear = cells[1] == "year";
        r.flights = static_cast<std::size_t>(*flights);
        r.pressure = *pressure;
        for (int v = 0; v < 2; ++v) {
            ClimatologyBand& b = v == 0 ? r.ozone : r.temperature;
            const std::size_t at = v == 0 ? 4 : 8;
            const std::optional<double> count = finiteDecimal(cells[at]);
            if (!isCount(count))
                return bad("count expected");
            b.count = static_cast<std::size_t>(*count);
            if (b.count == 0)
                continue;
            const std::optional<double> p10 = finiteDecimal(cells[at + 1]);
            const std::optional<double> median = finiteDecimal(cells[at + 2]);
            const std::optional<double> p90 = finiteDecimal(cells[at + 3]);
            if (!p10 || !median || !p90 || !(*p10 <= *median && *median <= *p90))
                return bad("a band of three numbers, lowest first, expected");
            b.p10 = *p10;
            b.median = *median;
            b.p90 = *p90;
        }
        c.rows.push_back(r);
    }
    if (!header) {
        error = "no climatology header";
        return std::nullopt;
    }
    return c;
}

std::optional<Climatology> loadClimatology(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::optional<Climatology> c = parseClimatology(text.str(), error);
    if (!c)
        error = path + ": " + error;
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
    std::string s = formatC("Climatology (%s, %s%zu flights): ", kMonthNames[k.month - 1],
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
