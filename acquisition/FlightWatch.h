#pragma once
// The engine's at-a-glance side of a flight: live numbers, the age of each
// instrument's data and the alarms when one stops, the event log BASE.log,
// the track with BASE.kml and the predicted landing. The engine calls it at
// its own steps; it never changes the flight state.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AcquisitionState.h"
#include "AcquisitionView.h"
#include "FlightConfig.h"
#include "FlightView.h"
#include "LandingPredictor.h"
#include "TrackFiles.h"

namespace oz {

// GPS burst without a pressure sensor: the fixes after the highest one stay
// below it this often in a row, and this far below at the end.
inline constexpr double kGpsBurstDrop = 100.0; // m
// Predictions go to the event log at most this often (and at burst), s.
inline constexpr double kPredictionLogInterval = 60.0;
// The PC clock may differ this much from the GPS time before a warning, s.
inline constexpr double kClockTolerance = 2.0;

// Below this range (m) the elevation is left out: GPS noise and the station
// altitude as typed decide the angle there, not where the balloon is.
inline constexpr double kMinElevationRange = 100.0;
// A descent has stopped once the GPS altitude stays within this (m), or the
// pressure within this (hPa), for kLandedSteadySeconds.
inline constexpr double kLandedAltitudeBand = 15.0;
inline constexpr double kLandedPressureBand = 1.0;

// "Launch: at 890.0 hPa, 1746 m", "Landed at ...": one line, as the event log
// and the flight view's list both show it.
[[nodiscard]] std::string eventText(const FlightEvent& event);
// "2026/12/16 10:02:03.000 " and the event's text, without the line end.
[[nodiscard]] std::string eventLogLine(const FlightEvent& event);
[[nodiscard]] const char* eventKindName(FlightEventKind kind);
[[nodiscard]] const char* streamName(Stream stream);
// The level of a stream from its age; noFix only for the GPS.
[[nodiscard]] StreamLevel streamLevel(double ageSeconds, bool noFix);
// PC time of day minus GPS time of day, seconds, in (-43200, 43200].
[[nodiscard]] double clockDifference(double pcDateTime, double gpsTimeOfDay);

class FlightWatch {
public:
    FlightWatch(AcquisitionView& view, AcquisitionState& state, const FlightConfig& config);

    // A new flight: forget everything, clear the view.
    void reset();
    // BASE.log beside the other files (kept in the state's data files, so it
    // closes with them); mode "wb" for a new flight, "ab" on resume.
    void openLog(const std::string& base, const char* mode);
    // One event: to the log (when open) and the view.
    void event(FlightEventKind kind, double time, const std::string& text);

    // Lifecycle steps.
    void start(double now, const std::string& base, bool asciiLogs, int windInterval);
    void acquisitionStarted(double now);
    void resumed(double now, int port, std::uint64_t skippedLines);

    // After the engine processed a live frame.
    void liveFrame(Instrument instrument);
    // After every GPS frame of the flight phase, live or replayed.
    void gpsFix();
    void launch();
    void burst(double time, double pressure, double altitude);
    // A wind point at altitude (between its two fixes); live: KML rewritten.
    void windPoint(double altitude, bool live);
    void tick(double now);
    // The flight ended: the track file gets its last state; the ages and
    // alarms of the streams are cleared and stay so until the next start.
    void finish();
    // Rewrite the track file every wind interval (live, for a globe that
    // follows it), or only when the flight ends (a replay, where nobody does).
    void setKmlFollowed(bool followed) { m_kmlFollowed = followed; }

    // Whether the flight burst, by pressure or (without a sensor) by GPS.
    [[nodiscard]] bool burst() const { return m_burst.has_value(); }
    [[nodiscard]] const LandingPredictor& predictor() const { return m_predictor; }
    [[nodiscard]] const std::optional<LandingPrediction>& prediction() const { return m_prediction; }
    [[nodiscard]] const FlightTrack& track() const { return m_track; }
    [[nodiscard]] const std::optional<Landing>& landing() const { return m_landing; }

private:
    void forget();
    void sendAges(double now);
    void predict(bool logIt);
    void writeKml();
    [[nodiscard]] GeoPoint station() const;
    [[nodiscard]] bool present(int stream) const;
    void checkClock();
    // A value that stays within band for kLandedSteadySeconds after burst.
    struct Steady {
        bool valid = false;
        double value = 0.0;
        double since = 0.0; // date-time
    };
    void watchDescent(Steady& steady, double value, double band, const std::string& what);

    AcquisitionView& m_view;
    AcquisitionState& m_state;
    const FlightConfig& m_config;
    std::string m_base;

    LiveNumbers m_live{};
    std::array<double, kStreamCount> m_last{}; // date-time of the last frame; 0: none yet
    std::array<bool, kStreamCount> m_alarm{};
    std::array<bool, kStreamCount> m_seen{};
    double m_since = 0.0; // acquisition start: the age of a stream without frames
    bool m_clockChecked = false;
    bool m_clockWarned = false;

    FlightTrack m_track;
    std::string m_kmlTrack; // the track's KML coordinate lines
    bool m_kmlFollowed = true;
    std::optional<TrackMark> m_burst;
    double m_maxAlt = -1.0e9;
    TrackMark m_maxMark{};
    unsigned m_belowMax = 0;
    LandingPredictor m_predictor;
    std::optional<LandingPrediction> m_prediction;
    double m_lastLoggedPrediction = 0.0;
    Steady m_steadyAltitude;
    Steady m_steadyPressure;
    std::optional<Landing> m_landing;
    bool m_ended = false; // after finish(): no ages or alarms until the next start
};

} // namespace oz
