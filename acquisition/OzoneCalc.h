#pragma once
// Live ozone partial pressure from the cell current, with the flight's
// background and pump-efficiency tables (the acq variant of OzonePhysics.h).

#include <array>

#include "FlightConfig.h"

namespace oz {

[[nodiscard]] double BackgroundCurrent(const FlightConfig& cfg, const std::array<double, 4>& normalizedBackground,
                                       double p, int k);
[[nodiscard]] double CorrectedFlowTime(const FlightConfig& cfg, double p, int k);
[[nodiscard]] double OzonePartialPressure(const FlightConfig& cfg, const std::array<double, 4>& normalizedBackground,
                                          double p, double cellCurrent, double pumpTemperature, int k);
// Background currents referred to the surface pressure.
[[nodiscard]] std::array<double, 4> ReferBackgrounds(const FlightConfig& cfg);

} // namespace oz
