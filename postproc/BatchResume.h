#pragma once
// Resuming an archive run: the record a flight's provenance keeps of the
// exports written whole, and what a later run makes of it.

#include <filesystem>
#include <string>
#include <vector>

#include "Provenance.h"

namespace oz {

struct ExportFormat;

// What an earlier run recorded of a flight's exports, in the [exports]
// section it added to the provenance.
struct EarlierExports {
    bool present = false;  // a provenance is there
    bool recorded = false; // with that section (older runs wrote none)
    std::vector<std::string> formats;
    std::string status;
    std::vector<std::string> files; // names in the export folder
};

// The record in the provenance at path; nothing present when there is none.
[[nodiscard]] EarlierExports readEarlierExports(const std::string& path);

// Whether an earlier run finished every format asked for now.
[[nodiscard]] bool finishedBefore(const EarlierExports& e, const std::vector<const ExportFormat*>& exports);

// Whether the file at path was written for the raw log of this SHA-256: the
// archive files carry it among their comments.
[[nodiscard]] bool carriesRawDigest(const std::string& path, const std::string& digest);

// The provenance's record of what this run exported (formats and file names
// in folder, the flight's status), for a later run to resume from; formats of
// an earlier run not asked for now stay recorded while their files are there.
[[nodiscard]] ProvenanceSection exportsRecord(const EarlierExports& earlier,
                                              const std::vector<const ExportFormat*>& exports,
                                              std::vector<std::string> formats, std::vector<std::string> files,
                                              const std::filesystem::path& folder, const std::string& status);

} // namespace oz
