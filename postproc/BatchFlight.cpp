#include "BatchFlight.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "Batch.h"
#include "BatchCommandLine.h"
#include "Export.h"
#include "ExportRegistry.h"
#include "Gaw268Profile.h"
#include "K4.h"
#include "Preferences.h"
#include "Provenance.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Answers the surface prompts by policy and shows the texts as notes.
class BatchUi final : public ProcessUi {
public:
    BatchUi(std::ostream& err, bool answer) : m_err(err), m_answer(answer) {}

    bool askYesNo(const std::string& text, const std::string& caption) override
    {
        std::string t = text;
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        m_err << "note: " << caption << ":\n" << t << " " << (m_answer ? "Yes" : "No") << "\n";
        m_replaced = m_replaced || m_answer;
        return m_answer;
    }

    // A surface value was replaced since the last call.
    bool takeReplaced() { return std::exchange(m_replaced, false); }

    void showError(const std::string& text) override { m_err << "Error: " << text << "\n"; }

private:
    std::ostream& m_err;
    bool m_answer;
    bool m_replaced = false;
};

// A format that names its files: they go into the flight's export folder.
// wrote: at least one of them was written whole.
int runNamedExport(const ExportFormat& format, const K4& k4, const ExportRequest& request, const std::string& raw,
                   bool& wrote, std::ostream& out, std::ostream& err)
{
    const ExportOutcome outcome = exportFiles(format, k4, request);
    wrote = outcome.result == ExportResult::Written && !outcome.written.empty();
    for (const std::string& path : outcome.written)
        out << "Exported " << path << "\n";
    switch (outcome.result) {
    case ExportResult::Written:
        return kBatchOk;
    case ExportResult::WriteFailed:
        err << outcome.message << "\n";
        return kBatchProcessFailed;
    case ExportResult::CannotOpen:
    case ExportResult::MissingValue:
        break;
    }
    err << raw << ": " << outcome.message << "\n";
    return kBatchUsageOrLoad;
}

} // namespace

// One spelling for the names of a file: its folder resolved, its own name as
// given (an export may be a link, e.g. to a device).
std::string samePathKey(const std::string& path)
{
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec).lexically_normal();
    const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
    return ec ? p.string() : (folder / p.filename()).string();
}

// The flights that share an export name with an earlier one, and which one.
void orderSharedExports(RunFiles& run, const BatchOptions& o, const std::vector<ArchiveFlight>& flights)
{
    run.flights = &flights;
    run.waitFor.resize(flights.size());
    run.exported.assign(flights.size(), false);
    std::map<std::string, std::size_t> lastUser;
    // A format that names its files from the flight's contents (the archive's)
    // is known only once the flight is computed: such runs export in input order.
    const bool namedByContent =
        std::any_of(o.exports.begin(), o.exports.end(), [](const ExportFormat* f) { return f->writeFiles != nullptr; });
    for (std::size_t i = 0; i < flights.size(); ++i) {
        run.waitFor[i] = namedByContent && i > 0 ? i - 1 : i;
        std::vector<std::string> paths{exportPath(flights[i].raw, kProvenanceExtension, flights[i].exportFolder)};
        for (const ExportFormat* format : o.exports)
            if (!format->writeFiles)
                paths.push_back(exportPath(flights[i].raw, format->extension, flights[i].exportFolder));
        for (const std::string& path : paths) {
            const std::string key = samePathKey(path);
            run.exports.try_emplace(key, kUnclaimed);
            const auto [it, first] = lastUser.try_emplace(key, i);
            if (!first && it->second != i) {
                run.waitFor[i] = i == run.waitFor[i] ? it->second : std::max(run.waitFor[i], it->second);
                it->second = i;
            }
        }
    }
}

void collectInputs(RunFiles& run, const BatchOptions& o, const std::vector<ArchiveFlight>& flights,
                   const PostPreferences& prefs, const std::string& settings)
{
    run.settings = settings;
    const auto add = [&run](const std::string& path, const char* what) {
        if (!path.empty())
            run.inputs.emplace(samePathKey(path), path + " (" + what + ")");
    };
    for (const ArchiveFlight& flight : flights) {
        add(flight.raw, "raw log");
        add(configPathOf(o, flight.raw), "flight configuration");
    }
    add(settings, "settings");
    if (prefs.residualByTable)
        add(prefs.residualTablePath, "residual ozone table");
}

