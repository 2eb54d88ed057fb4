#include "RealSounding.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "FlightFixture.h"

namespace oz {

namespace realdata {

namespace {

// The calibration every converted sounding flies with.
constexpr double kBackground = 0.05; // uA
constexpr double kFlowTime = 28.5;   // s per 100 ml
constexpr double kPumpTemperature = 30.0;
const std::vector<std::pair<double, double>> kBackgroundRows = {{1000.0, 1.0}, {200.0, 0.8}, {10.0, 0.5}};
const std::vector<std::pair<double, double>> kEfficiencyRows = {{1000.0, 1.0}, {100.0, 1.02}, {10.0, 1.10}};

// Linear in pressure between rows, the end rows' factors beyond them (no
// level here goes above the last row's extrapolation range that matters).
double factor(const std::vector<std::pair<double, double>>& rows, double p, bool extrapolate)
{
    if (p >= rows.front().first)
        return rows.front().second;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto [p0, f0] = rows[i - 1];
        const auto [p1, f1] = rows[i];
        if (p >= p1)
            return f0 + (p - p0) * (f1 - f0) / (p1 - p0);
    }
    if (!extrapolate)
        return rows.back().second;
    const auto [p0, f0] = rows[rows.size() - 2];
    const auto [p1, f1] = rows.back();
    return f1 + (p - p1) * (f0 - f1) / (p0 - p1);
}

} // namespace

bool readSounding(const std::string& csvPath, std::vector<Level>& levels, std::string& error)
{
    std::ifstream in(csvPath);
    if (!in) {
        error = "cannot open " + csvPath;
        return false;
    }
    std::string line;
    std::getline(in, line); // header
    levels.clear();
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        Level l;
        double mPa = 0.0;
        if (!(fields >> l.pressure >> l.temperature >> l.humidity >> l.altitude >> mPa)) {
            error = "bad line: " + line;
            return false;
        }
        l.ozone = mPa * 10.0;
        levels.push_back(l);
    }
    return !levels.empty();
}

bool writeSoundingFlight(const std::vector<Level>& levels, double latitude, double longitude, const std::string& base,
                         double stepSeconds, std::string& error, const SoundingLabel& label)
{
    using namespace fixture;
    const Level& ground = levels.front();
    Config cfg;
    cfg.name = label.station;
    char date[16];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", label.year, label.month, label.day);
    cfg.date = date;
    cfg.gpsInst = label.gps ? 1 : 0;
    cfg.lat = latitude;
    cfg.lon = longitude;
    cfg.alt = ground.altitude;
    cfg.bkgRows = kBackgroundRows;
    cfg.effRows = kEfficiencyRows;
    cfg.sondes[0] = {"REAL1", "0.05", "28.5"};
    cfg.sfcP = cfg.stdP = ground.pressure;
    cfg.sfcT = cfg.stdT = ground.temperature;
    cfg.sfcU = cfg.stdU = ground.humidity;

    // The configured background applies at the surface pressure.
    const double normalized = kBackground / factor(kBackgroundRows, ground.pressure, false);
    const auto current = [&](double p, double ozone) {
        return ozone / (0.004307 * (kPumpTemperature + 273.15) * kFlowTime * factor(kEfficiencyRows, p, true)) +
               normalized * factor(kBackgroundRows, p, false);
    };

    RawLog raw;
    const double t0 =
        encodeDate(label.year, label.month, label.day) + encodeTime(label.hour, label.minute, label.second, 0);
    Gps gps{.lat = latitude, .lon = longitude, .alt = ground.altitude};
    for (int i = 0; i < 20; ++i) {
        const double t = plusSeconds(t0, i);
        raw.add(t, ptuFrame(ground.pressure, ground.temperature, ground.humidity));
        if (label.gps)
            raw.add(t, gpsFrame(gps));
        raw.add(t, ozoneFrame(1, current(ground.pressure, ground.ozone), kPumpTemperature));
    }
    raw.mark(plusSeconds(t0, 25));
    const double start = plusSeconds(t0, 30);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const Level& l = levels[i];
        const double t = start + static_cast<double>(i) * stepSeconds / 86400.0;
        raw.add(t, ptuFrame(l.pressure, l.temperature, l.humidity));
        gps.alt = l.altitude;
        gps.lon = longitude + 1e-5 * static_cast<double>(i);
        if (label.gps)
            raw.add(t, gpsFrame(gps));
        raw.add(t, ozoneFrame(1, current(l.pressure, l.ozone), kPumpTemperature));
    }
    std::ofstream cfgFile(base + ".cfg", std::ios::binary);
    std::ofstream rawFile(base + ".raw", std::ios::binary);
    cfgFile << cfg.text();
    rawFile << raw.text;
    if (!cfgFile || !rawFile) {
        error = "cannot write " + base;
        return false;
    }
    return true;
}

double directColumn(const std::vector<Level>& levels)
{
    double column = 0.0;
    const Level* previous = nullptr;
    for (const Level& l : levels) {
        if (l.pressure <= 0.0)
            continue;
        if (previous) {
            if (l.pressure >= previous->pressure)
                continue;
            column += std::log(previous->pressure / l.pressure) * (previous->ozone + l.ozone) * 0.39453635;
        }
        previous = &l;
    }
    return column;
}

} // namespace realdata

} // namespace oz
