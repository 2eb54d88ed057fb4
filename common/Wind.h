#pragma once
// Geodetic functions for winds from GPS positions. The acquisition program
// works on the GRS 80 ellipsoid in three dimensions; the post-processor uses
// a great-circle distance on a sphere. Both sets have the same names.

namespace oz {

namespace Wind {

inline constexpr double kGrs80A = 6378137.0;
inline constexpr double kGrs80E2 = 0.006694380022903416;
inline constexpr double kSphereRadius = 6378137.0;

[[nodiscard]] double degToRad(double deg);
[[nodiscard]] double radToDeg(double rad);

struct WindResult {
    double speed = 0.0;     // m/s
    double direction = 0.0; // degrees the wind blows from, [0, 360)
};

namespace acq {

[[nodiscard]] double ClampedAcos(double x);
void GeodeticToEcef(double lat, double lon, double alt, double& x, double& y, double& z);
[[nodiscard]] double EcefDistance(double lat1, double lon1, double alt1, double lat2, double lon2, double alt2);
[[nodiscard]] double ElevationAngle(double lat1, double lon1, double alt1, double lat2, double lon2, double alt2);
[[nodiscard]] double Azimuth(double lat1, double lon1, double lat2, double lon2);
void LookAngles(double stationLat, double stationLon, double stationAlt, double lat, double lon, double alt,
                double& azimuth, double& elevation, double& range);
[[nodiscard]] WindResult WindFromPositions(long timeStep, double lat1, double lon1, double alt1, double lat2,
                                           double lon2, double alt2);

} // namespace acq

namespace post {

[[nodiscard]] double SurfaceDistance(double lat1, double lon1, double alt1, double lat2, double lon2, double alt2);
[[nodiscard]] double Azimuth(double lat1, double lon1, double lat2, double lon2);
[[nodiscard]] WindResult WindFromPositions(long timeStep, double lat1, double lon1, double alt1, double lat2,
                                           double lon2, double alt2);

} // namespace post

} // namespace Wind

} // namespace oz
