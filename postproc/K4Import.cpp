// Reading a flight's raw log into the surface and flight lists.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Frames.h"
#include "K4.h"
#include "RawLogReader.h"

namespace oz {

namespace {

// The longest valid frame: an ozone frame with L = 255.
constexpr std::size_t kMaxFrameBytes = kFrameBufferSize;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

ImportSkip skipOf(RawLogFault fault)
{
    switch (fault) {
    case RawLogFault::BadDate:
        return ImportSkip::BadDate;
    case RawLogFault::BadTime:
        return ImportSkip::BadTime;
    case RawLogFault::FrameTooLong:
        return ImportSkip::FrameTooLong;
    case RawLogFault::LineTooLong:
        return ImportSkip::LineTooLong;
    case RawLogFault::GluedLine:
    case RawLogFault::ReadError: // a step of its own, never a skipped line
        break;
    }
    return ImportSkip::GluedLine;
}

// A PTU pressure far off both its neighbours while they agree with each other
// is a glitch of the sensor or the link, not the air: left in, the lowest one
// would be taken for the burst.
bool isPressureSpike(double before, double p, double after)
{
    const double lo = std::min(before, after);
    const double hi = std::max(before, after);
    if (hi - lo > 0.1 * hi)
        return false;
    return p < 0.9 * lo || p > 1.1 * hi;
}

// The last two PTU records of a list, to judge the middle one of three once
// the third arrives; the first and the last of a list are never judged.
class SpikeWatch {
public:
    // True when the previous PTU record turned out a spike; it is then marked
    // removed, its neighbours stay as they were imported.
    bool next(FlightRecord& r, std::uint64_t line, std::uint64_t& spikeLine, double& spikeTime)
    {
        bool spike = false;
        if (m_held == 2 && isPressureSpike(m_records[0]->pressure, m_records[1]->pressure, r.pressure)) {
            m_records[1]->kind = RecordKind::kRemoved;
            spikeLine = m_lines[1];
            spikeTime = m_records[1]->time;
            spike = true;
        }
        if (m_held == 2) {
            m_records[0] = m_records[1];
            m_lines[0] = m_lines[1];
        }
        m_records[m_held == 2 ? 1 : m_held] = &r;
        m_lines[m_held == 2 ? 1 : m_held] = line;
        m_held = std::min(m_held + 1, 2);
        return spike;
    }
    void newList() { m_held = 0; }

private:
    FlightRecord* m_records[2] = {nullptr, nullptr};
    std::uint64_t m_lines[2] = {0, 0};
    int m_held = 0;
};

std::string lineList(const ImportReport::Tally& t)
{
    std::string text = t.count == 1 ? "line " : "lines ";
    if (t.count > t.lines.size())
        text = std::to_string(t.count) + " lines, first ";
    for (std::size_t i = 0; i < t.lines.size(); ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(t.lines[i]);
    return text;
}

} // namespace

std::string importReportText(const ImportReport& report)
{
    static constexpr const char* kLabels[kImportSkipKinds - 1] = {
        "date unreadable", "time unreadable",    "frame too long",
        "line too long",   "next record run on", "frame cut short",
    };
    std::string text;
    if (const std::uint64_t n = report.skippedLines(); n > 0) {
        text = std::to_string(n) + (n == 1 ? " unreadable line skipped (" : " unreadable lines skipped (");
        bool first = true;
        for (std::size_t k = 0; k + 1 < kImportSkipKinds; ++k) {
            if (report.tallies[k].count == 0)
                continue;
            text += (first ? "" : "; ") + std::string(kLabels[k]) + ": " + lineList(report.tallies[k]);
            first = false;
        }
        text += ")";
    }
    if (const ImportReport::Tally& spikes = report[ImportSkip::PressureSpike]; spikes.count > 0) {
        if (!text.empty())
            text += "; ";
        text += std::to_string(spikes.count) + (spikes.count == 1 ? " pressure spike" : " pressure spikes") +
                " dropped (" + lineList(spikes) + ")";
    }
    return text;
}

bool K4::importRaw(const std::string& path)
{
    freeSamples();
    maxOzonesonde = 0;
    importReport = ImportReport{};
    spikeTimes.clear();

    // Only a regular file: a FIFO would wait for a writer, a device never end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0)
        return false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return false;
    }
    const std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "rb"));
    if (!file) {
        ::close(fd);
        return false;
    }
    RawLogReader reader(file.get(), RawLogDialect::Lenient);

    bool inFlight = false;
    bool havePrevious = false;
    double previousTime = 0.0;
    // Two frame buffers swapped per line: the previous frame stays for the
    // repeat check without a copy.
    std::array<std::uint8_t, kMaxFrameBytes> frameBuffers[2];
    std::uint8_t* bytes = frameBuffers[0].data();
    std::uint8_t* previousBytes = frameBuffers[1].data();
    std::size_t previousCount = 0;
    RawLogRecord line;
    bool ok = true;
    std::uint64_t recordLines = 0;
    SpikeWatch spikes;
    bool anySpike = false;

    for (;;) {
        const RawLogStep step = reader.next(std::span<std::uint8_t>(bytes, kMaxFrameBytes), line);
        if (step == RawLogStep::End)
            break;
        // One unreadable line costs that line, not the flight.
        if (step == RawLogStep::Fault) {
            importReport.add(skipOf(reader.warning().kind), reader.warning().line);
            continue;
        }
        if (step != RawLogStep::Record) {
            ok = false;
            break;
        }
        ++recordLines;
        const double time = line.time;
        const std::size_t count = line.bytes.size();

        // Frames handled in one batch share a time stamp; only a repeated line is dropped.
        if (havePrevious && time == previousTime && count == previousCount &&
            std::memcmp(bytes, previousBytes, count) == 0)
            continue;
        havePrevious = true;
        previousTime = time;
        previousCount = count;
        std::swap(bytes, previousBytes);
        const std::uint8_t* frame = previousBytes; // this line's frame, now kept as the previous one

        if (count < 2) {
            if (!inFlight)
                spikes.newList();
            inFlight = true;
            continue;
        }

        const std::uint8_t kind = frame[1];
        // A PTU or GPS frame cut short carries no record.
        if (count < fixedFrameLength(kind)) {
            importReport.add(ImportSkip::CutShort, line.line);
            continue;
        }
        BlockStore<FlightRecord>& store = inFlight ? m_flightStore : m_surfaceStore;
        FlightRecord& record = store.emplace_back();
        record.time = time;
        record.kind = kind;
        bool keep = true;
        switch (kind) {
        case RecordKind::kPtu:
        case RecordKind::kPtuExtended: {
            const PtuSample s = decodePtu(frame, count);
            std::tie(record.pressure, record.temperature, record.humidity, record.battery) =
                std::tie(s.pressure, s.temperature, s.humidity, s.battery);
            std::tie(record.tInternal, record.tPressure, record.tHumidity) =
                std::tie(s.tInternal, s.tPressure, s.tHumidity);
            if (kind == RecordKind::kPtuExtended)
                hasExtendedPtu = true;
            // Without a pressure sensor the field may hold anything, 0 included.
            if (config.pressureInstalled && (s.pressure < 1.0 || s.pressure > 1200.0))
                keep = false;
            std::uint64_t spikeLine = 0;
            double spikeTime = 0.0;
            if (keep && config.pressureInstalled && spikes.next(record, line.line, spikeLine, spikeTime)) {
                importReport.add(ImportSkip::PressureSpike, spikeLine);
                spikeTimes.push_back(spikeTime);
                anySpike = true;
            }
            break;
        }
        case RecordKind::kGps:
        case RecordKind::kGpsExtended: {
            const GpsSample s = decodeGps(frame, count);
            std::tie(record.latitude, record.longitude, record.altitude, record.satellites) =
                std::tie(s.latitude, s.longitude, s.altitude, s.satellites);
            record.importedAltitude = s.altitude;
            std::tie(record.gpsHour, record.gpsMinute, record.gpsSecond) =
                std::tie(s.gpsHour, s.gpsMinute, s.gpsSecond);
            std::tie(record.velocityEast, record.velocityNorth, record.velocityUp) =
                std::tie(s.velocityEast, s.velocityNorth, s.velocityUp);
            if (kind == RecordKind::kGpsExtended)
                hasExtendedGps = true;
            if (!(record.latitude >= -90.0 && record.latitude <= 90.0) ||
                !(record.longitude >= -180.0 && record.longitude <= 180.0))
                keep = false;
            break;
        }
        case RecordKind::kOzone: {
            if (count < 4) {
                importReport.add(ImportSkip::CutShort, line.line);
                keep = false;
                break;
            }
            record.subtype = frame[3];
            if (record.subtype != 1 && record.subtype != 2) {
                record.raw = m_rawFrames.emplace_back(frame, frame + count);
                break;
            }
            // Sub-type 2 is a measurement like sub-type 1 with two values more.
            OzoneSample s;
            if (count < kOzoneSubtype1Length) {
                importReport.add(ImportSkip::CutShort, line.line);
                keep = false;
                break;
            }
            if (!decodeOzone(frame, count, s) || s.ozonesonde < 1 || s.ozonesonde > 4) {
                keep = false;
                break;
            }
            if (record.subtype == 2)
                record.raw = m_rawFrames.emplace_back(frame, frame + count);
            record.ozonesonde = static_cast<unsigned>(s.ozonesonde);
            record.cellCurrent = s.cellCurrent;
            record.pumpTemperature = s.pumpTemperature;
            record.pumpCurrent = s.pumpCurrent;
            record.battery = s.battery;
            if (record.ozonesonde > maxOzonesonde)
                maxOzonesonde = record.ozonesonde;
            break;
        }
        default:
            keep = false;
            break;
        }
        if (!keep) {
            store.pop_back();
            continue;
        }
        // Linked while still in the cache, rather than in a later walk.
        (inFlight ? flightList : surfaceList).append(&record);
    }

    // A file of nothing but unreadable lines is not a raw log.
    if (!ok || (recordLines == 0 && importReport.skippedLines() > 0)) {
        freeSamples();
        maxOzonesonde = 0;
        return false;
    }
    // Spikes were judged on the records as imported; they leave together.
    if (anySpike) {
        const auto removed = [](const FlightRecord& r) { return r.kind == RecordKind::kRemoved; };
        m_surfaceStore.eraseIf(removed);
        m_flightStore.eraseIf(removed);
        restoreLists();
    }
    return true;
}

} // namespace oz
