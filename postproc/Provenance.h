#pragma once
// How an export was made: the program, the time, the inputs and their
// SHA-256, the settings, tables and surface values used, and what the import
// skipped. Written as a sidecar FLIGHT.provenance (INI form) beside the
// exports, so the exports themselves stay as they are, and as "*" comment
// lines for formats that carry comments.

#include <string>
#include <utility>
#include <vector>

namespace oz {

class K4;

// Lower-case hex SHA-256 of bytes.
[[nodiscard]] std::string sha256Hex(const std::string& bytes);

// Lower-case hex SHA-256 of a file's contents; empty when it cannot be read.
[[nodiscard]] std::string sha256OfFile(const std::string& path);

// "2026-12-15T23:20:00Z": the current time in UTC, as the provenance writes
// it; the time of SOURCE_DATE_EPOCH (seconds since 1970) where that is set,
// so a run can be made again byte for byte.
[[nodiscard]] std::string provenanceTimeNow();

struct ProvenanceInput {
    std::string role; // "raw", "config", "settings", "residualTable"
    std::string path;
};

// What the model does not hold: the caller's view of the run.
struct ProvenanceRun {
    std::string program = "ozproc";
    std::string version; // default: the export version
    std::string processedUtc;
    std::vector<ProvenanceInput> inputs;
    bool surfaceReplaced = false; // a measured surface value replaced the file's
    bool profileRescaled = false; // the archive file's profile times the normalisation factor
    std::string woudcVersion;     // the archive files' data version; empty: none written
};

// The inputs of one flight's exports: its raw log, configuration, settings,
// residual table when one is used, station sidecar when there is one.
[[nodiscard]] ProvenanceRun flightProvenanceRun(const K4& k4, const std::string& rawPath, const std::string& configPath,
                                                const std::string& settingsPath);

struct ProvenanceSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};

// The sections, in the order they are written.
[[nodiscard]] std::vector<ProvenanceSection> buildProvenance(const K4& k4, const ProvenanceRun& run);

// INI text, "\n" line ends.
[[nodiscard]] std::string provenanceIni(const std::vector<ProvenanceSection>& sections);

// The same content as comment lines "* [section]" and "* key = value", no line ends.
[[nodiscard]] std::vector<std::string> provenanceComments(const std::vector<ProvenanceSection>& sections);

// Replaces path with the INI text; false when it cannot be written whole.
[[nodiscard]] bool writeProvenanceFile(const std::vector<ProvenanceSection>& sections, const std::string& path);

inline constexpr const char* kProvenanceExtension = ".provenance";

} // namespace oz
