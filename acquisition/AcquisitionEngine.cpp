#include "AcquisitionEngine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "Atmosphere.h"
#include "O3Settings.h"
#include "OzoneCalc.h"
#include "ProfileFile.h"
#include "RawLog.h"
#include "RawLogReader.h"
#include "TextFormat.h"
#include "Wind.h"

namespace oz {

namespace {

struct FlightPair {
    PlotId overPressure;
    PlotId overHeight;
};

constexpr std::array<FlightPair, 5> kPtuFlightPlots{{
    {PlotId::FltArP, PlotId::FltArHgt},
    {PlotId::FltTaP, PlotId::FltTaHgt},
    {PlotId::FltUP, PlotId::FltUHgt},
    {PlotId::FltTiP, PlotId::FltTiHgt},
    {PlotId::FltVbP, PlotId::FltVbHgt},
}};

constexpr std::array<FlightPair, 5> kOzoneFlightPlots{{
    {PlotId::FltIcellP, PlotId::FltIcellHgt},
    {PlotId::FltTpmpP, PlotId::FltTpmpHgt},
    {PlotId::FltIpmpP, PlotId::FltIpmpHgt},
    {PlotId::FltO3vbP, PlotId::FltO3vbHgt},
    {PlotId::FltO3P, PlotId::FltO3Hgt},
}};

constexpr std::array<PlotId, 5> kOzoneSurfacePlots{PlotId::SfcIcell, PlotId::SfcTpmp, PlotId::SfcIpmp, PlotId::SfcO3vb,
                                                   PlotId::SfcO3};

constexpr std::array<PlotId, 10> kSurfacePlots{PlotId::SfcPr,   PlotId::SfcTa,    PlotId::SfcU,    PlotId::SfcVb,
                                               PlotId::SfcTi,   PlotId::SfcIcell, PlotId::SfcTpmp, PlotId::SfcIpmp,
                                               PlotId::SfcO3vb, PlotId::SfcO3};

constexpr const char* kOzoneLabels[5] = {"%1.2f", "%1.1f", "%1.0f", "%1.1f", "%1.1f"};

constexpr long long kRawSyncMilliseconds = 10000;

int index(PlotId plot)
{
    return static_cast<int>(plot);
}

int instrumentIndex(Instrument instrument)
{
    return static_cast<int>(instrument);
}

// The ASCII logs' values after the PC time; the time and the line end are
// added on writing.
std::string ptuLogLine(const PtuSample& p)
{
    if (p.extended) {
        return formatC(", %7.2f, %6.2f, %5.2f, %3.1f, %5.1f, %5.1f, %6.1f", p.pressure, p.temperature, p.humidity,
                       p.battery, p.tInternal, p.tPressure, p.tHumidity);
    }
    return formatC(", %7.2f, %6.2f, %5.2f, %3.1f", p.pressure, p.temperature, p.humidity, p.battery);
}

std::string gpsLogLine(const GpsSample& g, double gpsTime)
{
    const DateTimeFields t = decodeDateTime(gpsTime);
    if (g.extended) {
        return formatC(", %9.5f, %11.6f, %6.0f, %8.3f, %8.3f, %8.3f, %02d, %02d:%02d:%02d",
                       static_cast<double>(g.latitude), static_cast<double>(g.longitude),
                       static_cast<double>(g.altitude), static_cast<double>(g.velocityEast),
                       static_cast<double>(g.velocityNorth), static_cast<double>(g.velocityUp),
                       static_cast<int>(g.satellites), t.hour, t.minute, t.second);
    }
    return formatC(", %9.5f, %11.6f, %6.0f, %02d, %02d:%02d:%02d", static_cast<double>(g.latitude),
                   static_cast<double>(g.longitude), static_cast<double>(g.altitude), static_cast<int>(g.satellites),
                   t.hour, t.minute, t.second);
}

std::string ozoneLogLine(const OzoneSample& o)
{
    if (o.subtype == 2) {
        return formatC(", %1d, %5.2f, %5.1f, %3.0f, %4.1f, %5.1f, %5.1f", o.ozonesonde, o.cellCurrent,
                       o.pumpTemperature, o.pumpCurrent, o.battery, o.extra1, o.extra2);
    }
    return formatC(", %1d, %5.2f, %5.1f, %3.0f, %4.1f", o.ozonesonde, o.cellCurrent, o.pumpTemperature, o.pumpCurrent,
                   o.battery);
}

std::string windLogLine(double speed, double direction)
{
    return formatC(", %6.1f, %6.1f", speed, direction);
}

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

const char* warningName(WarningId id)
{
    switch (id) {
    case WarningId::RawLog:
        return "raw log";
    case WarningId::ConfigFile:
        return "flight configuration file";
    case WarningId::Port:
        return "serial port";
    case WarningId::Recovery:
        return "recovery";
    case WarningId::Checkpoint:
        return "recovery checkpoint";
    case WarningId::Clock:
        return "PC clock";
    }
    return "?";
}

std::string gpsTimeText(double gpsTime)
{
    const DateTimeFields f = decodeDateTime(gpsTime);
    return formatC("%02d:%02d:%02d", f.hour, f.minute, f.second);
}

} // namespace

const char* plotName(PlotId plot)
{
    static constexpr const char* kNames[kPlotCount] = {
        "sfcPrPlt",   "sfcTaPlt",   "sfcUPlt",  "sfcVbPlt",   "sfcTiPlt",  "sfcIcellPlt", "sfcTpmpPlt", "sfcIpmpPlt",
        "sfcO3vbPlt", "sfcO3Plt",   "fltArP",   "fltArHgt",   "fltTaP",    "fltTaHgt",    "fltUP",      "fltUHgt",
        "fltTiP",     "fltTiHgt",   "fltVbP",   "fltVbHgt",   "fltIcellP", "fltIcellHgt", "fltTpmpP",   "fltTpmpHgt",
        "fltIpmpP",   "fltIpmpHgt", "fltO3vbP", "fltO3vbHgt", "fltO3P",    "fltO3Hgt"};
    const int i = index(plot);
    return i >= 0 && i < kPlotCount ? kNames[i] : "?";
}

std::string formatClockText(double dateTime)
{
    // Whole seconds with carry: 59.6 s shows 00:01:00.
    const long long ms = std::llround(timeOfDay(dateTime) * kMillisecondsPerDay);
    long long s = (ms + 500) / 1000;
    s %= 86400;
    return formatC("%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                   static_cast<int>(s % 60));
}

std::string formatLogTime(double dateTime)
{
    const DateTimeFields f = decodeDateTime(dateTime);
    return formatC("%02d:%02d:%02d.%03d", f.hour, f.minute, f.second, f.millisecond);
}

double minutesOfDay(double elapsed)
{
    const DateTimeFields f = decodeDateTime(elapsed);
    return f.hour * 60.0 + f.minute + (f.second + f.millisecond * 0.001) / 60.0;
}

double elapsedTime(double now, double start)
{
    const double elapsed = now - start;
    return elapsed < 0.0 ? elapsed + 1.0 : elapsed;
}

double ascentInterval(double from, double to)
{
    return std::fabs((to - from) * 1440.0);
}

AcquisitionEngine::AcquisitionEngine(AcquisitionView& view, const Clock& clock, std::string settingsFile,
                                     SerialLine* serial)
    : m_view(view), m_clock(clock), m_serial(serial)
{
    m_state.settingsFile = std::move(settingsFile);
    const O3StartSettings start = readO3StartSettings(m_state.settingsFile);
    m_config = start.config;
    m_port = start.port;
    m_baud = start.baud;
    m_state.windInterval = start.windInterval;
    m_state.reqSFC = start.reqSFC;
    m_state.launchDetPr = start.launchDetPr;
    m_state.launchDetHgt = start.launchDetHgt;
    m_state.burstDet = start.burstDet;
    m_queue.clear();
}

// ---------------------------------------------------------------------------
// Serial input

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
        writeRaw(frame.data, frame.length, m_state.frameTime);
    }
}

