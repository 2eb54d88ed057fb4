#pragma once
// One flight of ozproc --batch: loaded, computed, printed and exported; and
// the files of the run that its exports may not replace.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Archive.h"
#include "Climatology.h"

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
    // The same files by device and inode: a link of any kind reaches the file itself.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> inputFiles;
    // key -> the flight that exported it, kUnclaimed before. The keys live in
    // an arena of their own: nodes allocated between the flights' records (the
    // archive files' names are known only once a flight is computed) would keep
    // scattered pages of the heap from going back to the system.
    struct KeyLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a < b; }
    };
    std::pmr::monotonic_buffer_resource exportsArena{std::size_t{1} << 20};
    std::pmr::map<std::pmr::string, std::size_t, KeyLess> exports{&exportsArena};
    // The entry of key, made unclaimed when there is none; under exportsMutex.
    std::size_t& exportOwner(const std::string& key)
    {
        auto it = exports.find(key);
        if (it == exports.end())
            it = exports
                     .emplace(std::piecewise_construct, std::forward_as_tuple(std::string_view(key)),
                              std::forward_as_tuple(kUnclaimed))
                     .first;
        return it->second;
    }
    const std::vector<ArchiveFlight>* flights = nullptr;
    std::mutex exportsMutex;                // flights claim their exports from several threads
    std::optional<Climatology> climatology; // of the preferences: every flight is compared with it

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

// The device and inode of the file at path, through links; none when it is not there.
[[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> fileIdentity(const std::string& path);

// Adds the file at path as an input of the run, under its name and its identity.
void addRunInput(RunFiles& run, const std::string& path, const std::string& what);
// What the file at path is among the run's inputs (by name or, through links,
// as the same file); null when it is none of them.
[[nodiscard]] const std::string* runInputAt(const RunFiles& run, const std::string& path);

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
