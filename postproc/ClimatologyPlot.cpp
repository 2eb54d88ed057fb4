#include "ClimatologyPlot.h"

#include <cmath>
#include <limits>
#include <utility>

#include "Climatology.h"
#include "K4.h"

namespace oz {

namespace {

// The ascent's (pressure, km) as the flight plot places it, launch to burst.
std::vector<std::pair<double, double>> ascentHeights(const K4& k4)
{
    std::vector<std::pair<double, double>> out;
    if (k4.flightList.empty())
        return out;
    const double from = k4.launchRecord && k4.launchDetected ? k4.launchRecord->time : k4.flightList.first->time;
    const bool byPressure = k4.config.pressureInstalled;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        if (r->time < from)
            continue;
        if (k4.burstRecord && r->time > k4.burstRecord->time)
            break;
        if (byPressure && r->isPtu())
            out.emplace_back(k4.pCorr(*r), (k4.config.gpsInstalled ? r->gpsAltitude : r->height) * 0.001);
        else if (!byPressure && r->isGps() && r->hasFix())
            out.emplace_back(r->gpsPressure, r->altitude * 0.001);
    }
    return out;
}

// The height where the ascent first passed pressure p, linear in ln p; NaN
// where it never did.
double heightAt(const std::vector<std::pair<double, double>>& ascent, double p)
{
    for (std::size_t i = 1; i < ascent.size(); ++i) {
        const auto [pa, za] = ascent[i - 1];
        const auto [pb, zb] = ascent[i];
        if (!(pa > 0.0 && pb > 0.0) || !(pa >= p && pb <= p) || !std::isfinite(za) || !std::isfinite(zb))
            continue;
        if (pa == pb)
            return za;
        return za + (std::log(pa) - std::log(p)) / (std::log(pa) - std::log(pb)) * (zb - za);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace

ClimatologyPlot climatologyPlot(const K4& k4, const Climatology& c)
{
    ClimatologyPlot plot;
    const std::vector<std::pair<double, double>> ascent = ascentHeights(k4);
    if (ascent.size() < 2)
        return plot;
    const int month = launchMonth(k4);
    // The flight plot shows ozone in nb and temperature in degC, as the table keeps them.
    plot.ozone = climatologySeries(c, month, ClimatologyQuantity::Ozone, kClimatologyNanobar);
    plot.temperature = climatologySeries(c, month, ClimatologyQuantity::Temperature, kClimatologyCelsius);
    const ClimatologyPlace place = [&ascent](double p) { return heightAt(ascent, p); };
    const auto add = [&plot](int channel, const std::vector<std::pair<double, double>>& points) {
        for (const auto& [x, y] : points)
            plot.points.push_back({ProcPlotId::Flight, channel, x, y});
    };
    add(PlotChannel::kFltClimatologyOzone, climatologyOutline(plot.ozone, place));
    add(PlotChannel::kFltClimatologyOzone + 1, climatologyMedian(plot.ozone, place));
    add(PlotChannel::kFltClimatologyTemperature, climatologyOutline(plot.temperature, place));
    add(PlotChannel::kFltClimatologyTemperature + 1, climatologyMedian(plot.temperature, place));
    return plot;
}

} // namespace oz
