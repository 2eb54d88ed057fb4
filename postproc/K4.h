#pragma once
// The post-processor's flight model: configuration, preferences, the decoded
// records of one flight in a surface and a flight list, and the results.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "FlightConfig.h"
#include "Frames.h"
#include "Gaw268.h"
#include "ProcessingMode.h"
#include "PlotData.h"
#include "ProcessUi.h"

namespace oz {

inline constexpr double kInvalidOzone = -9999.9;
inline constexpr double kMaxPlausiblePressure = 1200.0; // hPa; configured pressures lie in 0 to this

// A record's kind is its frame's FrameKind, kept as the byte; 0 marks a
// record removed at import.
namespace RecordKind {
inline constexpr std::uint8_t kRemoved = 0;
inline constexpr std::uint8_t kPtu = static_cast<std::uint8_t>(FrameKind::Ptu);
inline constexpr std::uint8_t kGps = static_cast<std::uint8_t>(FrameKind::Gps);
inline constexpr std::uint8_t kOzone = static_cast<std::uint8_t>(FrameKind::Ozone);
inline constexpr std::uint8_t kPtuExtended = static_cast<std::uint8_t>(FrameKind::PtuExtended);
inline constexpr std::uint8_t kGpsExtended = static_cast<std::uint8_t>(FrameKind::GpsExtended);
} // namespace RecordKind

// One decoded frame. Fields are shared by name between the kinds: a PTU
// record's pressure is decoded, an ozone record's is computed.
//
// The order is for speed: every profile pass walks the whole flight list, so
// what each step reads on every record (time, kind, subtype, the links) and the
// values most passes carry sit in the first cache line, and records start on a
// cache line.
struct alignas(64) FlightRecord {
    double time = 0.0;
    std::uint8_t kind = 0;
    std::uint8_t subtype = 0; // ozone
    std::uint16_t flags = 0;  // computed: the QualityFlag bits of this level (in the padding before ozonesonde)
    unsigned ozonesonde = 0;  // ozone
    FlightRecord* prev = nullptr;
    FlightRecord* next = nullptr;

    // PTU (decoded), ozone (computed)
    double pressure = 0.0;
    double temperature = 0.0; // also computed for GPS records
    double humidity = 0.0;    // also computed for GPS records
    double height = 0.0;      // computed: PTU, ozone

    // Second cache line: the rest of what the passes, the ozone steps and the
    // ascent rates read.
    double tHumidity = 0.0;     // PTU kind 4 decoded, ozone computed
    double battery = 0.0;       // PTU and ozone
    double gpsAltitude = 0.0;   // computed: PTU, ozone
    double gpsPressure = 0.0;   // computed: GPS, ozone
    double ascentRate = 0.0;    // computed: PTU, GPS
    double altitude = 0.0;      // GPS
    double ozonePressure = 0.0; // computed: ozone
    double cellCurrent = 0.0;   // ozone

    // ozone
    double pumpTemperature = 0.0;
    double pumpCurrent = 0.0;

    // PTU kind 4
    double tInternal = 0.0;
    double tPressure = 0.0;

    // GPS
    double latitude = 0.0;
    double longitude = 0.0;
    double importedAltitude = 0.0; // the frame's altitude; the GPS pressure anchor replaces `altitude` per run
    unsigned satellites = 0;
    unsigned gpsHour = 0;
    unsigned gpsMinute = 0;
    unsigned gpsSecond = 0;
    double velocityEast = 0.0;
    double velocityNorth = 0.0;
    double velocityUp = 0.0;

    // ozone: frames of sub-types other than 1, byte 0 first. The bytes belong to the
    // K4 that imported them; a view keeps the record trivially destructible, so
    // freeing a flight does not walk its records.
    std::span<const std::uint8_t> raw;

    // ozone: the PTU and GPS records last passed before this one in its list,
    // or null; set by every run of process (pairOzoneRecords) for the exports.
    const FlightRecord* pairedPtu = nullptr;
    const FlightRecord* pairedGps = nullptr;

