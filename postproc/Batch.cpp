#include "Batch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Export.h"
#include "K4.h"
#include "Preferences.h"
#include "SettingsPath.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

enum class ExportKind { Ozone, Winds, All };

struct BatchOptions {
    std::string settings;
    std::string cfg;
    std::string outDir;
    std::vector<ExportKind> exports;
    bool surfaceMeasured = false;
    std::vector<std::string> flights;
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
        return m_answer;
    }

    void showError(const std::string& text) override { m_err << "Error: " << text << "\n"; }

private:
    std::ostream& m_err;
    bool m_answer;
};

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};

bool parseExports(const std::string& list, std::vector<ExportKind>& kinds)
{
    kinds.clear();
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item == "o3")
            kinds.push_back(ExportKind::Ozone);
        else if (item == "winds")
            kinds.push_back(ExportKind::Winds);
        else if (item == "all")
            kinds.push_back(ExportKind::All);
        else
            return false;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return !kinds.empty();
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
                error = "--export takes a comma list of o3, winds, all: " + list;
                return false;
            }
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
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            error = "unknown option " + a;
            return false;
        } else {
            o.flights.push_back(a);
        }
    }
    if (o.flights.empty()) {
        error = "no flight given";
        return false;
    }
    if (!o.cfg.empty() && o.flights.size() > 1) {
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

int runFlight(const BatchOptions& o, const PostPreferences& prefs, const std::string& raw, std::ostream& out,
              std::ostream& err)
{
    const std::string cfg = o.cfg.empty() ? withExtension(raw, ".cfg") : o.cfg;
    auto k4 = std::make_unique<K4>();
    switch (importFlight(*k4, prefs, raw, cfg)) {
    case FlightLoad::Loaded:
        break;
    case FlightLoad::ConfigNotFound:
        err << raw << ": Flight config not found, load aborted.\n";
        return kBatchUsageOrLoad;
    case FlightLoad::ConfigError:
        err << raw << ": Error loading flight config, load aborted.\n";
        return kBatchUsageOrLoad;
    case FlightLoad::DataError:
        err << raw << ": Error loading flight data, load aborted.\n";
        return kBatchUsageOrLoad;
    }

    // Nothing draws in a batch.
    k4->wantPlots = false;
    BatchUi ui(err, o.surfaceMeasured);
    int status = kBatchOk;
    if (!k4->process(ui)) {
        err << raw << ": Error calculating total ozone data.\n";
        status = kBatchProcessFailed;
    }

    out << "Flight " << raw << "\n";
    std::string summary = launchBurstSummary(*k4);
    if (!summary.empty() && summary.front() == '\n')
        summary.erase(0, 1);
    out << summary;

    for (ExportKind kind : o.exports) {
        const char* extension = kind == ExportKind::Ozone ? ".o3csv" : kind == ExportKind::Winds ? ".wcsv" : ".csv";
        const std::string path = exportPath(raw, extension, o.outDir);
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
        if (!file) {
            err << path << ": Unable to open file to export data.\n";
            status = kBatchUsageOrLoad;
            continue;
        }
        writeExportHeader(raw, cfg, *k4, file.get());
        bool written = false;
        if (kind == ExportKind::Ozone)
            written = writeOzoneExport(*k4, file.get());
        else if (kind == ExportKind::Winds)
            written = writeWindExport(*k4, file.get());
        else
            written = writeAllExport(*k4, file.get());
        if (std::ferror(file.get()))
            written = false;
        // Only the close shows that the last buffered part reached the disk.
        if (std::fclose(file.release()) != 0)
            written = false;
        if (!written) {
            err << path << ": Error exporting data.\n";
            status = std::max(status, kBatchProcessFailed);
            continue;
        }
        out << "Exported " << path << "\n";
    }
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
    return "Usage: ozproc --batch [--settings FILE] [--cfg FILE] [--export LIST] [--out-dir DIR]\n"
           "                      [--surface keep|measured] FLIGHT.raw...\n"
           "\n"
           "Imports each flight's raw log and configuration, computes it as the Import\n"
           "command does, prints its launch and burst summary and writes the exports.\n"
           "\n"
           "  --settings FILE   preferences file (default: ozproc.ini in the settings folder;\n"
           "                    a bare name is looked up there, a name with a directory as given)\n"
           "  --cfg FILE        flight configuration (default: the raw path with \".cfg\");\n"
           "                    only with a single flight\n"
           "  --export LIST     comma list of o3, winds, all: writes FLIGHT.o3csv, FLIGHT.wcsv,\n"
           "                    FLIGHT.csv (default: no export)\n"
           "  --out-dir DIR     folder of the exports (default: the raw file's folder)\n"
           "  --surface POLICY  answer to the surface value questions: keep (No, the default)\n"
           "                    or measured (Yes); the questions are printed as notes on stderr\n"
           "  --help            this text\n"
           "\n"
           "Exit status: 0 success; 1 a flight's computation failed (\"Error calculating total\n"
           "ozone data.\"; its exports are still written); 2 usage error, a flight that cannot\n"
           "be loaded (\"Flight config not found, load aborted.\", \"Error loading flight config,\n"
           "load aborted.\", \"Error loading flight data, load aborted.\") or an export file\n"
           "that cannot be created (\"Unable to open file to export data.\"). Every flight is\n"
           "tried; the status is the worst of them. Messages go to standard error.\n";
}

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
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
    const std::string settings = resolveSettingsPath(o.settings.empty() ? kPostSettingsName : o.settings);
    const PostPreferences prefs = readPostPreferences(settings);

    int status = kBatchOk;
    for (const std::string& raw : o.flights)
        status = std::max(status, runFlight(o, prefs, raw, out, err));
    return status;
}

} // namespace oz
