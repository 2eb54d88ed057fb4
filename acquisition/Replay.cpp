#include "Replay.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AcquisitionEngine.h"
#include "FlightConfig.h"
#include "O3Settings.h"
#include "ProfileFile.h"
#include "RawLog.h"
#include "RawLogReader.h"
#include "SettingsPath.h"
#include "TextFormat.h"

namespace oz {

namespace {

// A temporary settings file, removed when the replay ends.
class TempSettings {
public:
    TempSettings() = default;
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;
    ~TempSettings()
    {
        if (!m_path.empty()) {
            std::error_code ec;
            std::filesystem::remove(m_path, ec);
        }
    }

    // A copy of source (when it exists) under a fresh temporary name.
    [[nodiscard]] bool create(const std::string& source, std::string& error)
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "o3replayXXXXXX").string();
        if (ec) {
            pattern = "/tmp/o3replayXXXXXX";
        }
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            error = "Unable to create a temporary settings file.";
            return false;
        }
        ::close(fd);
        m_path = pattern;
        if (std::filesystem::is_regular_file(source, ec)) {
            std::filesystem::copy_file(source, m_path, std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) {
                error = "Unable to copy the settings file " + source + ".";
                return false;
            }
        }
        return true;
    }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string defaultConfigPath(const std::string& raw)
{
    std::filesystem::path p(raw);
    p.replace_extension(".cfg");
    return p.string();
}

// Answers nothing: a replay has no windows.
class SilentView final : public NullAcquisitionView {};

constexpr std::array<const char*, 6> kOutputExtensions{".raw", ".cfg", ".ptu", ".gps", ".o3", ".wnd"};

// The replay writes BASE.* and its settings; none of them may be one of its
// inputs. An empty text when nothing is in the way.
std::string overwrittenInput(const std::string& out, const std::string& raw, const std::string& cfg,
                             const std::string& settings)
{
    struct Input {
        const std::string& path;
        const char* name;
    };
    const Input inputs[] = {{raw, "the raw log being replayed"},
                            {cfg, "the flight configuration being replayed"},
                            {settings, "the settings file"}};
    for (const char* ext : kOutputExtensions) {
        const std::string output = out + ext;
        std::error_code ec;
        if (!std::filesystem::exists(output, ec)) {
            continue;
        }
        for (const Input& input : inputs) {
            if (!input.path.empty() && std::filesystem::equivalent(input.path, output, ec)) {
                return std::string("The output would overwrite ") + input.name + ".";
            }
        }
    }
    return {};
}

std::string systemReason(int errorNumber)
{
    return errorNumber != 0 ? std::string(": ") + std::strerror(errorNumber) : std::string();
}

// The one writer of BASE.*: a lock on BASE.lock, held for the replay and the
// file removed at its end. A replay killed leaves the file, not the lock.
class BaseLock {
public:
    BaseLock() = default;
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;
    ~BaseLock()
    {
        if (m_fd >= 0) {
            ::unlink(m_path.c_str());
            ::close(m_fd);
        }
    }

    [[nodiscard]] bool take(const std::string& base, std::string& error)
    {
        m_path = base + ".lock";
        const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = "Unable to create the lock file " + m_path + systemReason(errno);
            return false;
        }
        struct stat held {};
        struct stat named {};
        // The file may have been removed by the replay that held it: then the
        // lock is on a file no other replay finds.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || ::stat(m_path.c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
            ::close(fd);
            error = "Another replay is writing " + base + ".* (" + m_path + " is locked).";
            return false;
        }
        m_fd = fd;
        return true;
    }

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace

std::string formatDateTimeText(double dateTime)
{
    const DateTimeFields f = decodeDateTime(dateTime);
    return formatC("%04d/%02d/%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour, f.minute, f.second,
                   f.millisecond);
}

bool readRecordedConfig(FlightConfig& cfg, const std::string& cfgPath)
{
    if (!readFlightConfigFile(cfg, cfgPath))
        return false;
    // The standard values the operator entered, as the configuration holds them.
    cfg.standardPressure = ProfileReadFloat("standard", "p", 0.0f, cfgPath);
    cfg.standardTemperature = ProfileReadFloat("standard", "t", 0.0f, cfgPath);
    cfg.standardHumidity = ProfileReadFloat("standard", "u", 0.0f, cfgPath);
    return true;
}