    [[nodiscard]] bool isPtu() const { return kind == RecordKind::kPtu || kind == RecordKind::kPtuExtended; }
    [[nodiscard]] bool isGps() const { return kind == RecordKind::kGps || kind == RecordKind::kGpsExtended; }
    // Sub-type 2 carries the measurement of sub-type 1 in the same bytes.
    [[nodiscard]] bool isOzone() const { return kind == RecordKind::kOzone && (subtype == 1 || subtype == 2); }

    // Sub-type 2's two extra values, from its frame (0 for other records): kept
    // here rather than as fields, which would cost every record a cache line.
    [[nodiscard]] double extra1() const { return subtype2Sample().extra1; }
    [[nodiscard]] double extra2() const { return subtype2Sample().extra2; }
    [[nodiscard]] OzoneSample subtype2Sample() const
    {
        OzoneSample s;
        if (kind != RecordKind::kOzone || subtype != 2 || !decodeOzone(raw.data(), raw.size(), s))
            return OzoneSample{};
        return s;
    }
    // The receiver's fix rule; the import already dropped impossible positions.
    [[nodiscard]] bool hasFix() const { return satellites >= static_cast<unsigned>(kFixSatellites); }
};

static_assert(std::is_trivially_destructible_v<FlightRecord>, "a flight is freed without walking its records");
static_assert(sizeof(FlightRecord) == 256, "four cache lines: a new field costs a fifth on every record");

struct WindRecord {
    double time = 0.0;
    double altitude = 0.0;
    double direction = 0.0;
    double speed = 0.0;
    WindRecord* prev = nullptr;
    WindRecord* next = nullptr;
};

// A doubly linked list over records another container owns.
template <typename T> struct LinkedList {
    T* first = nullptr;
    T* last = nullptr;

    [[nodiscard]] bool empty() const { return first == nullptr; }
    void append(T* r)
    {
        r->prev = last;
        r->next = nullptr;
        if (last)
            last->next = r;
        else
            first = r;
        last = r;
    }
    void unlink(T* r)
    {
        if (r->prev)
            r->prev->next = r->next;
        else
            first = r->next;
        if (r->next)
            r->next->prev = r->prev;
        else
            last = r->prev;
        r->prev = r->next = nullptr;
    }
    void clear() { first = last = nullptr; }
    [[nodiscard]] std::size_t size() const
    {
        std::size_t n = 0;
        for (const T* r = first; r; r = r->next)
            ++n;
        return n;
    }
};

// Records in blocks that never move: the lists link them by pointer, and a
// flight of tens of thousands of records costs a few dozen allocations rather
// than one each (the import was mostly malloc and page faults).
template <typename T> class BlockStore {
public:
    BlockStore() = default;
    ~BlockStore() { clear(); }
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    T& push_back(T&& value)
    {
        if (m_blocks.empty() || m_blocks.back().used == m_blocks.back().capacity)
            grow();
        Block& b = m_blocks.back();
        T* r = std::construct_at(b.data + b.used, std::move(value));
        ++b.used;
        ++m_size;
        return *r;
    }
    // A default record in place (filled where it will stay, not copied there).
    T& emplace_back()
    {
        if (m_blocks.empty() || m_blocks.back().used == m_blocks.back().capacity)
            grow();
        Block& b = m_blocks.back();
        T* r = std::construct_at(b.data + b.used);
        ++b.used;
        ++m_size;
        return *r;
    }
    // Removes the last record added (call only when not empty).
    void pop_back()
    {
        Block& b = m_blocks.back();
        --b.used;
        --m_size;
        std::destroy_at(b.data + b.used);
    }
    void clear()
    {
        for (Block& b : m_blocks) {
            std::destroy_n(b.data, b.used);
            std::allocator<T>{}.deallocate(b.data, b.capacity);
        }
        m_blocks.clear();
        m_size = 0;
    }
    // Removes every record for which remove is true, keeping the order of the
    // others; records after the first removed one move (relink them after).
    template <typename F> void eraseIf(F&& remove)
    {
        std::size_t block = 0;
        std::size_t slot = 0;
        for (Block& b : m_blocks) {
            for (std::size_t i = 0; i < b.used; ++i) {
                if (remove(b.data[i]))
                    continue;
                T* to = m_blocks[block].data + slot;
                if (to != b.data + i)
                    *to = std::move(b.data[i]);
                if (++slot == m_blocks[block].capacity) {
                    ++block;
                    slot = 0;
                }
            }
        }
        std::size_t kept = 0;
        for (std::size_t k = 0; k < m_blocks.size(); ++k) {
            Block& b = m_blocks[k];
            const std::size_t used = k < block ? b.capacity : (k == block ? slot : 0);
            std::destroy(b.data + used, b.data + b.used);
            b.used = used;
            kept += used;
        }
        m_size = kept;
    }
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    // Calls f for every record in the order they were added.
    template <typename F> void forEach(F&& f)
    {
        for (Block& b : m_blocks)
            for (std::size_t i = 0; i < b.used; ++i)
                f(b.data[i]);
    }

private:
    struct Block {
        T* data = nullptr;
        std::size_t used = 0;
        std::size_t capacity = 0;
    };
    // Small first blocks keep a short log cheap; later ones stay below a megabyte.
    static constexpr std::size_t kFirstBlock = 64;
    static constexpr std::size_t kLargestBlock = 4096;

    void grow()
    {
        const std::size_t capacity =
            m_blocks.empty() ? kFirstBlock : std::min(m_blocks.back().capacity * 2, kLargestBlock);
        m_blocks.reserve(m_blocks.size() + 1); // before the allocation, so nothing leaks if this throws
        Block b;
        b.data = std::allocator<T>{}.allocate(capacity);
        b.capacity = capacity;
        m_blocks.push_back(b);
    }

    std::vector<Block> m_blocks;
    std::size_t m_size = 0;
};

using RecordList = LinkedList<FlightRecord>;
using WindList = LinkedList<WindRecord>;

// Which records a profile pass reads and writes; see interpolationPass.
struct PassParameters {
    std::function<bool(const FlightRecord&)> isSource;
    std::function<void(const FlightRecord&, double values[2])> sourceValues;
    std::function<bool(const FlightRecord&)> isTarget;
    std::function<void(FlightRecord&, const double values[2])> setTarget;
    double start[2] = {0.0, 0.0};
    int valueCount = 1;
    bool zeroUnresolved = false;
    bool removeFirstUnresolved = false;
};

// What an import passed over: lines that hold no record, by kind, and the
// PTU records it took out as pressure spikes; the first line numbers of each.
enum class ImportSkip : std::uint8_t {
    BadDate,       // the line's date does not read
    BadTime,       // its time does not read
    FrameTooLong,  // more bytes than any frame
    LineTooLong,   // longer than any record
    GluedLine,     // cut short, the next record written on behind it
    CutShort,      // a frame shorter than its kind
    PressureSpike, // a PTU record far off both its neighbours
};
inline constexpr std::size_t kImportSkipKinds = 7;

struct ImportReport {
    static constexpr std::size_t kLinesKept = 5;
    struct Tally {
        std::uint64_t count = 0;
        std::vector<std::uint64_t> lines; // the first kLinesKept
    };
    std::array<Tally, kImportSkipKinds> tallies;

