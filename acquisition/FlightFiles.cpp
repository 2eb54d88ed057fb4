#include "FlightFiles.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "AcquisitionTexts.h"
#include "FlightSteps.h"
#include "O3Settings.h"
#include "RawLog.h"
#include "TextFormat.h"

namespace oz {

namespace {

constexpr long long kRawSyncMilliseconds = 10000;

constexpr std::array<const char*, 4> kLogExtensions{".ptu", ".gps", ".o3", ".wnd"};

bool fileExists(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    std::fclose(f);
    return true;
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

std::string formatLogTime(double dateTime)
{
    const DateTimeFields f = decodeDateTime(dateTime);
    return formatC("%02d:%02d:%02d.%03d", f.hour, f.minute, f.second, f.millisecond);
}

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

bool FlightFiles::exist(const std::string& base, bool asciiLogs)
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

void FlightFiles::prepare(const std::string& base)
{
    m_state.files.closeAll();
    m_state.baseName = base;
    m_state.configFile = base + ".cfg";
    endWarning(WarningId::ConfigFile, m_cfgWarned);
}

bool FlightFiles::open(const std::string& base, bool asciiLogs, const char* mode)
{
    DataFiles& f = m_state.files;
    f.closeAll();
    m_markPending = false;
    m_rawTorn = false;
    m_watch.openLog(base, mode);
    f.raw.reset(std::fopen((base + ".raw").c_str(), mode));
    if (!f.raw) {
        // A new file that cannot be created is told even while an older
        // failure is shown.
        m_rawWarned = false;
        raiseWarning(WarningId::RawLog, m_rawWarned, formatC(AcqTexts::kRawCreateFailed, (base + ".raw").c_str()));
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

void FlightFiles::writeLogLine(const FilePtr& file, const std::string& line)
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

// The one path of the files' warnings: shown once when its cause begins and
// taken away when it ends; shown says which it is now.
void FlightFiles::raiseWarning(WarningId id, bool& shown, const std::string& text)
{
    if (!shown) {
        shown = true;
        m_view.setWarning(id, m_clock.now(), text);
        m_watch.event(FlightEventKind::Warning, m_clock.now(), text);
    }
}

void FlightFiles::endWarning(WarningId id, bool& shown)
{
    if (shown) {
        shown = false;
        m_view.clearWarning(id);
        m_watch.event(FlightEventKind::Warning, m_clock.now(), std::string(warningName(id)) + " warning cleared");
    }
}

// Like the raw log: the warning stays until a write succeeds, and the
// acquisition goes on; the timer writes the file again meanwhile.
void FlightFiles::writeConfig(const FlightConfig& cfg)
{
    if (!writeFlightConfigFile(cfg, m_state.configFile)) {
        raiseWarning(WarningId::ConfigFile, m_cfgWarned,
                     formatC(AcqTexts::kConfigWriteFailed, m_state.configFile.c_str()));
    } else {
        endWarning(WarningId::ConfigFile, m_cfgWarned);
    }
}

void FlightFiles::writeCheckpoint(double launchTime)
{
    m_checkpointTime = launchTime;
    retryCheckpoint();
}

void FlightFiles::retryCheckpoint()
{
    if (writeRecoveryCheckpoint(m_state.settingsFile, m_state.baseName, m_checkpointTime)) {
        endWarning(WarningId::Checkpoint, m_checkpointPending);
    } else {
        raiseWarning(WarningId::Checkpoint, m_checkpointPending,
                     formatC(AcqTexts::kCheckpointWriteFailed, m_state.settingsFile.c_str()));
    }
}

void FlightFiles::dropCheckpoint()
{
    endWarning(WarningId::Checkpoint, m_checkpointPending);
}

void FlightFiles::tick(double now, const FlightConfig& cfg)
{
    // A power cut loses at most the last seconds.
    if (std::llround(elapsedTime(now, m_state.rawSyncTime) * kMillisecondsPerDay) >= kRawSyncMilliseconds) {
        sync(now);
    }
    (void)writePendingMark();
    if (m_checkpointPending) {
        retryCheckpoint();
    }
    if (m_cfgWarned) {
        writeConfig(cfg);
    }
}

void FlightFiles::writeRaw(const std::uint8_t* frame, std::size_t length, double time)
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

void FlightFiles::rawWriteFailed()
{
    m_rawTorn = true;
    noteWriteFailure(m_state.writeFailures.rawRecords);
    raiseWarning(WarningId::RawLog, m_rawWarned,
                 formatC(AcqTexts::kRawWriteFailed, (m_state.baseName + ".raw").c_str()));
}

bool FlightFiles::startRawLine()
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

bool FlightFiles::writePendingMark()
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
    sync(m_markTime);
    return true;
}

void FlightFiles::markFlightStart()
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

void FlightFiles::sync(double now)
{
    m_state.rawSyncTime = now;
    errno = 0;
    if (m_state.files.raw && !syncRawLog(m_state.files.raw.get())) {
        rawWriteFailed();
    }
}

void FlightFiles::noteWriteFailure(std::uint64_t& count)
{
    ++count;
    if (m_state.writeFailures.errorNumber == 0) {
        m_state.writeFailures.errorNumber = errno != 0 ? errno : EIO;
    }
}

} // namespace oz
