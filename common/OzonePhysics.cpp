#include "OzonePhysics.h"

#include <algorithm>

namespace oz {

namespace Ozone {

namespace {

// Pressures outside these make ozproc's lookups give no correction.
constexpr double kPostLowest = 0.5;
constexpr double kPostHighest = 1200.0;

bool postInRange(double p)
{
    return !(p > kPostHighest || p < kPostLowest);
}

} // namespace

double tableFactor(const CorrectionTable& t, double p, BelowLastRow below)
{
    const std::size_t n = std::min<std::size_t>(t.count, kTableRows);
    if (n == 0) {
        return 1.0;
    }
    // First row whose pressure is not above p; n when all are above. Rows
    // i - 1 and i can then never share a pressure.
    std::size_t i = 0;
    while (i < n && t.pressure[i] > p) {
        ++i;
    }
    if (i == 0) {
        return 1.0;
    }
    if (i == n) {
        // One row, or two of one pressure: nothing to extrapolate from.
        if (below == BelowLastRow::Hold || n < 2 || t.pressure[n - 2] == t.pressure[n - 1]) {
            return t.factor[n - 1];
        }
        const double s = (t.factor[n - 2] - t.factor[n - 1]) / (t.pressure[n - 2] - t.pressure[n - 1]);
        return p * s + (t.factor[n - 1] - t.pressure[n - 1] * s);
    }
    if (t.pressure[i] == p) {
        return t.factor[i];
    }
    return t.factor[i - 1] -
           (t.pressure[i - 1] - p) * (t.factor[i - 1] - t.factor[i]) / (t.pressure[i - 1] - t.pressure[i]);
}

double cellOzone(double current, double background, double pumpTemperature, double flowTime)
{
    return (current - background) * kCellConstant * (pumpTemperature + kZeroCelsius) * flowTime;
}

double referredBackground(double background, double surfaceFactor)
{
    return surfaceFactor == 0.0 ? background : background / surfaceFactor;
}

namespace acq {

double backgroundFactor(const CorrectionTable& table, double p)
{
    return tableFactor(table, p, BelowLastRow::Hold);
}

double efficiencyFactor(const CorrectionTable& table, double p)
{
    return tableFactor(table, p, BelowLastRow::Extrapolate);
}

double referToSurface(const CorrectionTable& backgroundTable, double surfacePressure, double background)
{
    const bool usable = surfacePressure > 100.0 && surfacePressure <= 1200.0;
    return referredBackground(background, usable ? backgroundFactor(backgroundTable, surfacePressure) : 1.0);
}

} // namespace acq

namespace post {

double backgroundFactor(const CorrectionTable& table, double p)
{
    return postInRange(p) ? tableFactor(table, p, BelowLastRow::Hold) : 1.0;
}

double efficiencyFactor(const CorrectionTable& table, double p)
{
    return postInRange(p) ? tableFactor(table, p, BelowLastRow::Extrapolate) : 1.0;
}

double referToSurface(const CorrectionTable& backgroundTable, double p0, double background)
{
    // The lookup's pressure range does not apply here.
    if (backgroundTable.count == 0 || !(p0 > 0.0) || !(background > 0.0)) {
        return background;
    }
    return referredBackground(background, tableFactor(backgroundTable, p0, BelowLastRow::Hold));
}

double partialPressure(const CorrectionTable& backgroundTable, const CorrectionTable& efficiencyTable, double p,
                       double current, double pumpTemperature, double referred, double flowTime)
{
    // The efficiency multiplies last, after the flow time, as ozproc always did.
    return cellOzone(current, referred * backgroundFactor(backgroundTable, p), pumpTemperature, flowTime) *
           efficiencyFactor(efficiencyTable, p);
}

double cellCurrentFor(const CorrectionTable& backgroundTable, const CorrectionTable& efficiencyTable, double p,
                      double ozone, double pumpTemperature, double referred, double flowTime)
{
    const double background = referred * backgroundFactor(backgroundTable, p);
    const double gain =
        kCellConstant * (pumpTemperature + kZeroCelsius) * flowTime * efficiencyFactor(efficiencyTable, p);
    return gain > 0.0 ? ozone / gain + background : background;
}

} // namespace post

} // namespace Ozone

} // namespace oz
