#include "BatchFlight.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <sys/stat.h>

#include "Batch.h"
#include "BatchCommandLine.h"
#include "BatchResume.h"
#include "Export.h"
#include "ExportRegistry.h"
#include "FlightReview.h"
#include "Gaw268Profile.h"
#include "K4.h"
#include "Preferences.h"
#include "Provenance.h"
#include "QuickLook.h"
#include "WoudcExport.h"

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
int runNamedExport(const ExportOutcome& outcome, const std::string& raw, bool& wrote, std::vector<std::string>& files,
                   std::ostream& out, std::ostream& err)
{
    wrote = outcome.result == ExportResult::Written && !outcome.written.empty();
    if (outcome.result == ExportResult::Written)
        files = outcome.written;
    for (const std::string& path : outcome.written)
        out << "Exported " << path << "\n";
    for (const std::string& warning : outcome.warnings)
        err << raw << ": warning: " << warning << "\n";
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
    if (!outcome.message.empty()) // else the refusal said why
        err << raw << ": " << outcome.message << "\n";
    return kBatchUsageOrLoad;
}

} // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> fileIdentity(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
}

void addRunInput(RunFiles& run, const std::string& path, const std::string& what)
{
    if (path.empty())
        return;
    run.inputs.emplace(samePathKey(path), what);
    if (const auto id = fileIdentity(path))
        run.inputFiles.emplace(*id, what);
}

