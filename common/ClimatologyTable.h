#pragma once
// The station's climatology table: per month and pressure level, the median
// and the 10 to 90 % band of ozone partial pressure and temperature over the
// station's flights, kept as one small CSV. Both programs read it: ozproc
// builds and compares with it, and both draw it behind the ozone profile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oz {

inline constexpr std::array<double, 21> kClimatologyLevels = {1000.0, 925.0, 850.0, 700.0, 600.0, 500.0, 400.0,
                                                              300.0,  250.0, 200.0, 150.0, 100.0, 70.0,  50.0,
                                                              40.0,   30.0,  20.0,  15.0,  10.0,  7.0,   5.0};
inline constexpr std::size_t kClimatologyLevelCount = kClimatologyLevels.size();
// A month with fewer flights takes the whole year's band; a level with fewer values is not compared.
inline constexpr std::size_t kClimatologyMinFlights = 5;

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

// The CSV text, CR LF line ends.
[[nodiscard]] std::string climatologyCsv(const Climatology& c);
// Whole or absent: written beside path and renamed over it.
[[nodiscard]] bool saveClimatology(const Climatology& c, const std::string& path, std::string& error);
[[nodiscard]] std::optional<Climatology> loadClimatology(const std::string& path, std::string& error);
[[nodiscard]] std::optional<Climatology> parseClimatology(const std::string& text, std::string& error);

// "January" to "December"; "" outside 1 to 12.
[[nodiscard]] const char* climatologyMonthName(int month);

enum class ClimatologyQuantity : std::uint8_t { Ozone, Temperature };

// The unit a plot shows a quantity in, from the table's (ozone nb,
// temperature degC): shown = value * scale + offset.
struct ClimatologyUnit {
    double scale = 1.0;
    double offset = 0.0;
};
inline constexpr ClimatologyUnit kClimatologyNanobar{1.0, 0.0};
inline constexpr ClimatologyUnit kClimatologyMilliPascal{0.1, 0.0};
inline constexpr ClimatologyUnit kClimatologyCelsius{1.0, 0.0};
inline constexpr ClimatologyUnit kClimatologyKelvin{1.0, 273.15};

// One quantity's band for one month, from the ground up; levels without a
// band are left out. wholeYear: the month had too few flights, the rows hold
// the year's band.
struct ClimatologySeries {
    int month = 0;
    bool wholeYear = false;
    std::size_t flights = 0;
    std::vector<double> pressure; // hPa
    std::vector<double> p10, median, p90;
};

// minCount: levels of fewer values are left out too (the comparison's kClimatologyMinFlights).
[[nodiscard]] ClimatologySeries climatologySeries(const Climatology& c, int month, ClimatologyQuantity quantity,
                                                  ClimatologyUnit unit = {}, std::size_t minCount = 1);

// Where a pressure level goes on a plot's vertical axis: the pressure itself,
// or a height; NaN leaves the level out.
using ClimatologyPlace = std::function<double(double pressure)>;
// The band as one closed outline to fill: up its 10 % edge, back down its
// 90 % one; and the median as a line. Points are (value, place).
[[nodiscard]] std::vector<std::pair<double, double>> climatologyOutline(const ClimatologySeries& s,
                                                                        const ClimatologyPlace& place);
[[nodiscard]] std::vector<std::pair<double, double>> climatologyMedian(const ClimatologySeries& s,
                                                                       const ClimatologyPlace& place);

// What the band was made of, for a legend or tooltip: "June, 12 flights" or
// "whole year, 40 flights: June had fewer than 5"; "no band for June" when
// the table has none.
[[nodiscard]] std::string climatologyBasisText(const ClimatologySeries& s);

} // namespace oz
