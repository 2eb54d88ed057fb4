#include "FlightResume.h"

#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "AcquisitionTexts.h"
#include "Frames.h"
#include "O3Settings.h"
#include "OzoneCalc.h"
#include "RawLog.h"
#include "TextFormat.h"

namespace oz {

ResumeResult FlightResume::readBack()
{
    AcquisitionState& s = m_state;
    const std::string rawName = s.baseName + ".raw";
    FilePtr in(std::fopen(rawName.c_str(), "rb"));
    if (!in) {
        m_progress.hide();
        m_dialogs.error(formatC(AcqTexts::kUnableToOpen, rawName.c_str()));
        return ResumeResult::CannotOpenRaw;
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
        m_progress.progress(percent);
    };

    if (!loadConfig()) {
        return ResumeResult::CannotLoadConfig;
    }
    updateProgress();
    if (m_progress.cancelled()) {
        return ResumeResult::Cancelled;
    }

    m_buffer.assign(kRawReadBufferSize, 0);
    bool cancelled = false;
    const bool surfaceRead = skipSurfaceRecords(reader, updateProgress, cancelled);
    bool flightRead = true;
    if (!cancelled && surfaceRead && s.phase == kPhaseFlight) {
        replayFlightRecords(reader, updateProgress, cancelled);
        // The reader takes a read error for the end of the file; a flight
        // cut short there must not go on as if it were complete.
        if (std::ferror(in.get())) {
            flightRead = false;
            m_progress.hide();
            m_dialogs.error(AcqTexts::kFileReadError);
        }
    }
    m_progress.hide();
    if (cancelled) {
        return ResumeResult::Cancelled;
    }
    if (!surfaceRead || !flightRead || s.phase != kPhaseFlight) {
        return ResumeResult::ReadError;
    }
    return ResumeResult::Resumed;
}

bool FlightResume::loadConfig()
{
    AcquisitionState& s = m_state;
    if (!readFlightConfigFile(m_config, s.configFile)) {
        m_progress.hide();
        m_dialogs.error(AcqTexts::kCannotLoadConfig);
        clearRecoveryActive(s.settingsFile);
        s.phase = kPhaseIdle;
        return false;
    }
    // Start reset the heights to the station of the settings; the flight
    // started from the station its configuration recorded.
    s.height = s.lastHeight = m_config.stationAlt;
    return true;
}

// One record; its time and length when it is one.
RawLogStep FlightResume::next(RawLogReader& reader, double& time, std::size_t& count)
{
    RawLogRecord record;
    const RawLogStep step = reader.next(m_buffer, record);
    if (step == RawLogStep::Record) {
        time = record.time;
        count = record.bytes.size();
    }
    return step;
}

// The surface part is not replayed: records up to the flight mark are read
// and skipped. False on a read error or an end of file before the mark.
bool FlightResume::skipSurfaceRecords(RawLogReader& reader, const std::function<void()>& updateProgress,
                                      bool& cancelled)
{
    AcquisitionState& s = m_state;
    double time = 0.0;
    std::size_t count = 0;
    bool error = false;
    s.phase = kPhaseSurface;
    m_progress.status(AcqTexts::kReadingSurface);
    while (!cancelled && !error && s.phase == kPhaseSurface) {
        const RawLogStep step = next(reader, time, count);
        if (step == RawLogStep::Fault) {
            // A torn or damaged line costs that line alone.
            skipDamagedLine(reader);
        } else if (step != RawLogStep::Record) {
            error = true;
            m_dialogs.error(AcqTexts::kFileReadError);
        } else if (count == 1) {
            s.phase = kPhaseFlight;
        } else {
            keepSurfaceState(m_buffer.data(), count);
        }
        updateProgress();
        if (reader.atEnd()) {
            error = true;
            m_dialogs.error(AcqTexts::kUnexpectedEof);
        }
        cancelled = m_progress.cancelled();
    }
    return !error;
}

// What the flight takes over from the surface: the last PTU sample starts the
// pressure heights, and the last fixed position is the first wind reference.
// Without them a resumed flight would lose its first height step and run its
// winds on another schedule than the live ones.
void FlightResume::keepSurfaceState(const std::uint8_t* frame, std::size_t length)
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

void FlightResume::skipDamagedLine(const RawLogReader& reader)
{
    if (m_skipped.count++ == 0) {
        m_skipped.first = reader.warning().line;
    }
}

void FlightResume::replayFlightRecords(RawLogReader& reader, const std::function<void()>& updateProgress,
                                       bool& cancelled)
{
    AcquisitionState& s = m_state;
    m_progress.status(AcqTexts::kLoadingFlight);
    // What the Next sequence set up for the live flight.
    s.normalizedBackground = ReferBackgrounds(m_config);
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
        const RawLogStep step = next(reader, time, count);
        if (step == RawLogStep::Fault) {
            skipDamagedLine(reader);
        } else if (step == RawLogStep::Record && count >= 2) {
            if (first) {
                s.startTime = time;
                first = false;
            }
            m_replay(m_buffer.data(), count, time);
        }
        updateProgress();
        cancelled = m_progress.cancelled();
    }
}

} // namespace oz
