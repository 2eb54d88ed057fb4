#pragma once
// ozproc --batch's command line: the options of a run and their parsing
// (the usage text is batchUsage() of Batch.h).

#include <optional>
#include <string>
#include <vector>

#include "BatchSummary.h"
#include "ExportRegistry.h"

namespace oz {

struct ExportFormat;

struct BatchOptions {
    std::string settings;
    std::string cfg;
    std::string outDir;
    std::vector<const ExportFormat*> exports;
    bool surfaceMeasured = false;
    double referenceTotal = 0.0;
    std::string referenceInstrument;
    int woudcForm = 0;        // 0: the format's default
    std::string woudcVersion; // empty: the settings'
    bool rescaleToReference = false;
    bool woudcDescent = false;
    std::string processing;          // empty: the preferences' mode
    std::vector<std::string> inputs; // files, directories and @LIST files as given
    unsigned jobs = 0;               // 0: one per core
    bool failFast = false;
    bool quiet = false;
    bool overwrite = false;
    std::string summary;
    SummaryFormat summaryFormat = SummaryFormat::Csv;
    // Per-run overrides of the preferences.
    std::optional<std::string> residual; // "" for CMR, else the table's path
    std::optional<double> endPressure;
    std::string climatology; // --climatology: the station climatology built from the run's flights goes here
    // Not an option: the writer of the drawn exports, given by the program that
    // links the drawing; unset, a run that asks for one stops before any flight.
    DrawnExportWriter drawnWriter;
};

// Whether the exports asked for include one that must be drawn.
[[nodiscard]] bool needsDrawing(const BatchOptions& o);

// False with the usage error in error; help is set when the usage was asked for.
[[nodiscard]] bool parseBatchArgs(const std::vector<std::string>& args, BatchOptions& o, bool& help,
                                  std::string& error);

// The flight's configuration: --cfg, or the raw path with ".cfg".
[[nodiscard]] std::string configPathOf(const BatchOptions& o, const std::string& raw);

} // namespace oz
