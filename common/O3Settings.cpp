#include "O3Settings.h"

#include <filesystem>

#include "DateTime.h"
#include "Numbers.h"
#include "ProfileFile.h"
#include "TextFormat.h"

namespace oz {

namespace {

// Buffer sizes: each text field of FlightConfig plus its terminator.
constexpr std::size_t kTextBuffer = kStationNameMax + 1;
constexpr std::size_t kTableNameBuffer = kTableNameMax + 1;
constexpr std::size_t kSerialBuffer = kSerialMax + 1;
constexpr std::size_t kFilesBuffer = 256;
constexpr std::size_t kRecoveryFileBuffer = 1000;
constexpr std::size_t kDeviceBuffer = 1024;
constexpr std::size_t kPathBuffer = 1024;

constexpr float kDefaultFlow = static_cast<float>(O3Defaults::kFlow);

std::string slotSection(std::size_t slot)
{
    return "ozonesonde#" + std::to_string(slot + 1);
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

double readFloat(const char* section, const std::string& key, double defaultValue, const std::string& file)
{
    return static_cast<double>(ProfileReadFloat(section, key, narrowToFloat(defaultValue), file));
}

} // namespace

O3StartSettings readO3StartSettings(const std::string& file)
{
    O3StartSettings s;
    FlightConfig& cfg = s.config;

    cfg.stationName = ProfileReadString("station", "name", O3Defaults::kStationName, kTextBuffer, file);
    cfg.stationLat = readFloat("station", "lat", O3Defaults::kLat, file);
    cfg.stationLon = readFloat("station", "long", O3Defaults::kLon, file);
    cfg.stationAlt = readFloat("station", "alt", O3Defaults::kAlt, file);

    cfg.sondeId = ProfileReadString("radiosonde", "sondeID", O3Defaults::kSondeId, kTextBuffer, file);
    cfg.probeId = ProfileReadString("radiosonde", "probeID", O3Defaults::kProbeId, kTextBuffer, file);
    cfg.pressureInstalled = ProfileReadInt("radiosonde", "P_inst", O3Defaults::kPInst, file) != 0;
    cfg.gpsInstalled = ProfileReadInt("radiosonde", "GPS_inst", O3Defaults::kGpsInst, file) != 0;

    cfg.backgroundTable.empty();
    cfg.efficiencyTable.empty();
    cfg.backgroundTable.name =
        ProfileReadString("ozonesonde", "bkg_corr", O3Defaults::kBkgFile, kTableNameBuffer, file);
    cfg.efficiencyTable.name =
        ProfileReadString("ozonesonde", "pump_eff", O3Defaults::kEffFile, kTableNameBuffer, file);

    for (std::size_t n = 0; n < kOzonesondeSlots; ++n) {
        OzonesondeCal& slot = cfg.ozonesondes[n];
        const std::string section = slotSection(n);
        slot.serial = ProfileReadString(section, "sn", "", kSerialBuffer, file);
        slot.background = readFloat(section.c_str(), "bkg", O3Defaults::kBkg, file);
        slot.flowTime = static_cast<double>(ProfileReadFloat(section, "flow", kDefaultFlow, file));
        cfg.surfaceOzone[n] = 0.0;
    }
    cfg.surfacePressure = 0.0;
    cfg.surfaceTemperature = 0.0;
    cfg.surfaceHumidity = 0.0;

    s.port = ProfileReadInt("acq", "port", O3Defaults::kPort, file);
    s.baud = ProfileReadInt("acq", "baud", O3Defaults::kBaud, file);
    s.windInterval = ProfileReadInt("acq", "windInterval", O3Defaults::kWindInterval, file);
    if (s.windInterval <= 0) {
        s.windInterval = O3Defaults::kWindInterval;
    }
    s.reqSFC = ProfileReadInt("acq", "reqSFC", O3Defaults::kReqSfc, file);
    s.launchDetPr = readFloat("acq", "launchDetPr", O3Defaults::kLaunchDetPr, file);
    s.launchDetHgt = readFloat("acq", "launchDetHgt", O3Defaults::kLaunchDetHgt, file);
    const std::int32_t burstDet = ProfileReadInt("acq", "burstDet", O3Defaults::kBurstDet, file);
    s.burstDet = static_cast<std::uint32_t>(burstDet < 0 ? O3Defaults::kBurstDet : burstDet);
    return s;
}

O3DialogSettings readO3DialogSettings(const std::string& file)
{
    O3DialogSettings s;
    s.files = ProfileReadString("acq", "files", O3Defaults::kFiles, kFilesBuffer, file);
    if (s.files.empty()) {
        s.files = O3Defaults::kFiles;
    }
    s.alog = ProfileReadInt("acq", "alog", O3Defaults::kAlog, file);
    s.windInterval = ProfileReadInt("acq", "windInterval", O3Defaults::kWindInterval, file);
    return s;
}

O3ResumeSettings readO3ResumeSettings(const std::string& file)
{
    O3ResumeSettings s;
    s.alog = ProfileReadInt("acq", "alog", O3Defaults::kAlog, file) != 0;
    s.port = ProfileReadInt("acq", "port", O3Defaults::kPort, file);
    s.baud = ProfileReadInt("acq", "baud", O3Defaults::kBaud, file);
    return s;
}

// A failed settings write is ignored for now, as it always was: the program
// runs on with its values in memory and the next start reads the old ones.
void writeO3Station(const std::string& file, const FlightConfig& cfg)
{
    (void)ProfileWriteString("station", "name", quoted(cfg.stationName), file);
    (void)ProfileWriteFloat("station", "lat", "%1.4f", narrowToFloat(cfg.stationLat), file);
    (void)ProfileWriteFloat("station", "long", "%1.4f", narrowToFloat(cfg.stationLon), file);
    (void)ProfileWriteFloat("station", "alt", "%1.1f", narrowToFloat(cfg.stationAlt), file);
}

void writeO3Radiosonde(const std::string& file, const FlightConfig& cfg)
{
    (void)ProfileWriteString("radiosonde", "sondeID", cfg.sondeId, file);
    (void)ProfileWriteString("radiosonde", "probeID", cfg.probeId, file);
    (void)ProfileWriteInt("radiosonde", "P_inst", cfg.pressureInstalled ? 1 : 0, file);
    (void)ProfileWriteInt("radiosonde", "GPS_inst", cfg.gpsInstalled ? 1 : 0, file);
}

void writeO3BackgroundTableName(const std::string& file, const std::string& name)
{
    (void)ProfileWriteString("ozonesonde", "bkg_corr", quoted(name), file);
}

std::string readO3ClimatologyPath(const std::string& file)
{
    return ProfileReadString("ozonesonde", "climatology", "", kPathBuffer, file);
}

bool writeO3ClimatologyPath(const std::string& file, const std::string& path)
{
    return ProfileWriteString("ozonesonde", "climatology", quoted(path), file);
}

void writeO3EfficiencyTableName(const std::string& file, const std::string& name)
{
    (void)ProfileWriteString("ozonesonde", "pump_eff", quoted(name), file);
}

void writeO3Ozonesondes(const std::string& file, const FlightConfig& cfg)
{
    for (std::size_t n = 0; n < kOzonesondeSlots; ++n) {
        const OzonesondeCal& slot = cfg.ozonesondes[n];
        const std::string section = slotSection(n);
        (void)ProfileWriteString(section, "sn", slot.serial, file);
        if (!slot.serial.empty()) {
            (void)ProfileWriteFloat(section, "bkg", "%1.2f", narrowToFloat(slot.background), file);
            (void)ProfileWriteFloat(section, "flow", "%1.1f", narrowToFloat(slot.flowTime), file);
        } else {
            (void)ProfileWriteString(section, "bkg", "", file);
            (void)ProfileWriteString(section, "flow", "", file);
        }
    }
}

void writeO3Acquisition(const std::string& file, int port, const std::string& baudText, bool alog)
{
    writeO3Port(file, port);
    (void)ProfileWriteString("acq", "baud", baudText, file);
    (void)ProfileWriteInt("acq", "alog", alog ? 1 : 0, file);
}

void writeO3Port(const std::string& file, int port)
{
    (void)ProfileWriteInt("acq", "port", port, file);
}

void writeO3WindInterval(const std::string& file, int windInterval)
{
    (void)ProfileWriteInt("acq", "windInterval", windInterval, file);
}

void writeO3ConfigSettings(const std::string& file, const FlightConfig& cfg, int port, const std::string& baudText,
                           bool alog, int windInterval)
{
    writeO3Station(file, cfg);
    writeO3Radiosonde(file, cfg);
    writeO3BackgroundTableName(file, cfg.backgroundTable.name);
    writeO3EfficiencyTableName(file, cfg.efficiencyTable.name);
    writeO3Ozonesondes(file, cfg);
    writeO3Acquisition(file, port, baudText, alog);
    writeO3WindInterval(file, windInterval);
}

bool writeRecoveryCheckpoint(const std::string& file, const std::string& baseName, double pcDate)
{
    const DateTimeFields d = decodeDateTime(pcDate);
    // One replacement of the file: launch happens inside the serial handler,
    // and the three keys land together or not at all.
    ProfileEditor editor(file);
    editor.writeInt("recovery", "active", 1);
    // Absolute, so that a program started from another folder finds the flight.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(baseName, ec);
    editor.writeString("recovery", "file", quoted(ec ? baseName : absolute.lexically_normal().string()));
    editor.writeString("recovery", "date", formatC("%04d%02d%02d", d.year, d.month, d.day));
    return editor.save();
}

void clearRecoveryActive(const std::string& file)
{
    (void)ProfileWriteInt("recovery", "active", 0, file);
}

bool recoveryActive(const std::string& file)
{
    return ProfileReadInt("recovery", "active", 0, file) != 0;
}

std::string recoveryFile(const std::string& file)
{
    return ProfileReadString("recovery", "file", "", kRecoveryFileBuffer, file);
}

std::string defaultPortDevice(int port)
{
    if (port >= 1 && port <= 32)
        return "/dev/ttyS" + std::to_string(port - 1);
    if (port >= 33 && port <= 48)
        return "/dev/ttyUSB" + std::to_string(port - 33);
    if (port >= 49 && port <= 64)
        return "/dev/ttyACM" + std::to_string(port - 49);
    return {};
}

std::string readO3PortDevice(const std::string& file, int port)
{
    if (port < 1 || port > kPortCount)
        return {};
    return ProfileReadString("ports", "COM" + std::to_string(port), "", kDeviceBuffer, file);
}

std::string o3PortDevice(const std::string& file, int port)
{
    const std::string mapped = readO3PortDevice(file, port);
    return mapped.empty() ? defaultPortDevice(port) : mapped;
}

bool writeO3PortDevice(const std::string& file, int port, const std::string& device)
{
    if (port < 1 || port > kPortCount)
        return false;
    return ProfileWriteString("ports", "COM" + std::to_string(port), device, file);
}

std::string o3PortSettingsNote(const std::string& file, int port)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    const std::string where = ec ? file : absolute.lexically_normal().string();
    const std::string com = "COM" + std::to_string(port);
    const std::string mapped = readO3PortDevice(file, port);
    if (!mapped.empty())
        return com + " is " + mapped + " (" + com + " in section [ports] of " + where + ").";
    const std::string fixed = defaultPortDevice(port);
    if (fixed.empty())
        return com + " is no serial port; ports are set in section [ports] of " + where + ".";
    return com + " is " + fixed + " (no " + com + " entry in section [ports] of " + where + ").";
}

void applyFirstStartTables(FlightConfig& cfg, const std::string& file, const std::string& dataFolder)
{
    if (dataFolder.empty())
        return;
    // A stored name, even an empty one, is the operator's; a sentinel no name can be.
    const std::string absent(1, '\n');
    const auto take = [&](const char* key, const char* example, CorrectionTable& table) {
        const std::filesystem::path path = std::filesystem::path(dataFolder) / example;
        std::error_code ec;
        if (ProfileReadString("ozonesonde", key, absent, kTableNameBuffer, file) == absent &&
            std::filesystem::is_regular_file(path, ec) && path.string().size() <= kTableNameMax)
            table.name = path.lexically_normal().string();
    };
    take("bkg_corr", kExampleBkgTable, cfg.backgroundTable);
    take("pump_eff", kExampleEffTable, cfg.efficiencyTable);
}

} // namespace oz
