#pragma once
// Turns a real sounding (CSV of pressure, temperature, humidity, altitude and
// ozone partial pressure per level) into a raw log and a flight configuration:
// PTU, GPS and ozone frames per level, the cell current from the ozone
// equation with a known calibration.

#include <string>
#include <vector>

namespace oz {

namespace realdata {

struct Level {
    double pressure = 0.0;    // hPa
    double temperature = 0.0; // degC
    double humidity = 0.0;    // %
    double altitude = 0.0;    // m
    double ozone = 0.0;       // nb
};

[[nodiscard]] bool readSounding(const std::string& csvPath, std::vector<Level>& levels, std::string& error);

// Writes base.raw and base.cfg; one level per `stepSeconds`.
[[nodiscard]] bool writeSoundingFlight(const std::vector<Level>& levels, double latitude, double longitude,
                                       const std::string& base, double stepSeconds, std::string& error);

// Trapezoids of the ozone over ln p, in DU, counting only levels below every earlier counted level.
[[nodiscard]] double directColumn(const std::vector<Level>& levels);

} // namespace realdata

} // namespace oz
