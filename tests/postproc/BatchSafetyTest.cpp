// ozproc --batch against hostile archives: links onto inputs, a disk that
// fills, reruns after failures, earlier runs' archive files, --fail-fast on
// several threads, files that are not files, names that are not UTF-8.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Archive.h"
#include "Batch.h"
#include "FlightFixture.h"
#include "WoudcFixedTime.h"

namespace oz {

using namespace fixture;
namespace fs = std::filesystem;

namespace {

constexpr const char* kStation = "[woudc]\n"
                                 "agency=smna\n"
                                 "platformId=213\n"
                                 "platformName=Arenosillo\n"
                                 "country=ESP\n"
                                 "gawId=ARN\n"
                                 "scientificAuthority=A. Person\n"
                                 "instrumentModel=6a\n"
                                 "solutionType=SST1.0\n"
                                 "solutionVolume=3.0\n";

std::string writeFlight(const fs::path& dir, const std::string& name, const std::string& raw)
{
    fs::create_directories(dir);
    std::ofstream(dir / (name + ".cfg"), std::ios::binary) << Config{}.text();
    std::ofstream(dir / (name + ".raw"), std::ios::binary) << raw;
    return (dir / (name + ".raw")).string();
}

std::string writeSmallFlight(const fs::path& dir, const std::string& name, double clockBack = 0.0)
{
    return writeFlight(dir, name, batchFlight(clockBack).text);
}

// The surface minutes alone: loads, but the computation fails.
std::string writeSurfaceOnlyFlight(const fs::path& dir, const std::string& name)
{
    const std::string text = batchFlight().text;
    std::size_t end = 0;
    for (int i = 0; i < 31; ++i)
        end = text.find('\n', end) + 1;
    return writeFlight(dir, name, text.substr(0, end));
}

std::vector<std::string> withSettings(const ScratchDir& dir, std::vector<std::string> rest)
{
    std::vector<std::string> a{"--settings", dir.file("ozproc.ini")};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

// Every file under root (relative name -> contents).
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            files[it->path().lexically_relative(root).string()] = readFile(it->path().string());
    return files;
}

// runBatch in a child process whose files may not grow beyond maxBytes, as on
// a disk that fills; its exit status.
int batchOnAFullDisk(const std::vector<std::string>& args, rlim_t maxBytes)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit fails instead
        const rlimit limit{maxBytes, maxBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::ostringstream out, err;
        ::_exit(runBatch(args, out, err));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool validUtf8Text(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80                 ? 1
                              : c >= 0xC2 && c <= 0xDF ? 2
                              : c >= 0xE0 && c <= 0xEF ? 3
                              : c >= 0xF0 && c <= 0xF4 ? 4
                                                       : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

} // namespace

// A summary or an export path that is a link (symbolic or hard) onto an input
// is refused, and every input keeps its bytes.
TEST(BatchSafety, LinksNeverReplaceAnInput)
{
    ScratchDir dir("BatchLinks");
    const fs::path arch = dir.path() / "arch";
    const std::string f00 = writeSmallFlight(arch, "f00");
    const std::string f05 = writeSmallFlight(arch, "f05", 0.5);
    const std::string other = dir.write("other.txt", "not an export\n");
    const fs::path out = dir.path() / "o";
    const struct Case {
        const char* name;
        std::string link;   // made before the run
        std::string target; // what it reaches
        bool hard;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"summary, symbolic link to a raw log",
         dir.file("s.csv"),
         f00,
         false,
         {"--summary", dir.file("s.csv"), arch.string()},
         "an input of this run. Choose another file."},
        {"summary, hard link to a raw log",
         dir.file("s.csv"),
         f00,
         true,
         {"--summary", dir.file("s.csv"), arch.string()},
         "an input of this run. Choose another file."},
        {"export, symbolic link to another flight's raw log",
         (out / "f00.o3csv").string(),
         f05,
         false,
         {"--export", "o3", "--out-dir", out.string(), arch.string()},
         "(raw log), an input of this run"},
        {"export, hard link to a raw log",
         (out / "f05.o3csv").string(),
         f05,
         true,
         {"--export", "o3", "--out-dir", out.string(), arch.string()},
         "(raw log), an input of this run"},
        {"export, symbolic link to any other file",
         (out / "f05.o3csv").string(),
         other,
         false,
         {"--export", "o3", "--out-dir", out.string(), arch.string()},
         "Not exported: the file is a symbolic link"},
    };
    const auto inputs = tree(arch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::remove(dir.file("s.csv"));
        fs::create_directories(out);
        if (c.hard)
            fs::create_hard_link(c.target, c.link);
        else
            fs::create_symlink(c.target, c.link);
        const BatchRun r = batch(withSettings(dir, c.args));
        EXPECT_EQ(r.status, kBatchUsageOrLoad);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(tree(arch), inputs);
        EXPECT_EQ(readFile(other), "not an export\n");
        EXPECT_EQ(fs::is_symlink(c.link), !c.hard) << "the link itself stays";
    }
}

// The summary is whole or absent like the exports: it takes its name when the
// run is done, and a link standing at its path is replaced, never written through.
TEST(BatchSafety, SummaryIsWrittenWholeAndNeverThroughALink)
{
    ScratchDir dir("BatchSummaryWhole");
    const fs::path arch = dir.path() / "arch";
    (void)writeSmallFlight(arch, "f00");
    const std::string other = dir.write("other.txt", "not a summary\n");
    fs::create_symlink(other, dir.file("s.csv"));
    const BatchRun r = batch(withSettings(dir, {"--quiet", "--summary", dir.file("s.csv"), arch.string()}));
    EXPECT_EQ(r.status, kBatchOk) << r.err;
    EXPECT_EQ(readFile(other), "not a summary\n");
    EXPECT_FALSE(fs::is_symlink(dir.file("s.csv")));
    EXPECT_NE(readFile(dir.file("s.csv")).find("f00.raw"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file was left: " << entry.path();
}

// Exports go through temporary files: a run on a disk that fills leaves whole
// files or none, and a rerun with room makes the folder a clean run makes.
TEST(BatchSafety, RerunAfterAFullDiskGivesTheCleanRunsFolder)
{
    ScratchDir dir("BatchDiskFull");
    const FixedProcessingTime time("1781049600");
    const fs::path arch = dir.path() / "arch";
    writeSmallFlight(arch / "a", "A");
    writeSmallFlight(arch / "b", "B", 0.5);
    writeSmallFlight(arch / "c", "C", 0.25);
    const auto run = [&](const fs::path& out) {
        return withSettings(dir, {"--quiet", "--export", "o3,winds,all,kml", "--out-dir", out.string(), arch.string()});
    };
    const fs::path clean = dir.path() / "clean";
    const fs::path cut = dir.path() / "cut";
    ASSERT_EQ(batch(run(clean)).status, kBatchOk);
    const auto expected = tree(clean);
    ASSERT_EQ(expected.size(), 15u);

    // Room for every file but the records of every row (the largest).
    std::size_t room = 0;
    for (const auto& [name, text] : expected) {
        if (fs::path(name).extension() != ".csv")
            room = std::max(room, text.size());
    }
    for (const auto& [name, text] : expected) {
        if (fs::path(name).extension() == ".csv") {
            ASSERT_GT(text.size(), room) << name;
        }
    }
    EXPECT_EQ(batchOnAFullDisk(run(cut), room), kBatchProcessFailed);
    const auto left = tree(cut);
    EXPECT_FALSE(left.empty());
    for (const auto& [name, text] : left) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(expected.count(name)) << "no temporary file is left";
        if (fs::path(name).extension() == ".provenance")
            EXPECT_NE(text.find("\n[exports]\nformats=o3,winds,kml\n"), std::string::npos)
                << "the formats written whole";
        else
            EXPECT_EQ(text, expected.at(name)) << "a file there is whole";
    }
    EXPECT_LT(left.size(), expected.size());

    const BatchRun rerun = batch(run(cut));
    EXPECT_EQ(rerun.status, kBatchOk) << rerun.err;
    EXPECT_EQ(rerun.out.find("Skipped"), std::string::npos) << rerun.out;
    EXPECT_EQ(tree(cut), expected);
}

// A rerun keeps what an earlier run finished, and only that: a flight that
// failed to compute is computed again, formats added to --export are written.
TEST(BatchSafety, RerunRedoesFailedFlightsAndAddedFormats)
{
    ScratchDir dir("BatchRerun");
    const fs::path arch = dir.path() / "arch";
    writeSmallFlight(arch, "A");
    writeSurfaceOnlyFlight(arch, "S");
    const std::string out = dir.file("out");
    const struct Step {
        const char* name;
        const char* exports;
        int status;
        std::vector<std::string> statuses; // A, S in the summary
    } steps[] = {
        {"first run", "o3", kBatchProcessFailed, {"ok", "failed to compute"}},
        {"the failed flight again", "o3", kBatchProcessFailed, {"skipped", "failed to compute"}},
        {"a format added", "o3,winds", kBatchProcessFailed, {"ok", "failed to compute"}},
        {"all done before", "winds,o3", kBatchProcessFailed, {"skipped", "failed to compute"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const BatchRun r = batch(withSettings(
            dir, {"--quiet", "--export", s.exports, "--out-dir", out, "--summary", dir.file("s.csv"), arch.string()}));
        EXPECT_EQ(r.status, s.status) << r.err;
        const std::string summary = readFile(dir.file("s.csv"));
        std::vector<std::string> statuses;
        std::istringstream in(summary);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            for (const char* status : {"ok", "skipped", "failed to compute"})
                if (line.find("," + std::string(status) + ",") != std::string::npos)
                    statuses.push_back(status);
        }
        EXPECT_EQ(statuses, s.statuses) << summary;
    }
    EXPECT_TRUE(fs::exists(out + "/A.wcsv"));
}

// An archive file is named from the flight's date and sonde: one an earlier run
// wrote for another flight stays unless --overwrite; the flight's own is redone.
TEST(BatchSafety, ArchiveFileOfAnEarlierRunStaysWithoutOverwrite)
{
    ScratchDir dir("BatchEarlierWoudc");
    dir.write("ozproc.ini", kStation);
    const std::string a = writeSmallFlight(dir.path() / "a", "A");
    const std::string b = writeSmallFlight(dir.path() / "b", "B", 0.5);
    const std::string out = dir.file("out");
    fs::create_directories(out);
    const auto woudc = [&](const std::string& raw, std::vector<std::string> extra = {}) {
        std::vector<std::string> a = withSettings(dir, {"--export", "woudc", "--out-dir", out});
        a.insert(a.end(), extra.begin(), extra.end());
        a.push_back(raw);
        return batch(a);
    };
    BatchRun r = woudc(a);
    ASSERT_EQ(r.status, kBatchOk) << r.err;
    std::string name;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().extension() == ".csv")
            name = e.path().string();
    ASSERT_FALSE(name.empty());
    const std::string fromA = readFile(name);

    r = woudc(b);
    EXPECT_EQ(r.status, kBatchUsageOrLoad);
    EXPECT_NE(r.err.find(name + ": Not exported: the file is there from an earlier run"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(name), fromA);

    r = woudc(a);
    EXPECT_EQ(r.status, kBatchOk) << "its own file, from its earlier run: " << r.err;
    fs::remove(dir.file("out/A.provenance"));
    r = woudc(a);
    EXPECT_EQ(r.status, kBatchOk) << "its own file, known by the raw log's digest: " << r.err;

    r = woudc(b, {"--overwrite"});
    EXPECT_EQ(r.status, kBatchOk) << r.err;
    EXPECT_NE(readFile(name), fromA);
}

// --fail-fast on two threads: a flight the other worker finished is reported
// (output and summary), so a rerun's "exported before" never hides one.
TEST(BatchSafety, FailFastReportsEveryFinishedFlight)
{
    ScratchDir dir("BatchFailFast");
    const fs::path arch = dir.path() / "arch";
    writeSmallFlight(arch, "f0");
    fs::remove(arch / "f0.cfg"); // fails to load, at once
    for (int i = 1; i < 8; ++i)
        writeSmallFlight(arch, "f" + std::to_string(i));
    const std::string out = dir.file("out");
    const BatchRun r = batch(withSettings(dir, {"--quiet", "-j", "2", "--fail-fast", "--export", "o3", "--out-dir", out,
                                                "--summary", dir.file("s.csv"), arch.string()}));
    EXPECT_EQ(r.status, kBatchUsageOrLoad);
    const std::string summary = readFile(dir.file("s.csv"));
    for (int i = 1; i < 8; ++i) {
        const std::string raw = (arch / ("f" + std::to_string(i) + ".raw")).string();
        SCOPED_TRACE(raw);
        const bool exported = fs::exists(out + "/f" + std::to_string(i) + ".provenance");
        EXPECT_EQ(r.out.find("Flight " + raw + "\n") != std::string::npos, exported) << r.out;
        EXPECT_EQ(summary.find(raw + ",") != std::string::npos, exported) << summary;
    }
}

// What cannot be read fails to load, by name, and never stops the run: a FIFO
// or a device as raw log, a folder that cannot be listed.
TEST(BatchSafety, FilesThatAreNotFilesFailToLoad)
{
    ScratchDir dir("BatchNotFiles");
    const std::string good = writeSmallFlight(dir.path(), "Good");
    dir.write("Pipe.cfg", Config{}.text());
    ASSERT_EQ(::mkfifo(dir.file("Pipe.raw").c_str(), 0600), 0);
    const struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"a FIFO", {dir.file("Pipe.raw"), good}},
        {"a device", {"--cfg", dir.file("Good.cfg"), "/dev/zero"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchRun r = batch(withSettings(dir, c.args));
        EXPECT_EQ(r.status, kBatchUsageOrLoad);
        EXPECT_NE(r.err.find("Error loading flight data, load aborted."), std::string::npos) << r.err;
    }

    // A folder the user cannot list; as root, the walk runs as nobody.
    const fs::path arch = dir.path() / "arch";
    writeSmallFlight(arch / "open", "A");
    fs::create_directories(arch / "locked");
    fs::permissions(arch / "locked", fs::perms::none);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        std::vector<ArchiveFlight> flights;
        std::string problem;
        if (expandInputs({arch.string()}, "", flights, problem) != ExpandResult::Ok || flights.size() != 2)
            ::_exit(101);
        // In path order, the folder among the flights.
        if (flights[0].raw != (arch / "locked").string() ||
            flights[0].problem != "Cannot list the folder: " + flights[0].raw + "." || !flights[1].problem.empty())
            ::_exit(102);
        // The run reports it by name as a flight that failed to load, and goes on.
        std::ostringstream out, err;
        if (runBatch({"--quiet", arch.string()}, out, err) != kBatchUsageOrLoad ||
            err.str().find(flights[0].raw + ": Cannot list the folder: ") == std::string::npos ||
            out.str().find("Flight " + flights[1].raw + "\n") == std::string::npos)
            ::_exit(103);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::permissions(arch / "locked", fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "100: cannot drop root; 101: not two entries; 102: not the locked folder; 103: not reported";
}

// A file name that is not UTF-8 gives a valid JSON Lines summary and a valid
// XML track, with U+FFFD for the byte.
TEST(BatchSafety, NamesThatAreNotUtf8)
{
    ScratchDir dir("BatchNotUtf8");
    const std::string raw = writeSmallFlight(dir.path(), "F\xff");
    const BatchRun r = batch(
        withSettings(dir, {"--export", "kml,gpx", "--summary", dir.file("s.jsonl"), "--summary-format", "jsonl", raw}));
    EXPECT_EQ(r.status, kBatchOk) << r.err;
    const std::string summary = readFile(dir.file("s.jsonl"));
    EXPECT_TRUE(validUtf8Text(summary)) << summary;
    EXPECT_NE(summary.find("F\xEF\xBF\xBD.raw\""), std::string::npos) << summary;
    for (const char* ext : {".track.kml", ".track.gpx"}) {
        SCOPED_TRACE(ext);
        const std::string text = readFile(dir.file(std::string("F\xff") + ext));
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(validUtf8Text(text));
    }
}

} // namespace oz