int runFlight(const BatchOptions& o, const std::string& settings, const PostPreferences& prefs, RunFiles& run,
              std::size_t index, const ArchiveFlight& flight, std::ostream& out, std::ostream& err,
              FlightReport& report)
{
    const std::string& raw = flight.raw;
    const std::string cfg = configPathOf(o, raw);
    const std::string& folder = flight.exportFolder;
    // A resumed archive run keeps the flights it finished: the provenance record is written after all exports.
    if (flight.fromArchive && !o.exports.empty() && !o.overwrite) {
        std::error_code ec;
        if (fs::exists(exportPath(raw, kProvenanceExtension, folder), ec)) {
            out << "Flight " << raw << "\nSkipped: exported before (--overwrite exports it again)\n";
            report.messages.push_back("exported before");
            report.bare(raw, FlightStatus::Skipped);
            return kBatchOk;
        }
    }
    const auto loadFailed = [&](const std::string& message) {
        err << raw << ": " << message << "\n";
        report.messages.push_back(message);
    };
    auto k4 = std::make_unique<K4>();
    switch (importFlight(*k4, prefs, raw, cfg)) {
    case FlightLoad::Loaded:
        break;
    case FlightLoad::ConfigNotFound:
        loadFailed("Flight config not found, load aborted.");
        report.bare(raw, FlightStatus::LoadFailed);
        return kBatchUsageOrLoad;
    case FlightLoad::ConfigError:
        loadFailed("Error loading flight config, load aborted.");
        if (!k4->configProblem.empty()) {
            err << cfg << ": " << k4->configProblem << "\n";
            report.messages.push_back(k4->configProblem);
        }
        report.bare(raw, FlightStatus::LoadFailed);
        return kBatchUsageOrLoad;
    case FlightLoad::DataError:
        loadFailed("Error loading flight data, load aborted.");
        report.bare(raw, FlightStatus::LoadFailed);
        return kBatchUsageOrLoad;
    }
    if (!o.processing.empty())
        static_cast<void>(parseProcessingMode(o.processing, k4->processing));
    if (isModernProcessing(k4->processing)) {
        const std::string problem = loadGaw268Inputs(*k4, settings, cfg);
        if (!problem.empty()) {
            loadFailed(problem);
            report.bare(raw, FlightStatus::LoadFailed);
            return kBatchUsageOrLoad;
        }
    }
    if (flight.fromArchive && !folder.empty() && !o.exports.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }

    const std::string skipped = importReportText(k4->importReport);
    if (!skipped.empty())
        err << "note: " << raw << ": " << skipped << "\n";

    // Nothing draws in a batch.
    k4->wantPlots = false;
    k4->referenceTotal = o.referenceTotal;
    k4->referenceInstrument = o.referenceInstrument;
    BatchUi ui(err, o.surfaceMeasured);
    int status = kBatchOk;
    bool computed = k4->process(ui);
    // As the window's commands do, the flight is computed again with the
    // replaced surface values (the backgrounds were referred to the old ones).
    const bool surfaceReplaced = ui.takeReplaced();
    if (surfaceReplaced)
        computed = k4->process(ui);
    if (!computed) {
        err << raw << ": Error calculating total ozone data.\n";
        report.messages.push_back("Error calculating total ozone data.");
        status = kBatchProcessFailed;
    }
    if (k4->clockStepBack > 0.0) {
        err << "note: " << raw << ": " << clockStepMessage(*k4) << "\n";
        report.messages.push_back(clockStepMessage(*k4));
        status = std::max(status, kBatchProcessFailed);
    }
    const int computeStatus = status;

    out << "Flight " << raw << "\n";
    if (!skipped.empty())
        out << "Import: " << skipped << "\n";
    std::string summary = launchBurstSummary(*k4, SummaryReference::Show);
    if (!summary.empty() && summary.front() == '\n')
        summary.erase(0, 1);
    out << summary;
    out << gaw268Summary(*k4);

    // False, with the message, when path is an input or another export of the run.
    const auto claim = [&](const std::string& path) {
        const std::string key = samePathKey(path);
        const std::lock_guard lock(run.exportsMutex);
        if (const auto input = run.inputs.find(key); input != run.inputs.end()) {
            err << path << ": Not exported: the file is " << input->second
                << ", an input of this run. Choose another --out-dir.\n";
            report.messages.push_back(path + ": not exported, an input of this run");
            status = kBatchUsageOrLoad;
            return false;
        }
        const auto owner = run.exports.try_emplace(key, kUnclaimed).first;
        if (owner->second != kUnclaimed) {
            const std::string& earlier = (*run.flights)[owner->second].raw;
            err << path << ": Not exported: the file is already the export of " << earlier
                << " in this run. Export flights of the same name into different --out-dir folders.\n";
            report.messages.push_back(path + ": not exported, already the export of " + earlier);
            status = kBatchUsageOrLoad;
            return false;
        }
        owner->second = index;
        return true;
    };
    run.awaitEarlier(index);
    bool exported = false;
    // One time for every file of the flight.
    const std::string processedUtc = provenanceTimeNow();
    for (const ExportFormat* format : o.exports) {
        if (format->writeFiles) {
            // Its files, too, replace no input and no other export of the run.
            ExportRequest request;
            request.rawPath = raw;
            request.configPath = cfg;
            request.settingsPath = settings;
            request.folder = folder.empty() ? fs::path(raw).parent_path().string() : folder;
            request.form = o.woudcForm;
            request.mayWrite = claim;
            request.processedUtc = processedUtc;
            request.surfaceReplaced = surfaceReplaced;
            request.rescaleToReference = o.rescaleToReference;
            request.descent = o.woudcDescent;
            bool wrote = false;
            const int named = runNamedExport(*format, *k4, request, raw, wrote, out, err);
            if (named != kBatchOk)
                report.messages.push_back(std::string(format->name) + " export not written");
            exported = exported || wrote;
            status = std::max(status, named);
            continue;
        }
        const std::string path = exportPath(raw, format->extension, folder);
        if (!claim(path))
            continue;
        switch (exportFlight(*format, *k4, raw, cfg, path)) {
        case ExportResult::Written:
            out << "Exported " << path << "\n";
            exported = true;
            break;
        case ExportResult::CannotOpen:
            err << path << ": " << exportMessage(ExportResult::CannotOpen) << "\n";
            report.messages.push_back(path + ": " + exportMessage(ExportResult::CannotOpen));
            status = kBatchUsageOrLoad;
            break;
        case ExportResult::WriteFailed:
        case ExportResult::MissingValue:
            err << path << ": " << exportMessage(ExportResult::WriteFailed) << "\n";
            report.messages.push_back(path + ": " + exportMessage(ExportResult::WriteFailed));
            status = std::max(status, kBatchProcessFailed);
            break;
        }
    }
    // How the exports were made, beside them.
    if (exported) {
        const std::string path = exportPath(raw, kProvenanceExtension, folder);
        if (claim(path)) {
            ProvenanceRun provenance = flightProvenanceRun(*k4, raw, cfg, run.settings);
            provenance.processedUtc = processedUtc;
            provenance.surfaceReplaced = surfaceReplaced;
            provenance.profileRescaled = o.rescaleToReference && k4->referenceTotal > 0.0;
            if (!writeProvenanceFile(buildProvenance(*k4, provenance), path)) {
                err << path << ": " << exportMessage(ExportResult::WriteFailed) << "\n";
                report.messages.push_back(path + ": " + exportMessage(ExportResult::WriteFailed));
                status = std::max(status, kBatchProcessFailed);
            }
        }
    }
    report.status = !computed                                              ? FlightStatus::ComputeFailed
                    : computeStatus != kBatchOk || status != computeStatus ? FlightStatus::Warnings
                                                                           : FlightStatus::Ok;
    report.rows = summaryRows(*k4, raw, report.status, report.joined());
    return status;
}

FlightLoad importFlight(K4& k4, const PostPreferences& prefs, const std::string& rawPath, const std::string& configPath)
{
    std::error_code ec;
    if (!fs::is_regular_file(configPath, ec))
        return FlightLoad::ConfigNotFound;
    applyPreferences(prefs, k4);
    k4.clearConfig();
    if (!k4.loadConfig(configPath))
        return FlightLoad::ConfigError;
    applyImportRules(k4);
    if (!k4.importRaw(rawPath))
        return FlightLoad::DataError;
    k4.filterTimeConstant = prefs.filterField;
    return FlightLoad::Loaded;
}

std::string exportPath(const std::string& rawPath, const std::string& extension, const std::string& outDir)
{
    fs::path p(rawPath);
    p.replace_extension(extension);
    if (!outDir.empty())
        p = fs::path(outDir) / p.filename();
    return p.string();
}

} // namespace oz
