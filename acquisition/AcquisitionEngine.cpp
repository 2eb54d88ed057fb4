#include "AcquisitionEngine.h"

#include <cmath>
#include <utility>

#include "O3Settings.h"
#include "OzoneCalc.h"
#include "TextFormat.h"

namespace oz {

namespace {

// The latest sample of an instrument; a basic frame leaves the values only an
// extended frame carries (PTU temperatures, GPS velocities) as they were.
template <typename Sample, typename... Fields>
void takeSample(Sample& held, const Sample& sample, Fields Sample::*... extendedOnly)
{
    const Sample previous = held;
    held = sample;
    if (!sample.extended) {
        ((held.*extendedOnly = previous.*extendedOnly), ...);
    }
}

} // namespace

AcquisitionEngine::AcquisitionEngine(AcquisitionView& view, const Clock& clock, std::string settingsFile,
                                     SerialLine* serial)
    : m_view(view), m_clock(clock), m_link(view, clock, m_watch, serial)
{
    m_state.settingsFile = std::move(settingsFile);
    const O3StartSettings start = readO3StartSettings(m_state.settingsFile);
    m_config = start.config;
    m_link.setSettings(start.port, start.baud);
    m_state.windInterval = start.windInterval;
    m_state.reqSFC = start.reqSFC;
    m_state.launchDetPr = start.launchDetPr;
    m_state.launchDetHgt = start.launchDetHgt;
    m_state.burstDet = start.burstDet;
    m_queue.clear();
}

// ---------------------------------------------------------------------------
// Frames

void AcquisitionEngine::setFrameTime(double now, bool advanceElapsed)
{
    m_state.frameTime = now;
    if (advanceElapsed) {
        m_state.elapsed = elapsedTime(now, m_state.startTime);
    }
    m_state.elapsedMinutes = minutesOfDay(m_state.elapsed);
}

void AcquisitionEngine::onBytes(const std::uint8_t* data, std::size_t count, double now)
{
    // In the idle phase the last elapsed time stays.
    setFrameTime(now, m_state.phase != kPhaseIdle);
    std::size_t next = 0;
    while (true) {
        // Fill what fits, then take out every complete frame. A frame is at
        // most 260 bytes, so a full queue never waits and always drains.
        while (data && next < count) {
            if (m_queue.put(data[next]) != 0) {
                break;
            }
            ++next;
        }
        std::size_t length = 0;
        ScanOutcome outcome = ScanOutcome::Dropped;
        while ((outcome = scanFrame(m_queue, m_frame.data(), length, &m_state.link)) != ScanOutcome::Waiting) {
            if (outcome == ScanOutcome::Accepted) {
                dispatchFrame(m_frame.data(), length, Sinks::Live);
            }
        }
        if (!data || next >= count) {
            break;
        }
        if (m_queue.size() >= static_cast<long>(m_queue.capacity()) - 1) {
            // Cannot happen with frames of at most 260 bytes; never spin.
            m_state.link.bytesLost += count - next;
            break;
        }
    }
}

// The one path of a frame, live and in the resume alike: decoded once by its
// kind, processed, then handed to the sinks that want it.
void AcquisitionEngine::dispatchFrame(const std::uint8_t* frame, std::size_t length, Sinks sinks)
{
    const std::optional<FrameSample> sample = decodeFrame(frame, length);
    if (!sample) {
        return;
    }
    m_frameLive = sinks == Sinks::Live;
    std::visit([&](const auto& decoded) { handleSample(decoded, FrameBytes{frame, length}, sinks); }, *sample);
}

void AcquisitionEngine::handleSample(std::monostate, FrameBytes frame, Sinks sinks)
{
    // An ozone frame without values is still part of the flight's record.
    if (sinks == Sinks::Live) {
        m_files.writeRaw(frame.data, frame.length, m_state.frameTime);
    }
}

template <typename Process, typename LogLine>
void AcquisitionEngine::handleInstrument(Instrument instrument, FrameBytes frame, Sinks sinks, Process process,
                                         const FilePtr& log, LogLine logLine)
{
    const bool live = sinks == Sinks::Live;
    if (live) {
        m_link.lightLeds(instrument);
    }
    process();
    if (live) {
        m_watch.liveFrame(instrument);
        if (log) {
            m_files.writeLogLine(log, formatLogTime(m_state.frameTime) + logLine());
        }
        m_files.writeRaw(frame.data, frame.length, m_state.frameTime);
    }
}

void AcquisitionEngine::handleSample(const PtuSample& sample, FrameBytes frame, Sinks sinks)
{
    takeSample(m_state.ptu, sample, &PtuSample::tInternal, &PtuSample::tPressure, &PtuSample::tHumidity);
    handleInstrument(
        Instrument::Ptu, frame, sinks, [&] { steps::PtuProcessing(m_step, sample.extended); }, m_state.files.ptu,
        [&] { return ptuLogLine(m_state.ptu); });
}

void AcquisitionEngine::handleSample(const GpsSample& sample, FrameBytes frame, Sinks sinks)
{
    takeSample(m_state.gps, sample, &GpsSample::velocityEast, &GpsSample::velocityNorth, &GpsSample::velocityUp);
    m_state.gpsTime = gpsTimeOfDay(sample.gpsHour, sample.gpsMinute, sample.gpsSecond);
    handleInstrument(
        Instrument::Gps, frame, sinks, [&] { steps::GpsProcessing(m_step, sample.extended); }, m_state.files.gps,
        [&] { return gpsLogLine(m_state.gps, m_state.gpsTime); });
    // A resume moves the wind reference as the live flight did (nothing is
    // shown or logged for it), so the winds after it keep the live schedule.
    if (steps::WindCheck(m_step) && sinks == Sinks::Live) {
        m_files.writeLogLine(m_state.files.wnd,
                             formatLogTime(m_state.frameTime) + windLogLine(m_state.windSpeed, m_state.windDirection));
    }
}

void AcquisitionEngine::handleSample(const OzoneSample& sample, FrameBytes frame, Sinks sinks)
{
    m_state.ozone = sample;
    handleInstrument(
        Instrument::Ozone, frame, sinks, [&] { steps::OzoneProcessing(m_step); }, m_state.files.o3,
        [&] { return ozoneLogLine(m_state.ozone); });
}

// ---------------------------------------------------------------------------
// Steps

void AcquisitionEngine::MarkLaunch()
{
    steps::MarkLaunch(m_state);
    m_events.launched();
}

// The raw log is on the disk and the flight can be resumed from here on.
void AcquisitionEngine::Events::launched()
{
    AcquisitionEngine& e = m_engine;
    e.m_files.sync(e.m_state.frameTime);
    e.m_files.writeCheckpoint(e.m_clock.now());
    e.m_watch.launch();
}

void AcquisitionEngine::Events::burst()
{
    AcquisitionEngine& e = m_engine;
    const AcquisitionState& s = e.m_state;
    e.m_files.sync(s.frameTime);
    e.m_watch.burst(s.frameTime, s.flightPressure, s.height);
}

void AcquisitionEngine::Events::gpsFix()
{
    m_engine.m_watch.gpsFix();
}

void AcquisitionEngine::Events::windPoint(double altitude)
{
    m_engine.m_watch.windPoint(altitude, m_engine.m_frameLive);
}

void AcquisitionEngine::referBackgrounds()
{
    m_state.normalizedBackground = ReferBackgrounds(m_config);
}

// ---------------------------------------------------------------------------
// Phases

void AcquisitionEngine::setUpdateTimer(bool enabled)
{
    m_updateTimer = enabled;
    m_view.setUpdateTimer(enabled);
}

void AcquisitionEngine::onTick(double now)
{
    if (!m_updateTimer) {
        return;
    }
    AcquisitionState& s = m_state;
    setFrameTime(now);
    if (s.phase == kPhaseIdle) {
        setUpdateTimer(false);
        return;
    }
    m_files.tick(now, m_config);
    const PhaseWindow window = s.phase == kPhaseSurface ? PhaseWindow::Surface : PhaseWindow::Flight;
    m_view.timerTexts(window, formatClockText(now), formatClockText(s.elapsed));
    m_view.linkQuality(s.link);
    m_watch.tick(now);
    if (s.phase == kPhaseSurface && s.reqSFC <= s.elapsedMinutes && s.ptuWindowFull && !m_nextEnabled) {
        if (m_config.pressureInstalled || s.gpsValid) {
            m_nextEnabled = true;
            m_view.setNextEnabled(true);
        }
    }
}

void AcquisitionEngine::resetFlight()
{
    steps::resetFlightState(m_state, m_config);
    m_nextEnabled = false;
    m_pressureAsked = false;
    m_watch.reset();
    m_plots.reset();
}

bool AcquisitionEngine::recoveryPending() const
{
    return recoveryActive(m_state.settingsFile);
}

void AcquisitionEngine::declineResume()
{
    clearRecoveryActive(m_state.settingsFile);
    m_state.phase = kPhaseIdle;
    setUpdateTimer(false);
    m_state.baseName.clear();
}

FlightFilesResult AcquisitionEngine::createFlightFiles(const std::string& base, bool asciiLogs)
{
    if (m_skipped.count > 0) {
        m_skipped = SkippedLines{};
        m_view.clearWarning(WarningId::Recovery);
    }
    m_files.prepare(base);
    m_files.writeConfig(m_config);
    const bool created = m_files.open(base, asciiLogs, "wb");
    m_watch.start(m_clock.now(), base, asciiLogs, m_state.windInterval);
    return created ? FlightFilesResult::Created : FlightFilesResult::RawLogFailed;
}

void AcquisitionEngine::setStandardValues(double pressure, double temperature, double humidity)
{
    m_config.standardPressure = pressure;
    m_config.standardTemperature = temperature;
    m_config.standardHumidity = humidity;
}

bool AcquisitionEngine::beginSurface(double now)
{
    if (!m_link.open(now)) {
        return false;
    }
    m_watch.acquisitionStarted(now);
    m_queue.clear();
    m_state.phase = kPhaseSurface;
    m_state.startTime = now;
    setUpdateTimer(true);
    m_nextEnabled = false;
    m_view.setNextEnabled(false);
    m_view.timerTexts(PhaseWindow::Surface, formatClockText(now), "00:00:00");
    return true;
}

void AcquisitionEngine::SurfaceMeans()
{
    if (m_pressureAsked) {
        m_pressureAsked = false;
        m_watch.event(FlightEventKind::SurfaceValues, m_clock.now(),
                      "the operator declined the pressure difference; surface values taken again");
    }
    steps::SurfaceMeans(m_state, m_config);
    m_files.writeConfig(m_config);
}

std::optional<std::string> AcquisitionEngine::pressureComparison() const
{
    if (!m_config.pressureInstalled) {
        return std::nullopt;
    }
    const double d = m_config.surfacePressure - m_config.standardPressure;
    const double whole = std::fabs(std::trunc(d));
    if (whole > 0.01 * m_config.standardPressure) {
        m_pressureAsked = true;
        return formatC(AcqTexts::kPressureDifference, d);
    }
    return std::nullopt;
}

void AcquisitionEngine::startFlightPhase()
{
    AcquisitionState& s = m_state;
    if (!m_config.pressureInstalled) {
        s.flightPressure = m_config.standardPressure;
        s.lastPressure = m_config.standardPressure;
    }
    m_files.writeConfig(m_config);
    surfaceValuesEvent();
    setUpdateTimer(false);
    s.phase = kPhaseFlight;
    m_plots.clearSurfacePlots();
    MarkFlightStart();
    referBackgrounds();
    const double now = m_clock.now();
    s.startTime = timeOfDay(now);
    s.elapsed = 0.0;
    m_view.timerTexts(PhaseWindow::Flight, formatClockText(now), "00:00:00");
    setUpdateTimer(true);
    m_watch.event(FlightEventKind::Next, now, "flight phase");
}

void AcquisitionEngine::surfaceValuesEvent()
{
    const FlightConfig& c = m_config;
    std::string text =
        formatC("surface %.2f hPa %.2f C %.1f %%; standard %.2f hPa %.2f C %.1f %%", c.surfacePressure,
                c.surfaceTemperature, c.surfaceHumidity, c.standardPressure, c.standardTemperature, c.standardHumidity);
    if (m_pressureAsked) {
        m_pressureAsked = false;
        text += formatC("; the operator accepted the pressure difference of %.1f hPa",
                        c.surfacePressure - c.standardPressure);
    }
    m_watch.event(FlightEventKind::SurfaceValues, m_clock.now(), text);
}

void AcquisitionEngine::abortSurface()
{
    m_state.phase = kPhaseIdle;
    m_link.close();
}

void AcquisitionEngine::endFlight()
{
    m_files.dropCheckpoint();
    m_watch.finish();
    m_watch.event(
        FlightEventKind::End, m_clock.now(),
        formatC("%s, %s", m_state.launched ? "launched" : "not launched", m_watch.burst() ? "burst" : "no burst"));
    m_files.sync(m_clock.now());
    clearRecoveryActive(m_state.settingsFile);
    m_state.phase = kPhaseIdle;
    m_link.close();
}

void AcquisitionEngine::exitProgram()
{
    clearRecoveryActive(m_state.settingsFile);
    setUpdateTimer(false);
    m_link.close();
    m_state.files.closeAll();
}

// ---------------------------------------------------------------------------
// Resume

ResumeResult AcquisitionEngine::abortResume(ResumeProgress& progress, ResumeResult result)
{
    progress.hide();
    m_state.phase = kPhaseIdle;
    setUpdateTimer(false);
    m_state.baseName.clear();
    return result;
}

ResumeResult AcquisitionEngine::resume(ResumeProgress& progress, AcquisitionDialogs& dialogs)
{
    AcquisitionState& s = m_state;
    progress.progress(0);
    progress.status(AcqTexts::kLoadingConfiguration);
    progress.show();
    s.files.closeAll();

    s.baseName = recoveryFile(s.settingsFile);
    s.configFile = s.baseName + ".cfg";
    m_files.forgetConfigWarning();
    // The flight records take the live path with the sinks muted.
    FlightResume reader(
        s, m_config, progress, dialogs, [this](const std::uint8_t* frame, std::size_t length, double time) {
            setFrameTime(time);
            m_view.timerTexts(PhaseWindow::Flight, formatClockText(time), formatClockText(m_state.elapsed));
            dispatchFrame(frame, length, Sinks::Muted);
        });
    const ResumeResult read = reader.readBack();
    m_skipped = reader.skipped();
    if (read == ResumeResult::CannotLoadConfig) {
        setUpdateTimer(false);
        s.baseName.clear();
        return read;
    }
    if (read != ResumeResult::Resumed) {
        return abortResume(progress, read);
    }

    (void)m_files.open(s.baseName, readO3ResumeSettings(s.settingsFile).alog, "ab");
    // A power cut may have torn the last line: the first appended record
    // starts a new one.
    m_files.expectTornLine();
    if (m_skipped.count > 0) {
        m_view.setWarning(WarningId::Recovery, m_clock.now(),
                          formatC(AcqTexts::kDamagedLinesSkipped, static_cast<unsigned long long>(m_skipped.count),
                                  static_cast<unsigned long long>(m_skipped.first)));
    }
    m_queue.clear();
    if (!m_link.reopen(s.settingsFile, progress, dialogs)) {
        return abortResume(progress, ResumeResult::Cancelled);
    }
    setFrameTime(m_clock.now());
    setUpdateTimer(true);
    m_view.timerTexts(PhaseWindow::Flight, formatClockText(s.frameTime), formatClockText(s.elapsed));
    m_watch.resumed(m_clock.now(), m_link.port(), m_skipped.count);
    return ResumeResult::Resumed;
}

} // namespace oz
