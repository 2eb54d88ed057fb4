// Profile building: carrying each instrument's values to the other records
// by time interpolation, and the two hypsometric integrations.

#include <algorithm>

#include "Atmosphere.h"
#include "K4.h"

namespace oz {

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

namespace {

// A pass over any callables. profilePasses gives it lambdas, so the tests and
// copies made on every record of the flight inline; through std::function the
// calls cost more than the pass itself.
template <typename IsSource, typename SourceValues, typename IsTarget, typename SetTarget> struct Pass {
    IsSource isSource;
    SourceValues sourceValues;
    IsTarget isTarget;
    SetTarget setTarget;
    double start[2] = {0.0, 0.0};
    bool zeroUnresolved = false;
    bool removeFirstUnresolved = false;
};

template <typename IsSource, typename SourceValues, typename IsTarget, typename SetTarget>
Pass<IsSource, SourceValues, IsTarget, SetTarget> makePass(IsSource isSource, SourceValues sourceValues,
                                                           IsTarget isTarget, SetTarget setTarget, double start0,
                                                           double start1 = 0.0)
{
    Pass<IsSource, SourceValues, IsTarget, SetTarget> p{isSource, sourceValues, isTarget, setTarget};
    p.start[0] = start0;
    p.start[1] = start1;
    return p;
}

template <typename P> void runPass(RecordList& list, const P& pass)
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

} // namespace

void K4::interpolationPass(RecordList& list, const PassParameters& pass)
{
    runPass(list, pass);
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
    const auto setTU = [](FlightRecord& r, const double v[2]) {
        r.temperature = v[0];
        r.humidity = v[1];
    };
    const double startT =
        useStandardSurface ? config.standardTemperature : config.surfaceTemperature - temperatureOffset;
    const double startU = useStandardSurface ? config.standardHumidity : config.surfaceHumidity - humidityOffset;
    const double startP = useStandardSurface ? config.standardPressure : config.surfacePressure - pressureOffset;

    if (config.gpsInstalled) { // 1
        runPass(flightList, makePass(isPtu, ptuTU, isGps, setTU, startT, startU));
        gpsPressureIntegration(); // 2
    }
    if (config.pressureInstalled) { // 3, 4
        ptuHeightIntegration();
        auto s = makePass(
            isPtu, [this](const FlightRecord& r, double v[2]) { v[0] = pCorr(r); }, isOzone,
            [](FlightRecord& r, const double v[2]) { r.pressure = v[0]; }, startP);
        s.removeFirstUnresolved = true;
        runPass(flightList, s);
    }
    { // 5
        auto s = makePass(isPtu, ptuTU, isOzone, setTU, startT, startU);
        s.removeFirstUnresolved = true;
        runPass(flightList, s);
    }
    if (hasExtendedPtu) { // 6
        auto s = makePass(
            isPtu, [](const FlightRecord& r, double v[2]) { v[0] = r.tHumidity; }, isOzone,
            [](FlightRecord& r, const double v[2]) { r.tHumidity = v[0]; }, startT);
        s.removeFirstUnresolved = true;
        runPass(flightList, s);
    }
    if (config.gpsInstalled) { // 7, 8, 9
        const auto gpsAltitude = [](const FlightRecord& r, double v[2]) { v[0] = r.altitude; };
        const auto setGpsAltitude = [](FlightRecord& r, const double v[2]) { r.gpsAltitude = v[0]; };
        // Only a position with a fix carries an altitude.
        const auto isGpsFix = [](const FlightRecord& r) { return r.isGps() && r.hasFix(); };
        auto s7 = makePass(isGpsFix, gpsAltitude, isPtu, setGpsAltitude, config.stationAlt);
        s7.removeFirstUnresolved = true;
        runPass(flightList, s7);

        auto s8 = makePass(isGpsFix, gpsAltitude, isOzone, setGpsAltitude, config.stationAlt);
        s8.removeFirstUnresolved = true;
        runPass(flightList, s8);

        auto s9 = makePass([](const FlightRecord& r) { return r.isGps() && r.gpsPressure > 0.0; },
                           [](const FlightRecord& r, double v[2]) { v[0] = r.gpsPressure; }, isOzone,
                           [](FlightRecord& r, const double v[2]) { r.gpsPressure = v[0]; },
                           (config.pressureInstalled && !useStandardSurface) ? config.surfacePressure - pressureOffset
                                                                             : config.standardPressure);
        s9.zeroUnresolved = true;
        s9.removeFirstUnresolved = true;
        runPass(flightList, s9);
    }
    if (config.pressureInstalled) { // 10
        auto s = makePass(
            isPtu, [](const FlightRecord& r, double v[2]) { v[0] = r.height; }, isOzone,
            [](FlightRecord& r, const double v[2]) { r.height = v[0]; }, config.stationAlt);
        s.removeFirstUnresolved = true;
        runPass(flightList, s);
    }
}

} // namespace oz
