// oz_bench_archive: ozproc --batch over an archive of 500 simulated flights:
// flights per second one at a time and two at a time, the peak memory of
// a run of 50 flights against one of 500, and that of the quick-look pages
// against the ozone export's. Each run is a child process; the
// fastest of the repetitions counts (the machine is shared).
//
//   oz_bench_archive [FLIGHTS [REPEAT]]     default 500 flights, 3 repetitions
//
// The archive is written once into $OZ_BENCH_DIR/archive-N (or /tmp/oz-bench)
// and reused by later runs. The exports (600 MB a run) go to a memory file
// system, /dev/shm or $OZ_BENCH_ARCHIVE_OUT: on this machine's disk the
// writing alone sets the pace (about 40 MB/s), and -j has nothing to show.
#include "BenchFlight.h"
#include "ChildRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace oz;

namespace fs = std::filesystem;

namespace {

constexpr int kFlightsPerFolder = 50;

// One realistic ascent each (burst near 10 hPa, the data end on the descent
// at 300 hPa), one ozonesonde, ten years of fifty flights.
bool writeArchive(const fs::path& root, int flights)
{
    const fs::path done = root / "complete";
    if (fs::exists(done))
        return true;
    fs::remove_all(root);
    for (int i = 0; i < flights; ++i) {
        sondesim::Options o;
        o.seed = static_cast<std::uint64_t>(i + 1);
        o.surfaceMinutes = 1.0;
        o.burstHpa = 10.0;
        o.endHpa = 300.0;
        o.day = 1 + i % 28;
        const fs::path folder = root / std::to_string(1990 + i / kFlightsPerFolder);
        fs::create_directories(folder);
        char name[32];
        std::snprintf(name, sizeof name, "F%04d", i);
        std::string error;
        if (!sondesim::writeFlight(o, (folder / name).string(), error)) {
            std::fprintf(stderr, "oz_bench_archive: %s\n", error.c_str());
            return false;
        }
        // Only the raw log and the configuration belong to an archive.
        for (const char* ext : {".truth", ".bkg", ".eff"})
            fs::remove(folder / (std::string(name) + ext));
    }
    std::ofstream(done) << flights << "\n";
    return true;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Measured {
    bench::ChildRun best; // fastest repetition
    long peakKb = 0;      // largest peak over the repetitions
    long anonKb = 0;      // largest peak of anonymous memory over the repetitions
    bool ok = true;
};

void add(Measured& m, const bench::ChildRun& run, bool first)
{
    m.ok = m.ok && run.ok;
    if (first || run.wall < m.best.wall)
        m.best = run;
    m.peakKb = std::max(m.peakKb, run.maxRssKb);
    m.anonKb = std::max(m.anonKb, run.maxAnonKb);
}

std::string format(const char* fmt, double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, v);
    return buffer;
}

} // namespace

