#pragma once
// The files of a flight: the raw log, the ASCII logs, the .cfg and the
// recovery checkpoint in the settings file. Created, appended and synced
// here; every write failure of them is shown and logged through one path,
// a warning that stays until a write succeeds again.

#include <cstddef>
#include <cstdint>
#include <string>

#include "AcquisitionState.h"
#include "AcquisitionView.h"
#include "DateTime.h"
#include "FlightConfig.h"
#include "FlightWatch.h"

namespace oz {

enum class FlightFilesResult { Created, RawLogFailed };

// A sounding's files take a few MB; below this the operator is asked.
inline constexpr std::uint64_t kMinFreeDataBytes = 50ull * 1024 * 1024;

enum class DataFolderOutcome { Ready, CannotCreate, LowSpace };
struct DataFolderCheck {
    DataFolderOutcome outcome = DataFolderOutcome::Ready;
    std::string path;   // CannotCreate: the file that cannot be created
    std::string reason; // CannotCreate: the system's reason
    std::uint64_t freeBytes = 0;
};
// Whether the .raw and .cfg of a base name can be created (tried without
// truncating; a file that did not exist is removed again) and whether the
// folder's file system has minFreeBytes free.
[[nodiscard]] DataFolderCheck checkDataFolder(const std::string& base, std::uint64_t minFreeBytes = kMinFreeDataBytes);
// The dialog's message for a check that is not Ready.
[[nodiscard]] std::string dataFolderMessage(const DataFolderCheck& check, const std::string& base);

// "%02d:%02d:%02d.%03d" of the time of day.
[[nodiscard]] std::string formatLogTime(double dateTime);
// The ASCII logs' values after the PC time; the time and the line end are
// added on writing.
[[nodiscard]] std::string ptuLogLine(const PtuSample& p);
[[nodiscard]] std::string gpsLogLine(const GpsSample& g, double gpsTime);
[[nodiscard]] std::string ozoneLogLine(const OzoneSample& o);
[[nodiscard]] std::string windLogLine(double speed, double direction);

class FlightFiles {
public:
    FlightFiles(AcquisitionView& view, const Clock& clock, FlightWatch& watch, AcquisitionState& state)
        : m_view(view), m_clock(clock), m_watch(watch), m_state(state)
    {
    }

    // A .raw, or with asciiLogs one of the four logs, exists for base.
    [[nodiscard]] static bool exist(const std::string& base, bool asciiLogs);
    // Closes the open files and takes the new base name.
    void prepare(const std::string& base);
    // Opens (mode "wb") or reopens ("ab") the raw log, the event log and with
    // asciiLogs the four logs; false when the raw log cannot be.
    [[nodiscard]] bool open(const std::string& base, bool asciiLogs, const char* mode);
    // A resumed raw log may end in a line a power cut tore.
    void expectTornLine() { m_rawTorn = true; }

    void writeRaw(const std::uint8_t* frame, std::size_t length, double time);
    // One line of an ASCII log; a log that is not open is skipped.
    void writeLogLine(const FilePtr& file, const std::string& line);
    // The raw log to the disk now.
    void sync(double now);
    // The flight mark in the raw log (until it is written) and the ASCII logs.
    void markFlightStart();
    void writeConfig(const FlightConfig& cfg);
    // The recovery checkpoint of a launched flight, until it is written.
    void writeCheckpoint(double launchTime);
    // The update timer: the periodic sync and whatever failed is written again.
    void tick(double now, const FlightConfig& cfg);
    // The flight ended: no checkpoint is owed any more.
    void dropCheckpoint();
    // A resume starts from the .cfg as it is on the disk.
    void forgetConfigWarning() { m_cfgWarned = false; }

private:
    void raiseWarning(WarningId id, bool& shown, const std::string& text);
    void endWarning(WarningId id, bool& shown);
    void retryCheckpoint();
    void noteWriteFailure(std::uint64_t& count);
    void rawWriteFailed();
    // Ends a torn last line before the next record; false when it cannot.
    [[nodiscard]] bool startRawLine();
    // The flight mark until it is written; false while it cannot be.
    [[nodiscard]] bool writePendingMark();

    AcquisitionView& m_view;
    const Clock& m_clock;
    FlightWatch& m_watch;
    AcquisitionState& m_state;
    bool m_rawWarned = false;
    bool m_markPending = false;
    bool m_rawTorn = false; // the raw log may end in a partial line
    double m_markTime = 0.0;
    bool m_cfgWarned = false;
    bool m_checkpointPending = false;
    double m_checkpointTime = 0.0;
};

} // namespace oz
