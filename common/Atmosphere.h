#pragma once
// Hypsometric relations with the virtual temperature of moist air.
// P hPa, T degC, U % relative humidity, heights m; temperatures returned in K.

namespace oz {

inline constexpr double kInvalidValue = -9999.9; // the post-processor's "cannot be computed"

[[nodiscard]] double saturationVaporPressure(double t);
[[nodiscard]] double virtualTemperature(double p, double t, double u);

// The two programs differ only in when a height step is valid.
enum class StepValidity {
    Acquisition,  // P1 > 0 and P2 > 0
    PostProcessor // also none of the six values is the invalid marker
};

[[nodiscard]] double heightStep(double h1, double p1, double t1, double u1, double p2, double t2, double u2,
                                StepValidity validity);
[[nodiscard]] double pressureStep(double p1, double z1, double t1, double u1, double z2, double t2, double u2);

} // namespace oz
