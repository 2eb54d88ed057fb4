#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "Archive.h"
#include "Export.h"
#include "ExportRegistry.h"
#include "Gaw268Profile.h"
#include "K4.h"
#include "Preferences.h"
#include "Provenance.h"
#include "SettingsPath.h"
#include "TextFormat.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

struct BatchOptions {
    std::string settings;
    std::string cfg;
    std::string outDir;
    std::vector<const ExportFormat*> exports;
    bool surfaceMeasured = false;
    double referenceTotal = 0.0;
    std::string referenceInstrument;
    int woudcForm = 0; // 0: the format's default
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
};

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

// The names of the formats, each after the first preceded by separator.
std::string formatList(const char* separator, std::string (*item)(const ExportFormat&))
{
    std::string list;
    for (const ExportFormat& f : exportFormats()) {
        if (!list.empty())
            list += separator;
        list += item(f);
    }
    return list;
}

std::string formatName(const ExportFormat& f)
{
    return f.name;
}

bool parseExports(const std::string& list, std::vector<const ExportFormat*>& formats)
{
    formats.clear();
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const ExportFormat* format = findExportFormat(item);
        if (!format)
            return false;
        formats.push_back(format);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return !formats.empty();
}

// The --export lines of the usage, wrapped below the option's column.
std::string exportOptionHelp()
{
    constexpr std::size_t kWidth = 88;
    const std::string indent(20, ' ');
    const std::string text = "comma list of " + formatList(", ", formatName) + ": writes " +
                             formatList("; ", [](const ExportFormat& f) { return std::string(f.help); }) +
                             " (default: no export)";
    std::string help = "  --export LIST     ";
    std::size_t lineStart = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find(' ', from);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(from, end - from);
        const bool first = help.size() - lineStart == indent.size();
        if (!first && help.size() - lineStart + 1 + word.size() > kWidth) {
            help += "\n";
            lineStart = help.size();
            help += indent;
        } else if (!first) {
            help += ' ';
        }
        help += word;
        from = end + 1;
    }
    return help + "\n";
}