template <typename Process, typename LogLine>
void AcquisitionEngine::handleInstrument(Instrument instrument, FrameBytes frame, Sinks sinks, Process process,
                                         const FilePtr& log, LogLine logLine)
{
    const bool live = sinks == Sinks::Live;
    if (live) {
        lightLeds(instrument);
    }
    process();
    if (live) {
        m_watch.liveFrame(instrument);
        if (log) {
            writeLogLine(log, formatLogTime(m_state.frameTime) + logLine());
        }
        writeRaw(frame.data, frame.length, m_state.frameTime);
    }
}

void AcquisitionEngine::handleSample(const PtuSample& sample, FrameBytes frame, Sinks sinks)
{
    takeSample(m_state.ptu, sample, &PtuSample::tInternal, &PtuSample::tPressure, &PtuSample::tHumidity);
    handleInstrument(
        Instrument::Ptu, frame, sinks, [&] { PtuProcessing(sample.extended); }, m_state.files.ptu,
        [&] { return ptuLogLine(m_state.ptu); });
}

void AcquisitionEngine::handleSample(const GpsSample& sample, FrameBytes frame, Sinks sinks)
{
    takeSample(m_state.gps, sample, &GpsSample::velocityEast, &GpsSample::velocityNorth, &GpsSample::velocityUp);
    m_state.gpsTime = gpsTimeOfDay(sample.gpsHour, sample.gpsMinute, sample.gpsSecond);
    handleInstrument(
        Instrument::Gps, frame, sinks, [&] { GpsProcessing(sample.extended); }, m_state.files.gps,
        [&] { return gpsLogLine(m_state.gps, m_state.gpsTime); });
    // A resume moves the wind reference as the live flight did (nothing is
    // shown or logged for it), so the winds after it keep the live schedule.
    if (WindCheck() && sinks == Sinks::Live) {
        writeLogLine(m_state.files.wnd,
                     formatLogTime(m_state.frameTime) + windLogLine(m_state.windSpeed, m_state.windDirection));
    }
}

void AcquisitionEngine::handleSample(const OzoneSample& sample, FrameBytes frame, Sinks sinks)
{
    m_state.ozone = sample;
    handleInstrument(
        Instrument::Ozone, frame, sinks, [&] { OzoneProcessing(); }, m_state.files.o3,
        [&] { return ozoneLogLine(m_state.ozone); });
}

void AcquisitionEngine::writeLogLine(const FilePtr& file, const std::string& line)
{
    // A log that is not open (disabled or failed to open) is skipped.
    if (!file) {
        return;
    }
    // CR LF whatever the platform.
    const std::string text = line + "\r\n";
    // Log write errors are not shown: the raw log is the flight's record. A
    // replay counts them, as the logs are its output.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    if (std::fflush(file.get()) != 0 || !written) {
        noteWriteFailure(m_state.writeFailures.logLines);
    }
}

// A warning is shown once when its cause begins and taken away when it
// ends; shown says which it is now.
void AcquisitionEngine::raiseWarning(WarningId id, bool& shown, const std::string& text)
{
    if (!shown) {
        shown = true;
        m_view.setWarning(id, m_clock.now(), text);
        m_watch.event(FlightEventKind::Warning, m_clock.now(), text);
    }
}

void AcquisitionEngine::endWarning(WarningId id, bool& shown)
{
    if (shown) {
        shown = false;
        m_view.clearWarning(id);
        m_watch.event(FlightEventKind::Warning, m_clock.now(), std::string(warningName(id)) + " warning cleared");
    }
}

// Like the raw log: the warning stays until a write succeeds, and the
// acquisition goes on; the timer writes the file again meanwhile.
void AcquisitionEngine::writeConfig(const FlightConfig& cfg)
{
    if (!writeFlightConfigFile(cfg, m_state.configFile)) {
        raiseWarning(WarningId::ConfigFile, m_cfgWarned,
                     formatC(AcqTexts::kConfigWriteFailed, m_state.configFile.c_str()));
    } else {
        endWarning(WarningId::ConfigFile, m_cfgWarned);
    }
}

void AcquisitionEngine::writeCheckpoint()
{
    if (writeRecoveryCheckpoint(m_state.settingsFile, m_state.baseName, m_checkpointTime)) {
        endWarning(WarningId::Checkpoint, m_checkpointPending);
    } else {
        raiseWarning(WarningId::Checkpoint, m_checkpointPending,
                     formatC(AcqTexts::kCheckpointWriteFailed, m_state.settingsFile.c_str()));
    }
}

void AcquisitionEngine::writeRaw(const std::uint8_t* frame, std::size_t length, double time)
{
    if (!m_state.files.raw) {
        return;
    }
    // No flight record before the flight mark: without it the flight could
    // be neither processed nor resumed.
    if (!writePendingMark() || !startRawLine()) {
        return;
    }
    errno = 0;
    if (!writeRawRecord(m_state.files.raw.get(), time, frame, length)) {
        rawWriteFailed();
    } else {
        endWarning(WarningId::RawLog, m_rawWarned);
    }
}

void AcquisitionEngine::rawWriteFailed()
{
    m_rawTorn = true;
    noteWriteFailure(m_state.writeFailures.rawRecords);
    raiseWarning(WarningId::RawLog, m_rawWarned,
                 formatC(AcqTexts::kRawWriteFailed, (m_state.baseName + ".raw").c_str()));
}

