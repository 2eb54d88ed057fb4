#include "Atmosphere.h"

#include <cmath>
#include <initializer_list>

namespace oz {

double saturationVaporPressure(double t)
{
    return 6.1121 * std::exp(17.502 * t / (240.97 + t));
}

double virtualTemperature(double p, double t, double u)
{
    if (u > 0.0 && u < 100.0 && p > 0.0)
        return (t + 273.15) * (1.0 + 0.37821 * u * saturationVaporPressure(t) / (100.0 * p));
    return t + 273.15;
}

double heightStep(double h1, double p1, double t1, double u1, double p2, double t2, double u2, StepValidity validity)
{
    bool valid = p1 > 0.0 && p2 > 0.0;
    if (valid && validity == StepValidity::PostProcessor) {
        for (double v : {p1, t1, u1, p2, t2, u2})
            if (v == kInvalidValue)
                valid = false;
    }
    if (!valid)
        return h1;
    return h1 + 29.2894 * ((virtualTemperature(p1, t1, u1) + virtualTemperature(p2, t2, u2)) / 2.0) * std::log(p1 / p2);
}

double pressureStep(double p1, double z1, double t1, double u1, double z2, double t2, double u2)
{
    if (p1 <= 0.0 || z2 == z1)
        return p1;
    const double tv1 = virtualTemperature(p1, t1, u1);
    const double tv2 = virtualTemperature(p1, t2, u2);
    return p1 * std::exp(-9.80665 * (z2 - z1) / (287.04 * (tv1 + tv2) / 2.0));
}

} // namespace oz
