#pragma once
// `o3 --replay`: a recorded flight fed through the same data handler the
// serial port feeds, without windows.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace oz {

class AcquisitionEngine;
struct FlightConfig;

struct ReplayOptions {
    std::string raw;      // FLIGHT.raw
    std::string out;      // base name of the files written
    std::string settings; // empty: a temporary copy of the user's settings
    std::string cfg;      // empty: beside the raw log
};

struct ReplaySummary {
    bool launched = false;
    double launchTime = 0.0;
    bool burst = false;
    double burstTime = 0.0;
    double lastHeight = 0.0;
    double lastAscentRate = 0.0;
    unsigned windPoints = 0;
    double surfacePressure = 0.0;
    double surfaceTemperature = 0.0;
    double surfaceHumidity = 0.0;
    std::uint64_t records = 0;
    std::uint64_t unreadable = 0; // malformed raw-log lines skipped
    std::uint64_t framesAccepted = 0;
    std::uint64_t bytesDiscarded = 0;
    std::uint64_t checkFailures = 0;
    double clockStepBack = 0.0; // s, the largest step back of the records' PC clock; 0: none
    double clockStepTime = 0.0; // the record after that step
};

// Steps back up to this (s) are the clock's jitter, not a step.
inline constexpr double kToleratedClockStep = 1.0;

// What the replay says of a PC clock stepped back, as ozproc says it; one line.
[[nodiscard]] std::string clockStepWarning(const ReplaySummary& summary);

[[nodiscard]] bool runReplay(const ReplayOptions& options, ReplaySummary& summary, std::string& error);

// The configuration a flight was recorded with, into cfg (which keeps what the
// file does not set), with the standard values the operator entered; false
// when it cannot be read.
[[nodiscard]] bool readRecordedConfig(FlightConfig& cfg, const std::string& cfgPath);

// What the operator's Next did at the flight mark of a recorded flight; the
// replay goes on whatever the pressure difference.
void replayFlightMark(AcquisitionEngine& engine);
[[nodiscard]] std::string formatSummary(const ReplaySummary& summary);
// "yyyy/mm/dd hh:nn:ss.zzz"
[[nodiscard]] std::string formatDateTimeText(double dateTime);

// The command line of the program without windows: exit code 0 done,
// 1 failed, 2 usage (or the windows were asked for).
[[nodiscard]] int o3Command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace oz
