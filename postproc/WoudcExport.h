#pragma once
// The archive's extended-CSV file of one ozonesonde: metadata tables, the
// flight summary and the ascent profile at the ozone records' times.

#include <string>

#include "ExportRegistry.h"
#include "FlightMetadata.h"

namespace oz {

class K4;

inline constexpr int kWoudcDefaultForm = 2;

// The file name "YYYYMMDD.ECC.MODEL.SERIAL.AGENCY.csv" of ozonesonde slot k
// (0-3); empty without a launch.
[[nodiscard]] std::string woudcFileName(const K4& k4, std::size_t slot, const FlightMetadata& meta);

// The text of the file, "\n" line ends; form 1 or 2. generated is the
// processing date, "YYYY-MM-DD".
[[nodiscard]] std::string woudcText(const K4& k4, std::size_t slot, const FlightMetadata& meta, int form,
                                    const std::string& generated);

// The registry's writer: one file per ozonesonde in request.folder, after
// the metadata was found complete; form 1 or 2 (0: the default).
[[nodiscard]] ExportOutcome writeWoudcFiles(const K4& k4, const ExportRequest& request);

} // namespace oz
