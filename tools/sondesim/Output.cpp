#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "CorrectionTable.h"
#include "DateTime.h"
#include "FlightConfig.h"
#include "ProfileFile.h"
#include "RawLog.h"
#include "SondeMetadata.h"
#include "Sondesim.h"
#include "TextFormat.h"

namespace oz {

namespace sondesim {

namespace {

bool validDate(int year, int month, int day)
{
    if (year < 1900 || year > 2200 || month < 1 || month > 12 || day < 1)
        return false;
    return day <= daysInMonth(year, month);
}

std::string formatTruthTime(double t)
{
    const DateTimeFields f = decodeDateTime(t);
    return formatC("%04d/%02d/%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour, f.minute, f.second,
                   f.millisecond);
}

bool writeRaw(const Flight& flight, const std::string& path, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + path;
        return false;
    }
    // One buffered write per line: the acquisition program's line format
    // without its flush after every line, which would only slow a whole
    // flight down.
    bool ok = true;
    auto put = [&](std::int64_t ms, const std::uint8_t* bytes, std::size_t count) {
        const std::string line = formatRawRecord(flight.timeOf(ms), bytes, count) + "\r\n";
        ok = ok && std::fwrite(line.data(), 1, line.size(), file) == line.size();
    };
    const auto& frames = flight.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i == flight.surfaceFrameCount()) {
            const std::uint8_t mark = 0x00;
            put(flight.flightMarkMs(), &mark, 1);
        }
        put(frames[i].ms, frames[i].frame.bytes.data(), frames[i].frame.length);
    }
    if (flight.surfaceFrameCount() == frames.size()) {
        const std::uint8_t mark = 0x00;
        put(flight.flightMarkMs(), &mark, 1);
    }
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

// One replacement of the file instead of one per key; the text is the same.
bool writeTruth(const Flight& flight, const std::string& path)
{
    const Truth& t = flight.truth();
    ProfileEditor truth(path);
    auto put = [&](const char* section, const std::string& key, const std::string& value) {
        truth.writeString(section, key, value);
    };
    put("flight", "launch", formatTruthTime(t.launch));
    put("flight", "burst", formatTruthTime(t.burst));
    put("flight", "burstPressure", formatC("%1.2f", t.burstPressure));
    put("flight", "burstAltitude", formatC("%1.1f", t.burstAltitude));
    put("flight", "surfacePressure", formatC("%1.2f", t.surfacePressure));
    put("flight", "surfaceTemperature", formatC("%1.2f", t.surfaceTemperature));
    put("flight", "surfaceHumidity", formatC("%1.1f", t.surfaceHumidity));
    put("flight", "surfaceOzone", formatC("%1.2f", t.surfaceOzone));
    const FlightConfig& cfg = flight.config();
    for (int n = 1; n <= flight.options().sondes; ++n) {
        const std::string section = formatC("ozonesonde#%d", n);
        put(section.c_str(), "sn", cfg.ozonesondes[static_cast<std::size_t>(n - 1)].serial);
        put(section.c_str(), "column", formatC("%1.2f", t.column));
        put(section.c_str(), "above", formatC("%1.2f", t.above));
        put(section.c_str(), "total", formatC("%1.2f", t.column + t.above));
        if (flight.options().cellResponse) {
            const Gaw268::CellModel& m = t.cellModels[static_cast<std::size_t>(n - 1)];
            put(section.c_str(), "beta", formatC("%1.5f", m.beta));
            put(section.c_str(), "fastTimeConstant", formatC("%1.2f", m.tauFast));
            put(section.c_str(), "slowTimeConstant", formatC("%1.1f", m.tauSlow));
            put(section.c_str(), "pumpTable", Gaw268::pumpTableName(m.pumpTable));
            put(section.c_str(), "calibration", formatC("%g, %g", m.calA, m.calB));
        }
    }
    const auto tropopause = [&](const char* key, const TropopauseLevel& l) {
        put("tropopause", key,
            l.found ? formatC("%1.2f, %1.1f, %1.2f", l.pressure, l.height, l.temperature) : std::string("none"));
    };
    tropopause("thermal1", t.tropopauses.first);
    tropopause("thermal2", t.tropopauses.second);
    for (const TruthWind& w : t.winds)
        put("wind", formatC("alt%05d", static_cast<int>(std::lround(w.altitude))),
            formatC("%1.2f, %1.1f", w.speed, w.direction));
    if (t.landed) {
        put("landing", "lat", formatC("%1.6f", t.landingLat));
        put("landing", "lon", formatC("%1.6f", t.landingLon));
    }
    return truth.save();
}

} // namespace

