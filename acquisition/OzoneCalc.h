#pragma once
// Live ozone partial pressure from the cell current, with the flight's
// background and pump-efficiency tables.

#include <array>

#include "CorrectionTable.h"
#include "FlightConfig.h"

// Table lookups: 1 (background) or the first factor above the first row;
// straight lines between rows; below the last row the background keeps the
// last factor and the efficiency is extrapolated along the last two rows.

namespace oz {

[[nodiscard]] double backgroundFactor(const CorrectionTable& table, double p);
[[nodiscard]] double efficiencyFactor(const CorrectionTable& table, double p);

[[nodiscard]] double BackgroundCurrent(const FlightConfig& cfg, const std::array<double, 4>& normalizedBackground,
                                       double p, int k);
[[nodiscard]] double CorrectedFlowTime(const FlightConfig& cfg, double p, int k);
[[nodiscard]] double OzonePartialPressure(const FlightConfig& cfg, const std::array<double, 4>& normalizedBackground,
                                          double p, double cellCurrent, double pumpTemperature, int k);
// Background currents referred to the surface pressure.
[[nodiscard]] std::array<double, 4> ReferBackgrounds(const FlightConfig& cfg);

} // namespace oz
