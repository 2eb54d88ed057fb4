#pragma once
// The tropopauses of a sounding: the thermal one by the WMO (1957) lapse-rate
// rule (first and second) and the ozone one by the criteria of Bethan,
// Vaughan and Reid (1996). Both work on levels ordered by height, as an
// ascent gives them after averaging into thin layers.

#include <span>

namespace oz {

struct SoundingLevel {
    double pressure = 0.0;    // hPa
    double height = 0.0;      // m
    double temperature = 0.0; // degC
    double mixingRatio = 0.0; // ozone, ppbv (only the ozone rule reads it)
    double humidity = 0.0;    // %, of the radiosonde's levels (no rule reads it); NaN: none
};

struct TropopauseLevel {
    bool found = false;
    double pressure = 0.0;    // hPa
    double height = 0.0;      // m
    double temperature = 0.0; // degC
};

struct ThermalTropopauses {
    TropopauseLevel first;
    TropopauseLevel second;
};

namespace Tropopause {
inline constexpr double kLowestPressure = 500.0;    // hPa: the first is searched above this level
inline constexpr double kLapseLimit = 2.0;          // K/km
inline constexpr double kLapseDepth = 2000.0;       // m over which the mean lapse rate stays within the limit
inline constexpr double kStableBreakLapse = 3.0;    // K/km: a layer this steep above the first allows a second
inline constexpr double kStableBreakDepth = 1000.0; // m
inline constexpr double kOzoneGradient = 60.0;      // ppbv/km
inline constexpr double kOzoneAtLevel = 80.0;       // ppbv
inline constexpr double kOzoneAbove = 110.0;        // ppbv
inline constexpr double kOzoneAboveFrom = 500.0;    // m above the level
inline constexpr double kOzoneAboveTo = 1500.0;     // m above the level
} // namespace Tropopause

// levels: ascending in height; the lapse rates are taken between neighbours.
[[nodiscard]] ThermalTropopauses thermalTropopauses(std::span<const SoundingLevel> levels);
[[nodiscard]] TropopauseLevel ozoneTropopause(std::span<const SoundingLevel> levels);

} // namespace oz