bool validateOptions(const Options& o, std::string& error)
{
    auto fail = [&](const std::string& text) {
        error = text;
        return false;
    };
    if (!(o.stationLat >= -90.0 && o.stationLat <= 90.0))
        return fail("station latitude must be within -90 to 90 degrees");
    if (!(o.stationLon >= -180.0 && o.stationLon <= 180.0))
        return fail("station longitude must be within -180 to 180 degrees");
    if (!(o.stationAlt >= -400.0 && o.stationAlt <= 5000.0))
        return fail("station altitude must be within -400 to 5000 m");
    if (!validDate(o.year, o.month, o.day))
        return fail("the date is not a valid calendar date");
    if (o.hour < 0 || o.hour > 23 || o.minute < 0 || o.minute > 59 || o.second < 0 || o.second > 59)
        return fail("the time must be hh:mm:ss within one day");
    if (!(o.surfaceMinutes >= 0.5 && o.surfaceMinutes <= 600.0))
        return fail("surface minutes must be within 0.5 to 600 (the surface means need 15 samples)");
    if (!(o.surfaceOffset >= -40.0 && o.surfaceOffset <= 40.0))
        return fail("surface temperature offset must be within -40 to 40 degC");
    const double groundPressure = 1013.25 * std::pow(1.0 - 2.25577e-5 * o.stationAlt, 5.25588);
    if (!(o.burstHpa >= 2.0 && o.burstHpa <= groundPressure - 100.0))
        return fail(formatC("burst pressure must be within 2 to %1.0f hPa for this station", groundPressure - 100.0));
    if (!(o.endHpa == 0.0 || (o.endHpa > o.burstHpa && o.endHpa <= 1100.0)))
        return fail("end pressure must be 0 (land) or above the burst pressure, at most 1100 hPa");
    if (o.sondes < 1 || o.sondes > 4)
        return fail("the number of ozonesondes must be 1 to 4");
    if (o.ozoneSubtype != 1 && o.ozoneSubtype != 2)
        return fail("the ozone sub-type must be 1 or 2");
    if (!o.cellResponse && (o.cellBeta || o.cellTauFast || o.cellTauSlow || o.cellPumpTable || o.cellCalibration))
        return fail("the cell's constants need --cell-response");
    if (!(o.faults >= 0.0 && o.faults <= 0.5))
        return fail("the fault rate must be within 0 to 0.5 per byte");
    if (!(o.speed > 0.0 && o.speed <= 1.0e6))
        return fail("the speed must be above 0 and at most 1000000");
    switch (o.baud) {
    case 300:
    case 600:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
        break;
    default:
        return fail("the line rate must be one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200");
    }
    error.clear();
    return true;
}

bool writeFlight(const Options& options, const std::string& base, std::string& error)
{
    if (!validateOptions(options, error))
        return false;
    if (base.empty()) {
        error = "the base name is empty";
        return false;
    }
    const Flight flight(options);
    const std::string cfgPath = base + ".cfg";
    const std::string truthPath = base + ".truth";
    // Profile files are updated key by key: start them afresh so nothing of an older flight stays.
    std::error_code ec;
    std::filesystem::remove(cfgPath, ec);
    std::filesystem::remove(truthPath, ec);

    if (!writeRaw(flight, base + ".raw", error))
        return false;

    FlightConfig cfg = flight.config();
    // The tables travel in the configuration file; their names need no directory.
    const std::string fileName = std::filesystem::path(base).filename().string();
    cfg.backgroundTable.name = cutText(fileName + ".bkg", kTableNameMax);
    cfg.efficiencyTable.name = cutText(fileName + ".eff", kTableNameMax);
    if (writeCorrectionTable(cfg.backgroundTable, base + ".bkg") != TableWriteResult::Written) {
        error = "cannot write " + base + ".bkg";
        return false;
    }
    if (writeCorrectionTable(cfg.efficiencyTable, base + ".eff") != TableWriteResult::Written) {
        error = "cannot write " + base + ".eff";
        return false;
    }
    if (!writeFlightConfigFile(cfg, cfgPath)) {
        error = "cannot write " + cfgPath;
        return false;
    }
    if (!writeTruth(flight, truthPath)) {
        error = "cannot write " + truthPath;
        return false;
    }
    if (options.cellResponse) {
        const std::string metaPath = base + ".meta";
        std::filesystem::remove(metaPath, ec);
        for (int n = 0; n < options.sondes; ++n) {
            if (!writeSondeMetadata(metaPath, n, flight.truth().sondeInputs[static_cast<std::size_t>(n)],
                                    flight.options().cellMaker == Gaw268::SondeMaker::Spc ? "6A" : "Z")) {
                error = "cannot write " + metaPath;
                return false;
            }
        }
    }
    for (const std::string& path : {cfgPath, truthPath}) {
        if (!std::filesystem::exists(path, ec)) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

} // namespace sondesim

} // namespace oz
