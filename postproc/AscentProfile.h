#pragma once
// The ascent of a processed flight as levels of thin layers (100 m), the
// tropopauses found on them, and their lines for the summary, the all-data
// export's header, the provenance (and through it the archive file's comments).

#include <array>
#include <string>
#include <vector>

#include "Tropopause.h"

namespace oz {

class K4;

inline constexpr double kAscentLayer = 100.0; // m: thin enough for 0.3 km, thick enough to quiet 0.01 degC steps

// The ascent: from the launch (the first record without one) to the burst
// (without one, to the highest record).
struct AscentSpan {
    double from = 0.0;
    double to = 0.0;
    bool valid = false;
};
[[nodiscard]] AscentSpan ascentSpan(const K4& k4);

// Means of the launch-to-burst records in each layer, lowest first; layers
// without records are left out. Temperature, pressure and height from the PTU
// records (the GPS records without a pressure sensor); sonde: 1 to 4 gives the
// ozone records of that ozonesonde instead, with their mixing ratio.
[[nodiscard]] std::vector<SoundingLevel> ascentLevels(const K4& k4, unsigned sonde = 0);

struct FlightTropopauses {
    ThermalTropopauses thermal;
    std::array<TropopauseLevel, 4> ozone{}; // per ozonesonde
};

[[nodiscard]] FlightTropopauses findTropopauses(const K4& k4);

// "Thermal tropopause 1 = 212.3 hPa, 11019 m, -56.5 C" or "... none found";
// the second and one ozone tropopause per ozonesonde with a serial. No line ends.
[[nodiscard]] std::vector<std::string> tropopauseLines(const K4& k4, const FlightTropopauses& t);

} // namespace oz
