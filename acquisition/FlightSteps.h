#pragma once
// The processing of one decoded frame, by instrument: PTU, GPS with the
// winds, ozone. Each step reads and writes the flight state it is given and
// shows its values through the view; what the flight must do besides (sync
// the raw log at launch, log the burst) goes to its StepEvents. A test calls
// a step on a state it made, without an engine.

#include <string>

#include "AcquisitionState.h"
#include "AcquisitionView.h"
#include "FlightConfig.h"
#include "FlightPlots.h"

namespace oz {

// "%02d:%02d:%02d" of a time of day, seconds rounded with carry.
[[nodiscard]] std::string formatClockText(double dateTime);
// Minutes of the time of day of an elapsed time.
[[nodiscard]] double minutesOfDay(double elapsed);
// now - start; a flight's start may be a time of day without its date, so a
// negative difference is taken as one that crossed midnight.
[[nodiscard]] double elapsedTime(double now, double start);
// Minutes between two date-times for the ascent rate, always positive: both
// carry their date, so midnight needs no wrap; a negative difference only
// comes from a PC clock set back, and its size is still the best estimate of
// the interval (a day added would wipe the smoothed rate).
[[nodiscard]] double ascentInterval(double from, double to);

// The moments of a flight a step finds; the state already holds them.
class StepEvents {
public:
    virtual ~StepEvents() = default;
    virtual void launched() {}
    // After the descent traces were shown.
    virtual void burst() {}
    // Every GPS frame of the flight phase.
    virtual void gpsFix() {}
    // A wind point at altitude (between its two fixes).
    virtual void windPoint(double /*altitude*/) {}
};

// What a step works on.
struct FlightStep {
    AcquisitionState& state;
    const FlightConfig& config;
    AcquisitionView& view;
    FlightPlots& plots;
    StepEvents& events;
};

namespace steps {

// The PTU frame in state.ptu: monitor, surface windows or flight plots,
// height without GPS, launch and burst by pressure.
void PtuProcessing(FlightStep& step, bool extended);
// The GPS frame in state.gps (time of day in state.gpsTime): monitor, fix,
// displays, launch by altitude without a pressure sensor, GPS heights.
void GpsProcessing(FlightStep& step, bool extended);
// The wind since the last reference, when the wind interval is due; true
// when a wind point was made (the reference moves either way).
[[nodiscard]] bool WindCheck(FlightStep& step);
// The ozone frame in state.ozone: monitor, surface windows and plots,
// partial pressure.
void OzoneProcessing(FlightStep& step);
// A new flight: every value of the last one forgotten, the heights at the
// configured station.
void resetFlightState(AcquisitionState& s, const FlightConfig& c);
// Launch detected at the frame's time.
void MarkLaunch(AcquisitionState& s);
// The surface values from the surface windows, and the station from the
// last fix, into the configuration.
void SurfaceMeans(AcquisitionState& s, FlightConfig& c);

} // namespace steps

} // namespace oz