const std::string* runInputAt(const RunFiles& run, const std::string& path)
{
    if (const auto input = run.inputs.find(samePathKey(path)); input != run.inputs.end())
        return &input->second;
    if (const auto id = fileIdentity(path)) {
        if (const auto file = run.inputFiles.find(*id); file != run.inputFiles.end())
            return &file->second;
    }
    return nullptr;
}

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
        for (const ExportFormat* format : o.exports) {
            if (format->drawn) {
                for (const char* extension : {kReportPdfExtension, kReportPngExtension})
                    paths.push_back(exportPath(flights[i].raw, extension, flights[i].exportFolder));
            } else if (!format->writeFiles) {
                paths.push_back(exportPath(flights[i].raw, format->extension, flights[i].exportFolder));
            }
        }
        for (const std::string& path : paths) {
            const std::string key = samePathKey(path);
            (void)run.exportOwner(key);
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
        addRunInput(run, path, path + " (" + what + ")");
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
    // A resumed archive run keeps the flights it finished: the provenance,
    // written after all exports, lists the formats written whole.
    const std::string provenancePath = exportPath(raw, kProvenanceExtension, folder);
    const EarlierExports earlier = readEarlierExports(provenancePath);
    if (flight.fromArchive && !o.exports.empty() && !o.overwrite && finishedBefore(earlier, o.exports)) {
        out << "Flight " << raw << "\nSkipped: exported before (--overwrite exports it again)\n";
        report.messages.push_back("exported before");
        report.bare(raw, FlightStatus::Skipped);
        return kBatchOk;
    }
    const auto loadFailed = [&](const std::string& message) {
        err << raw << ": " << message << "\n";
        report.messages.push_back(message);
    };
    if (!flight.problem.empty()) {
        loadFailed(flight.problem);
        report.bare(raw, FlightStatus::LoadFailed);
        return kBatchUsageOrLoad;
    }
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
    out << flightReviewText(*k4, run.climatology ? &*run.climatology : nullptr);
    if (!o.climatology.empty() && computed)
        report.profile = climatologyProfile(*k4);

    const auto refuse = [&](const std::string& path, const std::string& why, const std::string& advice) {
        err << path << ": Not exported: the file is " << why << ". " << advice << "\n";
        report.messages.push_back(path + ": not exported, " + why);
        status = kBatchUsageOrLoad;
        return false;
    };
    // False, with the message, when path is an input, another export of the
    // run, or a link (written through, it would replace the file it points at).
    const auto claim = [&](const std::string& path) {
        const std::string key = samePathKey(path);
        const auto id = fileIdentity(path);
        const std::lock_guard lock(run.exportsMutex);
        auto input = run.inputs.find(key);
        const std::string* what = input != run.inputs.end() ? &input->second : nullptr;
        if (const auto file = id ? run.inputFiles.find(*id) : run.inputFiles.end();
            !what && file != run.inputFiles.end())
            what = &file->second;
        if (what)
            return refuse(path, *what + ", an input of this run", "Choose another --out-dir.");
        std::error_code ec;
        if (fs::is_symlink(path, ec))
            return refuse(path, "a symbolic link", "Remove it or choose another --out-dir.");
        std::size_t& owner = run.exportOwner(key);
        if (owner != kUnclaimed) {
            const std::string& earlier = (*run.flights)[owner].raw;
            return refuse(path, "already the export of " + earlier + " in this run",
                          "Export flights of the same name into different --out-dir folders.");
        }
        owner = index;
        return true;
    };
    // A file named from the flight's contents (an archive file) that an
    // earlier run wrote for another flight stays, unless --overwrite.
    std::string rawDigest;
    const auto claimNamed = [&](const std::string& path, const ExportFormat& format) {
        std::error_code ec;
        // The drawn page's files carry the flight's own name.
        const bool namedByContent = !format.drawn && fs::path(path).filename() !=
                                                         fs::path(exportPath(raw, format.extension, folder)).filename();
        // An input or another export of this run is refused as such by claim.
        const auto claimedInRun = [&] {
            const std::string key = samePathKey(path);
            const auto id = fileIdentity(path);
            const std::lock_guard lock(run.exportsMutex);
            const auto owner = run.exports.find(key);
            return (owner != run.exports.end() && owner->second != kUnclaimed) || run.inputs.count(key) > 0 ||
                   (id && run.inputFiles.count(*id) > 0);
        };
        if (namedByContent && !o.overwrite && fs::symlink_status(path, ec).type() != fs::file_type::not_found &&
            !claimedInRun()) {
            const std::string name = fs::path(path).filename().string();
            const bool ours = std::find(earlier.files.begin(), earlier.files.end(), name) != earlier.files.end();
            if (!ours && rawDigest.empty())
                rawDigest = sha256OfFile(raw);
            if (!ours && !carriesRawDigest(path, rawDigest))
                return refuse(path, "there from an earlier run, for another flight", "--overwrite replaces it.");
        }
        return claim(path);
    };
    run.awaitEarlier(index);
    bool exported = false;
    std::vector<std::string> done;    // the formats written whole
    std::vector<std::string> written; // their files' names
    // One time for every file of the flight.
    const std::string processedUtc = provenanceTimeNow();
    for (const ExportFormat* format : o.exports) {
        if (format->writeFiles || format->drawn) {
            // Its files, too, replace no input and no other export of the run.
            ExportRequest request;
            request.rawPath = raw;
            request.configPath = cfg;
            request.settingsPath = settings;
            request.folder = folder.empty() ? fs::path(raw).parent_path().string() : folder;
            request.form = o.woudcForm;
            request.mayWrite = [&](const std::string& path) { return claimNamed(path, *format); };
            request.processedUtc = processedUtc;
            request.surfaceReplaced = surfaceReplaced;
            request.rescaleToReference = o.rescaleToReference;
            request.descent = o.woudcDescent;
            request.woudcVersion = o.woudcVersion;
            request.climatology = run.climatology ? &*run.climatology : nullptr;
            bool wrote = false;
            std::vector<std::string> files;
            const ExportOutcome outcome =
                format->drawn ? o.drawnWriter(*k4, request) : exportFiles(*format, *k4, request);
            const int named = runNamedExport(outcome, raw, wrote, files, out, err);
            if (named != kBatchOk)
                report.messages.push_back(std::string(format->name) + " export not written");
            else
                done.push_back(format->name);
            for (const std::string& file : files)
                written.push_back(fs::path(file).filename().string());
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
            done.push_back(format->name);
            written.push_back(fs::path(path).filename().string());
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
            if (std::find(o.exports.begin(), o.exports.end(), findExportFormat("woudc")) != o.exports.end())
                provenance.woudcVersion = woudcVersion(o.woudcVersion, run.settings);
            std::vector<ProvenanceSection> sections = buildProvenance(*k4, provenance);
            sections.push_back(exportsRecord(earlier, o.exports, done, written,
                                             folder.empty() ? fs::path(raw).parent_path() : fs::path(folder),
                                             flightStatusName(!computed            ? FlightStatus::ComputeFailed
                                                              : status != kBatchOk ? FlightStatus::Warnings
                                                                                   : FlightStatus::Ok)));
            if (!writeProvenanceFile(sections, path)) {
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
