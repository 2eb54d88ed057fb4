#pragma once
// The station's own climatology: per month and pressure level, the median and
// the 10 to 90 % band of ozone partial pressure and temperature over the
// station's flights, kept as one small CSV; and a flight compared with it.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oz {

class K4;

inline constexpr std::array<double, 21> kClimatologyLevels = {1000.0, 925.0, 850.0, 700.0, 600.0, 500.0, 400.0,
                                                              300.0,  250.0, 200.0, 150.0, 100.0, 70.0,  50.0,
                                                              40.0,   30.0,  20.0,  15.0,  10.0,  7.0,   5.0};
inline constexpr std::size_t kClimatologyLevelCount = kClimatologyLevels.size();
// A month with fewer flights takes the whole year's band; a level with fewer values is not compared.
inline constexpr std::size_t kClimatologyMinFlights = 5;

// One flight's ascent at the climatology's levels; NaN where it has no value.
struct ClimatologyProfile {
    int month = 0;                                            // 1 to 12, of the launch
    std::array<double, kClimatologyLevelCount> ozone{};       // nb, the first ozonesonde with data
    std::array<double, kClimatologyLevelCount> temperature{}; // degC
};

// Nothing when the flight has no ascent to read (no launch-to-burst records).
[[nodiscard]] std::optional<ClimatologyProfile> climatologyProfile(const K4& k4);

struct ClimatologyBand {
    std::size_t count = 0; // values it was made of; 0: no band
    double p10 = 0.0;
    double median = 0.0;
    double p90 = 0.0;
};

struct ClimatologyRow {
    int month = 0;          // 1 to 12
    bool wholeYear = false; // the month had too few flights: the year's band
    std::size_t flights = 0;
    double pressure = 0.0; // hPa
    ClimatologyBand ozone;
    ClimatologyBand temperature;
};

struct Climatology {
    std::vector<ClimatologyRow> rows; // month by month, levels in the table's order
    [[nodiscard]] const ClimatologyRow* row(int month, double pressure) const;
};

[[nodiscard]] Climatology buildClimatology(std::span<const ClimatologyProfile> flights);

// The CSV text, CR LF line ends.
[[nodiscard]] std::string climatologyCsv(const Climatology& c);
// Whole or absent: written beside path and renamed over it.
[[nodiscard]] bool saveClimatology(const Climatology& c, const std::string& path, std::string& error);
[[nodiscard]] std::optional<Climatology> loadClimatology(const std::string& path, std::string& error);
[[nodiscard]] std::optional<Climatology> parseClimatology(const std::string& text, std::string& error);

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
