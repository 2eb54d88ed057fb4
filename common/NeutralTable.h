#pragma once
// A correction table that corrects nothing (factor 1 at every pressure), for
// a station that has no tables of its own yet, and the whole-or-absent
// writer of a table file.

#include <string>

#include "CorrectionTable.h"

namespace oz {

// Falling pressures from the ground to the top of a sounding, factor 1 at each.
[[nodiscard]] CorrectionTable neutralTable();

// The table file's text: "%-8.1lf %1.3lf" and CR LF per valid row.
[[nodiscard]] std::string correctionTableText(const CorrectionTable& table);

// Writes the table to a temporary file beside path and renames it into
// place, so path is either the whole table or what it was before; a link
// at path is replaced, never written through. On failure, the reason.
[[nodiscard]] bool writeTableFileWhole(const CorrectionTable& table, const std::string& path, std::string& error);

} // namespace oz