int main(int argc, char** argv)
{
    const int flights = argc > 1 ? std::max(kFlightsPerFolder, std::atoi(argv[1])) : 500;
    const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path work = bench::workDir();
    const fs::path root = work / ("archive-" + std::to_string(flights));
    std::printf("writing the archive of %d flights into %s (once)\n", flights, root.string().c_str());
    std::fflush(stdout);
    if (!writeArchive(root, flights))
        return 2;

    const std::string ini = (work / "archive-ozproc.ini").string();
    const char* outEnv = std::getenv("OZ_BENCH_ARCHIVE_OUT");
    std::error_code ec;
    const fs::path outRoot = outEnv && *outEnv                  ? fs::path(outEnv)
                             : fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm")
                                                                : work;
    const auto run = [&](const std::string& input, int jobs, const std::string& tag, const char* exports = "o3") {
        const std::string out = (outRoot / ("oz-bench-archive-out-" + tag)).string();
        fs::remove_all(out);
        std::printf("ozproc --batch -j %d --export %s %s\n", jobs, exports, input.c_str());
        std::fflush(stdout);
        return bench::runChild({OZ_OZPROC_EXE, "--batch", "--settings", ini, "-j", std::to_string(jobs), "--quiet",
                                "--overwrite", "--export", exports, "--out-dir", out, "--summary",
                                (work / ("archive-" + tag + ".csv")).string(), input},
                               0, true);
    };
    const std::string all = root.string();
    const std::string first = (root / "1990").string(); // the first fifty flights
    // One and two at a time in turns, so that the load of the machine weighs on both alike.
    // The quick-look pages are drawn by ozproc-windows (ozproc hands the run
    // over); its peak and the ozone export's are both the largest of the
    // repetitions, so neither side of their ratio is favoured.
    Measured one, two, few, report;
    for (int r = 0; r < repeat; ++r) {
        add(one, run(all, 1, "j1"), r == 0);
        add(two, run(all, 2, "j2"), r == 0);
        add(few, run(first, 2, "j2-few"), r == 0);
        add(report, run(all, 2, "report", "report"), r == 0);
    }
    for (const char* tag : {"j1", "j2", "j2-few", "report"})
        fs::remove_all(outRoot / (std::string("oz-bench-archive-out-") + tag));
    const bool same =
        one.ok && two.ok && readAll((work / "archive-j1.csv").string()) == readAll((work / "archive-j2.csv").string());

    struct Row {
        std::string what, figure, target;
        bool pass;
    };
    std::vector<Row> rows;
    const double perSecond1 = one.ok ? flights / one.best.wall : 0.0;
    const double perSecond2 = two.ok ? flights / two.best.wall : 0.0;
    const double speedup = perSecond1 > 0 ? perSecond2 / perSecond1 : 0.0;
    rows.push_back({"ozproc --batch archive: flights/s with -j 2 / with -j 1 (wall)", format("%.2f", speedup), ">= 1.8",
                    speedup >= 1.8});
    rows.push_back({"  (info) flights/s, -j 1", format("%.1f", perSecond1), "-", true});
    rows.push_back({"  (info) flights/s, -j 2", format("%.1f", perSecond2), "-", true});
    rows.push_back({"  (info) CPU s per flight, -j 1 / -j 2",
                    format("%.3f", one.best.cpu / flights) + " / " + format("%.3f", two.best.cpu / flights), "-",
                    true});
    // Below 2 the run did not get both cores: the machine was busy with others.
    rows.push_back({"  (info) cores kept busy, -j 1 / -j 2 (CPU s / wall s)",
                    format("%.2f", one.best.cpu / one.best.wall) + " / " + format("%.2f", two.best.cpu / two.best.wall),
                    "-", true});
    const double ratio = few.ok && few.peakKb > 0 ? static_cast<double>(two.peakKb) / few.peakKb : 0.0;
    rows.push_back({"ozproc --batch -j 2 peak memory, " + std::to_string(flights) + " / " +
                        std::to_string(kFlightsPerFolder) + " flights",
                    format("%.2f", ratio) + " (" + format("%.1f", two.peakKb / 1024.0) + " / " +
                        format("%.1f", few.peakKb / 1024.0) + " MB)",
                    "<= 1.2", ratio > 0 && ratio <= 1.2});
    rows.push_back({"ozproc --batch summary, -j 2 = -j 1", same ? "same" : "differs", "same", same});
    const double reportRatio = report.ok && two.peakKb > 0 ? static_cast<double>(report.peakKb) / two.peakKb : 0.0;
    rows.push_back({"ozproc --batch -j 2 peak memory, --export report / --export o3",
                    format("%.2f", reportRatio) + " (" + format("%.1f", report.peakKb / 1024.0) + " / " +
                        format("%.1f", two.peakKb / 1024.0) + " MB)",
                    "<= 1.5", reportRatio > 0 && reportRatio <= 1.5});
    // The toolkit's libraries are most of the difference: without the pages
    // mapped from files, what the two runs allocate.
    const double anonRatio = report.ok && two.anonKb > 0 ? static_cast<double>(report.anonKb) / two.anonKb : 0.0;
    rows.push_back({"  (info) the same, anonymous memory only (heap, stacks)",
                    format("%.2f", anonRatio) + " (" + format("%.1f", report.anonKb / 1024.0) + " / " +
                        format("%.1f", two.anonKb / 1024.0) + " MB)",
                    "-", true});
    rows.push_back(
        {"  (info) quick-look pages/s, -j 2", format("%.1f", report.ok ? flights / report.best.wall : 0.0), "-", true});

    std::printf("\n%-72s %24s %10s\n", "figure", "measured", "target");
    bool all_pass = true;
    for (const Row& r : rows) {
        std::printf("%-72s %24s %10s  %s\n", r.what.c_str(), r.figure.c_str(), r.target.c_str(),
                    r.target == "-" ? ""
                    : r.pass        ? "PASS"
                                    : "MISS");
        all_pass = all_pass && r.pass;
    }
    return all_pass ? 0 : 1;
}