bool AcquisitionEngine::startRawLine()
{
    if (!m_rawTorn || !m_state.files.raw) {
        return true;
    }
    errno = 0;
    if (!endRawLine(m_state.files.raw.get(), m_state.baseName + ".raw")) {
        rawWriteFailed();
        return false;
    }
    m_rawTorn = false;
    return true;
}

bool AcquisitionEngine::writePendingMark()
{
    if (!m_markPending || !m_state.files.raw) {
        return true;
    }
    if (!startRawLine()) {
        return false;
    }
    static constexpr std::uint8_t kMark = 0x00;
    errno = 0;
    if (!writeRawRecord(m_state.files.raw.get(), m_markTime, &kMark, 1)) {
        rawWriteFailed();
        return false;
    }
    m_markPending = false;
    syncRaw(m_markTime);
    return true;
}

void AcquisitionEngine::syncRaw(double now)
{
    m_state.rawSyncTime = now;
    errno = 0;
    if (m_state.files.raw && !syncRawLog(m_state.files.raw.get())) {
        rawWriteFailed();
    }
}

void AcquisitionEngine::noteWriteFailure(std::uint64_t& count)
{
    ++count;
    if (m_state.writeFailures.errorNumber == 0) {
        m_state.writeFailures.errorNumber = errno != 0 ? errno : EIO;
    }
}

void AcquisitionEngine::lightLeds(Instrument instrument)
{
    m_view.setLeds(instrument, true);
    // An enabled timer is not restarted: the LED goes dark 250 ms after the
    // frame that first lit it.
    bool& enabled = m_ledTimer[instrumentIndex(instrument)];
    if (!enabled) {
        enabled = true;
        m_view.startLedTimer(instrument);
    }
}

void AcquisitionEngine::onLedTimer(Instrument instrument)
{
    m_view.setLeds(instrument, false);
    m_ledTimer[instrumentIndex(instrument)] = false;
}

// ---------------------------------------------------------------------------
// PTU

void AcquisitionEngine::MarkLaunch()
{
    m_state.launched = true;
    m_state.launchTime = m_state.frameTime;
    m_state.lastHeightTime = m_state.frameTime;
    m_state.lastHeight = m_state.height;
    syncRaw(m_state.frameTime);
    m_checkpointTime = m_clock.now();
    writeCheckpoint();
    m_watch.launch();
}

void AcquisitionEngine::flightPlotPoint(PlotId plot, double x, double label, const char* format)
{
    const bool overHeight = index(plot) % 2 == 1;
    const double y = overHeight ? m_state.height * 0.001 : m_state.flightPressure;
    m_view.plotPoint(plot, 0, x, y);
    m_view.plotAnnotation(plot, 0, formatC(format, label));
    if (m_state.descentCount != 0) {
        m_view.plotPoint(plot, 1, x, y);
    }
}

void AcquisitionEngine::showDescentTraces()
{
    for (const FlightPair& pair : kPtuFlightPlots) {
        for (PlotId plot : {pair.overPressure, pair.overHeight}) {
            m_visible[index(plot)][1] = true;
            m_view.setChannelVisible(plot, 1, true, false);
        }
    }
    for (int k = 1; k <= 4; ++k) {
        if (!m_visible[index(PlotId::FltIcellP)][k - 1]) {
            continue;
        }
        for (const FlightPair& pair : kOzoneFlightPlots) {
            for (PlotId plot : {pair.overPressure, pair.overHeight}) {
                m_visible[index(plot)][k + 3] = true;
                m_view.setChannelVisible(plot, k + 3, true, false);
            }
        }
    }
}

void AcquisitionEngine::hideDescentTraces()
{
    for (const FlightPair& pair : kPtuFlightPlots) {
        for (PlotId plot : {pair.overPressure, pair.overHeight}) {
            m_visible[index(plot)][1] = false;
            m_view.setChannelVisible(plot, 1, false, false);
        }
    }
    for (const FlightPair& pair : kOzoneFlightPlots) {
        for (PlotId plot : {pair.overPressure, pair.overHeight}) {
            for (int channel = 4; channel <= 7; ++channel) {
                m_visible[index(plot)][channel] = false;
                m_view.setChannelVisible(plot, channel, false, false);
            }
        }
    }
}

void AcquisitionEngine::clearDescentTraces()
{
    for (const FlightPair& pair : kPtuFlightPlots) {
        m_view.clearChannel(pair.overPressure, 1);
        m_view.clearChannel(pair.overHeight, 1);
    }
    for (const FlightPair& pair : kOzoneFlightPlots) {
        for (PlotId plot : {pair.overPressure, pair.overHeight}) {
            for (int channel = 4; channel <= 7; ++channel) {
                m_view.clearChannel(plot, channel);
            }
        }
    }
}

void AcquisitionEngine::smoothAscentRate()
{
    AcquisitionState& s = m_state;
    const double dt = ascentInterval(s.lastHeightTime, s.frameTime);
    if (dt > 0.0) {
        const double r = (s.height - s.lastHeight) / dt;
        s.ascentRate += (r - s.ascentRate) * (1.0 - std::exp(-dt));
        s.lastHeightTime = s.frameTime;
    }
}

void AcquisitionEngine::PtuProcessing(bool extended)
{
    AcquisitionState& s = m_state;
    const PtuSample& p = s.ptu;
    if (extended) {
        m_view.monitorRow(Monitor::Ptu,
                          formatC("%7.2f\n%6.2f\n%5.2f\n%3.1f\n%5.1f\n%5.1f\n%5.1f", p.pressure, p.temperature,
                                  p.humidity, p.battery, p.tInternal, p.tPressure, p.tHumidity));
    } else {
        m_view.monitorRow(Monitor::Ptu, formatC("%7.2f\n%6.2f\n%5.2f\n%3.1f\n\n\n", p.pressure, p.temperature,
                                                p.humidity, p.battery));
    }
    if (s.phase == kPhaseSurface) {
        ptuSurfaceStep(extended);
    } else if (s.phase == kPhaseFlight) {
        ptuFlightStep();
    }
    if (m_config.pressureInstalled) {
        s.lastPressure = s.flightPressure;
    }
    s.previousPtu = {p.pressure, p.temperature, p.humidity};
}