void replayFlightMark(AcquisitionEngine& engine)
{
    engine.SurfaceMeans();
    (void)engine.pressureComparison();
    engine.startFlightPhase();
}

bool runReplay(const ReplayOptions& options, ReplaySummary& summary, std::string& error)
{
    summary = ReplaySummary{};
    if (options.raw.empty() || options.out.empty()) {
        error = "A raw log and an output base name are needed.";
        return false;
    }
    const std::string cfgPath = options.cfg.empty() ? defaultConfigPath(options.raw) : options.cfg;
    // Writing the flight over one of its inputs would destroy it.
    error = overwrittenInput(options.out, options.raw, cfgPath, options.settings);
    if (!error.empty()) {
        return false;
    }
    // The replay launches and ends a flight of its own, which would clear the
    // recovery checkpoint of an interrupted one.
    if (!options.settings.empty() && recoveryActive(options.settings)) {
        error = "The settings file " + options.settings +
                " holds a flight waiting to be resumed.\nGive the replay another settings file, or none.";
        return false;
    }
    BaseLock lock;
    if (!lock.take(options.out, error)) {
        return false;
    }
    TempSettings temp;
    std::string settings = options.settings;
    if (settings.empty()) {
        if (!temp.create(resolveSettingsPath(O3Defaults::kSettingsName), error)) {
            return false;
        }
        settings = temp.path();
    }

    FilePtr in(std::fopen(options.raw.c_str(), "rb"));
    if (!in) {
        error = "Unable to open data file:\n" + options.raw;
        return false;
    }

    SilentView view;
    ManualClock clock;
    AcquisitionEngine engine(view, clock, settings);
    FlightConfig loaded = engine.config();
    if (!readRecordedConfig(loaded, cfgPath)) {
        error = "Cannot load the flight configuration " + cfgPath;
        return false;
    }
    engine.setFlightConfig(loaded);
    // Nobody follows a replay's track file: written once, at its end.
    engine.setTrackFileFollowed(false);
    const FlightConfig& cfg = engine.config();

    std::vector<std::uint8_t> buffer(kRawReadBufferSize);
    double time = 0.0;
    std::size_t count = 0;
    bool started = false;
    bool marked = false;
    long long lastSecond = -1;
    const bool asciiLogs = readO3DialogSettings(settings).alog != 0;
    RawLogReader reader(in.get(), RawLogDialect::Strict);
    RawLogRecord record;
    while (true) {
        errno = 0;
        if (reader.next(buffer, record) != RawLogStep::Record) {
            // A read error is no end of the file.
            if (std::ferror(in.get())) {
                error = "Unable to read the raw log " + options.raw + systemReason(errno);
                return false;
            }
            if (reader.atEnd()) {
                break;
            }
            ++summary.unreadable;
            continue;
        }
        // A PC clock set back shows as a record earlier than the one before
        // it; beyond a second, ozproc calls the flight's totals unsound.
        if (summary.records > 0) {
            const double back = (time - record.time) * kSecondsPerDay;
            if (back > kToleratedClockStep && back > summary.clockStepBack) {
                summary.clockStepBack = back;
                summary.clockStepTime = record.time;
            }
        }
        time = record.time;
        count = record.bytes.size();
        ++summary.records;
        clock.set(time);
        if (!started) {
            started = true;
            engine.resetFlight();
            if (engine.createFlightFiles(options.out, asciiLogs) != FlightFilesResult::Created) {
                error = "Unable to create the data files " + options.out + ".*";
                return false;
            }
            (void)engine.beginSurface(time);
        }
        // The one-second timer, on the records' clock.
        const long long second = std::llround(time * kSecondsPerDay * 1000.0) / 1000;
        if (second != lastSecond) {
            lastSecond = second;
            engine.onTick(time);
        }
        if (count < 2) {
            if (!marked && engine.state().phase == kPhaseSurface) {
                marked = true;
                replayFlightMark(engine);
            }
            continue;
        }
        engine.onBytes(buffer.data(), count, time);
    }
    if (!started) {
        error = "The raw log holds no records: " + options.raw;
        return false;
    }
    const AcquisitionState& s = engine.state();
    if (s.writeFailures.rawRecords + s.writeFailures.logLines > 0) {
        error = formatC("Unable to write the output %s.*%s\n%llu raw-log writes and %llu log-line writes failed.",
                        options.out.c_str(), systemReason(s.writeFailures.errorNumber).c_str(),
                        static_cast<unsigned long long>(s.writeFailures.rawRecords),
                        static_cast<unsigned long long>(s.writeFailures.logLines));
        return false;
    }
    summary.launched = s.launched;
    summary.launchTime = s.launchTime;
    summary.burst = s.burst;
    summary.burstTime = s.burstTime;
    summary.lastHeight = s.height;
    summary.lastAscentRate = s.ascentRate;
    summary.windPoints = s.windPoints;
    summary.surfacePressure = cfg.surfacePressure;
    summary.surfaceTemperature = cfg.surfaceTemperature;
    summary.surfaceHumidity = cfg.surfaceHumidity;
    summary.framesAccepted = s.link.framesAccepted;
    summary.bytesDiscarded = s.link.bytesDiscarded;
    summary.checkFailures = s.link.checkFailures;
    engine.endFlight();
    engine.exitProgram();
    return true;
}

