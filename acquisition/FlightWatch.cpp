#include "FlightWatch.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "AcquisitionEngine.h"
#include "DateTime.h"
#include "TextFormat.h"
#include "Wind.h"

namespace oz {

namespace {

constexpr double kMilliPascalPerNanobar = 0.1;

int streamIndex(Stream s)
{
    return static_cast<int>(s);
}

// Whole milliseconds: 10 s apart often comes out as 9.9999999 s.
double seconds(double dateTime)
{
    return std::round(dateTime * kMillisecondsPerDay) / 1000.0;
}

double nan()
{
    return std::nan("");
}

} // namespace

const char* eventKindName(FlightEventKind kind)
{
    switch (kind) {
    case FlightEventKind::Start:
        return "Start";
    case FlightEventKind::PortOpened:
        return "Port opened";
    case FlightEventKind::PortLost:
        return "Port lost";
    case FlightEventKind::PortBack:
        return "Port back";
    case FlightEventKind::SurfaceValues:
        return "Surface";
    case FlightEventKind::Next:
        return "Next";
    case FlightEventKind::Launch:
        return "Launch";
    case FlightEventKind::Burst:
        return "Burst";
    case FlightEventKind::Warning:
        return "Warning";
    case FlightEventKind::Alarm:
        return "Alarm";
    case FlightEventKind::AlarmEnd:
        return "Alarm end";
    case FlightEventKind::Prediction:
        return "Landing";
    case FlightEventKind::Resume:
        return "Resume";
    case FlightEventKind::End:
        return "End";
    case FlightEventKind::Landed:
        return "Landed";
    }
    return "?";
}

std::string eventText(const FlightEvent& e)
{
    std::string line = eventKindName(e.kind);
    if (!e.text.empty()) {
        // One event, one line.
        std::string text = e.text;
        for (char& c : text) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        // "Landed at 12:03:04, ..." reads as a sentence.
        line += (e.kind == FlightEventKind::Landed ? " " : ": ") + text;
    }
    return line;
}

std::string eventLogLine(const FlightEvent& e)
{
    const DateTimeFields f = decodeDateTime(e.time);
    return formatC("%04d/%02d/%02d %02d:%02d:%02d.%03d ", f.year, f.month, f.day, f.hour, f.minute, f.second,
                   f.millisecond) +
           eventText(e);
}

const char* streamName(Stream stream)
{
    static constexpr const char* kNames[kStreamCount] = {"PTU",          "GPS",          "Ozonesonde 1",
                                                         "Ozonesonde 2", "Ozonesonde 3", "Ozonesonde 4"};
    const int i = streamIndex(stream);
    return i >= 0 && i < kStreamCount ? kNames[i] : "?";
}

StreamLevel streamLevel(double ageSeconds, bool noFix)
{
    if (ageSeconds >= kRedAge)
        return StreamLevel::Red;
    if (ageSeconds >= kAmberAge)
        return StreamLevel::Amber;
    return noFix ? StreamLevel::NoFix : StreamLevel::Fresh;
}

double clockDifference(double pcDateTime, double gpsTimeOfDay)
{
    double d = seconds(timeOfDay(pcDateTime) - timeOfDay(gpsTimeOfDay));
    if (d > kSecondsPerDay / 2)
        d -= kSecondsPerDay;
    if (d <= -kSecondsPerDay / 2)
        d += kSecondsPerDay;
    return d;
}

FlightWatch::FlightWatch(AcquisitionView& view, AcquisitionState& state, const FlightConfig& config)
    : m_view(view), m_state(state), m_config(config)
{
    // The windows may not exist yet: nothing is shown from here.
    forget();
}

void FlightWatch::reset()
{
    // The clock is checked again with the next flight's first fix.
    if (m_clockWarned)
        m_view.clearWarning(WarningId::Clock);
    forget();
    m_view.clearFlightView();
}

void FlightWatch::forget()
{
    m_live = LiveNumbers{};
    for (double* v : {&m_live.pressure, &m_live.temperature, &m_live.humidity, &m_live.height, &m_live.ascentRate,
                      &m_live.range, &m_live.elevation}) {
        *v = nan();
    }
    m_live.ozonePressure.fill(nan());
    m_live.cellCurrent.fill(nan());
    m_live.ozonesonde.fill(false);
    m_last.fill(0.0);
    m_alarm.fill(false);
    m_seen.fill(false);
    m_since = 0.0;
    m_clockChecked = false;
    m_clockWarned = false;
    m_track = FlightTrack{};
    m_kmlTrack.clear();
    m_burst.reset();
    m_maxAlt = -1.0e9;
    m_maxMark = TrackMark{};
    m_belowMax = 0;
    m_predictor.clear();
    m_prediction.reset();
    m_lastLoggedPrediction = 0.0;
    m_steadyAltitude = Steady{};
    m_steadyPressure = Steady{};
    m_landing.reset();
    m_ended = false;
}

void FlightWatch::openLog(const std::string& base, const char* mode)
{
    m_base = base;
    m_track.name = base.substr(base.find_last_of("/\\") == std::string::npos ? 0 : base.find_last_of("/\\") + 1);
    m_state.files.events.reset(std::fopen((base + ".log").c_str(), mode));
}

void FlightWatch::event(FlightEventKind kind, double time, const std::string& text)
{
    FlightEvent e;
    e.time = time;
    e.kind = kind;
    e.text = text;
    // The raw log is the flight's record; a failing event log is not worth
    // a warning of its own.
    if (m_state.files.events) {
        const std::string line = eventLogLine(e) + "\r\n";
        (void)std::fwrite(line.data(), 1, line.size(), m_state.files.events.get());
        (void)std::fflush(m_state.files.events.get());
    }
    m_view.flightEvent(e);
}

void FlightWatch::start(double now, const std::string& base, bool asciiLogs, int windInterval)
{
    const FlightConfig& c = m_config;
    std::string text =
        formatC("flight %s; station %s %.5f %.5f %.0f m; radiosonde %s probe %s, pressure sensor "
                "%s, GPS %s; ozonesondes",
                base.c_str(), c.stationName.c_str(), c.stationLat, c.stationLon, c.stationAlt, c.sondeId.c_str(),
                c.probeId.c_str(), c.pressureInstalled ? "yes" : "no", c.gpsInstalled ? "yes" : "no");
    bool any = false;
    for (std::size_t k = 0; k < c.ozonesondes.size(); ++k) {
        const OzonesondeCal& o = c.ozonesondes[k];
        if (o.serial.empty())
            continue;
        any = true;
        text += formatC(" %d:%s (background %.2f uA, flow %.1f s)", static_cast<int>(k + 1), o.serial.c_str(),
                        o.background, o.flowTime);
    }
    if (!any)
        text += " none";
    text += formatC("; wind interval %d s; ASCII logs %s", windInterval, asciiLogs ? "yes" : "no");
    event(FlightEventKind::Start, now, text);
}

void FlightWatch::acquisitionStarted(double now)
{
    m_ended = false;
    m_since = now;
    m_last.fill(0.0);
    m_alarm.fill(false);
    sendAges(now);
}

void FlightWatch::resumed(double now, int port, std::uint64_t skippedLines)
{
    // The ages start again: the time the program was down is no stream's fault.
    acquisitionStarted(now);
    std::string text = formatC("flight %s continued from its raw log; %s, %s; port COM%d", m_base.c_str(),
                               m_state.launched ? "launched" : "not launched", burst() ? "burst" : "not burst", port);
    if (skippedLines > 0)
        text += formatC("; %llu damaged line(s) skipped", static_cast<unsigned long long>(skippedLines));
    event(FlightEventKind::Resume, now, text);
    if (m_state.launched && hasFix(m_state.gps))
        predict(false);
}

bool FlightWatch::present(int stream) const
{
    if (m_seen[static_cast<std::size_t>(stream)])
        return true;
    if (stream == streamIndex(Stream::Ptu))
        return true;
    if (stream == streamIndex(Stream::Gps))
        return m_config.gpsInstalled;
    return !m_config.ozonesondes[static_cast<std::size_t>(stream - streamIndex(Stream::Ozone1))].serial.empty();
}

void FlightWatch::sendAges(double now)
{
    if (m_ended)
        return;
    StreamAges ages{};
    for (int i = 0; i < kStreamCount; ++i) {
        StreamAge& a = ages[static_cast<std::size_t>(i)];
        if (!present(i)) {
            a.level = StreamLevel::Absent;
            continue;
        }
        const double last = m_last[static_cast<std::size_t>(i)];
        // A stream that never sent counts from the start of the acquisition.
        const double from = last != 0.0 ? last : m_since;
        const double age = std::max(0.0, seconds(now - from));
        a.age = last != 0.0 ? age : 0.0;
        const bool noFix = i == streamIndex(Stream::Gps) && last != 0.0 && !hasFix(m_state.gps);
        a.level = streamLevel(age, noFix);
        bool& alarm = m_alarm[static_cast<std::size_t>(i)];
        if (a.level == StreamLevel::Red && !alarm) {
            alarm = true;
            const char* name = streamName(static_cast<Stream>(i));
            // The banner stays up while the age goes on: it names the last frame's time.
            m_view.streamAlarm(static_cast<Stream>(i), true,
                               formatC("No data from %s since %s.", name, formatClockText(from).c_str()));
            event(FlightEventKind::Alarm, now, formatC("No data from %s for %.0f s.", name, age));
        }
    }
    m_view.streamAges(ages);
}

void FlightWatch::liveFrame(Instrument instrument)
{
    const AcquisitionState& s = m_state;
    const double now = s.frameTime;
    int stream = streamIndex(Stream::Ptu);
    if (instrument == Instrument::Gps) {
        stream = streamIndex(Stream::Gps);
    } else if (instrument == Instrument::Ozone) {
        const int sonde = s.ozone.ozonesonde;
        if (sonde < 1 || sonde > kViewOzonesondes)
            return;
        stream = streamIndex(Stream::Ozone1) + sonde - 1;
    }
    const auto i = static_cast<std::size_t>(stream);
    const double last = m_last[i] != 0.0 ? m_last[i] : m_since;
    m_last[i] = now;
    m_seen[i] = true;
    if (m_alarm[i]) {
        m_alarm[i] = false;
        const std::string text =
            formatC("%s data back after %.0f s.", streamName(static_cast<Stream>(stream)), seconds(now - last));
        m_view.streamAlarm(static_cast<Stream>(stream), false, text);
        event(FlightEventKind::AlarmEnd, now, text);
    }

    if (instrument == Instrument::Ptu) {
        m_live.pressure = m_config.pressureInstalled ? s.ptu.pressure : s.flightPressure;
        m_live.temperature = s.ptu.temperature;
        m_live.humidity = s.ptu.humidity;
        if (burst() && m_config.pressureInstalled && s.ptu.pressure > 0.0)
            watchDescent(m_steadyPressure, s.ptu.pressure, kLandedPressureBand, "pressure");
    } else if (instrument == Instrument::Gps) {
        if (hasFix(s.gps)) {
            // A receiver's time is sound once it has a fix.
            checkClock();
            double azimuth = 0.0;
            double elevation = 0.0;
            double range = 0.0;
            Wind::acq::LookAngles(m_config.stationLat, m_config.stationLon, m_config.stationAlt, s.gps.latitude,
                                  s.gps.longitude, s.gps.altitude, azimuth, elevation, range);
            m_live.range = range * 0.001;
            m_live.elevation = range >= kMinElevationRange ? elevation : nan();
            if (burst())
                watchDescent(m_steadyAltitude, s.gps.altitude, kLandedAltitudeBand, "GPS altitude");
        }
    } else {
        const auto k = static_cast<std::size_t>(s.ozone.ozonesonde - 1);
        m_live.ozonesonde[k] = true;
        m_live.cellCurrent[k] = s.ozone.cellCurrent;
        // The engine computed this frame's partial pressure where it had a
        // pressure to compute it with; nb, shown in mPa.
        const bool computed = (s.phase == kPhaseSurface && m_config.pressureInstalled && s.ptu.pressure > 0.0) ||
                              (s.phase == kPhaseFlight && s.flightPressure > 0.0);
        if (computed)
            m_live.ozonePressure[k] = s.ozonePressure * kMilliPascalPerNanobar;
    }
    if (s.phase == kPhaseFlight) {
        m_live.height = s.height;
        m_live.ascentRate = s.launched ? s.ascentRate / 60.0 : nan();
    }
    m_view.liveNumbers(m_live);
    sendAges(now);
}

void FlightWatch::checkClock()
{
    if (m_clockChecked)
        return;
    m_clockChecked = true;
    const double difference = clockDifference(m_state.frameTime, m_state.gpsTime);
    if (std::fabs(difference) > kClockTolerance) {
        const std::string text =
            formatC("The PC clock is %.0f s %s the GPS time. The raw log is stamped with the PC clock: set the "
                    "clock right before the next flight.",
                    std::fabs(difference), difference > 0 ? "ahead of" : "behind");
        m_clockWarned = true;
        m_view.setWarning(WarningId::Clock, m_state.frameTime, text);
        event(FlightEventKind::Warning, m_state.frameTime, text);
    }
}

void FlightWatch::gpsFix()
{
    const AcquisitionState& s = m_state;
    if (s.phase != kPhaseFlight || !hasFix(s.gps) || !s.launched)
        return;
    const TrackFix fix{s.frameTime, s.gps.latitude, s.gps.longitude, s.gps.altitude};
    m_track.fixes.push_back(fix);
    m_kmlTrack += kmlTrackLine(fix);
    if (m_burst) {
        m_predictor.addDescentFix(seconds(s.frameTime), fix.alt);
        return;
    }
    if (m_config.pressureInstalled)
        return;
    // Without a pressure sensor the burst is the highest fix, once the
    // descent after it has lasted.
    if (fix.alt > m_maxAlt) {
        m_maxAlt = fix.alt;
        m_maxMark = TrackMark{fix, s.flightPressure};
        m_belowMax = 0;
        return;
    }
    ++m_belowMax;
    if (m_belowMax > s.burstDet && fix.alt < m_maxAlt - kGpsBurstDrop) {
        burst(m_maxMark.where.time, m_maxMark.pressure, m_maxMark.where.alt);
        // The fixes since the top are the first of the descent.
        for (const TrackFix& f : m_track.fixes) {
            if (f.time > m_maxMark.where.time)
                m_predictor.addDescentFix(seconds(f.time), f.alt);
        }
    }
}

void FlightWatch::launch()
{
    const AcquisitionState& s = m_state;
    TrackMark mark;
    mark.where.time = s.frameTime;
    if (s.fixKnown) {
        mark.where.lat = s.fixLat;
        mark.where.lon = s.fixLon;
        mark.where.alt = s.fixAlt;
    } else {
        mark.where.lat = m_config.stationLat;
        mark.where.lon = m_config.stationLon;
        mark.where.alt = s.height;
    }
    mark.pressure = s.flightPressure;
    m_track.launch = mark;
    event(FlightEventKind::Launch, s.frameTime, formatC("at %.1f hPa, %.0f m", mark.pressure, mark.where.alt));
}

void FlightWatch::burst(double time, double pressure, double altitude)
{
    if (m_burst)
        return;
    const AcquisitionState& s = m_state;
    TrackMark mark;
    mark.where.time = time;
    mark.where.lat = s.fixKnown ? s.fixLat : m_config.stationLat;
    mark.where.lon = s.fixKnown ? s.fixLon : m_config.stationLon;
    mark.where.alt = altitude;
    mark.pressure = pressure;
    m_burst = mark;
    m_track.burst = mark;
    event(FlightEventKind::Burst, time,
          formatC("at %.1f hPa, %.0f m%s", pressure, altitude,
                  m_config.pressureInstalled ? "" : " (highest GPS altitude)"));
    if (m_config.gpsInstalled && s.fixKnown) {
        predict(true);
        if (m_state.files.events && m_kmlFollowed)
            writeKml();
    }
}

void FlightWatch::windPoint(double altitude, bool live)
{
    const AcquisitionState& s = m_state;
    double interval = seconds(s.gpsTime - s.windRefTime);
    if (interval < 0.0)
        interval += kSecondsPerDay;
    if (!burst() && interval > 0.0) {
        // The horizontal wind of the two fixes: the shown wind is a 3-D
        // distance, which the ascent itself would inflate.
        ProfileLevel level;
        level.altitude = altitude;
        double east = 0.0;
        double north = 0.0;
        eastNorthKm(GeoPoint{s.windRefLat, s.windRefLon, 0.0}, s.gps.latitude, s.gps.longitude, east, north);
        level.windEast = east * 1000.0 / interval;
        level.windNorth = north * 1000.0 / interval;
        if (s.flightPressure > 0.0)
            level.density = airDensity(s.flightPressure, s.ptu.temperature);
        m_predictor.addLevel(level);
    }
    TrackPoint point;
    eastNorthKm(station(), s.gps.latitude, s.gps.longitude, point.east, point.north);
    point.altitude = s.gps.altitude;
    point.descent = burst();
    m_view.trackPoint(point);
    // A resume's replay only rebuilds the profile; it predicts once at its end.
    if (!live)
        return;
    predict(seconds(s.frameTime - m_lastLoggedPrediction) >= kPredictionLogInterval);
    if (m_state.files.events && m_kmlFollowed)
        writeKml();
}

void FlightWatch::finish()
{
    // The last fixes after the last wind point, and the file of a run that
    // did not follow the flight.
    if (m_state.files.events && m_config.gpsInstalled && !m_track.fixes.empty())
        writeKml();
    // Nothing streams any more: no stream is late, no alarm stands.
    for (int i = 0; i < kStreamCount; ++i) {
        if (m_alarm[static_cast<std::size_t>(i)])
            m_view.streamAlarm(static_cast<Stream>(i), false, std::string());
    }
    m_alarm.fill(false);
    StreamAges none{};
    m_view.streamAges(none);
    m_ended = true;
}

void FlightWatch::watchDescent(Steady& steady, double value, double band, const std::string& what)
{
    if (m_landing)
        return;
    const double now = m_state.frameTime;
    if (!steady.valid || std::fabs(value - steady.value) > band) {
        steady = Steady{true, value, now};
        return;
    }
    if (seconds(now - steady.since) < kLandedSteadySeconds)
        return;
    Landing l;
    l.time = steady.since;
    const AcquisitionState& s = m_state;
    l.located = m_config.gpsInstalled && hasFix(s.gps);
    std::string text = "at " + formatClockText(l.time);
    if (l.located) {
        l.lat = s.gps.latitude;
        l.lon = s.gps.longitude;
        eastNorthKm(station(), l.lat, l.lon, l.east, l.north);
        l.distance = std::hypot(l.east, l.north);
        l.bearing = std::fmod(std::atan2(l.east, l.north) * 180.0 / std::numbers::pi + 360.0, 360.0);
        text += formatC(", %.5f %.5f, %.1f km at %.0f deg from the station", l.lat, l.lon, l.distance, l.bearing);
    }
    const bool metres = what == "GPS altitude";
    text += formatC("; %s steady at %.*f %s for %.0f s", what.c_str(), metres ? 0 : 1, steady.value,
                    metres ? "m" : "hPa", kLandedSteadySeconds);
    m_landing = l;
    m_view.landed(l);
    event(FlightEventKind::Landed, now, text);
}

GeoPoint FlightWatch::station() const
{
    return GeoPoint{m_config.stationLat, m_config.stationLon, m_config.stationAlt};
}

void FlightWatch::predict(bool logIt)
{
    // On the ground the place is known: no more foretelling it.
    if (m_landing)
        return;
    const AcquisitionState& s = m_state;
    const GeoPoint from{s.gps.latitude, s.gps.longitude, s.gps.altitude};
    const std::optional<PredictedLanding> p = m_predictor.predict(from, m_config.stationAlt, station());
    if (!p)
        return;
    LandingPrediction out;
    out.madeAt = s.frameTime;
    out.lat = p->lat;
    out.lon = p->lon;
    out.distance = p->distance;
    out.bearing = p->bearing;
    out.east = p->east;
    out.north = p->north;
    m_prediction = out;
    m_track.landing = TrackFix{s.frameTime, p->lat, p->lon, m_config.stationAlt};
    m_view.landingPrediction(out);
    if (logIt && m_state.files.events) {
        m_lastLoggedPrediction = s.frameTime;
        event(FlightEventKind::Prediction, s.frameTime,
              formatC("%.5f %.5f, %.1f km at %.0f deg, %s %.0f min; descent %.1f m/s at sea level, %s", p->lat, p->lon,
                      p->distance, p->bearing, burst() ? "down in" : "if it burst now, down in", p->seconds / 60.0,
                      m_predictor.seaLevelDescentRate(), m_predictor.descentFitted() ? "measured" : "nominal"));
    }
}

void FlightWatch::writeKml()
{
    if (m_base.empty())
        return;
    (void)replaceFile(m_base + ".kml", kmlText(m_track, m_kmlTrack));
}

void FlightWatch::tick(double now)
{
    sendAges(now);
}

} // namespace oz