void AcquisitionEngine::ptuSurfaceStep(bool extended)
{
    AcquisitionState& s = m_state;
    const PtuSample& p = s.ptu;
    const double x = s.elapsedMinutes;
    if (m_config.pressureInstalled) {
        s.sfcPressure[s.ptuIndex] = p.pressure;
        m_view.plotPoint(PlotId::SfcPr, 0, x, p.pressure);
        m_view.plotAnnotation(PlotId::SfcPr, 0, formatC("%1.2f", p.pressure));
    }
    m_view.plotPoint(PlotId::SfcTa, 0, x, p.temperature);
    m_view.plotAnnotation(PlotId::SfcTa, 0, formatC("%1.2f", p.temperature));
    m_view.plotPoint(PlotId::SfcU, 0, x, p.humidity);
    m_view.plotAnnotation(PlotId::SfcU, 0, formatC("%1.1f", p.humidity));
    m_view.plotPoint(PlotId::SfcVb, 0, x, p.battery);
    m_view.plotAnnotation(PlotId::SfcVb, 0, formatC("%1.1f", p.battery));
    if (extended) {
        m_view.plotPoint(PlotId::SfcTi, 0, x, p.tInternal);
        m_view.plotAnnotation(PlotId::SfcTi, 0, formatC("%1.1f", p.tInternal));
    }
    s.sfcTemperature[s.ptuIndex] = p.temperature;
    s.sfcHumidity[s.ptuIndex] = p.humidity;
    s.ptuIndex = (s.ptuIndex + 1) % kSurfaceWindow;
    if (s.ptuIndex == 0) {
        s.ptuWindowFull = true;
    }
}

void AcquisitionEngine::ptuFlightStep()
{
    AcquisitionState& s = m_state;
    const PtuSample& p = s.ptu;
    const bool validPressure = p.pressure >= 1.0 && p.pressure <= 1200.0;
    if (m_config.pressureInstalled && validPressure) {
        s.flightPressure = p.pressure;
        if (!m_config.gpsInstalled) {
            s.height =
                heightStep(s.lastHeight, s.previousPtu.pressure, s.previousPtu.temperature, s.previousPtu.humidity,
                           p.pressure, p.temperature, p.humidity, StepValidity::Acquisition);
        }
    }
    const bool wasLaunched = s.launched;
    // A pressure outside the sensor's range (a zero from a dropout) never
    // marks launch.
    if (!s.launched && m_config.pressureInstalled && validPressure &&
        p.pressure < m_config.surfacePressure - s.launchDetPr) {
        MarkLaunch();
    }
    if (wasLaunched) {
        if (!m_config.gpsInstalled) {
            smoothAscentRate();
            // Frames handled at the same time still chain their height
            // steps, or a step would be lost.
            s.lastHeight = s.height;
        }
        burstStep();
    }
    const std::array<double, 5> values{s.ascentRate, p.temperature, p.humidity, p.tInternal, p.battery};
    constexpr const char* kLabels[5] = {"%1.0f", "%1.2f", "%1.1f", "%1.1f", "%1.1f"};
    for (std::size_t i = 0; i < kPtuFlightPlots.size(); ++i) {
        flightPlotPoint(kPtuFlightPlots[i].overPressure, values[i], values[i], kLabels[i]);
    }
    for (std::size_t i = 0; i < kPtuFlightPlots.size(); ++i) {
        flightPlotPoint(kPtuFlightPlots[i].overHeight, values[i], values[i], kLabels[i]);
    }
}

void AcquisitionEngine::burstStep()
{
    AcquisitionState& s = m_state;
    if (s.burst) {
        return;
    }
    if (s.flightPressure > s.lastPressure) {
        ++s.descentCount;
        if (s.descentCount > s.burstDet) {
            s.burst = true;
            s.burstTime = s.frameTime;
            syncRaw(s.frameTime);
            showDescentTraces();
            m_watch.burst(s.frameTime, s.flightPressure, s.height);
        }
    } else if (s.descentCount > 0) {
        --s.descentCount;
        if (s.descentCount == 0) {
            clearDescentTraces();
        }
    }
}

// ---------------------------------------------------------------------------
// GPS

void AcquisitionEngine::GpsProcessing(bool extended)
{
    AcquisitionState& s = m_state;
    const double lat = s.gps.latitude;
    const double lon = s.gps.longitude;
    const double alt = s.gps.altitude;
    const int n = s.gps.satellites;
    const std::string timeText = gpsTimeText(s.gpsTime);

    if (extended) {
        m_view.monitorRow(Monitor::Gps,
                          formatC("%8.4f\n%10.5f\n%6.0f\n%8.3f\n%8.3f\n%8.3f\n%02d\n%s", lat, lon, alt,
                                  static_cast<double>(s.gps.velocityEast), static_cast<double>(s.gps.velocityNorth),
                                  static_cast<double>(s.gps.velocityUp), n, timeText.c_str()));
    } else {
        m_view.monitorRow(Monitor::Gps,
                          formatC("%8.4f\n%10.5f\n%6.0f\n\n\n\n%02d\n%s", lat, lon, alt, n, timeText.c_str()));
    }
    // A frame without a fix (or with an impossible position) is shown as
    // such and never used as a position.
    const bool fix = hasFix(s.gps);
    if (fix) {
        s.gpsValid = true;
        s.fixKnown = true;
        s.fixLat = lat;
        s.fixLon = lon;
        s.fixAlt = alt;
    }
    if (s.phase == kPhaseSurface) {
        m_view.gpsDisplay(PhaseWindow::Surface, fix, lat, lon, alt * 0.001, n, timeText);
        if (fix) {
            s.windRefLat = lat;
            s.windRefLon = lon;
            s.windRefAlt = alt;
            s.windRefTime = s.gpsTime;
        }
    } else if (s.phase == kPhaseFlight) {
        const bool wasLaunched = s.launched;
        if (fix && !s.launched && !m_config.pressureInstalled && alt > m_config.stationAlt + s.launchDetHgt) {
            MarkLaunch();
        }
        if (fix && wasLaunched) {
            s.height = alt;
            smoothAscentRate();
            if (!m_config.pressureInstalled) {
                s.flightPressure = pressureStep(s.lastPressure, s.lastHeight, s.previousPtu.temperature,
                                                s.previousPtu.humidity, s.height, s.ptu.temperature, s.ptu.humidity);
                s.lastPressure = s.flightPressure;
            }
            s.lastHeight = s.height;
        }
        m_view.gpsDisplay(PhaseWindow::Flight, fix, lat, lon, alt * 0.001, n, timeText);
        m_watch.gpsFix();
    }
}

