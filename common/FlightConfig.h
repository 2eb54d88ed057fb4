#pragma once
// The configuration of one flight and its .cfg file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "CorrectionTable.h"

namespace oz {

inline constexpr std::size_t kStationNameMax = 40;
inline constexpr std::size_t kSondeIdMax = 40;
inline constexpr std::size_t kSerialMax = 20;
inline constexpr std::size_t kOzonesondeSlots = 4;

struct OzonesondeCal {
    std::string serial;      // empty: the slot holds no ozonesonde
    double background = 0.0; // uA
    double flowTime = 0.0;   // s per 100 ml
};

struct LaunchDate {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
};

struct FlightConfig {
    std::string stationName;
    double stationLat = 0.0;
    double stationLon = 0.0;
    double stationAlt = 0.0;
    LaunchDate launchDate;
    std::string sondeId;
    std::string probeId;
    bool pressureInstalled = false;
    bool gpsInstalled = false;
    double surfacePressure = 0.0;
    double surfaceTemperature = 0.0;
    double surfaceHumidity = 0.0;
    double standardPressure = 0.0;
    double standardTemperature = 0.0;
    double standardHumidity = 0.0;
    std::array<double, kOzonesondeSlots> surfaceOzone{};
    CorrectionTable backgroundTable;
    CorrectionTable efficiencyTable;
    std::array<OzonesondeCal, kOzonesondeSlots> ozonesondes{};
};

// First max characters of a text: texts longer than a fixed field are cut on the way in.
[[nodiscard]] std::string cutText(const std::string& text, std::size_t max);

// Writes every key, in order, with the profile writer's edits (path = base + ".cfg"),
// replacing the file once at the end so a crash leaves the old file whole.
// False when the file could not be replaced.
[[nodiscard]] bool writeFlightConfigFile(const FlightConfig& cfg, const std::string& path);

// The acquisition program's recovery read: station, radiosonde, both tables,
// ozonesonde slots, surface p/t/u and standard p/t/u. False when the file
// cannot be opened; then nothing changes.
[[nodiscard]] bool readFlightConfigFile(FlightConfig& cfg, const std::string& path);

} // namespace oz