std::string clockStepWarning(const ReplaySummary& s)
{
    const std::string at = formatDateTimeText(s.clockStepTime);
    return formatC("The PC clock stepped back %1.1f s at %s: the records are out of time order, so a flight "
                   "processed from this log has unsound totals. Correct the times in the raw log.",
                   s.clockStepBack, at.substr(at.size() < 12 ? 0 : at.size() - 12).c_str());
}

std::string formatSummary(const ReplaySummary& s)
{
    std::string out;
    out += "launch: " + (s.launched ? formatDateTimeText(s.launchTime) : std::string("none")) + "\n";
    out += "burst: " + (s.burst ? formatDateTimeText(s.burstTime) : std::string("none")) + "\n";
    out += formatC("last height: %.1f m\n", s.lastHeight);
    out += formatC("last ascent rate: %.1f m/min\n", s.lastAscentRate);
    out += formatC("wind points: %u\n", s.windPoints);
    out += formatC("surface means: %.2f hPa, %.2f C, %.2f %%\n", s.surfacePressure, s.surfaceTemperature,
                   s.surfaceHumidity);
    out += formatC("records: %llu (unreadable %llu); frames accepted %llu, bytes discarded %llu, check failures %llu\n",
                   static_cast<unsigned long long>(s.records), static_cast<unsigned long long>(s.unreadable),
                   static_cast<unsigned long long>(s.framesAccepted), static_cast<unsigned long long>(s.bytesDiscarded),
                   static_cast<unsigned long long>(s.checkFailures));
    return out;
}

namespace {

constexpr const char* kUsage =
    "usage: o3 [SETTINGS_FILE]             acquire a sounding with the windows\n"
    "       o3 --replay FLIGHT.raw --out BASE [--settings FILE] [--cfg FILE]\n"
    "                                      replay a recorded flight without windows, writing BASE.*\n"
    "       o3 --screenshots DIR           render every window with a sample flight into DIR\n"
    "A settings file named without a directory lives in ~/.config/ozonesounding/ (default o3.ini).\n";

} // namespace

int o3Command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    bool replay = false;
    ReplayOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--replay" && hasValue) {
            replay = true;
            options.raw = args[++i];
        } else if (a == "--out" && hasValue) {
            options.out = args[++i];
        } else if (a == "--settings" && hasValue) {
            options.settings = args[++i];
        } else if (a == "--cfg" && hasValue) {
            options.cfg = args[++i];
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, out);
            return 0;
        } else if (replay || a.rfind("--", 0) == 0) {
            std::fprintf(err, "o3: unexpected argument '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (!replay) {
        std::fprintf(err, "o3: --replay FLIGHT.raw is required.\n%s", kUsage);
        return 2;
    }
    if (options.out.empty()) {
        std::fprintf(err, "o3: --out BASE is required.\n%s", kUsage);
        return 2;
    }
    ReplaySummary summary;
    std::string error;
    if (!runReplay(options, summary, error)) {
        std::fprintf(err, "o3: %s\n", error.c_str());
        return 1;
    }
    std::fputs(formatSummary(summary).c_str(), out);
    if (summary.clockStepBack > 0.0) {
        std::fprintf(err, "o3: warning: %s\n", clockStepWarning(summary).c_str());
    }
    return 0;
}

} // namespace oz