bool AcquisitionEngine::WindCheck()
{
    AcquisitionState& s = m_state;
    // A frame without a fix is neither a wind end point nor a reference.
    if (s.phase != kPhaseFlight || !hasFix(s.gps)) {
        return false;
    }
    double delta = s.gpsTime - s.windRefTime;
    if (delta < 0.0) {
        delta += 1.0;
    }
    // Whole milliseconds first: 10 s apart often comes out as 9.9999999 s.
    const long long deltaMs = std::llround(delta * kMillisecondsPerDay);
    const long deltaS = static_cast<long>(deltaMs / 1000);
    const DateTimeFields pc = decodeDateTime(s.frameTime);
    const long c = pc.hour * 3600L + pc.minute * 60L + pc.second;
    // An interval of 0 or below would divide by zero; the settings read
    // already takes it as 10.
    const long interval = s.windInterval > 0 ? s.windInterval : O3Defaults::kWindInterval;
    if (c % interval > 1 || deltaS <= 2) {
        return false;
    }
    const double lat = s.gps.latitude;
    const double lon = s.gps.longitude;
    const double alt = s.gps.altitude;
    bool result = false;
    if (s.launched) {
        const Wind::WindResult w =
            Wind::acq::WindFromPositions(deltaS, s.windRefLat, s.windRefLon, s.windRefAlt, lat, lon, alt);
        s.windSpeed = w.speed;
        s.windDirection = w.direction;
        m_view.windDisplay(s.windSpeed, s.windDirection);
        result = true;
        ++s.windPoints;
        Wind::acq::LookAngles(m_config.stationLat, m_config.stationLon, m_config.stationAlt, lat, lon, alt, s.azimuth,
                              s.elevation, s.range);
        if (s.azimuth >= 0.0 && s.azimuth < 360.0) {
            m_view.azimuthDisplay(s.azimuth);
        }
        if (s.elevation > -90.0 && s.elevation <= 90.0) {
            m_view.elevationDisplay(s.elevation);
        }
        // The wind belongs to the middle of its two fixes.
        m_watch.windPoint(0.5 * (s.windRefAlt + alt), m_frameLive);
    }
    s.windRefLat = lat;
    s.windRefLon = lon;
    s.windRefAlt = alt;
    s.windRefTime = s.gpsTime;
    return result;
}

// ---------------------------------------------------------------------------
// Ozone

void AcquisitionEngine::showChannel(PlotId plot, int channel, bool tracking, int sonde)
{
    if (m_visible[index(plot)][channel]) {
        return;
    }
    m_visible[index(plot)][channel] = true;
    m_view.setChannelVisible(plot, channel, true, tracking);
    if (sonde > 1) {
        m_view.setLegendVisible(plot, true);
    }
}

void AcquisitionEngine::ozoneChannel(PlotId plot, int channel, double x, double y, double value, const char* format,
                                     bool surface, int sonde)
{
    m_view.plotPoint(plot, channel, x, y);
    m_view.plotAnnotation(plot, channel, formatC(format, value));
    if (!surface && m_state.descentCount != 0) {
        m_view.plotPoint(plot, channel + 4, x, y);
    }
    showChannel(plot, channel, surface, sonde);
}

void AcquisitionEngine::OzoneProcessing()
{
    AcquisitionState& s = m_state;
    const OzoneSample& o = s.ozone;
    const int sonde = o.ozonesonde;
    const int k = sonde - 1;
    m_view.monitorRow(Monitor::Ozone, formatC("%2d\n%5.2f\n%5.1f\n%3.0f\n%4.1f", sonde, o.cellCurrent,
                                              o.pumpTemperature, o.pumpCurrent, o.battery));
    if (sonde < 1 || sonde > 4) {
        return;
    }
    const std::array<double, 4> values{o.cellCurrent, o.pumpTemperature, o.pumpCurrent, o.battery};
    if (s.phase == kPhaseSurface) {
        const double x = s.elapsedMinutes;
        for (std::size_t i = 0; i < values.size(); ++i) {
            ozoneChannel(kOzoneSurfacePlots[i], k, x, values[i], values[i], kOzoneLabels[i], true, sonde);
        }
        if (m_config.pressureInstalled && s.ptu.pressure > 0.0) {
            s.ozonePressure = OzonePartialPressure(m_config, s.normalizedBackground, s.ptu.pressure, o.cellCurrent,
                                                   o.pumpTemperature, k);
            unsigned& slot = s.ozoneIndex[k];
            s.sfcOzone[k][slot] = s.ozonePressure;
            slot = (slot + 1) % kSurfaceWindow;
            if (s.ozoneCount[k] < kSurfaceWindow) {
                ++s.ozoneCount[k];
            }
            ozoneChannel(PlotId::SfcO3, k, x, s.ozonePressure, s.ozonePressure, kOzoneLabels[4], true, sonde);
        }
    } else if (s.phase == kPhaseFlight && s.flightPressure > 0.0) {
        s.ozonePressure = OzonePartialPressure(m_config, s.normalizedBackground, s.flightPressure, o.cellCurrent,
                                               o.pumpTemperature, k);
        const std::array<double, 5> all{values[0], values[1], values[2], values[3], s.ozonePressure};
        for (std::size_t i = 0; i < kOzoneFlightPlots.size(); ++i) {
            ozoneChannel(kOzoneFlightPlots[i].overPressure, k, all[i], s.flightPressure, all[i], kOzoneLabels[i], false,
                         sonde);
        }
        for (std::size_t i = 0; i < kOzoneFlightPlots.size(); ++i) {
            ozoneChannel(kOzoneFlightPlots[i].overHeight, k, all[i], s.height * 0.001, all[i], kOzoneLabels[i], false,
                         sonde);
        }
    }
}

void AcquisitionEngine::referBackgrounds()
{
    m_state.normalizedBackground = ReferBackgrounds(m_config);
}

