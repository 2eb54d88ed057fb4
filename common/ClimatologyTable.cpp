#include "ClimatologyTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Numbers.h"
#include "TextFormat.h"

namespace oz {

namespace {

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kHeader = "month,basis,flights,pressure_hpa,o3_count,o3_p10_nb,o3_median_nb,o3_p90_nb,t_count,"
                                "t_p10_c,t_median_c,t_p90_c";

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

const ClimatologyRow* Climatology::row(int month, double pressure) const
{
    for (const ClimatologyRow& r : rows) {
        if (r.month == month && std::fabs(r.pressure - pressure) < 1e-6 * pressure)
            return &r;
    }
    return nullptr;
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

const char* climatologyMonthName(int month)
{
    return month >= 1 && month <= 12 ? kMonthNames[month - 1] : "";
}

ClimatologySeries climatologySeries(const Climatology& c, int month, ClimatologyQuantity quantity, ClimatologyUnit unit,
                                    std::size_t minCount)
{
    ClimatologySeries s;
    s.month = month;
    std::vector<const ClimatologyRow*> rows;
    for (const ClimatologyRow& r : c.rows) {
        if (r.month == month)
            rows.push_back(&r);
    }
    // The table keeps its levels from the ground up; a hand-edited one may not.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ClimatologyRow* a, const ClimatologyRow* b) { return a->pressure > b->pressure; });
    for (const ClimatologyRow* r : rows) {
        s.wholeYear = r->wholeYear;
        s.flights = r->flights;
        const ClimatologyBand& b = quantity == ClimatologyQuantity::Ozone ? r->ozone : r->temperature;
        if (b.count == 0 || b.count < minCount)
            continue;
        s.pressure.push_back(r->pressure);
        s.p10.push_back(b.p10 * unit.scale + unit.offset);
        s.median.push_back(b.median * unit.scale + unit.offset);
        s.p90.push_back(b.p90 * unit.scale + unit.offset);
    }
    return s;
}

std::vector<std::pair<double, double>> climatologyOutline(const ClimatologySeries& s, const ClimatologyPlace& place)
{
    std::vector<std::pair<double, double>> up, down;
    for (std::size_t i = 0; i < s.pressure.size(); ++i) {
        const double y = place(s.pressure[i]);
        if (!std::isfinite(y))
            continue;
        up.emplace_back(s.p10[i], y);
        down.emplace_back(s.p90[i], y);
    }
    // A single level outlines nothing.
    if (up.size() < 2)
        return {};
    up.insert(up.end(), down.rbegin(), down.rend());
    up.push_back(up.front());
    return up;
}

std::vector<std::pair<double, double>> climatologyMedian(const ClimatologySeries& s, const ClimatologyPlace& place)
{
    std::vector<std::pair<double, double>> line;
    for (std::size_t i = 0; i < s.pressure.size(); ++i) {
        const double y = place(s.pressure[i]);
        if (std::isfinite(y))
            line.emplace_back(s.median[i], y);
    }
    return line;
}

std::string climatologyBasisText(const ClimatologySeries& s)
{
    const char* month = climatologyMonthName(s.month);
    if (s.pressure.empty())
        return formatC("no band for %s", *month ? month : "this month");
    if (s.wholeYear)
        return formatC("whole year, %zu flights: %s had fewer than %zu", s.flights, month, kClimatologyMinFlights);
    return formatC("%s, %zu flights", month, s.flights);
}

} // namespace oz
