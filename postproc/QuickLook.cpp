#include "QuickLook.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "AscentProfile.h"
#include "Climatology.h"
#include "DateTime.h"
#include "Export.h"
#include "K4.h"
#include "LevelFlags.h"
#include "TextFormat.h"

namespace oz {

namespace {

// The flight came down where its last minute of fixes stayed within this height.
constexpr double kLandedSpread = 15.0; // m
constexpr double kLandedSeconds = 60.0;
constexpr double kLandedAboveStation = 100.0; // m
constexpr double kWindLayer = 250.0;          // m
constexpr double kPi = 3.14159265358979323846;

void thin(std::vector<QuickLookPoint>& points)
{
    if (points.size() <= kQuickLookMaxPoints)
        return;
    const std::size_t step = (points.size() + kQuickLookMaxPoints - 1) / kQuickLookMaxPoints;
    std::vector<QuickLookPoint> kept;
    for (std::size_t i = 0; i < points.size(); i += step)
        kept.push_back(points[i]);
    points = std::move(kept);
}

// Pressure at height z from levels rising in height, linear in ln p; 0 outside them.
double pressureAt(const std::vector<SoundingLevel>& levels, double z)
{
    for (std::size_t i = 1; i < levels.size(); ++i) {
        const SoundingLevel& a = levels[i - 1];
        const SoundingLevel& b = levels[i];
        if (z < a.height || z > b.height || b.height <= a.height)
            continue;
        const double f = (z - a.height) / (b.height - a.height);
        return std::exp(std::log(a.pressure) + f * (std::log(b.pressure) - std::log(a.pressure)));
    }
    return 0.0;
}

QuickLookPlace place(const FlightRecord& r)
{
    return {true, r.latitude, r.longitude, r.altitude};
}

void fillTrack(const K4& k4, QuickLook& q)
{
    q.station = {true, k4.config.stationLat, k4.config.stationLon, k4.config.stationAlt};
    std::vector<const FlightRecord*> fixes;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next)
        if (r->isGps() && r->hasFix())
            fixes.push_back(r);
    q.hasGps = k4.config.gpsInstalled && !fixes.empty();
    if (!q.hasGps)
        return;
    const std::size_t step = (fixes.size() + kQuickLookMaxPoints - 1) / kQuickLookMaxPoints;
    for (std::size_t i = 0; i < fixes.size(); i += step)
        q.track.push_back(place(*fixes[i]));
    if (q.track.size() > 0 && fixes.size() > 1 && (fixes.size() - 1) % step != 0)
        q.track.push_back(place(*fixes.back()));
    const auto firstFrom = [&](double time) -> const FlightRecord* {
        const auto it =
            std::find_if(fixes.begin(), fixes.end(), [time](const FlightRecord* r) { return r->time >= time; });
        return it == fixes.end() ? nullptr : *it;
    };
    if (k4.launchRecord && k4.launchDetected)
        if (const FlightRecord* r = firstFrom(k4.launchRecord->time))
            q.launch = place(*r);
    if (k4.burstRecord) {
        if (const FlightRecord* r = firstFrom(k4.burstRecord->time))
            q.burst = place(*r);
        // After burst the last fix is where the flight ended; on the ground
        // when its last minute of fixes kept one height.
        const FlightRecord* last = fixes.back();
        if (last->time > k4.burstRecord->time) {
            q.end = place(*last);
            double low = last->altitude, high = last->altitude, earliest = last->time;
            for (auto it = fixes.rbegin(); it != fixes.rend() && last->time - (*it)->time <= kLandedSeconds; ++it) {
                low = std::min(low, (*it)->altitude);
                high = std::max(high, (*it)->altitude);
                earliest = (*it)->time;
            }
            // Or the data end at the station's height: the signal lasted to the ground.
            q.landed = (last->time - earliest >= kLandedSeconds * 0.9 && high - low <= kLandedSpread) ||
                       last->altitude <= k4.config.stationAlt + kLandedAboveStation;
        }
    }
}

// The launch's date (the first record's without a launch): the .cfg's date is
// the operator's and not read by the post-processor.
std::string flightDate(const K4& k4)
{
    if (k4.flightList.empty())
        return "unknown";
    const double time = k4.launchRecord ? k4.launchRecord->time : k4.flightList.first->time;
    const DateTimeFields f = decodeDateTime(time);
    return formatC("%04d-%02d-%02d", f.year, f.month, f.day);
}

std::string clockText(double time)
{
    const DateTimeFields f = decodeDateTime(time);
    return formatC("%02d:%02d:%02d", f.hour, f.minute, f.second);
}

// Pressure and height of a launch or burst record.
std::string levelOf(const K4& k4, const FlightRecord& r)
{
    if (r.isPtu())
        return formatC("%1.1f hPa, %1.0f m", k4.pCorr(r), r.height);
    if (r.isGps())
        return formatC("%1.1f hPa, %1.0f m", r.gpsPressure, r.altitude);
    return formatC("%1.1f hPa", r.pressure);
}

std::string tropopauseText(const TropopauseLevel& l)
{
    return l.found ? formatC("%1.1f hPa (%1.2f km)", l.pressure, l.height / 1000.0) : std::string("none found");
}

void fillTable(const K4& k4, const Climatology* climatology, const FlightTropopauses& tropopauses, QuickLook& q)
{
    const FlightConfig& c = k4.config;
    const auto row = [&q](std::string label, std::string value) {
        q.table.push_back({std::move(label), std::move(value)});
    };
    row("Station",
        formatC("%s (%1.4f, %1.4f, %1.0f m)", c.stationName.c_str(), c.stationLat, c.stationLon, c.stationAlt));
    row("Date", flightDate(k4) + " (UTC, by the PC clock)");
    row("Radiosonde", c.sondeId + (c.gpsInstalled ? ", GPS" : ", no GPS") +
                          (c.pressureInstalled ? ", pressure sensor" : ", no pressure sensor"));
    for (std::size_t k = 0; k < c.ozonesondes.size(); ++k) {
        const OzonesondeCal& s = c.ozonesondes[k];
        if (s.serial.empty())
            continue;
        std::string value =
            formatC("%s: background %1.3f uA, pump %1.2f s/100 ml", s.serial.c_str(), s.background, s.flowTime);
        if (isModernProcessing(k4.processing) && k4.gawInputsLoaded[k]) {
            const Gaw268::SondeInputs& in = k4.gawInputs[k];
            value += formatC("; %s %s %1.1f cm3, ib0 %1.3f, ib1 %1.3f uA", Gaw268::makerName(in.maker),
                             Gaw268::solutionName(in.solution), in.solutionVolume, in.ib0, in.ib1);
        }
        row(formatC("Ozonesonde #%zu", k + 1), value);
    }
    const char* by = k4.launchByGps ? "GPS" : "PTU";
    row("Launch", k4.launchRecord && k4.launchDetected
                      ? clockText(k4.launchRecord->time) + " UTC by " + by + ", " + levelOf(k4, *k4.launchRecord)
                      : std::string("not detected"));
    row("Burst", k4.burstRecord
                     ? clockText(k4.burstRecord->time) + " UTC by " + by + ", " + levelOf(k4, *k4.burstRecord)
                     : std::string("not detected"));
    for (std::size_t k = 0; k < c.ozonesondes.size(); ++k) {
        if (c.ozonesondes[k].serial.empty())
            continue;
        std::string value =
            formatC("measured %1.1f + residual %1.1f (%s) = %1.1f DU", k4.measuredOzone[k], k4.residualOzone[k],
                    k4.residualByTable ? "table" : "CMR", k4.measuredOzone[k] + k4.residualOzone[k]);
        const Gaw268Sonde& modern = k4.gaw268[k];
        if (isModernProcessing(k4.processing) && modern.computed)
            value += formatC("; %s %1.1f + %1.1f = %1.1f +- %1.1f DU", processingModeName(k4.processing),
                             modern.measured, modern.residual, modern.total(), modern.totalUncertainty());
        if (k4.clockStepBack > 0.0)
            value += " (unsound: PC clock stepped back)";
        row(formatC("Column #%zu", k + 1), value);
    }
    if (k4.referenceTotal > 0.0) {
        std::string value = formatC("%1.1f DU", k4.referenceTotal);
        if (!k4.referenceInstrument.empty())
            value += " (" + k4.referenceInstrument + ")";
        for (std::size_t k = 0; k < c.ozonesondes.size(); ++k)
            if (!c.ozonesondes[k].serial.empty())
                value += formatC(", factor #%zu %1.3f", k + 1, normalisationFactor(k4, k));
        row("Reference", value);
    } else {
        row("Reference", "none given");
    }
    row("Thermal tropopauses",
        tropopauseText(tropopauses.thermal.first) + "; second " + tropopauseText(tropopauses.thermal.second));
    for (std::size_t k = 0; k < c.ozonesondes.size(); ++k)
        if (!c.ozonesondes[k].serial.empty())
            row(formatC("Ozone tropopause #%zu", k + 1), tropopauseText(tropopauses.ozone[k]));
    std::string flags = qualityFlagLine(k4);
    if (const std::string prefix = "Quality flags: "; flags.rfind(prefix, 0) == 0)
        flags.erase(0, prefix.size());
    row("Quality flags", flags);
    if (!climatology) {
        row("Climatology", "no station climatology");
    } else if (const std::optional<ClimatologyProfile> profile = climatologyProfile(k4)) {
        // "Climatology (June, 12 flights): 2 of ..." as "June, 12 flights: 2 of ..." beside its label.
        std::string line = comparisonLine(compareWithClimatology(*climatology, *profile));
        if (const std::string prefix = "Climatology ("; line.rfind(prefix, 0) == 0)
            if (const std::size_t close = line.find("):"); close != std::string::npos)
                line = line.substr(prefix.size(), close - prefix.size()) + line.substr(close + 1);
        row("Climatology", line);
    } else {
        row("Climatology", "no ascent to compare");
    }
    row("Processing", std::string(processingModeName(k4.processing)) + ": " + processingModeMeaning(k4.processing));
    row("Software", std::string("ozproc ") + kExportVersion);
}

void fillBand(const K4& k4, const Climatology& climatology, QuickLook& q)
{
    const int month = launchMonth(k4);
    if (month < 1 || month > 12)
        return;
    // As the comparison: a band of fewer flights says nothing.
    q.ozoneBand = climatologySeries(climatology, month, ClimatologyQuantity::Ozone, kClimatologyMilliPascal,
                                    kClimatologyMinFlights);
    q.temperatureBand = climatologySeries(climatology, month, ClimatologyQuantity::Temperature, kClimatologyCelsius,
                                          kClimatologyMinFlights);
    if (q.hasBand())
        q.bandNote = climatologyBasisText(q.ozoneBand.pressure.empty() ? q.temperatureBand : q.ozoneBand);
}

} // namespace

