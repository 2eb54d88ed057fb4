// Profile building: carrying each instrument's values to the other records
// by time interpolation, and the two hypsometric integrations.

#include <algorithm>

#include "Atmosphere.h"
#include "K4.h"

double surfaceWindowValue(const std::vector<double>& values)
{
    const std::size_t n = values.size();
    if (n == 0)
        return 0.0;
    // Fewer than 15 values: only those received count (empty slots would
    // otherwise take the lowest positions as zeros).
    if (n < 15) {
        std::vector<double> sorted(values);
        std::sort(sorted.begin(), sorted.end());
        return sorted[(8 * n) / 15];
    }
    std::vector<double> window(values.end() - 15, values.end());
    std::sort(window.begin(), window.end());
    return window[8];
}

void K4::interpolationPass(RecordList& list, const PassParameters& pass)
{
    struct Point {
        double time = 0.0;
        double v[2] = {0.0, 0.0};
    };
    Point earlier;
    Point later;
    for (int i = 0; i < 2; ++i)
        earlier.v[i] = later.v[i] = pass.start[i];
    FlightRecord* pending = nullptr;

    FlightRecord* r = list.first;
    while (r) {
        if (pass.isSource(*r)) {
            if (r->time > later.time) {
                earlier = later;
                later.time = r->time;
                pass.sourceValues(*r, later.v);
            }
            if (pending && later.time > pending->time) {
                r = pending; // go back: the pending target and those after it resolve now
                pending = nullptr;
            }
        }
        if (pass.isTarget(*r)) {
            if (later.time > r->time) {
                double v[2];
                // The span is 0 only for a target dated before the date-time origin.
                const double span = later.time - earlier.time;
                for (int i = 0; i < 2; ++i)
                    v[i] = span > 0.0 ? earlier.v[i] + (r->time - earlier.time) * (later.v[i] - earlier.v[i]) / span
                                      : later.v[i];
                pass.setTarget(*r, v);
            } else {
                if (pass.zeroUnresolved) {
                    const double zero[2] = {0.0, 0.0};
                    pass.setTarget(*r, zero);
                }
                if (!pending)
                    pending = r;
            }
        }
        r = r->next;
    }
    if (pass.removeFirstUnresolved && pending)
        list.unlink(pending);
}

void K4::gpsPressureIntegration()
{
    FlightRecord* previous = nullptr;
    for (FlightRecord* r = flightList.first; r; r = r->next) {
        if (!r->isGps())
            continue;
        if (!previous) {
            r->gpsPressure = (config.pressureInstalled && !useStandardSurface) ? config.surfacePressure - pressureOffset
                                                                               : config.standardPressure;
            r->altitude = config.stationAlt;
            previous = r;
        } else if (r->satellites < 5) {
            r->gpsPressure = 0.0;
        } else {
            r->gpsPressure = pressureStep(previous->gpsPressure, previous->altitude, previous->temperature,
                                          previous->humidity, r->altitude, r->temperature, r->humidity);
            previous = r;
        }
    }
}

void K4::ptuHeightIntegration()
{
    FlightRecord* previous = nullptr;
    for (FlightRecord* r = flightList.first; r; r = r->next) {
        if (!r->isPtu())
            continue;
        if (!previous)
            r->height = config.stationAlt;
        else
            r->height = heightStep(previous->height, pCorr(*previous), tCorr(*previous), uCorr(*previous), pCorr(*r),
                                   tCorr(*r), uCorr(*r), StepValidity::PostProcessor);
        previous = r;
    }
}

