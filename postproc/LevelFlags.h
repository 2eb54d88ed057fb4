#pragma once
// Quality flags per level: what makes a reading of the flight suspect, kept
// in each record's flags and written as the last column of the ozone and
// all-data exports, one letter per flag.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace oz {

class K4;

enum class QualityFlag : std::uint16_t {
    BelowBackground = 1 << 0, // B: cell current below the sonde's cell background
    PumpTemperature = 1 << 1, // T: pump temperature outside 0 to 45 C, or a jump of more than 1 C within 10 s
    Power = 1 << 2,           // P: ozone battery outside 6 to 22 V or pump current outside 30 to 150 mA
    AscentRate = 1 << 3,      // A: ascent rate over the minute around the level outside 2 to 10 m/s
    OzoneGap = 1 << 4,        // G: the first ozone frame of a sonde after more than 30 s without one
    HeightMismatch = 1 << 5,  // H: pressure height and GPS altitude more than 300 m apart
    PressureSpike = 1 << 6,   // S: a pressure spike the import removed lay beside this level
};

struct QualityFlagInfo {
    QualityFlag flag;
    char letter;
    const char* name;
    const char* key; // of the provenance
};

inline constexpr std::array<QualityFlagInfo, 7> kQualityFlags = {{
    {QualityFlag::BelowBackground, 'B', "below background", "belowBackground"},
    {QualityFlag::PumpTemperature, 'T', "pump temperature", "pumpTemperature"},
    {QualityFlag::Power, 'P', "battery/pump current", "batteryPumpCurrent"},
    {QualityFlag::AscentRate, 'A', "ascent rate", "ascentRate"},
    {QualityFlag::OzoneGap, 'G', "ozone gap", "ozoneGap"},
    {QualityFlag::HeightMismatch, 'H', "pressure/GPS height", "heightMismatch"},
    {QualityFlag::PressureSpike, 'S', "pressure spike", "pressureSpike"},
}};

namespace QualityLimits {
inline constexpr double kPumpTemperatureLow = 0.0;   // degC
inline constexpr double kPumpTemperatureHigh = 45.0; // degC
inline constexpr double kPumpTemperatureJump = 1.0;  // degC between frames of one sonde
inline constexpr double kJumpWindow = 10.0;          // s: frames further apart may differ more
inline constexpr double kBatteryLow = 6.0;           // V, the ozone frame's battery
inline constexpr double kBatteryHigh = 22.0;
inline constexpr double kPumpCurrentLow = 30.0; // mA
inline constexpr double kPumpCurrentHigh = 150.0;
inline constexpr double kAscentRateLow = 2.0; // m/s
inline constexpr double kAscentRateHigh = 10.0;
inline constexpr double kAscentWindow = 60.0;    // s, centred on the level
inline constexpr double kOzoneGap = 30.0;        // s
inline constexpr double kHeightMismatch = 300.0; // m
} // namespace QualityLimits

[[nodiscard]] constexpr bool hasFlag(std::uint16_t flags, QualityFlag f)
{
    return (flags & static_cast<std::uint16_t>(f)) != 0;
}

// Sets the flags of every record of both lists (after the profile and the
// launch and burst are computed; process does it at its end).
void markQualityFlags(K4& k4);

// The letters of the flags set, in the table's order; empty for none.
[[nodiscard]] std::string flagLetters(std::uint16_t flags);

// Ozone levels of the flight list with each flag, in the table's order, and their number.
struct QualityCounts {
    std::array<std::size_t, kQualityFlags.size()> perFlag{};
    std::size_t flagged = 0;
    std::size_t levels = 0;
};
[[nodiscard]] QualityCounts countQualityFlags(const K4& k4);

// "Quality flags: 12 of 7800 ozone levels flagged (B below background 0, ...)"; no line end.
[[nodiscard]] std::string qualityFlagLine(const K4& k4);

} // namespace oz
