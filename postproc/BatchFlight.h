#pragma once
// One flight of ozproc --batch: loaded, computed, printed and exported; and
// the files of the run that its exports may not replace.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "Archive.h"

namespace oz {

struct BatchOptions;
struct PostPreferences;

// One spelling for the names of a file: its folder resolved, its own name as
// given (an export may be a link, e.g. to a device).
[[nodiscard]] std::string samePathKey(const std::string& path);

// The files a run reads and the exports it has written: an export replaces none of them.
inline constexpr std::size_t kUnclaimed = static_cast<std::size_t>(-1);

struct RunFiles {
    std::string settings;
    std::map<std::string, std::string> inputs; // key -> the path as given, with what it is
    // key -> the flight that exported it, kUnclaimed before. Every key is made
    // before the flights start: nodes added between their records would keep
    // scattered pages of the heap from going back to the system.
    std::map<std::string, std::size_t> exports;
    const std::vector<ArchiveFlight>* flights = nullptr;
    std::mutex exportsMutex; // flights claim their exports from several threads

    // Flights whose exports would take the same file name claim them in input
    // order, whatever the number of threads: such a flight waits for the last
    // earlier one before exporting.
    std::vector<std::size_t> waitFor; // per flight; its own index: none
    std::vector<bool> exported;       // per flight: its claims are made
    std::condition_variable exportedChanged;

    void awaitEarlier(std::size_t flight)
    {
        std::unique_lock lock(exportsMutex);
        exportedChanged.wait(lock, [&] { return exported[waitFor[flight]] || waitFor[flight] == flight; });
    }
    void markExported(std::size_t flight)
    {
        {
            const std::lock_guard lock(exportsMutex);
            exported[flight] = true;
        }
        exportedChanged.notify_all();
    }
};

// The flights that share an export name with an earlier one, and which one.
void orderSharedExports(RunFiles& run, const BatchOptions& o, const std::vector<ArchiveFlight>& flights);

// The inputs of the run (raw logs, configurations, settings, tables) under their keys.
void collectInputs(RunFiles& run, const BatchOptions& o, const std::vector<ArchiveFlight>& flights,
                   const PostPreferences& prefs, const std::string& settings);

// Loads, computes, prints and exports flight number index of the run; its
// printed text goes to out and err, what became of it to report.
[[nodiscard]] int runFlight(const BatchOptions& o, const std::string& settings, const PostPreferences& prefs,
                            RunFiles& run, std::size_t index, const ArchiveFlight& flight, std::ostream& out,
                            std::ostream& err, FlightReport& report);

} // namespace oz
