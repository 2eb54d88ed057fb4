#pragma once
// The acquisition program's settings file (o3.ini), key by key, with defaults.

#include <array>
#include <cstdint>
#include <string>

#include "FlightConfig.h"

namespace oz {

namespace O3Defaults {
inline constexpr const char* kSettingsName = "o3.ini";
inline constexpr const char* kStationName = "Eskerfield";
inline constexpr double kLat = 40.0;
inline constexpr double kLon = -105.0;
inline constexpr double kAlt = 1720.0;
inline constexpr const char* kSondeId = "S0000";
inline constexpr const char* kProbeId = "P00000000000";
inline constexpr int kPInst = 1;
inline constexpr int kGpsInst = 1;
inline constexpr const char* kBkgFile = "9r.bkg";
inline constexpr const char* kEffFile = "9r.eff";
inline constexpr double kBkg = 0.0;
inline constexpr double kFlow = 29.0;
inline constexpr int kPort = 1;
inline constexpr int kBaud = 1200;
inline constexpr int kWindInterval = 10;
inline constexpr int kAlog = 1;
inline constexpr const char* kFiles = "o3_yyyymmdd";
inline constexpr int kReqSfc = 0;
inline constexpr double kLaunchDetPr = 3.0;
inline constexpr double kLaunchDetHgt = 10.0;
inline constexpr int kBurstDet = 10;
} // namespace O3Defaults

// Everything read from o3.ini at program start.
struct O3StartSettings {
    FlightConfig config; // station, radiosonde, table names, ozonesonde slots; surface values 0
    std::int32_t port = O3Defaults::kPort;
    std::int32_t baud = O3Defaults::kBaud;
    std::int32_t windInterval = O3Defaults::kWindInterval;
    std::int32_t reqSFC = O3Defaults::kReqSfc;
    double launchDetPr = O3Defaults::kLaunchDetPr;
    double launchDetHgt = O3Defaults::kLaunchDetHgt;
    std::uint32_t burstDet = O3Defaults::kBurstDet;
};

// The start-up read, in the documented order. A stored wind interval of 0 or
// below is taken as 10 (an interval of 0 would divide by zero); a negative
// burstDet as its default 10, not as four billion. Texts are cut to their fields.
[[nodiscard]] O3StartSettings readO3StartSettings(const std::string& file);

// The configuration dialog's reads; an empty files pattern reads as the default.
struct O3DialogSettings {
    std::string files = O3Defaults::kFiles;
    std::int32_t alog = O3Defaults::kAlog;
    std::int32_t windInterval = O3Defaults::kWindInterval;
};
[[nodiscard]] O3DialogSettings readO3DialogSettings(const std::string& file);

// Writes of a confirmed configuration dialog, all groups in their order. The
// dialog, which checks group by group, can call the groups one at a time.
void writeO3ConfigSettings(const std::string& file, const FlightConfig& cfg, int port, const std::string& baudText,
                           bool alog, int windInterval);
// station: name quoted, lat, long, alt.
void writeO3Station(const std::string& file, const FlightConfig& cfg);
// radiosonde: sondeID, probeID, P_inst, GPS_inst.
void writeO3Radiosonde(const std::string& file, const FlightConfig& cfg);
// ozonesonde bkg_corr and pump_eff, quoted.
void writeO3BackgroundTableName(const std::string& file, const std::string& name);
void writeO3EfficiencyTableName(const std::string& file, const std::string& name);
// ozonesonde#1 to #4: sn; bkg and flow, empty when sn is empty.
void writeO3Ozonesondes(const std::string& file, const FlightConfig& cfg);
// acq port, baud (the rate's text as chosen) and alog.
void writeO3Acquisition(const std::string& file, int port, const std::string& baudText, bool alog);
void writeO3Port(const std::string& file, int port);
// ozonesonde climatology: the station climatology CSV (ozproc --batch
// --climatology) the flight plot of ozone can draw behind the profile; "": none.
[[nodiscard]] std::string readO3ClimatologyPath(const std::string& file);
// Quoted; false when the settings file could not be replaced.
[[nodiscard]] bool writeO3ClimatologyPath(const std::string& file, const std::string& path);
void writeO3WindInterval(const std::string& file, int windInterval);

// The resume's reads of acq alog, port and baud.
struct O3ResumeSettings {
    bool alog = O3Defaults::kAlog != 0;
    std::int32_t port = O3Defaults::kPort;
    std::int32_t baud = O3Defaults::kBaud;
};
[[nodiscard]] O3ResumeSettings readO3ResumeSettings(const std::string& file);

// Recovery checkpoint: active=1, the quoted base name made absolute, the PC
// date as yyyymmdd.
// False when the settings file could not be replaced.
[[nodiscard]] bool writeRecoveryCheckpoint(const std::string& file, const std::string& baseName, double pcDate);
void clearRecoveryActive(const std::string& file);
[[nodiscard]] bool recoveryActive(const std::string& file);
[[nodiscard]] std::string recoveryFile(const std::string& file);

// Serial port numbers 1..64 and their devices: key COMN of section [ports]
// when present, otherwise a fixed map onto /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*.
inline constexpr int kPortCount = 64;
// "" for a number outside 1..64.
[[nodiscard]] std::string defaultPortDevice(int port);
// The [ports] entry alone; "" when there is none.
[[nodiscard]] std::string readO3PortDevice(const std::string& file, int port);
[[nodiscard]] std::string o3PortDevice(const std::string& file, int port);
// COMN=device; false when the settings file could not be replaced.
[[nodiscard]] bool writeO3PortDevice(const std::string& file, int port, const std::string& device);
// One sentence for every message about a port: which device the number
// names and where that is set, with the settings file's full path.
[[nodiscard]] std::string o3PortSettingsNote(const std::string& file, int port);

// The neutral pair of example tables a package installs under its data folder.
inline constexpr const char* kExampleBkgTable = "tables/neutral.bkg";
inline constexpr const char* kExampleEffTable = "tables/neutral.eff";
// Before any table name is stored (a first start), the names are the example
// tables under dataFolder when they are there; otherwise cfg is left as read.
void applyFirstStartTables(FlightConfig& cfg, const std::string& file, const std::string& dataFolder);

} // namespace oz