// ---------------------------------------------------------------------------
// Lifecycle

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
    // A power cut loses at most the last seconds.
    if (std::llround(elapsedTime(now, s.rawSyncTime) * kMillisecondsPerDay) >= kRawSyncMilliseconds) {
        syncRaw(now);
    }
    (void)writePendingMark();
    if (m_checkpointPending) {
        writeCheckpoint();
    }
    if (m_cfgWarned) {
        writeConfig(m_config);
    }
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
    AcquisitionState& s = m_state;
    s.sfcPressure.fill(0.0);
    s.sfcTemperature.fill(0.0);
    s.sfcHumidity.fill(0.0);
    s.ptuIndex = 0;
    for (auto& ring : s.sfcOzone) {
        ring.fill(0.0);
    }
    s.ozoneIndex.fill(0);
    s.ozoneCount.fill(0);
    s.ptu = PtuSample{};
    s.gps = GpsSample{};
    s.ozone = OzoneSample{};
    s.previousPtu = PreviousPtu{};
    s.ozonePressure = 0.0;
    s.ascentRate = 0.0;
    // The previous flight's pressures would otherwise meet the next flight.
    s.flightPressure = 0.0;
    s.lastPressure = 0.0;
    s.windRefLat = s.windRefLon = s.windRefAlt = 0.0;
    s.windSpeed = s.windDirection = 0.0;
    s.azimuth = s.elevation = s.range = 0.0;
    s.windPoints = 0;
    s.height = s.lastHeight = m_config.stationAlt;
    s.frameTime = s.lastHeightTime = s.gpsTime = s.windRefTime = 0.0;
    s.normalizedBackground.fill(0.0);
    s.launched = s.burst = s.gpsValid = s.ptuWindowFull = false;
    s.fixKnown = false;
    s.fixLat = s.fixLon = s.fixAlt = 0.0;
    s.descentCount = 0;
    s.launchTime = s.burstTime = 0.0;
    s.startTime = s.elapsed = s.elapsedMinutes = 0.0;
    s.link = LinkQuality{};
    s.writeFailures = WriteFailures{};
    m_nextEnabled = false;
    m_pressureAsked = false;
    m_watch.reset();

    for (auto& channels : m_visible) {
        channels.fill(false);
    }
    for (int plot = 0; plot < kPlotCount; ++plot) {
        m_view.clearPlot(static_cast<PlotId>(plot));
    }
    for (PlotId plot : kOzoneSurfacePlots) {
        for (int channel = 0; channel < 4; ++channel) {
            m_view.setChannelVisible(plot, channel, false, false);
        }
    }
    for (const FlightPair& pair : kOzoneFlightPlots) {
        for (PlotId plot : {pair.overPressure, pair.overHeight}) {
            for (int channel = 0; channel < 4; ++channel) {
                m_view.setChannelVisible(plot, channel, false, false);
            }
        }
    }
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

namespace {

bool fileExists(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    std::fclose(f);
    return true;
}

constexpr std::array<const char*, 4> kLogExtensions{".ptu", ".gps", ".o3", ".wnd"};

} // namespace

DataFolderCheck checkDataFolder(const std::string& base, std::uint64_t minFreeBytes)
{
    DataFolderCheck check;
    for (const char* ext : {".raw", ".cfg"}) {
        const std::string path = base + ext;
        const bool existed = ::access(path.c_str(), F_OK) == 0;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) {
            check.outcome = DataFolderOutcome::CannotCreate;
            check.path = path;
            check.reason = std::strerror(errno);
            return check;
        }
        ::close(fd);
        if (!existed) {
            ::unlink(path.c_str());
        }
    }
    std::string folder = std::filesystem::path(base).parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) == 0) {
        check.freeBytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
        if (check.freeBytes < minFreeBytes) {
            check.outcome = DataFolderOutcome::LowSpace;
        }
    }
    return check;
}

std::string dataFolderMessage(const DataFolderCheck& check, const std::string& base)
{
    switch (check.outcome) {
    case DataFolderOutcome::CannotCreate:
        return formatC(AcqTexts::kCannotCreateDataFile, check.path.c_str(), check.reason.c_str());
    case DataFolderOutcome::LowSpace:
        return formatC(AcqTexts::kLowDiskSpace, static_cast<double>(check.freeBytes) / (1024.0 * 1024.0), base.c_str());
    case DataFolderOutcome::Ready:
        break;
    }
    return {};
}

bool AcquisitionEngine::flightFilesExist(const std::string& base, bool asciiLogs) const
{
    // An existing .cfg alone asks nothing: it is updated key by key.
    if (fileExists(base + ".raw")) {
        return true;
    }
    if (asciiLogs) {
        for (const char* ext : kLogExtensions) {
            if (fileExists(base + ext)) {
                return true;
            }
        }
    }
    return false;
}

void AcquisitionEngine::prepareFlightFiles(const std::string& base)
{
    m_state.files.closeAll();
    m_state.baseName = base;
    m_state.configFile = base + ".cfg";
    endWarning(WarningId::ConfigFile, m_cfgWarned);
}

bool AcquisitionEngine::openFlightFiles(const std::string& base, bool asciiLogs, const char* mode)
{
    DataFiles& f = m_state.files;
    f.closeAll();
    m_markPending = false;
    m_rawTorn = false;
    m_watch.openLog(base, mode);
    f.raw.reset(std::fopen((base + ".raw").c_str(), mode));
    if (!f.raw) {
        m_rawWarned = true;
        m_view.setWarning(WarningId::RawLog, m_clock.now(),
                          formatC(AcqTexts::kRawCreateFailed, (base + ".raw").c_str()));
        m_watch.event(FlightEventKind::Warning, m_clock.now(),
                      formatC(AcqTexts::kRawCreateFailed, (base + ".raw").c_str()));
    } else {
        endWarning(WarningId::RawLog, m_rawWarned);
    }
    if (asciiLogs) {
        f.ptu.reset(std::fopen((base + ".ptu").c_str(), mode));
        f.gps.reset(std::fopen((base + ".gps").c_str(), mode));
        f.o3.reset(std::fopen((base + ".o3").c_str(), mode));
        f.wnd.reset(std::fopen((base + ".wnd").c_str(), mode));
    }
    return static_cast<bool>(f.raw);
}

FlightFilesResult AcquisitionEngine::createFlightFiles(const std::string& base, bool asciiLogs)
{
    if (m_skippedLines > 0) {
        m_skippedLines = 0;
        m_view.clearWarning(WarningId::Recovery);
    }
    prepareFlightFiles(base);
    writeConfig(m_config);
    const bool created = openFlightFiles(base, asciiLogs, "wb");
    m_watch.start(m_clock.now(), base, asciiLogs, m_state.windInterval);
    return created ? FlightFilesResult::Created : FlightFilesResult::RawLogFailed;
}

void AcquisitionEngine::closePort()
{
    if (m_serial && m_portOpen) {
        m_serial->close();
    }
    m_portOpen = false;
}

void AcquisitionEngine::setSerialSettings(int port, int baud)
{
    m_port = port;
    m_baud = baud;
}

void AcquisitionEngine::setStandardValues(double pressure, double temperature, double humidity)
{
    m_config.standardPressure = pressure;
    m_config.standardTemperature = temperature;
    m_config.standardHumidity = humidity;
}

