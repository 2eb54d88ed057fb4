// ozproc --batch over an archive: folders and lists of flights, flights in
// parallel, the summary table, resumed runs, --fail-fast and the exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "Archive.h"
#include "Batch.h"
#include "FlightFixture.h"

#ifdef OZ_HAVE_SONDESIM
#include "Sondesim.h"
#endif

namespace oz {

using namespace fixture;
namespace fs = std::filesystem;

namespace {

using Row = std::map<std::string, std::string>;

// The summary's CSV: the header names the cells of each row.
std::vector<Row> readCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                cells.back() += text[++i];
            else if (c == '"')
                quoted = false;
            else
                cells.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else if (c == '\n') {
            lines.push_back(cells);
            cells.assign(1, "");
        } else if (c != '\r') {
            cells.back() += c;
        }
    }
    std::vector<Row> rows;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        Row row;
        EXPECT_EQ(lines[l].size(), lines[0].size()) << "row " << l;
        for (std::size_t k = 0; k < lines[0].size() && k < lines[l].size(); ++k)
            row[lines[0][k]] = lines[l][k];
        rows.push_back(row);
    }
    return rows;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

// A small fixture flight (one ozonesonde) at dir/name.raw with its .cfg.
std::string writeSmallFlight(const fs::path& dir, const std::string& name, double clockBack = 0.0)
{
    fs::create_directories(dir);
    std::ofstream(dir / (name + ".cfg"), std::ios::binary) << Config{}.text();
    std::ofstream(dir / (name + ".raw"), std::ios::binary) << batchFlight(clockBack).text;
    return (dir / (name + ".raw")).string();
}

std::vector<std::string> args(const ScratchDir& dir, std::vector<std::string> rest)
{
    std::vector<std::string> a{"--settings", dir.file("ozproc.ini")};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

} // namespace

