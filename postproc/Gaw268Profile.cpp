#include "Gaw268Profile.h"

#include <cmath>

#include "FlightMetadata.h"
#include "K4.h"
#include "OzonePhysics.h"
#include "SondeMetadata.h"
#include "TextFormat.h"

namespace oz {

double Gaw268Sonde::totalUncertainty() const
{
    // The residual's uncertainty is its own, independent of the profile's.
    return std::hypot(measuredUncertainty, residualUncertainty);
}

std::string loadGaw268Inputs(K4& k4, const std::string& settingsPath, const std::string& configPath)
{
    std::string problem;
    k4.gawInputsLoaded = {}; // nothing of an earlier flight stays
    const std::string sidecar = metadataSidecarPath(configPath);
    k4.gawParameters = Gaw268::readParameters(settingsPath, sidecar, problem);
    if (!problem.empty())
        return problem;
    for (unsigned k = 0; k < k4.maxOzonesonde && k < 4; ++k) {
        Gaw268::SondeInputs in;
        in.flowTime = k4.config.ozonesondes[k].flowTime;
        const std::string message = readSondeMetadata(settingsPath, sidecar, static_cast<int>(k), in);
        if (!message.empty()) {
            k4.gawInputsLoaded = {};
            return message;
        }
        if (k4.gawParameters.background == Gaw268::Background::Ib2 && k4.processing == ProcessingMode::Gaw268 &&
            in.ib2 < 0.0) {
            k4.gawInputsLoaded = {};
            return formatC("The value 'ib2' of ozonesonde %u is missing: the settings take the background as I_B2.",
                           k + 1);
        }
        if (!(in.flowTime > 0.0)) {
            k4.gawInputsLoaded = {};
            return formatC("Ozonesonde %u has no flow time in the flight configuration; the gaw268 processing needs "
                           "it.",
                           k + 1);
        }
        k4.gawInputs[k] = in;
        k4.gawInputsLoaded[k] = true;
    }
    return "";
}

const Gaw268Level* K4::gaw268Level(const FlightRecord& r) const
{
    const auto it = m_gaw268Index.find(&r);
    if (it == m_gaw268Index.end())
        return nullptr;
    return &gaw268[it->second.first].levels[it->second.second];
}

void K4::gaw268Profile()
{
    gaw268 = {};
    m_gaw268Index.clear();
    if (!isModernProcessing(processing))
        return;
    const Gaw268::Method method = processingMethod(processing);
    const double p0 = config.pressureInstalled ? config.surfacePressure : config.standardPressure;
    for (unsigned k = 0; k < 4; ++k) {
        if (!gawInputsLoaded[k])
            continue;
        Gaw268Sonde& sonde = gaw268[k];
        std::vector<Gaw268::Sample> samples;
        std::vector<FlightRecord*> records;
        std::size_t surfaceCount = 0;
        const auto take = [&](FlightRecord& r, double p) {
            if (r.cellCurrent == kInvalidOzone || r.pumpTemperature == kInvalidOzone || !(p > 0.0))
                return;
            // One segment: the cell's current runs on through the burst, so the
            // smoothing of the measured current stays centred on the last
            // ascent levels (cut there, it lagged them by 1 to 2 %).
            samples.push_back({r.time * 86400.0, p, r.cellCurrent, r.pumpTemperature, 0});
            records.push_back(&r);
        };
        for (FlightRecord* r = surfaceList.first; r; r = r->next)
            if (r->isOzone() && r->ozonesonde == k + 1)
                take(*r, r->pressure);
        surfaceCount = records.size();
        for (FlightRecord* r = flightList.first; r; r = r->next)
            if (r->isOzone() && r->ozonesonde == k + 1)
                take(*r, config.pressureInstalled ? r->pressure : r->gpsPressure);
        const double launch = launchRecord ? launchRecord->time * 86400.0 : std::nan("");
        const std::vector<Gaw268::Level> levels = Gaw268::process(gawParameters, method, gawInputs[k], samples, launch);
        sonde.computed = true;
        sonde.beta = method == Gaw268::Method::Trc
                         ? Gaw268::beta(gawParameters, gawInputs[k].maker, gawInputs[k].solution)
                         : 0.0;
        sonde.pumpTable = Gaw268::pumpTableFor(method, gawInputs[k].maker);
        sonde.levels.reserve(levels.size());
        std::vector<double> surfaceValues;
        double surfaceUncertainty = 0.0;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            FlightRecord& r = *records[i];
            sonde.levels.push_back({&r, samples[i].pressure, levels[i].ozone, levels[i].uncertainty, levels[i].random});
            m_gaw268Index[&r] = {k, i};
            // The modern value is the profile of this mode: exports and plots show it.
            r.ozonePressure = levels[i].ozone;
            if (i < surfaceCount) {
                surfaceValues.push_back(levels[i].ozone);
                surfaceUncertainty = levels[i].uncertainty;
            }
        }
        sonde.surfaceOzone = surfaceWindowValue(surfaceValues);

        // The column by the classic rule: from the surface value at P0, each
        // record after launch and before burst whose pressure falls.
        std::vector<Gaw268::ColumnPoint> points;
        if (launchRecord) {
            if (p0 > 0.0)
                points.push_back({p0, sonde.surfaceOzone, surfaceUncertainty, 0.0});
            double last = 0.0;
            for (std::size_t i = surfaceCount; i < sonde.levels.size(); ++i) {
                const Gaw268Level& l = sonde.levels[i];
                if (l.record->time < launchRecord->time || (burstRecord && l.record->time >= burstRecord->time))
                    continue;
                if (last > 0.0 && l.pressure >= last)
                    continue;
                if (last == 0.0 && p0 > 0.0 && l.pressure >= p0)
                    continue;
                points.push_back({l.pressure, l.ozone, l.uncertainty, l.random});
                last = l.pressure;
            }
        }
        const Gaw268::Column column = Gaw268::integrateColumn(points, Ozone::kColumnFactor);
        sonde.measured = column.value;
        sonde.measuredUncertainty = column.uncertainty;
        // Above the burst: the classic residual, by a constant mixing ratio
        // scaled to the modern last layer, from a table as it is.
        sonde.residual = residualOzone[k];
        if (!residualByTable && topLayerRatio[k] > 0.0)
            sonde.residual = residualOzone[k] * column.topRatio / topLayerRatio[k];
        sonde.residualUncertainty = gawParameters.uResidualRelative * std::abs(sonde.residual);
        // The inputs' ranges keep every value a number; should one not be, no
        // column is given rather than inf or nan.
        if (!std::isfinite(sonde.total()) || !std::isfinite(sonde.totalUncertainty()))
            sonde.computed = false;
    }
}

std::string gaw268Summary(const K4& k4)
{
    std::string out;
    for (unsigned k = 0; k < 4; ++k) {
        const Gaw268Sonde& s = k4.gaw268[k];
        if (!s.computed)
            continue;
        const double classic = k4.measuredOzone[k] + k4.residualOzone[k];
        const double modern = s.total();
        const char* mode = processingModeName(k4.processing);
        out += formatC("Ozonesonde #%u %s: total = %1.1f +- %1.1f (%1.1f %%), measured = %1.1f +- %1.1f, "
                       "residual = %1.1f; classic total = %1.1f; %s - classic = %1.1f (%1.1f %%)\n",
                       k + 1, mode, modern, s.totalUncertainty(),
                       modern > 0.0 ? 100.0 * s.totalUncertainty() / modern : 0.0, s.measured, s.measuredUncertainty,
                       s.residual, classic, mode, modern - classic,
                       classic > 0.0 ? 100.0 * (modern - classic) / classic : 0.0);
    }
    return out;
}

} // namespace oz
