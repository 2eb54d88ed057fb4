#pragma once
// The archive's extended-CSV file of one ozonesonde: metadata tables, the
// flight summary and the ascent profile at the ozone records' times.

#include <array>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "ExportRegistry.h"
#include "FlightMetadata.h"

namespace oz {

class K4;

inline constexpr int kWoudcDefaultForm = 2;
// The data version of a first submission; raised by the station on reprocessing.
inline constexpr const char* kWoudcDefaultVersion = "1.0";
// The longest value written; a longer one is cut on a character boundary.
inline constexpr std::size_t kWoudcValueBytes = 255;

// The file name "YYYYMMDD.ECC.MODEL.SERIAL.AGENCY.csv" of ozonesonde slot k
// (0-3); empty without a launch.
[[nodiscard]] std::string woudcFileName(const K4& k4, std::size_t slot, const FlightMetadata& meta);

// The archive's codes of the residual's algorithm: none (no burst, nothing
// added), a constant mixing ratio from the value at burst (our default), and
// "other, supplied by the data originator" for a station's own table.
inline constexpr const char* kWoudcResidualNone = "0";
inline constexpr const char* kWoudcResidualConstantMixingRatio = "2";
inline constexpr const char* kWoudcResidualOther = "99";

// The descent after burst: the archive's table of data recorded but not in
// the profile (its table of level codes has none for a descent). Form 2 only.
inline constexpr const char* kWoudcDescentTable = "DESELECTED_DATA";

// The archive's standard pressure levels (hPa): LevelCode 1 at the profile
// row nearest each one the ascent passes.
inline constexpr double kWoudcStandardLevels[] = {1000, 700, 500, 300, 200, 150, 100, 70, 50,
                                                  30,   20,  10,  7,   5,   3,   2,   1};

struct WoudcContent {
    int form = kWoudcDefaultForm;               // 1 or 2
    std::string generated;                      // the processing date, "YYYY-MM-DD"
    std::string version = kWoudcDefaultVersion; // DATA_GENERATION.Version, "major.minor"
    std::vector<std::string> comments;          // "*" lines, before the tables
    bool rescaleToReference = false;            // the profile times the normalisation factor, where there is one
    bool descent = false;                       // the rows after burst in a table of their own
    // Each ozonesonde's own solution from the flight's .meta ([ozonesondeN]
    // solutionType, solutionVolume), where given: it wins over the station's.
    std::array<std::pair<std::string, std::string>, 4> sondeSolution{};
};

// "major.minor", digits only: the archive's form of a data version.
[[nodiscard]] bool validWoudcVersion(std::string_view text);

// The version the files carry: asked (a run's --woudc-version), else the
// settings' [woudc] version, else the default; not checked.
[[nodiscard]] std::string woudcVersion(const std::string& asked, const std::string& settingsPath);

// A value as it may stand in a row: one line of UTF-8 (a byte that is not
// replaced by U+FFFD), at most kWoudcValueBytes cut on a character boundary,
// quoted where it holds a comma or a quote, and never read as a table name
// or a comment. What had to change is said in warning (empty: nothing).
[[nodiscard]] std::string woudcField(std::string_view text, bool firstOfRow, std::string& warning);

// A comment line made safe the same way (it starts with "*").
[[nodiscard]] std::string woudcComment(std::string_view line);

// The text of the file, "\n" line ends; warnings gets what had to change
// (a value cut or made safe, a table the form does not have).
[[nodiscard]] std::string woudcText(const K4& k4, std::size_t slot, const FlightMetadata& meta,
                                    const WoudcContent& content, std::vector<std::string>& warnings);
[[nodiscard]] std::string woudcText(const K4& k4, std::size_t slot, const FlightMetadata& meta,
                                    const WoudcContent& content);

// The profile of slot is multiplied by its normalisation factor: asked, and a reference given.
[[nodiscard]] bool profileRescaled(const K4& k4, std::size_t slot, const WoudcContent& content);

// The registry's writer: one file per ozonesonde in request.folder, after
// the metadata was found complete; form 1 or 2 (0: the default).
[[nodiscard]] ExportOutcome writeWoudcFiles(const K4& k4, const ExportRequest& request);

} // namespace oz
