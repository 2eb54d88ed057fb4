#include "OzoneCalc.h"

#include "OzonePhysics.h"

namespace oz {

namespace {

bool validSlot(int k)
{
    return k >= 0 && k < 4;
}

bool validPressure(double p)
{
    return !(p < 1.0) && !(p > 1200.0);
}

} // namespace

double BackgroundCurrent(const FlightConfig& cfg, const std::array<double, 4>& normalizedBackground, double p, int k)
{
    if (!validPressure(p) || !validSlot(k)) {
        return 0.0;
    }
    const double b = cfg.ozonesondes[k].background;
    if (cfg.backgroundTable.count == 0) {
        return b;
    }
    const double f = Ozone::acq::backgroundFactor(cfg.backgroundTable, p);
    if (normalizedBackground[k] != 0.0) {
        return normalizedBackground[k] * f;
    }
    return b;
}

double CorrectedFlowTime(const FlightConfig& cfg, double p, int k)
{
    if (!validPressure(p) || !validSlot(k)) {
        return 1.0;
    }
    const double t = cfg.ozonesondes[k].flowTime;
    if (cfg.efficiencyTable.count == 0) {
        return t;
    }
    return t * Ozone::acq::efficiencyFactor(cfg.efficiencyTable, p);
}

double OzonePartialPressure(const FlightConfig& cfg, const std::array<double, 4>& normalizedBackground, double p,
                            double cellCurrent, double pumpTemperature, int k)
{
    return Ozone::cellOzone(cellCurrent, BackgroundCurrent(cfg, normalizedBackground, p, k), pumpTemperature,
                            CorrectedFlowTime(cfg, p, k));
}

std::array<double, 4> ReferBackgrounds(const FlightConfig& cfg)
{
    std::array<double, 4> out{};
    for (std::size_t k = 0; k < 4; ++k) {
        out[k] = Ozone::acq::referToSurface(cfg.backgroundTable, cfg.surfacePressure, cfg.ozonesondes[k].background);
    }
    return out;
}

} // namespace oz
