// The processing pipeline: surface checks, profile, ozone, launch, burst, winds.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DateTime.h"
#include "K4.h"
#include "LevelFlags.h"
#include "TextFormat.h"
#include "Wind.h"

namespace oz {

double K4::surfaceReferencePressure() const
{
    return useStandardSurface ? config.standardPressure : config.surfacePressure - pressureOffset;
}

void K4::surfaceCheck(ProcessUi& ui, double measured, double& field, double offset, double limit, const char* fmt,
                      const char* caption)
{
    // Both sides corrected: the window's value is the field minus its offset.
    if (std::fabs((measured - offset) - (field - offset)) <= limit)
        return;
    if (ui.askYesNo(formatC(fmt, field, measured), caption))
        field = measured;
}

namespace {

// Pairs every ozone record of list with the PTU and GPS records last passed
// before it (a row of the exports shows the instruments' last values before
// its ozone record) and hands it to f.
template <typename F> void pairOzone(RecordList& list, F&& f)
{
    const FlightRecord* ptu = nullptr;
    const FlightRecord* gps = nullptr;
    for (FlightRecord* r = list.first; r; r = r->next) {
        if (r->isPtu()) {
            ptu = r;
        } else if (r->isGps()) {
            gps = r;
        } else if (r->isOzone()) {
            r->pairedPtu = ptu;
            r->pairedGps = gps;
            f(*r);
        }
    }
}

} // namespace

void K4::pairOzoneRecords(RecordList& list)
{
    pairOzone(list, [](FlightRecord&) {});
}

bool K4::process(ProcessUi& ui)
{
    // A failed run is exported too: its records are paired as the lists stand.
    const auto failed = [this] {
        pairOzoneRecords(surfaceList);
        pairOzoneRecords(flightList);
        return false;
    };
    freeWinds();
    plotPoints.clear();
    if (importedSurfaceCount() == 0 || importedFlightCount() == 0) {
        restoreLists();
        return failed();
    }
    // restoreLists and clearResults of both lists in one walk: the flight is
    // far larger than the cache.
    relinkLists(true);
    clearRunResults();
    detectClockSteps();
    topLayerRatio = {};
    normalizeBackgrounds();

    std::vector<double> pressures, temperatures, humidities;
    for (const FlightRecord* r = surfaceList.first; r; r = r->next) {
        if (!r->isPtu())
            continue;
        pressures.push_back(r->pressure);
        temperatures.push_back(r->temperature);
        humidities.push_back(r->humidity);
    }
    if (config.pressureInstalled) {
        surfaceCheck(ui, surfaceWindowValue(pressures), config.surfacePressure, pressureOffset, 2.0,
                     "Surface pressure saved in file = %1.2f\nMeasured surface pressure = %1.2f\n\nSave the new "
                     "measured pressure?                    ",
                     "Surface Pressure");
        if (config.surfacePressure - pressureOffset < 500.0) {
            ui.showError("Surface pressure invalid.");
            return failed();
        }
    }
    surfaceCheck(ui, surfaceWindowValue(temperatures), config.surfaceTemperature, temperatureOffset, 2.0,
                 "Surface temperature saved in file = %1.1f\nMeasured surface temperature = %1.1f\n\nSave the new "
                 "measured temperature?                    ",
                 "Surface Temperature");
    surfaceCheck(ui, surfaceWindowValue(humidities), config.surfaceHumidity, humidityOffset, 10.0,
                 "Surface humidity saved in file = %1.1f\nMeasured surface humidity = %1.1f\n\nSave the new "
                 "measured humidity?                    ",
                 "Surface Humidity");

    // The pairs ride on the walks that compute the partial pressures.
    const double sfcP = surfaceReferencePressure();
    pairOzone(surfaceList, [this, sfcP](FlightRecord& r) {
        r.pressure = sfcP;
        r.ozonePressure = ozonePartialPressure(sfcP, r.cellCurrent, r.pumpTemperature, r.ozonesonde);
    });
    filterOzone(surfaceList);
    surfaceOzoneValues();

    profilePasses(); // the last step that unlinks records

    pairOzone(flightList, [this](FlightRecord& r) {
        const double p = config.pressureInstalled ? r.pressure : r.gpsPressure;
        if (p > 0.0)
            r.ozonePressure = ozonePartialPressure(p, r.cellCurrent, r.pumpTemperature, r.ozonesonde);
    });
    filterOzone(flightList);

    if (config.pressureInstalled)
        ptuAscentRates();
    if (config.gpsInstalled)
        gpsAscentRates();
    detectLaunch();
    detectBurst();
    if (config.gpsInstalled)
        computeWinds();
    integrateOzone();
    // An unread table is no residual of 0: the run fails with its message.
    const bool residualRead = residualOzoneColumn();
    if (!residualRead)
        ui.showError("Unable to read the residual ozone table " + residualTablePath + ".");
    gaw268Profile(); // nothing but a clear in classic mode
    markQualityFlags(*this);
    if (wantPlots)
        fillPlots();
    else
        plotPoints.clear();
    return residualRead;
}

// A PC clock set back during the flight (a change to or from summer time on a
// clock kept in local time) shows as a record earlier than the one before it.
void K4::detectClockSteps()
{
    constexpr std::int64_t kToleratedMs = 1000;
    const FlightRecord* previous = nullptr;
    std::int64_t largest = 0;
    const auto visit = [&](FlightRecord& r) {
        if (previous) {
            const std::int64_t back = diffMilliseconds(r.time, previous->time);
            if (back > kToleratedMs && back > largest) {
                largest = back;
                clockStepTime = r.time;
            }
        }
        previous = &r;
    };
    m_surfaceStore.forEach(visit);
    m_flightStore.forEach(visit);
    clockStepBack = static_cast<double>(largest) * 0.001;
}

// Rates from differences in whole milliseconds; records with the same time
// stamp (one batch of the acquisition program) take the rate before them.
void K4::ptuAscentRates()
{
    FlightRecord* previous = nullptr;
    for (FlightRecord* r = flightList.first; r; r = r->next) {
        if (!r->isPtu())
            continue;
        if (previous) {
            const std::int64_t ms = diffMilliseconds(previous->time, r->time);
            if (ms == 0) {
                r->ascentRate = previous->ascentRate;
                continue;
            }
            r->ascentRate = (r->height - previous->height) / (static_cast<double>(ms) * 0.001);
        }
        previous = r;
    }
}

void K4::gpsAscentRates()
{
    FlightRecord* previous = nullptr;
    for (FlightRecord* r = flightList.first; r; r = r->next) {
        if (!r->isGps())
            continue;
        if (previous) {
            if (!r->hasFix())
                continue; // keeps 0 and is no base for the next rate
            const std::int64_t ms = diffMilliseconds(previous->time, r->time);
            if (ms == 0) {
                r->ascentRate = previous->ascentRate;
                continue;
            }
            r->ascentRate = (r->altitude - previous->altitude) / (static_cast<double>(ms) * 0.001);
        } else if (!r->hasFix()) {
            continue;
        }
        previous = r;
    }
}

void K4::detectLaunch()
{
    launchRecord = flightList.first;
    launchDetected = false;
    const auto isKind = [this](const FlightRecord& r) { return launchByGps ? r.isGps() : r.isPtu(); };
    int counter = 0;
    const FlightRecord* lastBelow = nullptr;
    const FlightRecord* beforeRun = nullptr;
    for (const FlightRecord* r = flightList.first; r; r = r->next) {
        if (!isKind(*r))
            continue;
        if (r->ascentRate >= launchAscentRate) {
            if (counter == 0)
                beforeRun = lastBelow;
            if (++counter == 10) {
                launchRecord = beforeRun ? beforeRun : flightList.first;
                launchDetected = true;
                return;
            }
        } else {
            counter = 0;
            lastBelow = r;
        }
    }
}

void K4::detectBurst()
{
    burstRecord = nullptr;
    const FlightRecord* lowest = nullptr;
    for (const FlightRecord* r = flightList.first; r; r = r->next) {
        if (launchByGps) {
            if (!r->isGps() || !(r->gpsPressure > 0.0))
                continue;
            if (!lowest) {
                lowest = burstRecord = r;
                continue;
            }
            if (endPressure > 0.0 && r->gpsPressure < endPressure)
                break;
            if (endAltitude > 0.0 && r->altitude > endAltitude)
                break;
            if (r->gpsPressure <= lowest->gpsPressure)
                lowest = burstRecord = r;
        } else {
            if (!r->isPtu())
                continue;
            if (!lowest) {
                lowest = burstRecord = r;
                continue;
            }
            const double p = pCorr(*r);
            if (endPressure > 0.0 && p < endPressure)
                break;
            if (endAltitude > 0.0 && r->height > endAltitude)
                break;
            if (p <= pCorr(*lowest) && p >= 1.0)
                lowest = burstRecord = r;
        }
    }
}

void K4::computeWinds()
{
    freeWinds();
    if (!launchRecord)
        return;
    // A position without a fix is neither an anchor nor an end point.
    const auto usable = [](const FlightRecord& r) { return r.isGps() && r.hasFix(); };
    const FlightRecord* anchor = nullptr;
    for (const FlightRecord* r = flightList.first; r; r = r->next) {
        if (!usable(*r) || r->time < launchRecord->time)
            continue;
        if (!anchor) {
            anchor = r;
            continue;
        }
        // Whole milliseconds: records exactly 10 s apart must count as 10 s.
        const std::int64_t ms = diffMilliseconds(anchor->time, r->time);
        if (ms < 10000)
            continue;
        WindRecord wind;
        wind.time = (anchor->time + r->time) / 2.0;
        wind.altitude = r->altitude;
        const Wind::WindResult w =
            Wind::post::WindFromPositions(static_cast<long>(ms / 1000), anchor->latitude, anchor->longitude,
                                          anchor->altitude, r->latitude, r->longitude, r->altitude);
        wind.speed = w.speed;
        wind.direction = w.direction;
        windList.append(&m_windStore.push_back(std::move(wind)));
        // The anchor trails by one GPS record per wind.
        const FlightRecord* next = anchor->next;
        while (next && !usable(*next))
            next = next->next;
        anchor = next;
    }
}

void K4::fillPlots()
{
    plotPoints.clear();
    const auto add = [this](ProcPlotId plot, int channel, double x, double y) {
        plotPoints.push_back({plot, channel, x, y});
    };

    for (const FlightRecord* r = surfaceList.first; r; r = r->next) {
        if (r->isPtu()) {
            add(ProcPlotId::Surface, PlotChannel::kSfcPressure, r->time, pCorr(*r));
            add(ProcPlotId::Surface, PlotChannel::kSfcTemperature, r->time, tCorr(*r));
            add(ProcPlotId::Surface, PlotChannel::kSfcHumidity, r->time, uCorr(*r));
            add(ProcPlotId::Surface, PlotChannel::kSfcBattery, r->time, r->battery);
            if (r->kind == RecordKind::kPtuExtended) {
                add(ProcPlotId::Surface, PlotChannel::kSfcTInternal, r->time, r->tInternal);
                add(ProcPlotId::Surface, PlotChannel::kSfcTPressure, r->time, r->tPressure);
                add(ProcPlotId::Surface, PlotChannel::kSfcTHumidity, r->time, r->tHumidity);
            }
        } else if (r->isOzone()) {
            const double values[5] = {r->ozonePressure, r->cellCurrent, r->pumpTemperature, r->pumpCurrent, r->battery};
            for (int q = 0; q < 5; ++q)
                add(ProcPlotId::Surface, PlotChannel::surfaceOzone(r->ozonesonde, q), r->time, values[q]);
        }
    }

    // Without a burst record everything counts as ascent.
    const auto descent = [this](double time) { return burstRecord && time > burstRecord->time ? 1 : 0; };
    for (const FlightRecord* r = flightList.first; r; r = r->next) {
        const int d = descent(r->time);
        if (r->isPtu()) {
            const double km = (config.gpsInstalled ? r->gpsAltitude : r->height) * 0.001;
            add(ProcPlotId::Flight, PlotChannel::kFltPressure + d, pCorr(*r), km);
            add(ProcPlotId::Flight, PlotChannel::kFltTemperature + d, tCorr(*r), km);
            add(ProcPlotId::Flight, PlotChannel::kFltHumidity + d, uCorr(*r), km);
            add(ProcPlotId::Flight, PlotChannel::kFltBattery + d, r->battery, km);
            if (!config.gpsInstalled)
                add(ProcPlotId::Flight, PlotChannel::kFltAscentRate + d, r->ascentRate * 60.0, km);
            if (r->kind == RecordKind::kPtuExtended) {
                add(ProcPlotId::Flight, PlotChannel::kFltTInternal + d, r->tInternal, km);
                add(ProcPlotId::Flight, PlotChannel::kFltTPressure + d, r->tPressure, km);
                add(ProcPlotId::Flight, PlotChannel::kFltTHumidity + d, r->tHumidity, km);
            }
        } else if (r->isGps()) {
            if (config.gpsInstalled)
                add(ProcPlotId::Flight, PlotChannel::kFltAscentRate + d, r->ascentRate * 60.0, r->altitude * 0.001);
        } else if (r->isOzone()) {
            const double km = (config.gpsInstalled ? r->gpsAltitude : r->height) * 0.001;
            const double values[5] = {r->ozonePressure, r->cellCurrent, r->pumpTemperature, r->pumpCurrent, r->battery};
            for (int q = 0; q < 5; ++q)
                add(ProcPlotId::Flight, PlotChannel::flightOzone(r->ozonesonde, q) + d, values[q], km);
        }
    }

    // gaw268: each ozonesonde's ascent band, up its lower edge and down its upper one.
    if (isModernProcessing(processing)) {
        std::array<std::vector<std::pair<const Gaw268Level*, double>>, 4> band;
        for (const FlightRecord* r = flightList.first; r; r = r->next) {
            if (!r->isOzone() || descent(r->time) != 0 || r->ozonesonde < 1 || r->ozonesonde > band.size())
                continue;
            const Gaw268Level* l = gaw268Level(*r);
            if (l && l->ozone != kInvalidOzone && std::isfinite(l->ozone) && std::isfinite(l->uncertainty))
                band[r->ozonesonde - 1].emplace_back(l, (config.gpsInstalled ? r->gpsAltitude : r->height) * 0.001);
        }
        for (unsigned n = 1; n <= band.size(); ++n) {
            const auto& levels = band[n - 1];
            const int channel = PlotChannel::flightOzoneBand(n);
            for (const auto& [l, km] : levels)
                add(ProcPlotId::Flight, channel, l->ozone - l->uncertainty, km);
            for (auto it = levels.rbegin(); it != levels.rend(); ++it)
                add(ProcPlotId::Flight, channel, it->first->ozone + it->first->uncertainty, it->second);
        }
    }

    if (config.gpsInstalled) {
        for (const WindRecord* w = windList.first; w; w = w->next) {
            const int d = descent(w->time);
            add(ProcPlotId::WindDirection, d, w->direction, w->altitude * 0.001);
            add(ProcPlotId::WindSpeed, d, w->speed, w->altitude * 0.001);
        }
    }
}

} // namespace oz
