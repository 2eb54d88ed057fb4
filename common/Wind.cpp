#include "Wind.h"

#include <cmath>
#include <numbers>

namespace oz {

namespace Wind {

double degToRad(double deg)
{
    return deg * std::numbers::pi * (1.0 / 180.0);
}

double radToDeg(double rad)
{
    return rad * 180.0 * (1.0 / std::numbers::pi);
}

namespace {

double azimuthImpl(double lat1, double lon1, double lat2, double lon2)
{
    const double phi1 = degToRad(lat1);
    const double phi2 = degToRad(lat2);
    double bearing;
    if (std::fabs(std::cos(phi1)) <= 1e-11) {
        bearing = phi1 > 0 ? std::numbers::pi : 0.0;
    } else {
        const double dLambda = degToRad(lon2) - degToRad(lon1);
        const double y = std::sin(dLambda) * std::cos(phi2);
        const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda);
        bearing = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x);
        bearing = std::fmod(bearing, 2.0 * std::numbers::pi);
    }
    double deg = radToDeg(bearing);
    if (deg < 0)
        deg += 360.0;
    return deg;
}

template <typename Distance>
WindResult windImpl(long timeStep, double lat1, double lon1, double alt1, double lat2, double lon2, double alt2,
                    Distance distance)
{
    WindResult r;
    if (timeStep <= 0)
        return r;
    const double d = distance(lat1, lon1, alt1, lat2, lon2, alt2);
    r.speed = d / static_cast<double>(timeStep);
    if (!(r.speed >= 0.05)) {
        r.speed = 0.0;
        return r;
    }
    r.direction = std::fmod(azimuthImpl(lat1, lon1, lat2, lon2) + 180.0, 360.0);
    return r;
}

} // namespace

namespace acq {

double ClampedAcos(double x)
{
    if (x > 1.0)
        x = 1.0;
    if (x < -1.0)
        x = -1.0;
    return std::acos(x);
}

void GeodeticToEcef(double lat, double lon, double alt, double& x, double& y, double& z)
{
    const double phi = degToRad(lat);
    const double lambda = degToRad(lon);
    const double s = std::sin(phi);
    const double n = kGrs80A / std::sqrt(1.0 - kGrs80E2 * s * s);
    x = (n + alt) * std::cos(phi) * std::cos(lambda);
    y = (n + alt) * std::cos(phi) * std::sin(lambda);
    z = (n * (1.0 - kGrs80E2) + alt) * s;
}

double EcefDistance(double lat1, double lon1, double alt1, double lat2, double lon2, double alt2)
{
    double x1, y1, z1, x2, y2, z2;
    GeodeticToEcef(lat1, lon1, alt1, x1, y1, z1);
    GeodeticToEcef(lat2, lon2, alt2, x2, y2, z2);
    const double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double ElevationAngle(double lat1, double lon1, double alt1, double lat2, double lon2, double alt2)
{
    const double g = EcefDistance(lat1, lon1, alt1, lat2, lon2, alt1);
    if (!(g > 0.0))
        return 90.0;
    const double s = EcefDistance(lat1, lon1, alt1, lat2, lon2, alt2);
    double l = alt2 - alt1;
    double sign = 1.0;
    if (l < 0) {
        sign = -1.0;
        l = std::fabs(l);
    }
    if (s == 0.0)
        return 0.0;
    return radToDeg(ClampedAcos((g * g + s * s - l * l) / (2.0 * g * s))) * sign;
}

double Azimuth(double lat1, double lon1, double lat2, double lon2)
{
    return azimuthImpl(lat1, lon1, lat2, lon2);
}

void LookAngles(double stationLat, double stationLon, double stationAlt, double lat, double lon, double alt,
                double& azimuth, double& elevation, double& range)
{
    azimuth = Azimuth(stationLat, stationLon, lat, lon);
    elevation = ElevationAngle(stationLat, stationLon, stationAlt, lat, lon, alt);
    range = EcefDistance(stationLat, stationLon, stationAlt, lat, lon, alt);
}

WindResult WindFromPositions(long timeStep, double lat1, double lon1, double alt1, double lat2, double lon2,
                             double alt2)
{
    return windImpl(timeStep, lat1, lon1, alt1, lat2, lon2, alt2, EcefDistance);
}

} // namespace acq

namespace post {

double SurfaceDistance(double lat1, double lon1, double /*alt1*/, double lat2, double lon2, double /*alt2*/)
{
    const double phi1 = degToRad(lat1);
    const double phi2 = degToRad(lat2);
    const double dPhi = phi2 - phi1;
    const double dLambda = degToRad(lon2) - degToRad(lon1);
    const double sp = std::sin(dPhi / 2.0);
    const double sl = std::sin(dLambda / 2.0);
    double a = sp * sp + std::cos(phi1) * std::cos(phi2) * sl * sl;
    // Rounding can push A a hair past 1 for antipodal points.
    if (a > 1.0)
        a = 1.0;
    return 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a)) * kSphereRadius;
}

double Azimuth(double lat1, double lon1, double lat2, double lon2)
{
    return azimuthImpl(lat1, lon1, lat2, lon2);
}

WindResult WindFromPositions(long timeStep, double lat1, double lon1, double alt1, double lat2, double lon2,
                             double alt2)
{
    return windImpl(timeStep, lat1, lon1, alt1, lat2, lon2, alt2, SurfaceDistance);
}

} // namespace post

} // namespace Wind

} // namespace oz
