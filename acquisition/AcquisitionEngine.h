#pragma once
// The acquisition engine: serial bytes in, checked frames out. It decides
// what happens to a frame in which phase and runs the flight's phases; the
// work is done by its rooms: the steps (FlightSteps), the plots' channels
// (FlightPlots), the files (FlightFiles), the resume (FlightResume), the
// port and LEDs (PortLink) and the flight watch (FlightWatch). Time comes in
// as arguments or through the injected clock; everything shown goes through
// the view.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AcquisitionState.h"
#include "AcquisitionTexts.h"
#include "AcquisitionView.h"
#include "ByteQueue.h"
#include "DateTime.h"
#include "FlightConfig.h"
#include "FlightFiles.h"
#include "FlightPlots.h"
#include "FlightResume.h"
#include "FlightSteps.h"
#include "FlightWatch.h"
#include "Frames.h"
#include "PortLink.h"

namespace oz {

class AcquisitionEngine {
public:
    // The settings file is read at construction (start-up settings) and
    // written at launch, End and Exit. serial may be null (no port).
    AcquisitionEngine(AcquisitionView& view, const Clock& clock, std::string settingsFile,
                      SerialLine* serial = nullptr);
    AcquisitionEngine(const AcquisitionEngine&) = delete;
    AcquisitionEngine& operator=(const AcquisitionEngine&) = delete;

    [[nodiscard]] const AcquisitionState& state() const { return m_state; }
    [[nodiscard]] const FlightConfig& config() const { return m_config; }
    [[nodiscard]] const bQueue& queue() const { return m_queue; }
    [[nodiscard]] int port() const { return m_link.port(); }
    [[nodiscard]] int baud() const { return m_link.baud(); }

    // --- Settings taken from the configuration dialog and the surface standard ---
    void setFlightConfig(const FlightConfig& config) { m_config = config; }
    // The port and rate the next flight opens.
    void setSerialSettings(int port, int baud) { m_link.setSettings(port, baud); }
    void setWindInterval(std::int32_t seconds) { m_state.windInterval = seconds; }
    void setStandardValues(double pressure, double temperature, double humidity);

    // --- Serial input and timers ---
    // One batch of received bytes, handled at time now: every complete frame
    // in it is handled, in order, each with the batch's time.
    void onBytes(const std::uint8_t* data, std::size_t count, double now);
    // The main window's one-second timer.
    void onTick(double now);
    // An instrument's LED timer fired: both LEDs off, the timer stops.
    void onLedTimer(Instrument instrument) { m_link.ledTimer(instrument); }
    [[nodiscard]] bool updateTimerEnabled() const { return m_updateTimer; }
    [[nodiscard]] bool nextEnabled() const { return m_nextEnabled; }

    // --- Processing of one decoded frame (state already holds the sample) ---
    void PtuProcessing(bool extended) { steps::PtuProcessing(m_step, extended); }
    void GpsProcessing(bool extended) { steps::GpsProcessing(m_step, extended); }
    [[nodiscard]] bool WindCheck() { return steps::WindCheck(m_step); }
    void OzoneProcessing() { steps::OzoneProcessing(m_step); }
    void MarkLaunch();

    // --- Lifecycle ---
    // Start, step 2 and 3: the flight state and every plot reset.
    void resetFlight();
    // Start: the previous flight's descent channels hidden until the next burst.
    void hideDescentTraces() { m_plots.hideDescentTraces(); }
    // Start, step 5: a launched flight was not ended.
    [[nodiscard]] bool recoveryPending() const;
    // Start, resume declined.
    void declineResume();
    [[nodiscard]] bool flightFilesExist(const std::string& base, bool asciiLogs) const
    {
        return FlightFiles::exist(base, asciiLogs);
    }
    // Closes the open data files and takes the new base name.
    void prepareFlightFiles(const std::string& base) { m_files.prepare(base); }
    // The configuration dialog's file work: closes open files, writes the
    // .cfg, creates .raw and (asciiLogs) the four logs.
    [[nodiscard]] FlightFilesResult createFlightFiles(const std::string& base, bool asciiLogs);
    // Dialog confirmed: the port opened, the surface phase begins at now.
    [[nodiscard]] bool beginSurface(double now);
    void SurfaceMeans();
    // After the surface standard was entered: the question to ask about the
    // pressure difference, if any.
    [[nodiscard]] std::optional<std::string> pressureComparison() const;
    // The rest of the Next sequence once the standard is confirmed.
    void startFlightPhase();
    void MarkFlightStart() { m_files.markFlightStart(); }
    void referBackgrounds();
    void abortSurface();
    void endFlight();
    void exitProgram();

