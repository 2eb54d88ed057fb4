#pragma once
// The resume of a flight o3 did not end: its .cfg and raw log read back into
// the flight state. The surface records are passed over (keeping what the
// flight takes from them); the flight records go through the engine's own
// frame path with nothing shown or written, so the state is the one the live
// flight had.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "AcquisitionState.h"
#include "AcquisitionView.h"
#include "FlightConfig.h"
#include "RawLogReader.h"

namespace oz {

enum class ResumeResult {
    Resumed,          // flight phase, files reopened, port open
    CannotOpenRaw,    // idle, resume offered again
    CannotLoadConfig, // idle, recovery cleared
    ReadError,        // idle, offered again
    Cancelled,        // idle, offered again
};

// Damaged lines of the raw log the resume passed over.
struct SkippedLines {
    std::uint64_t count = 0;
    std::uint64_t first = 0; // line number of the first
};

class FlightResume {
public:
    // The engine's frame path with its sinks muted, for a record of time.
    using Replay = std::function<void(const std::uint8_t* frame, std::size_t length, double time)>;

    FlightResume(AcquisitionState& state, FlightConfig& config, ResumeProgress& progress, AcquisitionDialogs& dialogs,
                 Replay replay)
        : m_state(state), m_config(config), m_progress(progress), m_dialogs(dialogs), m_replay(std::move(replay))
    {
    }

    // Reads the .cfg and .raw of state.baseName. Resumed: the state is in
    // the flight phase with every flight record taken. Otherwise the
    // operator was told why; CannotLoadConfig also cleared the recovery.
    [[nodiscard]] ResumeResult readBack();
    [[nodiscard]] const SkippedLines& skipped() const { return m_skipped; }

private:
    [[nodiscard]] bool loadConfig();
    [[nodiscard]] bool skipSurfaceRecords(RawLogReader& reader, const std::function<void()>& updateProgress,
                                          bool& cancelled);
    void keepSurfaceState(const std::uint8_t* frame, std::size_t length);
    void replayFlightRecords(RawLogReader& reader, const std::function<void()>& updateProgress, bool& cancelled);
    void skipDamagedLine(const RawLogReader& reader);
    [[nodiscard]] RawLogStep next(RawLogReader& reader, double& time, std::size_t& count);

    AcquisitionState& m_state;
    FlightConfig& m_config;
    ResumeProgress& m_progress;
    AcquisitionDialogs& m_dialogs;
    Replay m_replay;
    SkippedLines m_skipped;
    std::vector<std::uint8_t> m_buffer;
};

} // namespace oz
