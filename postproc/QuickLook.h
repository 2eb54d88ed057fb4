#pragma once
// The quick-look page of a flight as data: the profiles, the track, the
// tropopauses, the station's band for the launch month and the flight's table.
// The drawing (postproc/forms) only lays it out; everything it shows is
// decided here, without the toolkit, so it is tested as data.

#include <array>
#include <string>
#include <vector>

#include "ClimatologyTable.h"

namespace oz {

class K4;
struct Climatology;

inline constexpr const char* kReportPdfExtension = ".report.pdf";
inline constexpr const char* kReportPngExtension = ".report.png";
// A page shows no more than this many points per series; the ascent is
// first averaged into the tropopause search's 100 m layers.
inline constexpr std::size_t kQuickLookMaxPoints = 2000;

struct QuickLookPoint {
    double pressure = 0.0; // hPa
    double value = 0.0;
};

struct QuickLookSeries {
    std::string name;                   // legend text
    std::vector<QuickLookPoint> points; // the ascent, ground first
};

struct QuickLookPlace {
    bool valid = false;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0; // m
};

struct QuickLookTropopause {
    bool thermal = true; // else ozone
    double pressure = 0.0;
    std::string label; // "TP1 225.8 hPa", "O3 TP #1 195.9 hPa"
};

struct QuickLookRow {
    std::string label;
    std::string value;
};

struct QuickLook {
    std::string title;                  // station and launch date
    std::vector<QuickLookSeries> ozone; // partial pressure in mPa, one per ozonesonde with data
    QuickLookSeries temperature;        // degC
    QuickLookSeries humidity;           // %
    QuickLookSeries windSpeed;          // m/s
    QuickLookSeries windDirection;      // degrees
    double groundPressure = 0.0;        // hPa, the highest pressure of the ascent; 0 without one
    double topPressure = 0.0;           // hPa, the lowest

    bool hasGps = false;
    std::vector<QuickLookPlace> track; // the fixes in flight order, thinned
    QuickLookPlace station, launch, burst, end;
    bool landed = false; // the end is on the ground (else the last fix received)

    std::vector<QuickLookTropopause> tropopauses;

    // The launch month's bands, ground first (ozone in mPa, temperature in
    // degC); levels of fewer than kClimatologyMinFlights values left out, as
    // the comparison leaves them; both empty without a climatology.
    ClimatologySeries ozoneBand;
    ClimatologySeries temperatureBand;
    std::string bandNote; // what the bands are, e.g. "June, 12 flights"
    [[nodiscard]] bool hasBand() const { return !ozoneBand.pressure.empty() || !temperatureBand.pressure.empty(); }

    std::vector<QuickLookRow> table;
};

// climatology may be null. A flight that was not computed gives what it has.
[[nodiscard]] QuickLook quickLook(const K4& k4, const Climatology* climatology);

} // namespace oz
