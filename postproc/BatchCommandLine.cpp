#include "BatchCommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Batch.h"
#include "ExportRegistry.h"
#include "Gaw268Profile.h"
#include "K4.h"
#include "TextFormat.h"
#include "WoudcExport.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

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

} // namespace

bool parseBatchArgs(const std::vector<std::string>& args, BatchOptions& o, bool& help, std::string& error)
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
        } else if (a == "--woudc-version") {
            if (!value(o.woudcVersion))
                return false;
            if (!validWoudcVersion(o.woudcVersion)) {
                error = "--woudc-version takes major.minor, e.g. 1.1: " + o.woudcVersion;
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
        } else if (a == "--climatology") {
            if (!value(o.climatology))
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

bool needsDrawing(const BatchOptions& o)
{
    return std::any_of(o.exports.begin(), o.exports.end(), [](const ExportFormat* f) { return f->drawn; });
}

std::string configPathOf(const BatchOptions& o, const std::string& raw)
{
    if (!o.cfg.empty())
        return o.cfg;
    fs::path p(raw);
    p.replace_extension(".cfg");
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
                       "                      [--climatology FILE] FLIGHT.raw|DIR|@LIST...\n"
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
                       "  --woudc-version V the archive files' data version, major.minor (default: [woudc]\n"
                       "                    version of the settings, else 1.0); raise it for a resubmission\n"
                       "  --processing MODE " +
                       processingModeList(", ") +
                       " (default: the settings); the modern modes\n"
                       "                    give an uncertainty per level, from the inputs in the flight's\n"
                       "                    .meta; the summary prints both totals\n"
                       "  --residual METHOD cmr, or table:PATH for a residual ozone table (default: the settings)\n"
                       "  --end-pressure HPA  the flight's data end at this pressure (default: the settings)\n"
                       "  -j, --jobs N      flights computed at a time (default: one per core); the output\n"
                       "                    and the exports are the same as one at a time\n"
                       "  --fail-fast       stop at the first flight that fails or has warnings (flights\n"
                       "                    already started are finished and reported)\n"
                       "  --overwrite       export again a flight found in a DIR or @LIST whose .provenance\n"
                       "                    lists every format asked for; without it, it is skipped, so an\n"
                       "                    interrupted run can be resumed (a failed or missing export is\n"
                       "                    made again); and replace an archive file an earlier run wrote\n"
                       "                    for another flight\n"
                       "  --summary FILE    one row per flight and ozonesonde (columns: see the README)\n"
                       "  --summary-format F  csv (the default) or jsonl (JSON Lines)\n"
                       "  --quiet           no progress (otherwise, with several flights, on standard error)\n"
                       "  --climatology FILE  the station climatology made of the run's flights: median and\n"
                       "                    10-90 % band of ozone and temperature per month and pressure\n"
                       "                    level, written to FILE (CSV); every run compares each flight\n"
                       "                    with the file of the settings' [pref] climatology key\n"
                       "  --help            this text\n"
                       "\n"
                       "Exit status: 0 success; 1 a flight's computation failed (\"Error calculating total\n"
                       "ozone data.\"; its exports are still written) or was computed with warnings (the PC\n"
                       "clock stepped back: its totals are marked unsound); 2 usage error, a flight that\n"
                       "cannot be loaded (\"Flight config not found, load aborted.\", \"Error loading flight\n"
                       "config, load aborted.\", \"Error loading flight data, load aborted.\"), an export file\n"
                       "that cannot be created (\"Unable to open file to export data.\") or an export that\n"
                       "would replace an input of the run or another of its exports, or is a symbolic link\n"
                       "(not written). Every flight is tried (unless --fail-fast); the status is the worst\n"
                       "of them. Messages go to standard error. Each flight's status in the summary: ok,\n"
                       "skipped, computed with warnings, failed to compute, failed to load.\n");
}

} // namespace oz