// 0 ok; otherwise the usage error text in error.
bool parseArgs(const std::vector<std::string>& args, BatchOptions& o, bool& help, std::string& error)
{
    help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&](std::string& target) {
            if (i + 1 >= args.size()) {
                error = "missing value after " + a;
                return false;
            }
            target = args[++i];
            return true;
        };
        // A number above 0 and below limit.
        const auto positiveBelow = [&](double limit, const char* what, double& target) {
            std::string text;
            if (!value(text))
                return false;
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(v > 0.0) || !(v < limit)) {
                error = a + " takes " + what + ", above 0 and below " + formatC("%g", limit) + ": " + text;
                return false;
            }
            target = v;
            return true;
        };
        if (a == "--help" || a == "-h") {
            help = true;
            return true;
        } else if (a == "--settings") {
            if (!value(o.settings))
                return false;
        } else if (a == "--cfg") {
            if (!value(o.cfg))
                return false;
        } else if (a == "--out-dir") {
            if (!value(o.outDir))
                return false;
        } else if (a == "--export") {
            std::string list;
            if (!value(list))
                return false;
            if (!parseExports(list, o.exports)) {
                error = "--export takes a comma list of " + formatList(", ", formatName) + ": " + list;
                return false;
            }
        } else if (a == "--woudc-form") {
            std::string form;
            if (!value(form))
                return false;
            if (form != "1" && form != "2") {
                error = "--woudc-form takes 1 or 2: " + form;
                return false;
            }
            o.woudcForm = form == "1" ? 1 : 2;
        } else if (a == "--surface") {
            std::string policy;
            if (!value(policy))
                return false;
            if (policy == "keep")
                o.surfaceMeasured = false;
            else if (policy == "measured")
                o.surfaceMeasured = true;
            else {
                error = "--surface takes keep or measured: " + policy;
                return false;
            }
        } else if (a == "--reference-total") {
            if (!positiveBelow(1000.0, "a column in DU", o.referenceTotal))
                return false;
        } else if (a == "--reference-instrument") {
            if (!value(o.referenceInstrument))
                return false;
        } else if (a == "-j" || a == "--jobs") {
            std::string text;
            if (!value(text))
                return false;
            char* end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || n < 1 || n > 1024) {
                error = a + " takes a number of flights at a time from 1 to 1024: " + text;
                return false;
            }
            o.jobs = static_cast<unsigned>(n);
        } else if (a == "--rescale-to-reference") {
            o.rescaleToReference = true;
        } else if (a == "--processing") {
            if (!value(o.processing))
                return false;
            if (ProcessingMode mode{}; !parseProcessingMode(o.processing, mode)) {
                error = "--processing takes " + processingModeList(", ") + ": " + o.processing;
                return false;
            }
        } else if (a == "--fail-fast") {
            o.failFast = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--overwrite") {
            o.overwrite = true;
        } else if (a == "--summary") {
            if (!value(o.summary))
                return false;
        } else if (a == "--summary-format") {
            std::string format;
            if (!value(format))
                return false;
            if (format != "csv" && format != "jsonl") {
                error = "--summary-format takes csv or jsonl: " + format;
                return false;
            }
            o.summaryFormat = format == "csv" ? SummaryFormat::Csv : SummaryFormat::Jsonl;
        } else if (a == "--residual") {
            std::string method;
            if (!value(method))
                return false;
            if (method == "cmr") {
                o.residual = std::string();
            } else if (method.rfind("table:", 0) == 0 && method.size() > 6) {
                o.residual = method.substr(6);
            } else {
                error = "--residual takes cmr or table:PATH: " + method;
                return false;
            }
        } else if (a == "--end-pressure") {
            double hpa = 0.0;
            if (!positiveBelow(kMaxPlausiblePressure, "a pressure in hPa", hpa))
                return false;
            o.endPressure = hpa;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            error = "unknown option " + a;
            return false;
        } else {
            o.inputs.push_back(a);
        }
    }
    if (o.inputs.empty()) {
        error = "no flight given";
        return false;
    }
    if (!o.referenceInstrument.empty() && !(o.referenceTotal > 0.0)) {
        error = "--reference-instrument needs --reference-total";
        return false;
    }
    if (o.rescaleToReference && !(o.referenceTotal > 0.0)) {
        error = "--rescale-to-reference needs --reference-total";
        return false;
    }
    if (!o.cfg.empty() && o.inputs.size() > 1) {
        error = "--cfg applies to a single flight";
        return false;
    }
    return true;
}

std::string withExtension(const std::string& path, const char* extension)
{
    fs::path p(path);
    p.replace_extension(extension);
    return p.string();
}

std::string configPathOf(const BatchOptions& o, const std::string& raw)
{
    return o.cfg.empty() ? withExtension(raw, ".cfg") : o.cfg;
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

// The files a run reads and the exports it has written: an export replaces none of them.
constexpr std::size_t kUnclaimed = static_cast<std::size_t>(-1);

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

// What became of one flight, for the summary and the progress.
struct FlightReport {
    FlightStatus status = FlightStatus::Ok;
    std::vector<std::string> messages;
    std::vector<SummaryRow> rows;

    [[nodiscard]] std::string joined() const
    {
        std::string text;
        for (const std::string& m : messages) {
            if (!text.empty())
                text += "; ";
            text += m;
        }
        return text;
    }
    // A flight that was not computed: one row with its status and messages.
    void bare(const std::string& raw, FlightStatus s)
    {
        status = s;
        SummaryRow row;
        row.file = raw;
        row.status = s;
        row.messages = joined();
        rows = {row};
    }
};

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

} // namespace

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

