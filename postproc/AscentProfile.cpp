#include "AscentProfile.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "K4.h"
#include "TextFormat.h"

namespace oz {

namespace {

struct Layer {
    double height = 0.0;
    double lnPressure = 0.0;
    double temperature = 0.0;
    double mixingRatio = 0.0;
    int count = 0;
    double humidity = 0.0; // over its own count: a record without one still counts for the rest
    int humidityCount = 0;
};

AscentSpan spanOf(const K4& k4, bool byPressure)
{
    AscentSpan s;
    if (k4.flightList.empty())
        return s;
    s.from = k4.launchRecord && k4.launchDetected ? k4.launchRecord->time : k4.flightList.first->time;
    if (k4.burstRecord) {
        s.to = k4.burstRecord->time;
    } else {
        double highest = -1.0e9;
        for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
            const double z = byPressure ? (r->isPtu() ? r->height : -1.0e9) : (r->isGps() ? r->altitude : -1.0e9);
            if (z > highest) {
                highest = z;
                s.to = r->time;
            }
        }
    }
    s.valid = s.to > s.from;
    return s;
}

std::string levelText(const TropopauseLevel& l)
{
    if (!l.found)
        return "none found";
    return formatC("%1.1f hPa, %1.0f m, %1.1f C", l.pressure, l.height, l.temperature);
}

} // namespace

AscentSpan ascentSpan(const K4& k4)
{
    return spanOf(k4, k4.config.pressureInstalled);
}

std::vector<SoundingLevel> ascentLevels(const K4& k4, unsigned sonde)
{
    const bool byPressure = k4.config.pressureInstalled;
    const AscentSpan span = spanOf(k4, byPressure);
    if (!span.valid)
        return {};
    std::map<long, Layer> layers;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        if (r->time < span.from || r->time > span.to)
            continue;
        double p = 0.0, z = 0.0, t = 0.0, mr = 0.0, u = std::nan("");
        if (sonde == 0) {
            if (byPressure && r->isPtu()) {
                p = k4.pCorr(*r);
                z = r->height;
                t = k4.tCorr(*r);
                u = k4.uCorr(*r);
            } else if (!byPressure && r->isGps() && r->hasFix() && r->gpsPressure > 0.0) {
                p = r->gpsPressure;
                z = r->altitude;
                t = r->temperature;
                u = r->humidity;
            } else {
                continue;
            }
        } else {
            if (!r->isOzone() || r->ozonesonde != sonde)
                continue;
            p = byPressure ? r->pressure : r->gpsPressure;
            z = byPressure ? r->height : r->gpsAltitude;
            t = r->temperature;
            if (!(p > 0.0) || r->ozonePressure == kInvalidOzone)
                continue;
            mr = r->ozonePressure * 1000.0 / p; // nb over hPa: 1e-6 hPa per nb, in ppbv
        }
        if (!(p > 0.0) || !std::isfinite(z) || !std::isfinite(t) || !std::isfinite(mr))
            continue;
        Layer& l = layers[static_cast<long>(std::floor(z / kAscentLayer))];
        l.height += z;
        l.lnPressure += std::log(p);
        l.temperature += t;
        l.mixingRatio += mr;
        ++l.count;
        if (std::isfinite(u)) {
            l.humidity += u;
            ++l.humidityCount;
        }
    }
    std::vector<SoundingLevel> levels;
    levels.reserve(layers.size());
    for (const auto& [index, l] : layers) {
        const double n = l.count;
        levels.push_back({std::exp(l.lnPressure / n), l.height / n, l.temperature / n, l.mixingRatio / n,
                          l.humidityCount > 0 ? l.humidity / l.humidityCount : std::nan("")});
    }
    // Means of neighbouring layers can cross where the records are few; the rules need heights rising.
    std::vector<SoundingLevel> rising;
    for (const SoundingLevel& l : levels) {
        if (rising.empty() || l.height > rising.back().height)
            rising.push_back(l);
    }
    return rising;
}

FlightTropopauses findTropopauses(const K4& k4)
{
    FlightTropopauses t;
    const std::vector<SoundingLevel> levels = ascentLevels(k4);
    t.thermal = thermalTropopauses(levels);
    for (unsigned k = 0; k < 4; ++k) {
        if (k4.config.ozonesondes[k].serial.empty() || k + 1 > k4.maxOzonesonde)
            continue;
        const std::vector<SoundingLevel> ozone = ascentLevels(k4, k + 1);
        t.ozone[k] = ozoneTropopause(ozone);
    }
    return t;
}

std::vector<std::string> tropopauseLines(const K4& k4, const FlightTropopauses& t)
{
    std::vector<std::string> lines;
    lines.push_back("Thermal tropopause 1 = " + levelText(t.thermal.first));
    lines.push_back("Thermal tropopause 2 = " + levelText(t.thermal.second));
    for (std::size_t k = 0; k < 4; ++k) {
        const OzonesondeCal& s = k4.config.ozonesondes[k];
        if (s.serial.empty())
            continue;
        lines.push_back(formatC("Ozone tropopause #%zu = ", k + 1) + levelText(t.ozone[k]));
    }
    return lines;
}

} // namespace oz