    void add(ImportSkip kind, std::uint64_t line)
    {
        Tally& t = tallies[static_cast<std::size_t>(kind)];
        if (t.lines.size() < kLinesKept)
            t.lines.push_back(line);
        ++t.count;
    }
    [[nodiscard]] const Tally& operator[](ImportSkip kind) const { return tallies[static_cast<std::size_t>(kind)]; }
    // Lines without a record (spikes aside).
    [[nodiscard]] std::uint64_t skippedLines() const
    {
        std::uint64_t n = 0;
        for (std::size_t k = 0; k < kImportSkipKinds; ++k)
            n += k == static_cast<std::size_t>(ImportSkip::PressureSpike) ? 0 : tallies[k].count;
        return n;
    }
    [[nodiscard]] bool empty() const { return skippedLines() == 0 && (*this)[ImportSkip::PressureSpike].count == 0; }
};

// One line for the user, e.g. "2 unreadable lines skipped (date: line 7; cut
// short: line 120); 1 pressure spike dropped (line 88)"; empty when nothing was.
[[nodiscard]] std::string importReportText(const ImportReport& report);

// Label of the residual table's latitude band, e.g. "[40n-50n]" or "[0-10s]".
[[nodiscard]] std::string residualBandLabel(double latitude);

// Value of a 15-slot surface window (see the implementation for fewer values).
[[nodiscard]] double surfaceWindowValue(const std::vector<double>& values);

// One ozone record of the modern profile.
struct Gaw268Level {
    const FlightRecord* record = nullptr;
    double pressure = 0.0;    // hPa
    double ozone = 0.0;       // nb
    double uncertainty = 0.0; // nb, combined standard
    double random = 0.0;      // nb, the part not shared with other levels
};

// The modern profile and column of one ozonesonde.
struct Gaw268Sonde {
    bool computed = false;
    std::vector<Gaw268Level> levels; // surface then flight records, in list order
    double beta = 0.0;               // trc: the slow stoichiometry used
    Gaw268::PumpTableId pumpTable = Gaw268::PumpTableId::Jma;
    double surfaceOzone = 0.0;
    double measured = 0.0; // DU, launch to burst
    double measuredUncertainty = 0.0;
    double residual = 0.0; // DU above the burst
    double residualUncertainty = 0.0;
    [[nodiscard]] double total() const { return measured + residual; }
    [[nodiscard]] double totalUncertainty() const;
};

class K4 {
public:
    K4();
    ~K4();
    K4(const K4&) = delete;
    K4& operator=(const K4&) = delete;

