#include "K4.h"

namespace oz {

K4::K4() = default;
K4::~K4() = default;

void K4::clearConfig()
{
    config = FlightConfig{};
    configProblem.clear();
}

void K4::freeWinds()
{
    windList.clear();
    m_windStore.clear();
}

void K4::freeSamples()
{
    launchRecord = nullptr;
    launchDetected = false;
    burstRecord = nullptr;
    surfaceList.clear();
    flightList.clear();
    m_surfaceStore.clear();
    m_flightStore.clear();
    m_rawFrames.clear();
    freeWinds();
    plotPoints.clear();
    hasExtendedPtu = false;
    hasExtendedGps = false;
}

namespace {

void clearComputed(FlightRecord& r)
{
    r.flags = 0;
    if (r.isPtu()) {
        r.height = 0.0;
        r.gpsAltitude = 0.0;
        r.ascentRate = 0.0;
    } else if (r.isGps()) {
        r.temperature = 0.0;
        r.humidity = 0.0;
        r.gpsPressure = 0.0;
        r.ascentRate = 0.0;
    } else if (r.isOzone()) {
        r.pressure = 0.0;
        r.temperature = 0.0;
        r.humidity = 0.0;
        r.tHumidity = 0.0;
        r.gpsAltitude = 0.0;
        r.gpsPressure = 0.0;
        r.height = 0.0;
        r.ozonePressure = 0.0;
    }
}

} // namespace

void K4::restoreLists()
{
    relinkLists(false);
}

void K4::relinkLists(bool clearComputedFields)
{
    surfaceList.clear();
    flightList.clear();
    // Only a GPS record's altitude is ever replaced (by the pressure anchor), so
    // only those are touched past their first cache line.
    const auto restore = [clearComputedFields](FlightRecord& r) {
        if (r.isGps())
            r.altitude = r.importedAltitude;
        if (clearComputedFields)
            clearComputed(r);
    };
    m_surfaceStore.forEach([&](FlightRecord& r) {
        restore(r);
        surfaceList.append(&r);
    });
    m_flightStore.forEach([&](FlightRecord& r) {
        restore(r);
        flightList.append(&r);
    });
}

void K4::clearRunResults()
{
    clockStepBack = 0.0;
    clockStepTime = 0.0;
    measuredOzone = {};
    residualOzone = {};
    launchRecord = nullptr;
    launchDetected = false;
    burstRecord = nullptr;
}

void K4::clearResults(RecordList& list)
{
    for (FlightRecord* r = list.first; r; r = r->next)
        clearComputed(*r);
    clearRunResults();
}

} // namespace oz
