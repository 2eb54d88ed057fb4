#pragma once
// The archive side of ozproc --batch: which flights a run's inputs name and
// where their exports go.

#include <string>
#include <vector>

// The summary of a run goes with its flights.
#include "BatchSummary.h"

namespace oz {

// One flight of a run, in the order the inputs name it.
struct ArchiveFlight {
    std::string raw;
    // Where its exports go: empty for the raw log's own folder (or --out-dir as given).
    std::string exportFolder;
    // Found in a directory or a list: an archive flight, whose finished exports
    // are kept when the run is resumed.
    bool fromArchive = false;
};

enum class ExpandResult { Ok, ListUnreadable, NoFlightInDirectory };

// Expands files, directories (recursively: every ".raw", sorted by path) and
// "@LIST" files (one path a line, blank lines and "#" comments ignored; a
// relative path is taken from the list's folder) into flights. With outDir,
// a flight found in a directory exports into the same sub-folder of outDir.
// On failure, problem names the input.
[[nodiscard]] ExpandResult expandInputs(const std::vector<std::string>& inputs, const std::string& outDir,
                                        std::vector<ArchiveFlight>& flights, std::string& problem);

} // namespace oz
