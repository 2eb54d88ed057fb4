// Reading a flight's raw log into the surface and flight lists.

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>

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

} // namespace

bool K4::importRaw(const std::string& path)
{
    freeSamples();
    maxOzonesonde = 0;

    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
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

    for (;;) {
        const RawLogStep step = reader.next(std::span<std::uint8_t>(bytes, kMaxFrameBytes), line);
        if (step == RawLogStep::End)
            break;
        if (step != RawLogStep::Record) {
            ok = false;
            break;
        }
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
            inFlight = true;
            continue;
        }

        const std::uint8_t kind = frame[1];
        // A PTU or GPS frame cut short carries no record.
        if (count < fixedFrameLength(kind))
            continue;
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
                keep = false;
                break;
            }
            record.subtype = frame[3];
            if (record.subtype != 1) {
                record.raw = m_rawFrames.emplace_back(frame, frame + count);
                break;
            }
            OzoneSample s;
            if (count < kOzoneSubtype1Length || !decodeOzone(frame, count, s) || s.ozonesonde < 1 || s.ozonesonde > 4) {
                keep = false;
                break;
            }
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

    if (!ok) {
        freeSamples();
        maxOzonesonde = 0;
        return false;
    }
    return true;
}

} // namespace oz
