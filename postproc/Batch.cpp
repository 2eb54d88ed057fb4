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
#include <optional>
#include <thread>
#include <utility>

#include "Archive.h"
#include "BatchCommandLine.h"
#include "BatchFlight.h"
#include "Climatology.h"
#include "ExportRegistry.h"
#include "Preferences.h"
#include "SettingsPath.h"
#include "TextFormat.h"
#include "WholeFile.h"

namespace oz {

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    return runBatch(args, out, err, BatchProgress::Lines);
}

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, BatchProgress progress)
{
    return runBatch(args, out, err, progress, nullptr);
}

bool batchNeedsDrawing(const std::vector<std::string>& args)
{
    BatchOptions o;
    bool help = false;
    std::string error;
    return parseBatchArgs(args, o, help, error) && !help && needsDrawing(o);
}

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, BatchProgress progress,
             DrawnExportWriter drawn)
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
    o.drawnWriter = std::move(drawn);
    if (needsDrawing(o) && !o.drawnWriter) {
        // Before any flight: a run never writes half of what was asked.
        err << "ozproc: --export report draws its pages with the window toolkit: run it as ozproc --batch, "
               "which hands it to ozproc-windows (installed beside ozproc or in its libexec folder)\n";
        return kBatchUsageOrLoad;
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
    // The summary is whole or absent too: its rows go to a temporary file
    // beside it as the flights end, which takes its name when the run is done.
    std::optional<WholeFile> summaryFile;
    std::FILE* summary = nullptr;
    bool summaryWritten = true;
    const auto writeSummary = [&](const std::string& text) {
        summaryWritten = std::fwrite(text.data(), 1, text.size(), summary) == text.size() && summaryWritten;
    };
    if (!o.summary.empty()) {
        // Never over a file the run reads; a link of either kind reaches the
        // input itself, so it is compared as a file too.
        if (const std::string* input = runInputAt(run, o.summary)) {
            err << "ozproc: the summary " << o.summary << " is " << *input
                << ", an input of this run. Choose another file.\n";
            return kBatchUsageOrLoad;
        }
        summaryFile.emplace(o.summary);
        summary = summaryFile->open();
        if (!summary) {
            err << "ozproc: cannot create the summary " << o.summary << "\n";
            return kBatchUsageOrLoad;
        }
        // And no export of the run replaces it.
        addRunInput(run, o.summary, o.summary + " (the summary of this run)");
        std::ostringstream header;
        writeSummaryHeader(header, o.summaryFormat);
        writeSummary(header.str());
    }
    if (!o.climatology.empty()) {
        if (const std::string* input = runInputAt(run, o.climatology)) {
            err << "ozproc: the climatology " << o.climatology << " is " << *input
                << ", an input of this run. Choose another file.\n";
            return kBatchUsageOrLoad;
        }
        addRunInput(run, o.climatology, o.climatology + " (the climatology of this run)");
    }
    if (!prefs.climatologyPath.empty()) {
        std::string problem;
        const std::string path = resolveSettingsPath(prefs.climatologyPath);
        run.climatology = loadClimatology(path, problem);
        if (!run.climatology)
            err << "note: no comparison with the climatology: " << problem << "\n";
        addRunInput(run, path, path + " (the station climatology)");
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
        bool ran = false; // false: not started, after a --fail-fast stop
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
                {
                    const std::lock_guard lock(slotsMutex);
                    slots[i].done = true;
                }
                slotDone.notify_all();
                continue;
            }
            std::ostringstream flightOut;
            std::ostringstream flightErr;
            Slot slot;
            slot.ran = true;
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
    // After a --fail-fast stop, every flight that was already running is
    // still reported: its exports are there.
    std::vector<ClimatologyProfile> profiles;
    for (std::size_t i = 0; i < count; ++i) {
        Slot slot;
        {
            std::unique_lock lock(slotsMutex);
            slotDone.wait(lock, [&] { return slots[i].done; });
            slot = std::move(slots[i]);
            slots[i] = Slot{};
        }
        if (!slot.ran)
            continue;
        if (showProgress && progress == BatchProgress::Terminal)
            err << "\r\033[K"; // the progress line gives way to the flight's messages
        out << slot.out;
        out.flush();
        err << slot.err;
        status = std::max(status, slot.status);
        failed += flightFailed(slot.report.status) ? 1 : 0;
        if (slot.report.profile)
            profiles.push_back(*slot.report.profile);
        if (summary) {
            std::ostringstream rows;
            for (const SummaryRow& row : slot.report.rows)
                writeSummaryRow(rows, o.summaryFormat, row);
            writeSummary(rows.str());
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
    if (summary && !(summaryWritten && summaryFile->commit())) {
        err << "ozproc: " << o.summary << ": " << exportMessage(ExportResult::WriteFailed) << "\n";
        status = std::max(status, kBatchProcessFailed);
    }
    if (!o.climatology.empty()) {
        std::string problem;
        if (saveClimatology(buildClimatology(profiles), o.climatology, problem)) {
            out << "Climatology of " << profiles.size() << " flights written to " << o.climatology << "\n";
        } else {
            err << "ozproc: " << problem << "\n";
            status = std::max(status, kBatchProcessFailed);
        }
    }
    return status;
}

} // namespace oz
