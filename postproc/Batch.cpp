// ozproc --batch's run: the flights on worker threads, their output in input
// order, the progress and the summary file.

#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "Archive.h"
#include "BatchCommandLine.h"
#include "BatchFlight.h"
#include "ExportRegistry.h"
#include "Preferences.h"
#include "SettingsPath.h"
#include "TextFormat.h"

namespace oz {

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    return runBatch(args, out, err, BatchProgress::Lines);
}

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, BatchProgress progress)
{
    BatchOptions o;
    bool help = false;
    std::string error;
    if (!parseBatchArgs(args, o, help, error)) {
        err << "ozproc: " << error << "\n" << batchUsage();
        return kBatchUsageOrLoad;
    }
    if (help) {
        out << batchUsage();
        return kBatchOk;
    }
    std::vector<ArchiveFlight> flights;
    std::string problem;
    switch (expandInputs(o.inputs, o.outDir, flights, problem)) {
    case ExpandResult::Ok:
        break;
    case ExpandResult::ListUnreadable:
        err << "ozproc: cannot read the list of flights " << problem << "\n";
        return kBatchUsageOrLoad;
    case ExpandResult::NoFlightInDirectory:
        err << "ozproc: no raw log (.raw) in " << problem << "\n";
        return kBatchUsageOrLoad;
    }
    if (!o.cfg.empty() && flights.size() > 1) {
        err << "ozproc: --cfg applies to a single flight\n" << batchUsage();
        return kBatchUsageOrLoad;
    }
    const std::string settings = resolveSettingsPath(o.settings.empty() ? kPostSettingsName : o.settings);
    PostPreferences prefs = readPostPreferences(settings);
    const WoudcPreferences woudc = readWoudcPreferences(settings);
    o.rescaleToReference = o.rescaleToReference || woudc.rescaleToReference;
    o.woudcDescent = woudc.descent;
    if (o.residual) {
        prefs.residualByTable = !o.residual->empty();
        prefs.residualTablePath = *o.residual;
    }
    if (o.endPressure) {
        prefs.endAtPressure = true;
        prefs.endPressureField = *o.endPressure;
    }

    RunFiles run;
    collectInputs(run, o, flights, prefs, settings);
    std::ofstream summary;
    if (!o.summary.empty()) {
        // Opening the summary empties it: never over a file the run reads.
        const std::string key = samePathKey(o.summary);
        if (const auto input = run.inputs.find(key); input != run.inputs.end()) {
            err << "ozproc: the summary " << o.summary << " is " << input->second
                << ", an input of this run. Choose another file.\n";
            return kBatchUsageOrLoad;
        }
        // And no export of the run replaces it.
        run.inputs.emplace(key, o.summary + " (the summary of this run)");
        summary.open(o.summary, std::ios::binary | std::ios::trunc);
        if (!summary) {
            err << "ozproc: cannot create the summary " << o.summary << "\n";
            return kBatchUsageOrLoad;
        }
        writeSummaryHeader(summary, o.summaryFormat);
    }

    orderSharedExports(run, o, flights);
    const std::size_t count = flights.size();
    unsigned jobs = o.jobs > 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, count));

    // Each flight's messages are kept until the flights before it are printed,
    // so the output reads as with one flight at a time. Its model is freed as
    // soon as it is done: a worker holds one flight at most.
    struct Slot {
        bool done = false;
        int status = kBatchOk;
        std::string out;
        std::string err;
        FlightReport report;
    };
    std::vector<Slot> slots(count);
    std::mutex slotsMutex;
    std::condition_variable slotDone;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> stopAfter{count}; // --fail-fast: no flight after this one starts
    const auto worker = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count)
                return;
            if (i > stopAfter.load()) {
                run.markExported(i); // a later flight may wait for this one's claims
                continue;
            }
            std::ostringstream flightOut;
            std::ostringstream flightErr;
            Slot slot;
            slot.status = runFlight(o, settings, prefs, run, i, flights[i], flightOut, flightErr, slot.report);
            run.markExported(i);
            slot.out = flightOut.str();
            slot.err = flightErr.str();
            if (o.failFast && slot.status != kBatchOk) {
                std::size_t current = stopAfter.load();
                while (i < current && !stopAfter.compare_exchange_weak(current, i)) {
                }
            }
            {
                const std::lock_guard lock(slotsMutex);
                slot.done = true;
                slots[i] = std::move(slot);
            }
            slotDone.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < jobs; ++w)
        workers.emplace_back(worker);

    const bool showProgress = !o.quiet && count > 1;
    const auto start = std::chrono::steady_clock::now();
    const int width = static_cast<int>(std::to_string(count).size());
    std::size_t failed = 0;
    int status = kBatchOk;
    for (std::size_t i = 0; i < count && i <= stopAfter.load(); ++i) {
        Slot slot;
        {
            std::unique_lock lock(slotsMutex);
            slotDone.wait(lock, [&] { return slots[i].done; });
            slot = std::move(slots[i]);
            slots[i] = Slot{};
        }
        if (showProgress && progress == BatchProgress::Terminal)
            err << "\r\033[K"; // the progress line gives way to the flight's messages
        out << slot.out;
        out.flush();
        err << slot.err;
        status = std::max(status, slot.status);
        failed += flightFailed(slot.report.status) ? 1 : 0;
        if (summary.is_open()) {
            for (const SummaryRow& row : slot.report.rows)
                writeSummaryRow(summary, o.summaryFormat, row);
            summary.flush();
        }
        if (showProgress) {
            const std::size_t done = i + 1;
            const std::string counter =
                formatC("[%*zu/%zu] %3d %%", width, done, count, static_cast<int>(done * 100 / count));
            if (progress == BatchProgress::Terminal) {
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                err << counter << formatC("  %.1f flights/s, %zu failed", seconds > 0 ? done / seconds : 0.0, failed)
                    << std::flush;
            } else {
                err << counter << " " << flightStatusName(slot.report.status) << ": " << flights[i].raw << "\n";
            }
        }
    }
    for (std::thread& t : workers)
        t.join();
    if (showProgress && progress == BatchProgress::Terminal)
        err << "\n";
    if (summary.is_open() && !summary) {
        err << "ozproc: " << o.summary << ": " << exportMessage(ExportResult::WriteFailed) << "\n";
        status = std::max(status, kBatchProcessFailed);
    }
    return status;
}

} // namespace oz