    // Group 1: the flight configuration.
    FlightConfig config;

    // Group 2: processing settings.
    bool launchByGps = false;
    bool useStandardSurface = false;
    double endPressure = 0.0;
    double endAltitude = 0.0;
    double pressureOffset = 0.0;
    double temperatureOffset = 0.0;
    double humidityOffset = 0.0;
    double filterTimeConstant = 0.0;
    double launchAscentRate = 2.0;
    bool showAll = true;
    bool wantPlots = true; // false: process leaves plotPoints empty (nothing draws them)
    bool residualByTable = false;
    std::string residualTablePath;
    // A co-located column (Dobson, Brewer, satellite) in DU; 0: none given.
    // Only compared with the sonde totals: the profile is not rescaled.
    double referenceTotal = 0.0;
    std::string referenceInstrument;
    ProcessingMode processing = ProcessingMode::Classic;
    // gaw268: the parameters and each ozonesonde's inputs (loadGaw268Inputs).
    Gaw268::Parameters gawParameters;
    std::array<Gaw268::SondeInputs, 4> gawInputs{};
    std::array<bool, 4> gawInputsLoaded{};

    // Group 3: import state.
    std::uint32_t maxOzonesonde = 0;
    bool hasExtendedPtu = false;
    bool hasExtendedGps = false;
    ImportReport importReport;      // of the last importRaw
    std::vector<double> spikeTimes; // of the PTU records the import took out as pressure spikes, in file order
    RecordList surfaceList;
    RecordList flightList;
    WindList windList;

    // Group 4: results.
    std::array<double, 4> normalizedBackground{};
    std::array<double, 4> measuredOzone{};
    std::array<double, 4> topLayerRatio{};
    std::array<double, 4> residualOzone{};
    double residualBandEnd = 0.0; // > 0: the burst lay beyond the table band's last row, at this pressure
    // The largest step back of the PC clock between consecutive records of the
    // file beyond 1 s, in seconds (0: none), and the time of the record after
    // it. Records are bounded by time, so such a flight's totals are unsound.
    double clockStepBack = 0.0;
    double clockStepTime = 0.0;
    const FlightRecord* launchRecord = nullptr;
    bool launchDetected = false; // false: launchRecord is only the first record of the flight list
    const FlightRecord* burstRecord = nullptr;
    // gaw268 mode only: the modern profile and column of each ozonesonde (the
    // records' ozonePressure then holds the modern values; measuredOzone and
    // residualOzone stay the classic column, for comparison).
    std::array<Gaw268Sonde, 4> gaw268;

