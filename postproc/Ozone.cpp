// Ozone partial pressures, the low-pass filter, surface ozone and the columns.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DateTime.h"
#include "K4.h"
#include "Numbers.h"
#include "OzonePhysics.h"

namespace oz {

namespace {

using Ozone::kColumnFactor;
constexpr double kMaxBurstPressure = 1200.0;

} // namespace

double K4::backgroundFactor(double p) const
{
    return Ozone::post::backgroundFactor(config.backgroundTable, p);
}

double K4::efficiencyFactor(double p) const
{
    return Ozone::post::efficiencyFactor(config.efficiencyTable, p);
}

void K4::normalizeBackgrounds()
{
    normalizedBackground = {};
    const double p0 = config.surfacePressure - pressureOffset;
    for (std::uint32_t k = 0; k < maxOzonesonde && k < 4; ++k)
        normalizedBackground[k] =
            Ozone::post::referToSurface(config.backgroundTable, p0, config.ozonesondes[k].background);
}

double K4::ozonePartialPressure(double p, double current, double pumpTemperature, unsigned ozonesonde) const
{
    if (p == kInvalidOzone || current == kInvalidOzone || pumpTemperature == kInvalidOzone)
        return kInvalidOzone;
    if (ozonesonde < 1 || ozonesonde > 4)
        return kInvalidOzone;
    const double value =
        Ozone::post::partialPressure(config.backgroundTable, config.efficiencyTable, p, current, pumpTemperature,
                                     normalizedBackground[ozonesonde - 1], config.ozonesondes[ozonesonde - 1].flowTime);
    if (!(value >= -100.0 && value <= 500.0))
        return kInvalidOzone;
    return value;
}

void K4::filterOzone(RecordList& list)
{
    const double tau = filterTimeConstant;
    if (!(tau > 0.0))
        return;
    double lastValue[4] = {kInvalidOzone, kInvalidOzone, kInvalidOzone, kInvalidOzone};
    double lastTime[4] = {0.0, 0.0, 0.0, 0.0};
    for (FlightRecord* r = list.first; r; r = r->next) {
        if (!r->isOzone() || r->ozonePressure == kInvalidOzone || r->ozonesonde < 1 || r->ozonesonde > 4)
            continue;
        const unsigned k = r->ozonesonde - 1;
        if (lastValue[k] == kInvalidOzone) {
            lastValue[k] = r->ozonePressure;
            lastTime[k] = r->time;
            continue;
        }
        // The time of day of the difference, in whole milliseconds.
        constexpr std::int64_t kDayMs = 86400000;
        const std::int64_t ms = ((diffMilliseconds(lastTime[k], r->time) % kDayMs) + kDayMs) % kDayMs;
        const double dt = static_cast<double>(ms) * 0.001;
        const double a = 1.0 - std::exp(-dt / tau);
        r->ozonePressure = lastValue[k] + a * (r->ozonePressure - lastValue[k]);
        lastValue[k] = r->ozonePressure;
        lastTime[k] = r->time;
    }
}

void K4::surfaceOzoneValues()
{
    for (unsigned k = 1; k <= 4; ++k) {
        std::vector<double> values;
        for (const FlightRecord* r = surfaceList.first; r; r = r->next)
            if (r->isOzone() && r->ozonesonde == k && r->ozonePressure != kInvalidOzone)
                values.push_back(r->ozonePressure);
        config.surfaceOzone[k - 1] = surfaceWindowValue(values);
    }
}

void K4::integrateOzone()
{
    measuredOzone = {};
    topLayerRatio = {};
    if (!launchRecord)
        return;
    const double p0 = config.pressureInstalled ? config.surfacePressure : config.standardPressure;
    // One walk over the flight for all four ozonesondes (each keeps its own
    // state, so the sums are those of a walk per ozonesonde): the list is far
    // larger than the cache.
    const FlightRecord* previous[4] = {nullptr, nullptr, nullptr, nullptr};
    double pp[4] = {0.0, 0.0, 0.0, 0.0};
    for (const FlightRecord* r = flightList.first; r; r = r->next) {
        if (!r->isOzone() || r->ozonesonde < 1 || r->ozonesonde > 4 || r->time < launchRecord->time)
            continue;
        if (burstRecord && r->time >= burstRecord->time)
            continue;
        if (r->ozonePressure == kInvalidOzone)
            continue;
        const double p = config.pressureInstalled ? r->pressure : r->gpsPressure;
        if (p <= 0.0)
            continue;
        const unsigned k = r->ozonesonde - 1;
        double& measured = measuredOzone[k];
        const double o3 = r->ozonePressure;
        if (!previous[k]) {
            // Without a usable surface pressure the first layer adds nothing.
            if (p0 > 0.0)
                measured = std::log(p0 / p) * (config.surfaceOzone[k] + o3) * kColumnFactor;
        } else {
            if (p >= pp[k])
                continue;
            measured += std::log(pp[k] / p) * (previous[k]->ozonePressure + o3) * kColumnFactor;
            topLayerRatio[k] = (previous[k]->ozonePressure + o3) / (pp[k] + p);
        }
        previous[k] = r;
        pp[k] = p;
    }
}

bool K4::residualOzoneColumn()
{
    residualOzone = {};
    residualBandEnd = 0.0;
    if (!burstRecord)
        return true;
    if (residualByTable)
        return residualFromTable();
    const double pb = launchByGps ? burstRecord->gpsPressure : burstRecord->pressure - pressureOffset;
    // A burst pressure beyond any real one (from a hand-edited configuration)
    // would make the 0.1 hPa steps run for ever.
    if (!std::isfinite(pb) || pb > kMaxBurstPressure)
        return true;
    for (unsigned k = 0; k < 4; ++k) {
        if (config.ozonesondes[k].serial.empty())
            continue;
        double sum = 0.0;
        double s = pb;
        // Steps counted with an integer: repeated subtraction can leave R at
        // about 1e-15 instead of 0 and add a huge last layer.
        for (long step = 0;; ++step) {
            const double r = pb - 0.1 * static_cast<double>(step);
            if (!(r > 0.0))
                break;
            sum += std::log(s / r) * (kColumnFactor * topLayerRatio[k] * (s + r));
            s = r;
        }
        residualOzone[k] = sum;
    }
    return true;
}

namespace {

std::string lowerCase(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string f;
    while (in >> f)
        fields.push_back(f);
    return fields;
}

// Longest line kept of a residual table; the rest of a longer line is skipped
// unread into memory (a table row is 14 numbers).
constexpr std::size_t kMaxTableLine = 4096;

bool getLineAnyEnd(std::istream& in, std::string& line)
{
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (!any)
                return false;
            break;
        }
        any = true;
        if (c == '\n')
            break;
        if (line.size() < kMaxTableLine)
            line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// A residual table is a few hundred lines; a device, a pipe or a huge file is
// no table (reading /dev/zero would never end).
constexpr std::uintmax_t kMaxTableBytes = 1u << 20;

bool openResidualTable(const std::string& path, std::ifstream& file)
{
    std::error_code ec;
    const std::filesystem::path p(path);
    if (!std::filesystem::is_regular_file(p, ec))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(p, ec);
    if (ec || size > kMaxTableBytes)
        return false;
    file.open(p, std::ios::binary);
    return file.is_open();
}

// A band's label line: "[" digits, an optional letter, "-", digits, a letter, "]".
bool hasBandLabel(const std::string& line)
{
    for (std::size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
        std::size_t i = open + 1;
        const auto digits = [&] {
            const std::size_t from = i;
            while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
                ++i;
            return i > from;
        };
        const auto letter = [&] {
            if (i < line.size() && (std::tolower(static_cast<unsigned char>(line[i])) == 'n' ||
                                    std::tolower(static_cast<unsigned char>(line[i])) == 's')) {
                ++i;
                return true;
            }
            return false;
        };
        if (!digits())
            continue;
        letter();
        if (i >= line.size() || line[i++] != '-' || !digits() || !letter())
            continue;
        if (i < line.size() && line[i] == ']')
            return true;
    }
    return false;
}

} // namespace

std::string residualBandLabel(double latitude)
{
    // A hand-edited configuration may hold any latitude: beyond a pole it
    // counts as the pole, no number at all as 0.
    if (std::isnan(latitude))
        latitude = 0.0;
    latitude = std::clamp(latitude, -90.0, 90.0);
    const long whole = static_cast<long>(std::trunc(latitude));
    const long lo = std::labs(whole / 10) * 10;
    const long hi = lo + 10;
    const char letter = latitude > 0.0 ? 'n' : 's';
    char label[48];
    if (lo == 0)
        std::snprintf(label, sizeof label, "[0-%ld%c]", hi, letter);
    else
        std::snprintf(label, sizeof label, "[%ld%c-%ld%c]", lo, letter, hi, letter);
    return label;
}

bool K4::residualFromTable()
{
    if (residualTablePath.empty() || !std::isfinite(config.stationLat))
        return true;
    std::ifstream file;
    if (!openResidualTable(residualTablePath, file))
        return false;
    const std::string label = residualBandLabel(config.stationLat);
    std::string line;
    bool found = false;
    while (getLineAnyEnd(file, line)) {
        if (lowerCase(line).find(label) != std::string::npos) {
            found = true;
            break;
        }
    }
    if (!found || !getLineAnyEnd(file, line))
        return true;
    const double pb = launchByGps ? burstRecord->gpsPressure : burstRecord->pressure - pressureOffset;
    const int month = decodeDateTime(burstRecord->time).month;
    if (month < 1 || month > 12)
        return true;
    double pLo = 0.0;
    double vLo = 0.0;
    bool anyRow = false;
    bool haveUpper = false;
    double pUp = 0.0;
    double vUp = 0.0;
    while (getLineAnyEnd(file, line)) {
        // The next band's rows belong to other latitudes.
        if (hasBandLabel(line))
            break;
        const auto fields = splitFields(line);
        if (fields.size() != 14)
            continue;
        const std::optional<double> pField = finiteDecimal(fields[0]);
        const std::optional<double> vField = finiteDecimal(fields[static_cast<std::size_t>(month)]);
        if (!pField || !vField)
            continue;
        const double p = *pField;
        const double v = *vField;
        if (p > pb) {
            haveUpper = true;
            pUp = p;
            vUp = v;
            break;
        }
        pLo = p;
        vLo = v;
        anyRow = true;
    }
    if (file.bad())
        return false;
    double value = 0.0;
    if (haveUpper) {
        value = (pLo == pUp) ? 0.0 : vLo + (vUp - vLo) * (pb - pLo) / (pUp - pLo);
    } else if (anyRow) {
        // Beyond the band's last row: that row's column, and the summary says so.
        value = vLo;
        residualBandEnd = pLo;
    } else {
        return true;
    }
    for (unsigned k = 0; k < 4; ++k)
        residualOzone[k] = config.ozonesondes[k].serial.empty() ? 0.0 : value;
    return true;
}

} // namespace oz