QuickLook quickLook(const K4& k4, const Climatology* climatology)
{
    QuickLook q;
    const FlightConfig& c = k4.config;
    q.title = c.stationName + "  " + flightDate(k4);
    if (k4.launchRecord && k4.launchDetected)
        q.title += "  " + clockText(k4.launchRecord->time) + " UTC";

    const AscentSpan span = ascentSpan(k4);
    const std::vector<SoundingLevel> air = ascentLevels(k4);
    q.temperature.name = "T";
    q.humidity.name = "RH";
    for (const SoundingLevel& l : air) {
        q.temperature.points.push_back({l.pressure, l.temperature});
        if (std::isfinite(l.humidity))
            q.humidity.points.push_back({l.pressure, l.humidity});
    }
    thin(q.temperature.points);
    thin(q.humidity.points);
    for (unsigned k = 1; k <= std::min<unsigned>(k4.maxOzonesonde, 4); ++k) {
        if (c.ozonesondes[k - 1].serial.empty())
            continue;
        QuickLookSeries s{formatC("O3 #%u", k), {}};
        for (const SoundingLevel& l : ascentLevels(k4, k))
            s.points.push_back({l.pressure, l.mixingRatio * l.pressure / 1000.0 / 10.0}); // ppbv to nb to mPa
        thin(s.points);
        if (!s.points.empty())
            q.ozone.push_back(std::move(s));
    }
    q.windSpeed.name = "speed";
    q.windDirection.name = "direction";
    // Winds as means of their components over thicker layers: single winds
    // scatter by metres per second, too much to read on a page.
    struct WindLayer {
        double east = 0.0, north = 0.0, altitude = 0.0;
        int count = 0;
    };
    std::map<long, WindLayer> windLayers;
    for (const WindRecord* w = k4.windList.first; w; w = w->next) {
        if (w->time < span.from || w->time > span.to || !std::isfinite(w->speed) || !std::isfinite(w->direction) ||
            !std::isfinite(w->altitude))
            continue;
        const double towards = w->direction * kPi / 180.0; // the direction the wind comes from
        WindLayer& l = windLayers[static_cast<long>(std::floor(w->altitude / kWindLayer))];
        l.east -= w->speed * std::sin(towards);
        l.north -= w->speed * std::cos(towards);
        l.altitude += w->altitude;
        ++l.count;
    }
    for (const auto& [index, l] : windLayers) {
        const double p = pressureAt(air, l.altitude / l.count);
        if (!(p > 0.0))
            continue;
        const double east = l.east / l.count, north = l.north / l.count;
        double from = std::atan2(-east, -north) * 180.0 / kPi;
        if (from < 0.0)
            from += 360.0;
        q.windSpeed.points.push_back({p, std::hypot(east, north)});
        q.windDirection.points.push_back({p, from});
    }
    thin(q.windSpeed.points);
    thin(q.windDirection.points);
    for (const QuickLookSeries* s : {&q.temperature, &q.humidity}) {
        for (const QuickLookPoint& p : s->points) {
            q.groundPressure = std::max(q.groundPressure, p.pressure);
            q.topPressure = q.topPressure > 0.0 ? std::min(q.topPressure, p.pressure) : p.pressure;
        }
    }
    for (const QuickLookSeries& s : q.ozone)
        for (const QuickLookPoint& p : s.points) {
            q.groundPressure = std::max(q.groundPressure, p.pressure);
            q.topPressure = q.topPressure > 0.0 ? std::min(q.topPressure, p.pressure) : p.pressure;
        }

    fillTrack(k4, q);

    const FlightTropopauses t = findTropopauses(k4);
    if (t.thermal.first.found)
        q.tropopauses.push_back({true, t.thermal.first.pressure, formatC("TP1 %1.0f hPa", t.thermal.first.pressure)});
    if (t.thermal.second.found)
        q.tropopauses.push_back({true, t.thermal.second.pressure, formatC("TP2 %1.0f hPa", t.thermal.second.pressure)});
    for (std::size_t k = 0; k < t.ozone.size(); ++k)
        if (t.ozone[k].found && !c.ozonesondes[k].serial.empty())
            q.tropopauses.push_back(
                {false, t.ozone[k].pressure, formatC("O3 TP #%zu %1.0f hPa", k + 1, t.ozone[k].pressure)});

    if (climatology)
        fillBand(k4, *climatology, q);
    fillTable(k4, climatology, t, q);
    return q;
}

} // namespace oz
