#pragma once
// What the at-a-glance flight view shows: live numbers, the age of each
// instrument's data, alarms, flight events, the track and the predicted
// landing. The engine fills these records; the windows draw them.

#include <array>
#include <cstdint>
#include <string>

namespace oz {

inline constexpr int kViewOzonesondes = 4;

// The newest value of each quantity; NaN where the flight has none yet.
struct LiveNumbers {
    double pressure;                                    // hPa
    double temperature;                                 // degC
    double humidity;                                    // %
    double height;                                      // m above sea level (GPS, else from pressure)
    double ascentRate;                                  // m/s, negative on the descent
    double range;                                       // km from the station to the balloon
    double elevation;                                   // degrees above the horizon
    std::array<double, kViewOzonesondes> ozonePressure; // mPa
    std::array<double, kViewOzonesondes> cellCurrent;   // uA
    std::array<bool, kViewOzonesondes> ozonesonde;      // the slot holds an ozonesonde
};

// The data streams whose age the view shows.
enum class Stream : std::uint8_t { Ptu, Gps, Ozone1, Ozone2, Ozone3, Ozone4 };
inline constexpr int kStreamCount = 6;

// Fresh, amber after 10 s without data, red after 30 s; NoFix: the GPS sends
// but with fewer satellites than a fix needs; Absent: not part of the flight.
enum class StreamLevel : std::uint8_t { Fresh, Amber, Red, NoFix, Absent };
inline constexpr double kAmberAge = 10.0; // s
inline constexpr double kRedAge = 30.0;   // s

struct StreamAge {
    StreamLevel level = StreamLevel::Absent;
    double age = 0.0; // s since the stream's last frame; 0 before the first
};
using StreamAges = std::array<StreamAge, kStreamCount>;

enum class FlightEventKind : std::uint8_t {
    Start,
    PortOpened,
    PortLost,
    PortBack,
    SurfaceValues,
    Next,
    Launch,
    Burst,
    Warning,
    Alarm,
    AlarmEnd,
    Prediction,
    Resume,
    End,
    Landed,
};

// One line of the event log, as the log and the view show it.
struct FlightEvent {
    double time = 0.0; // date-time (days since 1899-12-30)
    FlightEventKind kind = FlightEventKind::Start;
    std::string text;
};

// East and north of the station, km; altitude m; descent after burst.
struct TrackPoint {
    double east = 0.0;
    double north = 0.0;
    double altitude = 0.0;
    bool descent = false;
};

struct LandingPrediction {
    double madeAt = 0.0; // date-time
    double lat = 0.0;
    double lon = 0.0;
    double distance = 0.0; // km from the station
    double bearing = 0.0;  // degrees from north
    double east = 0.0;     // km
    double north = 0.0;    // km
};

// Where and when the payload came down: the descent stopped (GPS altitude or
// pressure steady for kLandedSteadySeconds). Without a GPS fix the place is unknown.
inline constexpr double kLandedSteadySeconds = 60.0;
struct Landing {
    double time = 0.0; // date-time the descent stopped
    bool located = false;
    double lat = 0.0;
    double lon = 0.0;
    double distance = 0.0; // km from the station
    double bearing = 0.0;  // degrees from north
    double east = 0.0;     // km
    double north = 0.0;    // km
};

// The flight view's part of the engine's output; every call has a default
// that shows nothing, so views without a flight view need not implement it.
class FlightViewSink {
public:
    virtual ~FlightViewSink() = default;
    virtual void liveNumbers(const LiveNumbers&) {}
    // Once a second and on every frame.
    virtual void streamAges(const StreamAges&) {}
    // A stream stopped (active) or came back; non-modal.
    virtual void streamAlarm(Stream, bool /*active*/, const std::string& /*text*/) {}
    virtual void flightEvent(const FlightEvent&) {}
    virtual void trackPoint(const TrackPoint&) {}
    virtual void landingPrediction(const LandingPrediction&) {}
    // The payload is on the ground: the place replaces the prediction.
    virtual void landed(const Landing&) {}
    // A new flight: forget the track, events and prediction.
    virtual void clearFlightView() {}
};

} // namespace oz