TEST(Archive, FoldersAndListsNameTheFlightsInOrder)
{
    ScratchDir dir("ArchiveInputs");
    const fs::path root = dir.path() / "archive";
    for (const char* f : {"1999/b.raw", "1999/a.raw", "1998/deep/x.raw", "1998/notes.txt", "2000/c.RAW"}) {
        fs::create_directories((root / f).parent_path());
        std::ofstream(root / f) << "";
    }
    fs::create_directories(root / "2000/folder.raw"); // a folder, not a flight
    dir.write("flights.txt", "# the list\r\n\r\narchive/1999/a.raw\r\n  archive/1998  \n" + dir.file("z.raw") + "\n");
    const std::string a = (root / "1999/a.raw").string();
    const std::string b = (root / "1999/b.raw").string();
    const std::string c = (root / "2000/c.RAW").string();
    const std::string x = (root / "1998/deep/x.raw").string();
    const std::string out = dir.file("out");

    const struct Case {
        const char* name;
        std::vector<std::string> inputs;
        std::string outDir;
        std::vector<ArchiveFlight> expected;
    } cases[] = {
        {"files as given, even missing ones",
         {b, dir.file("none.raw")},
         "",
         {{b, "", false, {}}, {dir.file("none.raw"), "", false, {}}}},
        {"a folder, recursively and sorted",
         {root.string()},
         "",
         {{x, "", true, {}}, {a, "", true, {}}, {b, "", true, {}}, {c, "", true, {}}}},
        {"a folder mirrored into --out-dir",
         {root.string()},
         out,
         {{x, out + "/1998/deep", true, {}},
          {a, out + "/1999", true, {}},
          {b, out + "/1999", true, {}},
          {c, out + "/2000", true, {}}}},
        {"a list: comments, blanks, relative entries, folders",
         {"@" + dir.file("flights.txt")},
         out,
         {{a, out, true, {}}, {x, out + "/deep", true, {}}, {dir.file("z.raw"), out, true, {}}}},
        {"a folder named like a raw log is one",
         {(root / "2000/folder.raw").string()},
         "",
         {{(root / "2000/folder.raw").string(), "", false, {}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<ArchiveFlight> flights;
        std::string problem;
        ASSERT_EQ(expandInputs(k.inputs, k.outDir, flights, problem), ExpandResult::Ok) << problem;
        ASSERT_EQ(flights.size(), k.expected.size());
        for (std::size_t i = 0; i < flights.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fs::path(flights[i].raw).lexically_normal(), fs::path(k.expected[i].raw).lexically_normal());
            EXPECT_EQ(flights[i].exportFolder, k.expected[i].exportFolder);
            EXPECT_EQ(flights[i].fromArchive, k.expected[i].fromArchive);
        }
    }

    std::vector<ArchiveFlight> flights;
    std::string problem;
    EXPECT_EQ(expandInputs({"@" + dir.file("none.txt")}, "", flights, problem), ExpandResult::ListUnreadable);
    EXPECT_EQ(problem, dir.file("none.txt"));
    fs::create_directories(dir.path() / "empty/sub");
    EXPECT_EQ(expandInputs({dir.file("empty")}, "", flights, problem), ExpandResult::NoFlightInDirectory);
}

TEST(Archive, OptionAndInputErrorsStopBeforeAnyFlight)
{
    ScratchDir dir("ArchiveUsage");
    const std::string raw = writeSmallFlight(dir.path(), "F");
    writeSmallFlight(dir.path(), "G");
    fs::create_directories(dir.path() / "empty");
    const struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-j", "0", raw}, "-j takes a number"},
        {{"--jobs", "two", raw}, "--jobs takes a number"},
        {{"--summary-format", "xml", raw}, "--summary-format takes csv or jsonl"},
        {{"--residual", "table:", raw}, "--residual takes cmr or table:PATH"},
        {{"--residual", "tables", raw}, "--residual takes cmr or table:PATH"},
        {{"--end-pressure", "-3", raw}, "--end-pressure takes a pressure"},
        {{"--summary", raw}, "no flight given"},
        {{"@" + dir.file("none.txt")}, "cannot read the list of flights"},
        {{dir.file("empty")}, "no raw log (.raw) in"},
        {{"--cfg", dir.file("F.cfg"), dir.path().string()}, "--cfg applies to a single flight"},
        {{"--summary", dir.file("no/such/folder/s.csv"), raw}, "cannot create the summary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const BatchRun r = batch(args(dir, c.args));
        EXPECT_EQ(r.status, kBatchUsageOrLoad);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// The summary is created empty before any flight runs: named like an input it
// would have destroyed that input, named like an export the export replaced it.
TEST(Archive, SummaryReplacesNoInputAndNoExportReplacesIt)
{
    ScratchDir dir("ArchiveSummaryName");
    const std::string raw = writeSmallFlight(dir.path(), "F");
    const std::string rawBefore = readFile(raw);
    const std::string cfgBefore = readFile(dir.file("F.cfg"));
    for (const std::string& input : {raw, dir.file("F.cfg")}) {
        SCOPED_TRACE(input);
        const BatchRun r = batch(args(dir, {"--summary", input, raw}));
        EXPECT_EQ(r.status, kBatchUsageOrLoad);
        EXPECT_NE(r.err.find(", an input of this run. Choose another file."), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile(raw), rawBefore);
    EXPECT_EQ(readFile(dir.file("F.cfg")), cfgBefore);

    const BatchRun r = batch(args(dir, {"--summary", dir.file("F.o3csv"), "--export", "o3", raw}));
    EXPECT_EQ(r.status, kBatchUsageOrLoad);
    EXPECT_NE(r.err.find("Not exported"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir.file("F.o3csv")).rfind("file,station,", 0), 0u) << "the summary stays";
}

// The exit status is the worst flight's; each flight's status in the summary.
TEST(Archive, ExitStatusIsTheWorstFlightAndFailFastStopsAtTheFirstBadOne)
{
    ScratchDir dir("ArchiveStatus");
    const std::string good = writeSmallFlight(dir.path(), "Good");
    const std::string stepped = writeSmallFlight(dir.path(), "Stepped", 3603.0);
    const std::string noConfig = writeSmallFlight(dir.path(), "NoConfig");
    fs::remove(dir.path() / "NoConfig.cfg");
    const std::string good2 = writeSmallFlight(dir.path(), "Good2");

    const struct Case {
        const char* name;
        std::vector<std::string> flags;
        std::vector<std::string> flights;
        int status;
        std::vector<std::string> statuses; // of the flights reported, in order
        // The last statuses' flights may have started before the failure came
        // (on more threads): then they are finished and reported too.
        std::size_t mayAlsoReport = 0;
    } cases[] = {
        {"all ok", {}, {good, good2}, kBatchOk, {"ok", "ok"}},
        {"warnings", {}, {good, stepped, good2}, kBatchProcessFailed, {"ok", "computed with warnings", "ok"}},
        {"a flight that does not load",
         {},
         {noConfig, stepped, good},
         kBatchUsageOrLoad,
         {"failed to load", "computed with warnings", "ok"}},
        {"the same on two threads",
         {"-j", "2"},
         {noConfig, stepped, good},
         kBatchUsageOrLoad,
         {"failed to load", "computed with warnings", "ok"}},
        // One at a time: on more threads a flight already started when the
        // warnings came is finished and reported too.
        {"--fail-fast stops after the warnings",
         {"--fail-fast", "-j", "1"},
         {good, stepped, noConfig, good2},
         kBatchProcessFailed,
         {"ok", "computed with warnings"}},
        {"--fail-fast on two threads",
         {"--fail-fast", "-j", "2"},
         {good, noConfig, stepped, good2},
         kBatchUsageOrLoad,
         {"ok", "failed to load", "computed with warnings"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> a = c.flags;
        a.insert(a.end(), {"--quiet", "--summary", dir.file("s.csv")});
        a.insert(a.end(), c.flights.begin(), c.flights.end());
        const BatchRun r = batch(args(dir, a));
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::vector<Row> rows = readCsv(readFile(dir.file("s.csv")));
        ASSERT_LE(rows.size(), c.statuses.size());
        ASSERT_GE(rows.size(), c.statuses.size() - c.mayAlsoReport);
        std::size_t pos = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(c.flights[i]);
            EXPECT_EQ(rows[i].at("file"), c.flights[i]);
            EXPECT_EQ(rows[i].at("status"), c.statuses[i]);
            // Printed in input order, each flight's block once.
            const std::size_t at = r.out.find("Flight " + c.flights[i] + "\n");
            if (c.statuses[i] != "failed to load") {
                ASSERT_NE(at, std::string::npos) << r.out;
                EXPECT_GE(at, pos);
                pos = at;
            }
        }
        for (std::size_t i = rows.size(); i < c.flights.size(); ++i)
            EXPECT_EQ(r.out.find("Flight " + c.flights[i] + "\n"), std::string::npos) << "not after --fail-fast";
    }
    // The messages of a flight that did not load, in its one row.
    batch(args(dir, {"--quiet", "--summary", dir.file("s.csv"), noConfig}));
    const std::vector<Row> rows = readCsv(readFile(dir.file("s.csv")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("messages"), "Flight config not found, load aborted.");
    EXPECT_EQ(rows[0].at("ozonesonde"), "");
    EXPECT_EQ(rows[0].at("measured_du"), "");
}

TEST(Archive, SummaryColumnsInCsvAndJsonLines)
{
    ScratchDir dir("ArchiveSummary");
    const std::string raw = writeSmallFlight(dir.path(), "F");
    const BatchRun csv = batch(args(dir, {"--summary", dir.file("s.csv"), "--reference-total", "300",
                                          "--reference-instrument", "Dobson 65, Boulder", raw}));
    ASSERT_EQ(csv.status, kBatchOk) << csv.err;
    const std::string text = readFile(dir.file("s.csv"));
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "file,station,launch_utc,burst_utc,burst_hpa,burst_m,ozonesonde,serial,measured_du,residual_du,total_du,"
              "residual_method,gaw268_measured_du,gaw268_total_du,gaw268_total_uncertainty_du,reference_du,reference_"
              "instrument,normalisation_"
              "factor,lines_skipped,spikes_removed,gps_frames_without_fix,status,messages");
    const std::vector<Row> rows = readCsv(text);
    ASSERT_EQ(rows.size(), 1u);
    const Row& row = rows[0];
    // The same numbers as the printed summary.
    for (const char* key : {"measured_du", "residual_du", "total_du"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(row.at(key).empty());
    }
    EXPECT_NE(csv.out.find("  Measured = " + row.at("measured_du") + "\n"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("  Total = " + row.at("total_du") + "\n"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("normalisation factor = " + row.at("normalisation_factor")), std::string::npos) << csv.out;
    EXPECT_EQ(row.at("launch_utc").substr(10, 7), "T09:00:") << row.at("launch_utc");
    EXPECT_EQ(row.at("burst_utc").substr(10), "T09:02:30.000Z");
    EXPECT_EQ(row.at("ozonesonde"), "1");
    EXPECT_EQ(row.at("serial"), "SN001");
    EXPECT_EQ(row.at("residual_method"), "CMR");
    EXPECT_EQ(row.at("reference_du"), "300.0");
    EXPECT_EQ(row.at("reference_instrument"), "Dobson 65, Boulder"); // quoted, comma and all
    EXPECT_EQ(row.at("gaw268_measured_du"), "");
    EXPECT_EQ(row.at("lines_skipped"), "0");
    EXPECT_EQ(row.at("status"), "ok");

    fs::remove(dir.path() / "F.cfg");
    const BatchRun jsonl =
        batch(args(dir, {"--quiet", "--summary", dir.file("s.jsonl"), "--summary-format", "jsonl", raw}));
    EXPECT_EQ(jsonl.status, kBatchUsageOrLoad);
    EXPECT_EQ(readFile(dir.file("s.jsonl")),
              "{\"file\":\"" + raw +
                  "\",\"station\":\"\",\"launch_utc\":\"\",\"burst_utc\":\"\",\"burst_hpa\":null,\"burst_m\":null,"
                  "\"ozonesonde\":null,\"serial\":\"\",\"measured_du\":null,\"residual_du\":null,\"total_du\":null,"
                  "\"residual_method\":\"\",\"gaw268_measured_du\":null,\"gaw268_total_du\":null,\"gaw268_total_"
                  "uncertainty_du\":null,\"reference_du\":"
                  "null,\"reference_instrument\":\"\",\"normalisation_factor\":null,\"lines_skipped\":null,\"spikes_"
                  "removed\":null,\"gps_frames_without_fix\":null,\"status\":\"failed to load\",\"messages\":"
                  "\"Flight config not found, load aborted.\"}\n");
}

TEST(Archive, ProgressOnlyWithSeveralFlights)
{
    ScratchDir dir("ArchiveProgress");
    const std::string a = writeSmallFlight(dir.path(), "A");
    const std::string b = writeSmallFlight(dir.path(), "B");
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        BatchProgress progress;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"one flight: as before", {a}, BatchProgress::Lines, {}, {"[", "%"}},
        {"one line per flight off a terminal",
         {a, b},
         BatchProgress::Lines,
         {"[1/2]  50 % ok: " + a + "\n[2/2] 100 % ok: " + b + "\n"},
         {"\r", "flights/s"}},
        {"an updating line on a terminal",
         {a, b},
         BatchProgress::Terminal,
         {"\r\033[K", "[2/2] 100 %", "flights/s, 0 failed\n"},
         {"ok: "}},
        {"--quiet", {"--quiet", a, b}, BatchProgress::Terminal, {}, {"[", "%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out, err;
        EXPECT_EQ(runBatch(args(dir, c.args), out, err, c.progress), kBatchOk);
        for (const std::string& s : c.present)
            EXPECT_NE(err.str().find(s), std::string::npos) << s << "\n" << err.str();
        for (const std::string& s : c.absent)
            EXPECT_EQ(err.str().find(s), std::string::npos) << s << "\n" << err.str();
        EXPECT_EQ(out.str().find("%"), std::string::npos) << "progress stays off standard output";
    }
}

// An interrupted run is run again: finished flights (their provenance written
// last) are kept unless --overwrite; flights named as files are always exported.
TEST(Archive, ResumedRunSkipsFinishedFlightsUnlessOverwrite)
{
    ScratchDir dir("ArchiveResume");
    const fs::path root = dir.path() / "archive";
    writeSmallFlight(root / "2001", "A");
    writeSmallFlight(root / "2002/may", "B");
    const std::string out = dir.file("out");
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> a{"--quiet", "--export", "o3", "--out-dir", out, "--summary", dir.file("s.csv")};
        a.insert(a.end(), extra.begin(), extra.end());
        return batch(args(dir, a));
    };
    const std::string aExport = out + "/2001/A.o3csv";
    const std::string bExport = out + "/2002/may/B.o3csv";

    BatchRun r = run({root.string()});
    ASSERT_EQ(r.status, kBatchOk) << r.err;
    EXPECT_NE(r.out.find("Exported " + aExport + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Exported " + bExport + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(out + "/2002/may/B.provenance"));
    const std::string exported = readFile(aExport);
    const std::string bExported = readFile(bExport);

    // B was interrupted before its provenance; A's export is marked to see whether it is rewritten.
    fs::remove(out + "/2002/may/B.provenance");
    std::ofstream(aExport, std::ios::binary) << "kept";
    std::ofstream(bExport, std::ios::binary) << "half";
    r = run({root.string()});
    EXPECT_EQ(r.status, kBatchOk) << r.err;
    EXPECT_EQ(readFile(aExport), "kept");
    EXPECT_NE(r.out.find("Skipped: exported before"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(bExport), bExported);
    std::vector<Row> rows = readCsv(readFile(dir.file("s.csv")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("status"), "skipped");
    EXPECT_EQ(rows[1].at("status"), "ok");
    EXPECT_TRUE(fs::exists(out + "/2002/may/B.provenance"));

    r = run({"--overwrite", root.string()});
    EXPECT_EQ(r.status, kBatchOk) << r.err;
    EXPECT_EQ(readFile(aExport), exported);

    // A flight named as a file is exported as it always was.
    std::ofstream(aExport, std::ios::binary) << "kept";
    r = batch(args(dir, {"--export", "o3", "--out-dir", out + "/2001", (root / "2001/A.raw").string()}));
    EXPECT_EQ(r.status, kBatchOk) << r.err;
    EXPECT_EQ(readFile(aExport), exported);
}

// Flights of the same name exported into one folder: the first in input order
// writes, the others are refused, on any number of threads.
TEST(Archive, SameNamedFlightsClaimTheirExportsInInputOrder)
{
    ScratchDir dir("ArchiveSameName");
    std::vector<std::string> flights;
    for (const char* folder : {"a", "b", "c", "d"})
        flights.push_back(writeSmallFlight(dir.path() / folder, "F"));
    std::string expectedOut, expectedErr;
    for (const char* jobs : {"1", "2", "4"}) {
        SCOPED_TRACE(jobs);
        std::vector<std::string> a{"--quiet", "-j", jobs, "--export", "o3", "--out-dir", dir.file("out")};
        a.insert(a.end(), flights.begin(), flights.end());
        const BatchRun r = batch(args(dir, a));
        EXPECT_EQ(r.status, kBatchUsageOrLoad);
        EXPECT_NE(r.err.find("already the export of " + flights[0]), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("already the export of " + flights[1]), std::string::npos) << r.err;
        if (expectedOut.empty()) {
            expectedOut = r.out;
            expectedErr = r.err;
        }
        EXPECT_EQ(r.out, expectedOut);
        EXPECT_EQ(r.err, expectedErr);
    }
}

TEST(Archive, RunOverridesOfResidualAndEndPressure)
{
    ScratchDir dir("ArchiveOverrides");
    const std::string raw = writeSmallFlight(dir.path(), "F");
    const BatchRun plain = batch(args(dir, {raw}));
    ASSERT_EQ(plain.status, kBatchOk) << plain.err;

    const BatchRun table = batch(args(dir, {"--residual", "table:" + dir.file("none.toz"), raw}));
    EXPECT_EQ(table.status, kBatchProcessFailed);
    EXPECT_NE(table.err.find("Unable to read the residual ozone table " + dir.file("none.toz") + "."),
              std::string::npos)
        << table.err;

    // The settings ask for a table; --residual cmr overrides them.
    dir.write("table.ini", "[o3]\r\nresidual=Table\r\nresidualTable=\"" + dir.file("none.toz") + "\"\r\n");
    const BatchRun cmr = batch({"--settings", dir.file("table.ini"), "--residual", "cmr", raw});
    EXPECT_EQ(cmr.status, kBatchOk) << cmr.err;
    EXPECT_EQ(cmr.out, plain.out);

    const BatchRun ended = batch(args(dir, {"--end-pressure", "900", raw}));
    EXPECT_EQ(ended.status, kBatchOk) << ended.err;
    EXPECT_NE(ended.out, plain.out) << "the data end earlier";
}

#ifdef OZ_HAVE_SONDESIM

namespace {

enum class Damage { None, TornLines, MissingConfig, NoGps, Subtype2, SurfaceOnly };

struct ArchiveKind {
    Damage damage;
    int sondes;
    const char* status;
};

// The archive repeats these, flight after flight.
constexpr ArchiveKind kKinds[] = {
    {Damage::None, 1, "ok"},     {Damage::TornLines, 2, "ok"},
    {Damage::None, 2, "ok"},     {Damage::NoGps, 1, "ok"},
    {Damage::Subtype2, 2, "ok"}, {Damage::MissingConfig, 1, "failed to load"},
    {Damage::None, 3, "ok"},     {Damage::SurfaceOnly, 1, "failed to compute"},
};

// Every 1500th line cut in two, the halves run together with the next line's start.
std::string tearLines(const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    for (int line = 0; start < text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        out += line % 1500 == 1499 ? text.substr(start, (end - start) / 2) : text.substr(start, end - start);
        start = end;
    }
    return out;
}

std::string firstLines(const std::string& text, int lines)
{
    std::size_t pos = 0;
    for (int i = 0; i < lines && pos != std::string::npos; ++i)
        pos = text.find('\n', pos + 1);
    return text.substr(0, pos == std::string::npos ? text.size() : pos + 1);
}

} // namespace

// Forty short simulated flights, some damaged, in one call on two threads:
// what each flight prints and exports is what it gives alone.
TEST(Archive, FortyFlightsOnTwoThreadsAsEachAlone)
{
    ScratchDir dir("ArchiveForty");
    const fs::path root = dir.path() / "archive";
    struct Planned {
        std::string raw;
        std::string rel; // folder below the archive
        const ArchiveKind* kind;
    };
    std::vector<Planned> planned;
    for (int i = 0; i < 40; ++i) {
        const ArchiveKind& kind = kKinds[i % std::size(kKinds)];
        const std::string rel = "19" + std::to_string(90 + i / 10) + (i % 3 == 0 ? "/spring" : "");
        fs::create_directories(root / rel);
        sondesim::Options o;
        o.seed = static_cast<std::uint64_t>(i + 1);
        o.surfaceMinutes = 1.0;
        o.burstHpa = 300.0;
        o.endHpa = 500.0;
        o.sondes = kind.sondes;
        o.noGps = kind.damage == Damage::NoGps;
        o.ozoneSubtype = kind.damage == Damage::Subtype2 ? 2 : 1;
        const std::string base = (root / rel / ("F" + std::to_string(100 + i))).string();
        std::string error;
        ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
        const std::string text = readFile(base + ".raw");
        if (kind.damage == Damage::TornLines)
            std::ofstream(base + ".raw", std::ios::binary) << tearLines(text);
        if (kind.damage == Damage::SurfaceOnly)
            std::ofstream(base + ".raw", std::ios::binary) << firstLines(text, 40);
        if (kind.damage == Damage::MissingConfig)
            fs::remove(base + ".cfg");
        planned.push_back({base + ".raw", rel, &kind});
    }
    std::sort(planned.begin(), planned.end(),
              [](const Planned& a, const Planned& b) { return fs::path(a.raw) < fs::path(b.raw); });

    const std::string together = dir.file("together");
    const BatchRun all = batch(args(dir, {"-j", "2", "--quiet", "--export", "o3,winds,all", "--out-dir", together,
                                          "--summary", dir.file("summary.csv"), root.string()}));
    EXPECT_EQ(all.status, kBatchUsageOrLoad) << "the worst flight did not load";

    const std::string alone = dir.file("alone");
    std::string aloneOut, aloneErr;
    for (const Planned& p : planned) {
        fs::create_directories(fs::path(alone) / p.rel);
        const BatchRun r =
            batch(args(dir, {"--export", "o3,winds,all", "--out-dir", (fs::path(alone) / p.rel).string(), p.raw}));
        aloneOut += r.out;
        aloneErr += r.err;
    }
    EXPECT_EQ(all.out, replaceAll(aloneOut, alone, together));
    EXPECT_EQ(all.err, replaceAll(aloneErr, alone, together));

    const std::vector<Row> rows = readCsv(readFile(dir.file("summary.csv")));
    std::size_t row = 0;
    for (const Planned& p : planned) {
        SCOPED_TRACE(p.raw);
        const std::string name = fs::path(p.raw).stem().string();
        const bool loaded = p.kind->damage != Damage::MissingConfig;
        const int expectedRows = loaded ? p.kind->sondes : 1;
        for (int k = 0; k < expectedRows; ++k, ++row) {
            ASSERT_LT(row, rows.size());
            const Row& r = rows[row];
            EXPECT_EQ(r.at("file"), p.raw);
            EXPECT_EQ(r.at("status"), p.kind->status);
            EXPECT_EQ(r.at("ozonesonde"), loaded ? std::to_string(k + 1) : "");
            EXPECT_EQ(r.at("measured_du").empty(), std::string(p.kind->status) != "ok");
            if (loaded) {
                EXPECT_EQ(r.at("lines_skipped") != "0", p.kind->damage == Damage::TornLines);
            }
        }
        if (std::string(p.kind->status) != "ok")
            continue;
        for (const char* ext : {".o3csv", ".wcsv", ".csv"}) {
            SCOPED_TRACE(ext);
            const std::string mine = readFile((fs::path(together) / p.rel / (name + ext)).string());
            EXPECT_FALSE(mine.empty());
            EXPECT_TRUE(mine == readFile((fs::path(alone) / p.rel / (name + ext)).string()));
        }
    }
    EXPECT_EQ(row, rows.size());
}

#endif

} // namespace oz