bool AcquisitionEngine::beginSurface(double now)
{
    closePort();
    if (m_serial) {
        if (!m_serial->open(m_port, m_baud)) {
            return false;
        }
        m_portOpen = true;
        m_watch.event(FlightEventKind::PortOpened, now, formatC("COM%d, %d baud", m_port, m_baud));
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
    AcquisitionState& s = m_state;
    FlightConfig& c = m_config;
    if (m_pressureAsked) {
        m_pressureAsked = false;
        m_watch.event(FlightEventKind::SurfaceValues, m_clock.now(),
                      "the operator declined the pressure difference; surface values taken again");
    }
    double pressure = 0.0;
    double temperature = 0.0;
    double humidity = 0.0;
    for (std::size_t i = 0; i < kSurfaceWindow; ++i) {
        if (c.pressureInstalled) {
            pressure += s.sfcPressure[i];
        }
        temperature += s.sfcTemperature[i];
        humidity += s.sfcHumidity[i];
    }
    constexpr double kInverse = 1.0 / 15.0;
    c.surfacePressure = 0.0;
    if (c.pressureInstalled) {
        c.surfacePressure = pressure * kInverse;
    } else {
        s.ptu.pressure = c.standardPressure;
        s.previousPtu.pressure = c.standardPressure;
    }
    c.surfaceTemperature = temperature * kInverse;
    c.surfaceHumidity = humidity * kInverse;
    // The station is where the last fix put it; without any, as configured.
    if (c.gpsInstalled && s.fixKnown) {
        s.height = s.lastHeight = s.fixAlt;
        c.stationLat = s.fixLat;
        c.stationLon = s.fixLon;
        c.stationAlt = s.fixAlt;
    } else {
        s.height = s.lastHeight = c.stationAlt;
    }
    for (std::size_t k = 0; k < 4; ++k) {
        // Only the values the window received count: 5 values are not
        // averaged with 10 empty slots.
        double sum = 0.0;
        for (double v : s.sfcOzone[k]) {
            sum += v;
        }
        c.surfaceOzone[k] = s.ozoneCount[k] > 0 ? sum / s.ozoneCount[k] : 0.0;
    }
    writeConfig(c);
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

void AcquisitionEngine::MarkFlightStart()
{
    // Written again before every later record until it is on the disk.
    m_markPending = true;
    m_markTime = m_clock.now();
    if (m_state.files.raw && writePendingMark()) {
        endWarning(WarningId::RawLog, m_rawWarned);
    }
    // The flight mark of the ASCII logs: one empty line (none in .wnd).
    for (const FilePtr* f : {&m_state.files.ptu, &m_state.files.gps, &m_state.files.o3}) {
        writeLogLine(*f, "");
    }
}

void AcquisitionEngine::startFlightPhase()
{
    AcquisitionState& s = m_state;
    if (!m_config.pressureInstalled) {
        s.flightPressure = m_config.standardPressure;
        s.lastPressure = m_config.standardPressure;
    }
    writeConfig(m_config);
    surfaceValuesEvent();
    setUpdateTimer(false);
    s.phase = kPhaseFlight;
    for (PlotId plot : kSurfacePlots) {
        m_view.clearPlot(plot);
    }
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

void AcquisitionEngine::portLinkChanged(const std::string& text)
{
    const bool lost = !text.empty();
    if (lost == m_portLost) {
        return;
    }
    m_portLost = lost;
    m_watch.event(lost ? FlightEventKind::PortLost : FlightEventKind::PortBack, m_clock.now(),
                  lost ? text : formatC("COM%d", m_port));
}

void AcquisitionEngine::abortSurface()
{
    m_state.phase = kPhaseIdle;
    closePort();
}

void AcquisitionEngine::endFlight()
{
    endWarning(WarningId::Checkpoint, m_checkpointPending);
    m_watch.finish();
    m_watch.event(
        FlightEventKind::End, m_clock.now(),
        formatC("%s, %s", m_state.launched ? "launched" : "not launched", m_watch.burst() ? "burst" : "no burst"));
    syncRaw(m_clock.now());
    clearRecoveryActive(m_state.settingsFile);
    m_state.phase = kPhaseIdle;
    closePort();
}

void AcquisitionEngine::exitProgram()
{
    clearRecoveryActive(m_state.settingsFile);
    setUpdateTimer(false);
    closePort();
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

bool AcquisitionEngine::loadResumeConfig(ResumeProgress& progress, AcquisitionDialogs& dialogs)
{
    AcquisitionState& s = m_state;
    if (!readFlightConfigFile(m_config, s.configFile)) {
        progress.hide();
        dialogs.error(AcqTexts::kCannotLoadConfig);
        clearRecoveryActive(s.settingsFile);
        s.phase = kPhaseIdle;
        setUpdateTimer(false);
        s.baseName.clear();
        return false;
    }
    // Start reset the heights to the station of the settings; the flight
    // started from the station its configuration recorded.
    s.height = s.lastHeight = m_config.stationAlt;
    return true;
}

namespace {

// One record of the resume's reader; false on a malformed line or at the end.
RawLogStep readRawLogRecord(RawLogReader& reader, std::vector<std::uint8_t>& buffer, double& time, std::size_t& count)
{
    RawLogRecord record;
    const RawLogStep step = reader.next(buffer, record);
    if (step == RawLogStep::Record) {
        time = record.time;
        count = record.bytes.size();
    }
    return step;
}

} // namespace

// The surface part is not replayed: records up to the flight mark are read
// and skipped. False on a read error or an end of file before the mark.
bool AcquisitionEngine::skipSurfaceRecords(RawLogReader& reader, std::vector<std::uint8_t>& buffer,
                                           const std::function<void()>& updateProgress, ResumeProgress& progress,
                                           AcquisitionDialogs& dialogs, bool& cancelled)
{
    AcquisitionState& s = m_state;
    double time = 0.0;
    std::size_t count = 0;
    bool error = false;
    s.phase = kPhaseSurface;
    progress.status(AcqTexts::kReadingSurface);
    while (!cancelled && !error && s.phase == kPhaseSurface) {
        const RawLogStep step = readRawLogRecord(reader, buffer, time, count);
        if (step == RawLogStep::Fault) {
            // A torn or damaged line costs that line alone.
            skipDamagedLine(reader);
        } else if (step != RawLogStep::Record) {
            error = true;
            dialogs.error(AcqTexts::kFileReadError);
        } else if (count == 1) {
            s.phase = kPhaseFlight;
        } else {
            keepSurfaceState(buffer.data(), count);
        }
        updateProgress();
        if (reader.atEnd()) {
            error = true;
            dialogs.error(AcqTexts::kUnexpectedEof);
        }
        cancelled = progress.cancelled();
    }
    return !error;
}

// What the flight takes over from the surface: the last PTU sample starts the
// pressure heights, and the last fixed position is the first wind reference.
// Without them a resumed flight would lose its first height step and run its
// winds on another schedule than the live ones.
void AcquisitionEngine::keepSurfaceState(const std::uint8_t* frame, std::size_t length)
{
    const std::optional<FrameSample> sample = decodeFrame(frame, length);
    if (!sample) {
        return;
    }
    AcquisitionState& s = m_state;
    if (const PtuSample* ptu = std::get_if<PtuSample>(&*sample)) {
        s.previousPtu = {ptu->pressure, ptu->temperature, ptu->humidity};
        return;
    }
    const GpsSample* gps = std::get_if<GpsSample>(&*sample);
    if (gps == nullptr || !hasFix(*gps)) {
        return;
    }
    s.windRefLat = gps->latitude;
    s.windRefLon = gps->longitude;
    s.windRefAlt = gps->altitude;
    s.windRefTime = gpsTimeOfDay(gps->gpsHour, gps->gpsMinute, gps->gpsSecond);
}

void AcquisitionEngine::skipDamagedLine(const RawLogReader& reader)
{
    if (m_skippedLines++ == 0) {
        m_firstSkippedLine = reader.warning().line;
    }
}

// The flight part goes through the live frame path with the sinks muted.
void AcquisitionEngine::replayFlightRecords(RawLogReader& reader, std::vector<std::uint8_t>& buffer,
                                            const std::function<void()>& updateProgress, ResumeProgress& progress,
                                            bool& cancelled)
{
    AcquisitionState& s = m_state;
    progress.status(AcqTexts::kLoadingFlight);
    // What the Next sequence set up for the live flight.
    referBackgrounds();
    if (!m_config.pressureInstalled) {
        s.flightPressure = m_config.standardPressure;
        s.lastPressure = m_config.standardPressure;
    }
    double time = 0.0;
    std::size_t count = 0;
    bool first = true;
    while (!cancelled) {
        if (reader.atEnd()) {
            break;
        }
        count = 0;
        const RawLogStep step = readRawLogRecord(reader, buffer, time, count);
        if (step == RawLogStep::Fault) {
            skipDamagedLine(reader);
        } else if (step == RawLogStep::Record && count >= 2) {
            if (first) {
                s.startTime = time;
                first = false;
            }
            setFrameTime(time);
            m_view.timerTexts(PhaseWindow::Flight, formatClockText(time), formatClockText(s.elapsed));
            dispatchFrame(buffer.data(), count, Sinks::Muted);
        }
        updateProgress();
        cancelled = progress.cancelled();
    }
}

// The port of the settings, or the one the operator picks; false when the
// operator gives up.
bool AcquisitionEngine::reopenPort(ResumeProgress& progress, AcquisitionDialogs& dialogs)
{
    const std::string& settings = m_state.settingsFile;
    closePort();
    const O3ResumeSettings saved = readO3ResumeSettings(settings);
    m_port = saved.port;
    m_baud = saved.baud;
    while (m_serial) {
        if (m_serial->available(m_port) && m_serial->open(m_port, m_baud)) {
            m_portOpen = true;
            break;
        }
        progress.hide();
        const PortChoice choice = dialogs.portUnavailable(formatC(AcqTexts::kPortUnavailable, m_port) + "\n\n" +
                                                          o3PortSettingsNote(settings, m_port));
        if (choice == PortChoice::Abort) {
            return false;
        }
        if (choice == PortChoice::Ignore) {
            if (const std::optional<int> picked = dialogs.promptPort()) {
                m_port = *picked;
                writeO3Port(settings, m_port);
            } else {
                m_port = readO3ResumeSettings(settings).port;
            }
        }
    }
    return true;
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
    m_skippedLines = 0;
    m_firstSkippedLine = 0;
    m_cfgWarned = false;
    const std::string rawName = s.baseName + ".raw";
    FilePtr in(std::fopen(rawName.c_str(), "rb"));
    if (!in) {
        progress.hide();
        dialogs.error(formatC(AcqTexts::kUnableToOpen, rawName.c_str()));
        return abortResume(progress, ResumeResult::CannotOpenRaw);
    }
    long size = 0;
    if (std::fseek(in.get(), 0, SEEK_END) == 0) {
        size = std::ftell(in.get());
    }
    std::rewind(in.get());
    RawLogReader reader(in.get(), RawLogDialect::Strict);
    const std::function<void()> updateProgress = [&]() {
        const long position = static_cast<long>(reader.bytesRead());
        const int percent = size > 0 && position >= 0 ? static_cast<int>(position * 100.0 / size) : 0;
        progress.progress(percent);
    };

    if (!loadResumeConfig(progress, dialogs)) {
        return ResumeResult::CannotLoadConfig;
    }
    updateProgress();
    if (progress.cancelled()) {
        return abortResume(progress, ResumeResult::Cancelled);
    }

    std::vector<std::uint8_t> buffer(kRawReadBufferSize);
    bool cancelled = false;
    const bool surfaceRead = skipSurfaceRecords(reader, buffer, updateProgress, progress, dialogs, cancelled);
    bool flightRead = true;
    if (!cancelled && surfaceRead && s.phase == kPhaseFlight) {
        replayFlightRecords(reader, buffer, updateProgress, progress, cancelled);
        // The reader takes a read error for the end of the file; a flight
        // cut short there must not go on as if it were complete.
        if (std::ferror(in.get())) {
            flightRead = false;
            progress.hide();
            dialogs.error(AcqTexts::kFileReadError);
        }
    }
    progress.hide();
    if (cancelled) {
        return abortResume(progress, ResumeResult::Cancelled);
    }
    if (!surfaceRead || !flightRead || s.phase != kPhaseFlight) {
        return abortResume(progress, ResumeResult::ReadError);
    }

    in.reset();
    (void)openFlightFiles(s.baseName, readO3ResumeSettings(s.settingsFile).alog, "ab");
    // A power cut may have torn the last line: the first appended record
    // starts a new one.
    m_rawTorn = true;
    if (m_skippedLines > 0) {
        m_view.setWarning(WarningId::Recovery, m_clock.now(),
                          formatC(AcqTexts::kDamagedLinesSkipped, static_cast<unsigned long long>(m_skippedLines),
                                  static_cast<unsigned long long>(m_firstSkippedLine)));
    }
    m_queue.clear();
    if (!reopenPort(progress, dialogs)) {
        return abortResume(progress, ResumeResult::Cancelled);
    }
    setFrameTime(m_clock.now());
    setUpdateTimer(true);
    m_view.timerTexts(PhaseWindow::Flight, formatClockText(s.frameTime), formatClockText(s.elapsed));
    m_watch.resumed(m_clock.now(), m_port, m_skippedLines);
    return ResumeResult::Resumed;
}

} // namespace oz