    // What the plot windows draw, refilled at the end of every successful run.
    std::vector<PlotPoint> plotPoints;

    // The field that made the last loadConfig fail as implausible, e.g.
    // "[surface] p = 1e999: not a number from 0 to 1200 hPa."; empty otherwise.
    std::string configProblem;

    // Import.
    void clearConfig();
    [[nodiscard]] bool loadConfig(const std::string& path);
    [[nodiscard]] bool importRaw(const std::string& path);
    void freeSamples();
    void clearResults(RecordList& list);
    [[nodiscard]] bool hasFlight() const { return !surfaceList.empty() && !flightList.empty(); }

    // Processing; ui answers the surface prompts and shows the errors.
    [[nodiscard]] bool process(ProcessUi& ui);

    // Profile building.
    void interpolationPass(RecordList& list, const PassParameters& pass);
    void gpsPressureIntegration();
    void ptuHeightIntegration();
    void profilePasses();

    // Ozone.
    void normalizeBackgrounds();
    [[nodiscard]] double ozonePartialPressure(double p, double current, double pumpTemperature,
                                              unsigned ozonesonde) const;
    [[nodiscard]] double backgroundFactor(double p) const;
    [[nodiscard]] double efficiencyFactor(double p) const;
    void filterOzone(RecordList& list);
    void surfaceOzoneValues();
    void integrateOzone();
    // False when the residual table cannot be read.
    [[nodiscard]] bool residualOzoneColumn();
    // gaw268: the modern profile, uncertainties and column after the classic ones.
    void gaw268Profile();
    // The modern level of an ozone record, or null (classic mode, a record not computed).
    [[nodiscard]] const Gaw268Level* gaw268Level(const FlightRecord& r) const;

    // Pieces of process, public for tests.
    void ptuAscentRates();
    void gpsAscentRates();
    void detectLaunch();
    void detectBurst();
    void computeWinds();
    void pairOzoneRecords(RecordList& list);
    void detectClockSteps();
    void fillPlots();

    // Corrected radiosonde values of a PTU record.
    [[nodiscard]] double pCorr(const FlightRecord& r) const { return r.pressure - pressureOffset; }
    [[nodiscard]] double tCorr(const FlightRecord& r) const { return r.temperature - temperatureOffset; }
    [[nodiscard]] double uCorr(const FlightRecord& r) const { return r.humidity - humidityOffset; }

    // Every record as imported, in file order; the lists are relinked from
    // here at the start of each run, so a run's removals last for that run only.
    [[nodiscard]] std::size_t importedSurfaceCount() const { return m_surfaceStore.size(); }
    [[nodiscard]] std::size_t importedFlightCount() const { return m_flightStore.size(); }
    void restoreLists();

private:
    void freeWinds();
    // restoreLists; with clearComputedFields also clearResults on both lists,
    // in the same walk over the records.
    void relinkLists(bool clearComputedFields);
    void clearRunResults();
    void surfaceCheck(ProcessUi& ui, double measured, double& field, double offset, double limit, const char* format,
                      const char* caption);
    [[nodiscard]] double surfaceReferencePressure() const;
    [[nodiscard]] bool residualFromTable();

    std::deque<std::vector<std::uint8_t>> m_rawFrames; // what FlightRecord::raw views; a deque never moves them
    BlockStore<FlightRecord> m_surfaceStore;
    BlockStore<FlightRecord> m_flightStore;
    BlockStore<WindRecord> m_windStore;
    std::unordered_map<const FlightRecord*, std::pair<unsigned, std::size_t>> m_gaw268Index;
};

} // namespace oz
