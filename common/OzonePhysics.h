#pragma once
// The ozone physics of both programs: the cell equation of the electrochemical
// concentration cell and the lookups in the two correction tables (.bkg scales
// the cell background, .eff the pump flow time).
//
// The table interpolation is one: 1 at or above the first row, straight lines
// between rows, below the last row the background holds the last factor and
// the efficiency is extrapolated along the last two rows. The two programs
// then differ, and each keeps what its users have always seen:
//  - acq, o3's live value: the lookups take any pressure; the equation gives a
//    background of 0 and a flow time of 1 s outside 1 to 1200 hPa; the
//    background is referred to the surface pressure only when that lies in
//    100 to 1200 hPa; the value is not limited.
//  - post, ozproc's profile: the lookups give 1 outside 0.5 to 1200 hPa; the
//    background is referred to the surface pressure (less the pressure offset)
//    whenever that and the background are above 0; the caller rejects values
//    outside -100 to 500 nb.
// sondesim runs the post variant backwards, so ozproc gets back what it sent.

#include "CorrectionTable.h"

namespace oz {

namespace Ozone {

// nb per uA, kelvin and second per 100 ml.
inline constexpr double kCellConstant = 0.004307;
inline constexpr double kZeroCelsius = 273.15;
// Half the factor that turns nb times an interval of ln p into Dobson units:
// the trapezoid of two partial pressures times this is the layer's column.
inline constexpr double kColumnFactor = 0.39453635;

enum class BelowLastRow { Hold, Extrapolate };

// A table's factor at pressure p, for a table of falling pressures; 1 for an empty table.
[[nodiscard]] double tableFactor(const CorrectionTable& table, double p, BelowLastRow below);

// Partial pressure (nb) from the cell current and background (uA), the pump
// temperature (degC) and the flow time (s per 100 ml).
[[nodiscard]] double cellOzone(double current, double background, double pumpTemperature, double flowTime);

// A configured background divided by the background table's factor at the
// surface: so scaled by the factor along the profile it is the configured one
// at the surface. An unusable factor (0) leaves it as configured.
[[nodiscard]] double referredBackground(double background, double surfaceFactor);

namespace acq {

[[nodiscard]] double backgroundFactor(const CorrectionTable& table, double p);
[[nodiscard]] double efficiencyFactor(const CorrectionTable& table, double p);
// The background referred to the surface pressure.
[[nodiscard]] double referToSurface(const CorrectionTable& backgroundTable, double surfacePressure, double background);

} // namespace acq

namespace post {

[[nodiscard]] double backgroundFactor(const CorrectionTable& table, double p);
[[nodiscard]] double efficiencyFactor(const CorrectionTable& table, double p);
// The background referred to the surface pressure p0.
[[nodiscard]] double referToSurface(const CorrectionTable& backgroundTable, double p0, double background);
// Partial pressure (nb) at p, the background already referred to the surface;
// not checked against the plausible range.
[[nodiscard]] double partialPressure(const CorrectionTable& backgroundTable, const CorrectionTable& efficiencyTable,
                                     double p, double current, double pumpTemperature, double referred,
                                     double flowTime);
// The cell current (uA) that partialPressure turns into ozone nb.
[[nodiscard]] double cellCurrentFor(const CorrectionTable& backgroundTable, const CorrectionTable& efficiencyTable,
                                    double p, double ozone, double pumpTemperature, double referred, double flowTime);

} // namespace post

} // namespace Ozone

} // namespace oz
