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

// What the sounding's own record says of it, where a flight made from it
// should say the same (the pictures); the tests keep the defaults.
struct SoundingLabel {
    std::string station = "Real";
    int year = 2024, month = 6, day = 15;
    int hour = 10, minute = 0, second = 0; // the first frame, UTC; the launch is 30 s later
    bool gps = true;                       // false: no GPS frames (the file has no positions), a radiosonde without GPS
};

// Writes base.raw and base.cfg; one level per `stepSeconds`.
[[nodiscard]] bool writeSoundingFlight(const std::vector<Level>& levels, double latitude, double longitude,
                                       const std::string& base, double stepSeconds, std::string& error,
                                       const SoundingLabel& label = {});

// Trapezoids of the ozone over ln p, in DU, counting only levels below every earlier counted level.
[[nodiscard]] double directColumn(const std::vector<Level>& levels);

} // namespace realdata

} // namespace oz