void K4::profilePasses()
{
    const auto isPtu = [](const FlightRecord& r) { return r.isPtu(); };
    const auto isGps = [](const FlightRecord& r) { return r.isGps(); };
    const auto isOzone = [](const FlightRecord& r) { return r.isOzone(); };
    const auto ptuTU = [this](const FlightRecord& r, double v[2]) {
        v[0] = tCorr(r);
        v[1] = uCorr(r);
    };
    const double startT =
        useStandardSurface ? config.standardTemperature : config.surfaceTemperature - temperatureOffset;
    const double startU = useStandardSurface ? config.standardHumidity : config.surfaceHumidity - humidityOffset;
    const double startP = useStandardSurface ? config.standardPressure : config.surfacePressure - pressureOffset;

    if (config.gpsInstalled) { // 1
        PassParameters s;
        s.isSource = isPtu;
        s.sourceValues = ptuTU;
        s.isTarget = isGps;
        s.setTarget = [](FlightRecord& r, const double v[2]) {
            r.temperature = v[0];
            r.humidity = v[1];
        };
        s.start[0] = startT;
        s.start[1] = startU;
        s.valueCount = 2;
        interpolationPass(flightList, s);
        gpsPressureIntegration(); // 2
    }
    if (config.pressureInstalled) { // 3, 4
        ptuHeightIntegration();
        PassParameters s;
        s.isSource = isPtu;
        s.sourceValues = [this](const FlightRecord& r, double v[2]) { v[0] = pCorr(r); };
        s.isTarget = isOzone;
        s.setTarget = [](FlightRecord& r, const double v[2]) { r.pressure = v[0]; };
        s.start[0] = startP;
        s.removeFirstUnresolved = true;
        interpolationPass(flightList, s);
    }
    { // 5
        PassParameters s;
        s.isSource = isPtu;
        s.sourceValues = ptuTU;
        s.isTarget = isOzone;
        s.setTarget = [](FlightRecord& r, const double v[2]) {
            r.temperature = v[0];
            r.humidity = v[1];
        };
        s.start[0] = startT;
        s.start[1] = startU;
        s.valueCount = 2;
        s.removeFirstUnresolved = true;
        interpolationPass(flightList, s);
    }
    if (hasExtendedPtu) { // 6
        PassParameters s;
        s.isSource = isPtu;
        s.sourceValues = [](const FlightRecord& r, double v[2]) { v[0] = r.tHumidity; };
        s.isTarget = isOzone;
        s.setTarget = [](FlightRecord& r, const double v[2]) { r.tHumidity = v[0]; };
        s.start[0] = startT;
        s.removeFirstUnresolved = true;
        interpolationPass(flightList, s);
    }
    if (config.gpsInstalled) { // 7, 8, 9
        const auto gpsAltitude = [](const FlightRecord& r, double v[2]) { v[0] = r.altitude; };
        const auto setGpsAltitude = [](FlightRecord& r, const double v[2]) { r.gpsAltitude = v[0]; };
        PassParameters s7;
        s7.isSource = isGps;
        s7.sourceValues = gpsAltitude;
        s7.isTarget = isPtu;
        s7.setTarget = setGpsAltitude;
        s7.start[0] = config.stationAlt;
        s7.removeFirstUnresolved = true;
        interpolationPass(flightList, s7);

        PassParameters s8 = s7;
        s8.isTarget = isOzone;
        interpolationPass(flightList, s8);

        PassParameters s9;
        s9.isSource = [](const FlightRecord& r) { return r.isGps() && r.gpsPressure > 0.0; };
        s9.sourceValues = [](const FlightRecord& r, double v[2]) { v[0] = r.gpsPressure; };
        s9.isTarget = isOzone;
        s9.setTarget = [](FlightRecord& r, const double v[2]) { r.gpsPressure = v[0]; };
        s9.start[0] = (config.pressureInstalled && !useStandardSurface) ? config.surfacePressure - pressureOffset
                                                                        : config.standardPressure;
        s9.zeroUnresolved = true;
        s9.removeFirstUnresolved = true;
        interpolationPass(flightList, s9);
    }
    if (config.pressureInstalled) { // 10
        PassParameters s;
        s.isSource = isPtu;
        s.sourceValues = [](const FlightRecord& r, double v[2]) { v[0] = r.height; };
        s.isTarget = isOzone;
        s.setTarget = [](FlightRecord& r, const double v[2]) { r.height = v[0]; };
        s.start[0] = config.stationAlt;
        s.removeFirstUnresolved = true;
        interpolationPass(flightList, s);
    }
}
