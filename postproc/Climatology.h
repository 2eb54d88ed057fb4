#pragma once
// The station's own climatology: built from the station's flights (the table
// and its CSV are in ClimatologyTable.h), and a flight compared with it.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ClimatologyTable.h"

namespace oz {

class K4;

// One flight's ascent at the climatology's levels; NaN where it has no value.
struct ClimatologyProfile {
    int month = 0;                                            // 1 to 12, of the launch
    std::array<double, kClimatologyLevelCount> ozone{};       // nb, the first ozonesonde with data
    std::array<double, kClimatologyLevelCount> temperature{}; // degC
};

// The month a flight's band is of: 1 to 12 of its launch (of its first
// record without one); 0 for a flight without records.
[[nodiscard]] int launchMonth(const K4& k4);

// Nothing when the flight has no ascent to read (no launch-to-burst records).
[[nodiscard]] std::optional<ClimatologyProfile> climatologyProfile(const K4& k4);

[[nodiscard]] Climatology buildClimatology(std::span<const ClimatologyProfile> flights);

struct ClimatologyOutlier {
    bool ozone = false; // else temperature
    double pressure = 0.0;
    bool high = false;
};

struct ClimatologyComparison {
    int month = 0;
    bool wholeYear = false;
    std::size_t flights = 0;
    std::size_t compared = 0; // values with a band to compare with
    std::vector<ClimatologyOutlier> outside;
};

[[nodiscard]] ClimatologyComparison compareWithClimatology(const Climatology& c, const ClimatologyProfile& flight);

// "Climatology (June, 12 flights): 3 of 38 values outside the 10-90 % band: O3 50 hPa low, ..."; no line end.
[[nodiscard]] std::string comparisonLine(const ClimatologyComparison& comparison);

} // namespace oz