std::string batchUsage()
{
    return std::string("Usage: ozproc --batch [--settings FILE] [--cfg FILE] [--export LIST] [--out-dir DIR]\n"
                       "                      [--surface keep|measured] [--reference-total DU\n"
                       "                      [--reference-instrument NAME] [--rescale-to-reference]]\n"
                       "                      [--processing " +
                       processingModeList("|") +
                       "] [--residual cmr|table:PATH]\n"
                       "                      [--end-pressure HPA] [-j N] [--fail-fast] [--overwrite]\n"
                       "                      [--summary FILE [--summary-format csv|jsonl]] [--quiet]\n"
                       "                      FLIGHT.raw|DIR|@LIST...\n"
                       "\n"
                       "Imports each flight's raw log and configuration, computes it as the Import\n"
                       "command does, prints its launch and burst summary and writes the exports.\n"
                       "A DIR is searched for raw logs in all its sub-folders; @LIST names a file\n"
                       "of flights or folders, one a line (relative to the list's folder; # comments).\n"
                       "\n"
                       "  --settings FILE   preferences file (default: ozproc.ini in the settings folder;\n"
                       "                    a bare name is looked up there, a name with a directory as given)\n"
                       "  --cfg FILE        flight configuration (default: the raw path with \".cfg\");\n"
                       "                    only with a single flight\n") +
           exportOptionHelp() +
           std::string("  --out-dir DIR     folder of the exports (default: the raw file's folder); a flight\n"
                       "                    found in a DIR goes into the same sub-folder of it\n"
                       "  --surface POLICY  answer to the surface value questions: keep (No, the default)\n"
                       "                    or measured (Yes); the questions are printed as notes on stderr\n"
                       "  --reference-total DU  a co-located total ozone column (Dobson, Brewer, satellite);\n"
                       "                    the summary shows it and the normalisation factor (reference\n"
                       "                    divided by each sonde's total); the profile is not rescaled\n"
                       "  --reference-instrument NAME  the instrument of that column, e.g. \"Dobson 131\"\n"
                       "  --rescale-to-reference  the archive files' profiles multiplied by that factor\n"
                       "                    (written as a positive NormalizationFactor; without it the\n"
                       "                    factor is written negative: calculated, not applied); as\n"
                       "                    [woudc] rescaleToReference=yes does\n"
                       "  --processing MODE " +
                       processingModeList(", ") +
                       " (default: the settings); the modern modes\n"
                       "                    give an uncertainty per level, from the inputs in the flight's\n"
                       "                    .meta; the summary prints both totals\n"
                       "  --residual METHOD cmr, or table:PATH for a residual ozone table (default: the settings)\n"
                       "  --end-pressure HPA  the flight's data end at this pressure (default: the settings)\n"
                       "  -j, --jobs N      flights computed at a time (default: one per core); the output\n"
                       "                    and the exports are the same as one at a time\n"
                       "  --fail-fast       stop at the first flight that fails or has warnings\n"
                       "  --overwrite       export again a flight found in a DIR or @LIST that has its\n"
                       "                    exports (its .provenance) already; without it, it is skipped,\n"
                       "                    so an interrupted run can be resumed\n"
                       "  --summary FILE    one row per flight and ozonesonde (columns: see the README)\n"
                       "  --summary-format F  csv (the default) or jsonl (JSON Lines)\n"
                       "  --quiet           no progress (otherwise, with several flights, on standard error)\n"
                       "  --help            this text\n"
                       "\n"
                       "Exit status: 0 success; 1 a flight's computation failed (\"Error calculating total\n"
                       "ozone data.\"; its exports are still written) or was computed with warnings (the PC\n"
                       "clock stepped back: its totals are marked unsound); 2 usage error, a flight that\n"
                       "cannot be loaded (\"Flight config not found, load aborted.\", \"Error loading flight\n"
                       "config, load aborted.\", \"Error loading flight data, load aborted.\"), an export file\n"
                       "that cannot be created (\"Unable to open file to export data.\") or an export that\n"
                       "would replace an input of the run or another of its exports (not written). Every\n"
                       "flight is tried (unless --fail-fast); the status is the worst of them. Messages go\n"
                       "to standard error. Each flight's status in the summary: ok, skipped, computed with\n"
                       "warnings, failed to compute, failed to load.\n");
}

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    return runBatch(args, out, err, BatchProgress::Lines);
}

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, BatchProgress progress)
{
    BatchOptions o;
    bool help = false;
    std::string error;
    if (!parseArgs(args, o, help, error)) {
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
