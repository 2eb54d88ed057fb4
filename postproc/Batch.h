#pragma once
// ozproc --batch: import, compute and export flights without windows.

#include <ostream>
#include <string>
#include <vector>

#include "ExportRegistry.h"

namespace oz {

inline constexpr int kBatchOk = 0;
inline constexpr int kBatchProcessFailed = 1;
inline constexpr int kBatchUsageOrLoad = 2;

class K4;
struct PostPreferences;

enum class FlightLoad { Loaded, ConfigNotFound, ConfigError, DataError };

// Loads a flight as the Import command does, up to the computation:
// preferences, configuration, the import rules, the raw log, the filter.
[[nodiscard]] FlightLoad importFlight(K4& k4, const PostPreferences& prefs, const std::string& rawPath,
                                      const std::string& configPath);

// How a run of several flights shows its progress on err (--quiet: not at all):
// one line per flight, or on a terminal one line that is rewritten.
enum class BatchProgress { Lines, Terminal };

// args: the arguments after "--batch". Summaries go to out; notes, errors and progress to err.
[[nodiscard]] int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
[[nodiscard]] int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                           BatchProgress progress);

// The same with the writer of the drawn exports (the quick-look) that the
// program linking the drawing gives; called on the flights' threads.
[[nodiscard]] int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                           BatchProgress progress, DrawnExportWriter drawn);

// Whether the run these arguments ask for has an export that must be drawn
// (false for arguments that do not parse: the run itself says why).
[[nodiscard]] bool batchNeedsDrawing(const std::vector<std::string>& args);

// What `ozproc --help` prints: the program's ways to run.
inline constexpr const char* kOzprocUsage =
    "usage: ozproc [SETTINGS_FILE]        post-process flights with the windows\n"
    "       ozproc --batch [options] FLIGHT.raw|DIR|@LIST...   without windows (ozproc --batch --help)\n"
    "       ozproc --screenshots DIR     render every window with a sample flight into DIR\n"
    "A settings file named without a directory lives in ~/.config/ozonesounding/ (default ozproc.ini).\n";

[[nodiscard]] std::string batchUsage();

// The file name an export proposes: the raw path with its extension replaced,
// in outDir when that is not empty.
[[nodiscard]] std::string exportPath(const std::string& rawPath, const std::string& extension,
                                     const std::string& outDir);

} // namespace oz
