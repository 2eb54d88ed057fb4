#pragma once
// The summary of ozproc --batch: one row per flight and ozonesonde, in CSV or
// JSON Lines.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace oz {

class K4;

// What became of a flight, from best to worst.
enum class FlightStatus { Ok, Skipped, Warnings, ComputeFailed, LoadFailed };

[[nodiscard]] const char* flightStatusName(FlightStatus status);
[[nodiscard]] bool flightFailed(FlightStatus status);

// One row of the summary: a flight and one of its ozonesondes. A flight that
// was not computed has one row with only file, status and messages.
struct SummaryRow {
    std::string file;
    std::string station;
    std::string launchUtc; // "yyyy-mm-ddThh:mm:ss.zzzZ" by the PC clock; empty: not detected
    std::string burstUtc;
    std::optional<double> burstPressure; // hPa
    std::optional<double> burstAltitude; // m
    int ozonesonde = 0;                  // 1 to 4; 0: none
    std::string serial;
    std::optional<double> measured; // DU, classic processing
    std::optional<double> residual;
    std::optional<double> total;
    std::string residualMethod; // "CMR" or "TABLE"
    std::optional<double> gaw268Measured;
    std::optional<double> gaw268Total;
    std::optional<double> gaw268TotalUncertainty; // DU, combined standard
    std::optional<double> referenceTotal;
    std::string referenceInstrument;
    std::optional<double> normalisationFactor;
    std::optional<std::uint64_t> linesSkipped;
    std::optional<std::uint64_t> spikesRemoved;
    std::optional<std::uint64_t> gpsWithoutFix;
    FlightStatus status = FlightStatus::Ok;
    std::string messages; // joined by "; "
};

// The rows of a computed flight, one per ozonesonde (one row when it carries none).
[[nodiscard]] std::vector<SummaryRow> summaryRows(const K4& k4, const std::string& file, FlightStatus status,
                                                  const std::string& messages);

// The modern processing's columns of sonde k (0 to 3). This is the one place
// that fills them; until that processing reports its columns they stay empty.
void fillGaw268Columns(const K4& k4, std::size_t k, SummaryRow& row);

enum class SummaryFormat { Csv, Jsonl };

// The CSV header line (the JSON Lines form has none).
void writeSummaryHeader(std::ostream& out, SummaryFormat format);
void writeSummaryRow(std::ostream& out, SummaryFormat format, const SummaryRow& row);

// What became of one flight, for the summary and the progress.
struct FlightReport {
    FlightStatus status = FlightStatus::Ok;
    std::vector<std::string> messages;
    std::vector<SummaryRow> rows;

    [[nodiscard]] std::string joined() const
    {
        std::string text;
        for (const std::string& m : messages) {
            if (!text.empty())
                text += "; ";
            text += m;
        }
        return text;
    }
    // A flight that was not computed: one row with its status and messages.
    void bare(const std::string& raw, FlightStatus s)
    {
        status = s;
        SummaryRow row;
        row.file = raw;
        row.status = s;
        row.messages = joined();
        rows = {row};
    }
};

} // namespace oz
