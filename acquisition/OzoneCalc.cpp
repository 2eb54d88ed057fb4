#include "OzoneCalc.h"

#include <algorithm>

namespace oz {

namespace {

// First row whose pressure is not above p; count when all are above.
std::size_t searchRow(const CorrectionTable& table, std::size_t count, double p)
{
    std::size_t i = 0;
    while (i < count && table.pressure[i] > p) {
        ++i;
    }
    return i;
}

std::size_t rowCount(const CorrectionTable& table)
{
    return std::min<std::size_t>(table.count, kTableRows);
}

// Shared part of both lookups; false when p lies below the last row.
bool lookup(const CorrectionTable& table, double p, double& factor)
{
    const std::size_t count = rowCount(table);
    if (count == 0) {
        factor = 1.0;
        return true;
    }
    const std::size_t i = searchRow(table, count, p);
    if (i == 0) {
        factor = 1.0;
        return true;
    }
    if (i == count) {
        return false;
    }
    if (table.pressure[i] == p) {
        factor = table.factor[i];
        return true;
    }
    const double dp = table.pressure[i - 1] - table.pressure[i];
    // Rows of equal pressure cannot be interpolated; the lower row wins.
    if (dp == 0.0) {
        factor = table.factor[i];
        return true;
    }
    factor = table.factor[i - 1] - (table.pressure[i - 1] - p) * (table.factor[i - 1] - table.factor[i]) / dp;
    return true;
}

bool validSlot(int k)
{
    return k >= 0 && k < 4;
}

bool validPressure(double p)
{
    return !(p < 1.0) && !(p > 1200.0);
}

} // namespace

double backgroundFactor(const CorrectionTable& table, double p)
{
    double f = 1.0;
    if (lookup(table, p, f)) {
        return f;
    }
    return table.factor[rowCount(table) - 1];
}

double efficiencyFactor(const CorrectionTable& table, double p)
{
    double f = 1.0;
    if (lookup(table, p, f)) {
        return f;
    }
    const std::size_t count = rowCount(table);
    const std::size_t last = count - 1;
    // One row: nothing to extrapolate from, so its factor holds below it.
    if (count < 2 || table.pressure[last - 1] == table.pressure[last]) {
        return table.factor[last];
    }
    const double s = (table.factor[last - 1] - table.factor[last]) / (table.pressure[last - 1] - table.pressure[last]);
    return s * p + (table.factor[last] - s * table.pressure[last]);
}

double BackgroundCurrent(const FlightConfig& cfg, const std::array<double, 4>& normalizedBackground, double p, int k)
{
    if (!validPressure(p) || !validSlot(k)) {
        return 0.0;
    }
    const double b = cfg.ozonesondes[k].background;
    if (cfg.backgroundTable.count == 0) {
        return b;
    }
    const double f = backgroundFactor(cfg.backgroundTable, p);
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
    return t * efficiencyFactor(cfg.efficiencyTable, p);
}

double OzonePartialPressure(const FlightConfig& cfg, const std::array<double, 4>& normalizedBackground, double p,
                            double cellCurrent, double pumpTemperature, int k)
{
    return (cellCurrent - BackgroundCurrent(cfg, normalizedBackground, p, k)) * 0.004307 * (pumpTemperature + 273.15) *
           CorrectedFlowTime(cfg, p, k);
}

std::array<double, 4> ReferBackgrounds(const FlightConfig& cfg)
{
    double f = 1.0;
    if (cfg.backgroundTable.count > 0 && cfg.surfacePressure > 100.0 && cfg.surfacePressure <= 1200.0) {
        f = backgroundFactor(cfg.backgroundTable, cfg.surfacePressure);
    }
    if (f == 0.0) {
        f = 1.0;
    }
    std::array<double, 4> out{};
    for (std::size_t k = 0; k < 4; ++k) {
        out[k] = cfg.ozonesondes[k].background / f;
    }
    return out;
}

} // namespace oz