    // --- Resume ---
    [[nodiscard]] ResumeResult resume(ResumeProgress& progress, AcquisitionDialogs& dialogs);

    // --- Flight view ---
    // The serial line's own warning changed: a text when the port was lost,
    // empty when it is back. Goes to the event log.
    void portLinkChanged(const std::string& text) { m_link.changed(text); }
    [[nodiscard]] const FlightWatch& flightWatch() const { return m_watch; }
    // False: BASE.kml is written when the flight ends, not every wind interval.
    void setTrackFileFollowed(bool followed) { m_watch.setKmlFollowed(followed); }

private:
    // Tests set up a flight's state directly through this.
    friend struct AcquisitionEngineProbe;

    // Where a handled frame goes besides the processing: live, to the LEDs,
    // the ASCII logs and the raw log; muted while a resume replays the raw log.
    enum class Sinks { Live, Muted };
    struct FrameBytes {
        const std::uint8_t* data;
        std::size_t length;
    };

    // What the steps find, acted on for the whole flight.
    class Events : public StepEvents {
    public:
        explicit Events(AcquisitionEngine& engine) : m_engine(engine) {}
        void launched() override;
        void burst() override;
        void gpsFix() override;
        void windPoint(double altitude) override;

    private:
        AcquisitionEngine& m_engine;
    };

    void dispatchFrame(const std::uint8_t* frame, std::size_t length, Sinks sinks);
    void handleSample(std::monostate, FrameBytes frame, Sinks sinks);
    void handleSample(const PtuSample& sample, FrameBytes frame, Sinks sinks);
    void handleSample(const GpsSample& sample, FrameBytes frame, Sinks sinks);
    void handleSample(const OzoneSample& sample, FrameBytes frame, Sinks sinks);
    // LED, processing, log line and raw record of one instrument's frame.
    template <typename Process, typename LogLine>
    void handleInstrument(Instrument instrument, FrameBytes frame, Sinks sinks, Process process, const FilePtr& log,
                          LogLine logLine);
    void surfaceValuesEvent();
    void setFrameTime(double now, bool advanceElapsed = true);
    void setUpdateTimer(bool enabled);
    [[nodiscard]] ResumeResult abortResume(ResumeProgress& progress, ResumeResult result);

    AcquisitionView& m_view;
    const Clock& m_clock;
    AcquisitionState m_state;
    FlightConfig m_config;
    bQueue m_queue{kQueueCapacity};
    std::array<std::uint8_t, kFrameBufferSize> m_frame{};
    bool m_updateTimer = false;
    bool m_nextEnabled = false;
    // The operator was asked about the surface pressure difference and has
    // not gone on yet.
    mutable bool m_pressureAsked = false;
    bool m_frameLive = true; // the frame being handled is live, not a resume's replay
    SkippedLines m_skipped;  // damaged lines the last resume passed over
    FlightWatch m_watch{m_view, m_state, m_config};
    FlightFiles m_files{m_view, m_clock, m_watch, m_state};
    FlightPlots m_plots{m_view};
    PortLink m_link;
    Events m_events{*this};
    FlightStep m_step{m_state, m_config, m_view, m_plots, m_events};
};

} // namespace oz
