// Bad files the post-processor reads (empty, truncated, binary, one huge line)
// and a full disk under its exports: its own messages and results, never a
// crash, a hang or a claimed success.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "Batch.h"
#include "Export.h"
#include "FlightFixture.h"
#include "K4.h"
#include "Preferences.h"

namespace oz {

using namespace fixture;

namespace {

constexpr std::size_t kHugeLine = 4u << 20; // 4 MB without a line end

struct BadFile {
    std::string name;
    std::string content;
};

// Empty, cut in the middle of the last line, random bytes, one huge line.
std::vector<BadFile> badVersions(const std::string& good, const std::string& hugeStart, char hugeFill)
{
    const std::size_t lastLine = good.rfind('\n', good.size() - 2) + 1;
    std::mt19937 rng(91);
    std::string binary(4096, '\0');
    for (char& c : binary)
        c = static_cast<char>(rng() & 0xFF);
    std::string huge = hugeStart;
    huge.append(kHugeLine, hugeFill);
    return {{"empty", ""},
            {"truncated", good.substr(0, lastLine + (good.size() - lastLine) / 2)},
            {"binary", std::move(binary)},
            {"huge line", std::move(huge)}};
}

bool canWriteDevFull()
{
    return ::access("/dev/full", W_OK) == 0;
}

} // namespace

// Each bad raw log or configuration stops the batch with the load message of
// its file; a bad configuration otherwise reads as far as it goes.
TEST(BadFiles, BatchLoadMessages)
{
    ScratchDir dir("BadFilesBatch");
    const std::string goodCfg = Config{}.text();
    const std::string goodRaw = batchFlight().text;
    const std::string settings = dir.file("ozproc.ini");

    struct Expect {
        int status;
        const char* message; // nullptr: none checked
    };
    const char* kDataError = "Error loading flight data, load aborted.";
    const char* kConfigError = "Error loading flight config, load aborted.";
    // Raw logs: an empty log has no records (and nothing to compute); a last
    // line cut by a crash is a short frame, dropped, the flight kept; binary
    // and huge lines are no records.
    const Expect rawExpected[] = {{kBatchProcessFailed, "Error calculating total ozone data."},
                                  {kBatchOk, nullptr},
                                  {kBatchUsageOrLoad, kDataError},
                                  {kBatchUsageOrLoad, kDataError}};
    const auto raws = badVersions(goodRaw, goodRaw.substr(0, 26), 'A');
    for (std::size_t i = 0; i < raws.size(); ++i) {
        SCOPED_TRACE("raw log " + raws[i].name);
        dir.write("F.cfg", goodCfg);
        const BatchRun r = batch({"--settings", settings, dir.write("F.raw", raws[i].content)});
        EXPECT_EQ(r.status, rawExpected[i].status) << r.err;
        if (rawExpected[i].message) {
            EXPECT_NE(r.err.find(rawExpected[i].message), std::string::npos) << r.err;
        }
    }

    const auto cfgs = badVersions(goodCfg, "[station]\r\nname=", 'N');
    for (const BadFile& f : cfgs) {
        SCOPED_TRACE("configuration " + f.name);
        dir.write("F.cfg", f.content);
        const BatchRun r = batch({"--settings", settings, dir.write("F.raw", goodRaw)});
        // Whatever the configuration lacks is its own message or a failed
        // computation, never a crash; a load message names the configuration.
        EXPECT_TRUE(r.status == kBatchOk || r.status == kBatchProcessFailed ||
                    r.err.find(kConfigError) != std::string::npos)
            << r.status << " " << r.err;
    }
}

TEST(BadFiles, ImportAndConfigurationResults)
{
    ScratchDir dir("BadFilesImport");
    const auto raws = badVersions(batchFlight().text, "2024/06/15, 09:00:00.000, ", 'A');
    const bool rawLoads[] = {true, true, false, false};
    const std::size_t records[] = {0, 119, 0, 0}; // all but the cut last frame
    for (std::size_t i = 0; i < raws.size(); ++i) {
        SCOPED_TRACE(raws[i].name);
        K4 k4;
        EXPECT_EQ(k4.importRaw(dir.write("f.raw", raws[i].content)), rawLoads[i]);
        EXPECT_EQ(k4.importedSurfaceCount() + k4.importedFlightCount(), records[i]);
    }
    for (const BadFile& f : badVersions(Config{}.text(), "[station]\r\nname=", 'N')) {
        SCOPED_TRACE(f.name);
        K4 k4;
        k4.clearConfig();
        (void)k4.loadConfig(dir.write("f.cfg", f.content));
        EXPECT_LE(k4.config.stationName.size(), kStationNameMax);
        EXPECT_LE(k4.config.backgroundTable.count, kTableRows);
    }
}

TEST(BadFiles, ResidualTableAndPreferences)
{
    ScratchDir dir("BadFilesResidual");
    const std::string goodToz =
        "[40n-50n]\r\nP Jan\r\n5 1 1 1 1 1 40 1 1 1 1 1 1 0\r\n10 1 1 1 1 1 60 1 1 1 1 1 1 0\r\n";
    // The cut table ends its band at 5 hPa, whose value it takes; the others have no band.
    const double residuals[] = {0.0, 40.0, 0.0, 0.0};
    const auto tozs = badVersions(goodToz, "[40n-50n]", ' ');
    for (std::size_t i = 0; i < tozs.size(); ++i) {
        SCOPED_TRACE(tozs[i].name);
        EXPECT_DOUBLE_EQ(tableResidual(45.0, dir.write("r.toz", tozs[i].content)), residuals[i]);
    }
    const PostPreferences defaults;
    for (const BadFile& f : badVersions("[pref]\r\nlaunch_gps=1\r\nfilter=12.5\r\n", "[pref]\r\nfilter=", '9')) {
        SCOPED_TRACE(f.name);
        const PostPreferences p = readPostPreferences(dir.write("ozproc.ini", f.content));
        EXPECT_EQ(p.residualByTable, defaults.residualByTable);
        EXPECT_LE(p.residualTablePath.size(), 1000u);
    }
}

// A damaged raw log loads without its unreadable lines; the batch says which.
TEST(BadFiles, BatchReportsSkippedLinesAndSpikes)
{
    ScratchDir dir("BadFilesSkipped");
    dir.write("F.cfg", Config{}.text());
    RawLog raw = batchFlight();
    const std::size_t at = raw.text.find("\n", raw.text.size() / 2) + 1;
    raw.text.insert(at, std::string(20, '\0') + "\r\n");
    const auto lineAt = [&](std::size_t pos) {
        return std::to_string(std::count(raw.text.begin(), raw.text.begin() + static_cast<std::ptrdiff_t>(pos), '\n') +
                              1);
    };
    const std::string nulLine = lineAt(at);
    const std::string tornLine = lineAt(raw.text.size());
    raw.text += "2025/0";
    const BatchRun r = batch({"--settings", dir.file("ozproc.ini"), dir.write("F.raw", raw.text)});
    EXPECT_EQ(r.status, kBatchOk) << r.err;
    const std::string text = "2 unreadable lines skipped (date unreadable: lines " + nulLine + ", " + tornLine + ")";
    EXPECT_NE(r.err.find("note: " + dir.file("F.raw") + ": " + text + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Import: " + text + "\n"), std::string::npos) << r.out;

    // Nothing skipped, nothing said.
    const BatchRun clean = batch({"--settings", dir.file("ozproc.ini"), dir.write("F.raw", batchFlight().text)});
    EXPECT_EQ(clean.out.find("Import:"), std::string::npos) << clean.out;
    EXPECT_EQ(clean.err.find("note:"), std::string::npos) << clean.err;
}

// What cannot be read is a load failure, not an empty or a cut flight.
TEST(BadFiles, RawLogThatCannotBeRead)
{
    ScratchDir dir("BadFilesUnreadable");
    dir.write("F.cfg", Config{}.text());
    std::filesystem::create_directories(dir.path() / "D.raw");
    dir.write("D.cfg", Config{}.text());
    for (const std::string& raw : {dir.file("D.raw"), dir.file("missing.raw")}) {
        SCOPED_TRACE(raw);
        const BatchRun r = batch({"--settings", dir.file("ozproc.ini"), "--cfg", dir.file("F.cfg"), raw});
        EXPECT_EQ(r.status, kBatchUsageOrLoad);
        EXPECT_NE(r.err.find("Error loading flight data, load aborted."), std::string::npos) << r.err;
    }
}

TEST(BadFiles, ResidualTableThatIsNoRegularFile)
{
    ScratchDir dir("BadFilesTableKind");
    const std::string band = "[40n-50n]\r\nP Jan\r\n5 1 1 1 1 1 40 1 1 1 1 1 1 0\r\n10 1 1 1 1 1 60 1 1 1 1 1 1 0\r\n";
    std::filesystem::create_directories(dir.path() / "dir.toz");
    const struct {
        const char* name;
        std::string path;
        double residual;
    } cases[] = {
        {"a table", dir.write("good.toz", band), 50.0},
        {"a device that never ends", "/dev/zero", 0.0},
        {"a directory", dir.file("dir.toz"), 0.0},
        {"a table padded beyond 1 MiB", dir.write("big.toz", band + std::string(1u << 20, '\n')), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(tableResidual(45.0, c.path), c.residual);
    }
}

TEST(BadFiles, ExportHeaderWritesControlCharactersInNamesAsBlanks)
{
    ScratchDir dir("BadFilesHeaderNames");
    K4 k4;
    k4.config.stationName = "Test\rville";
    k4.config.ozonesondes[0].serial = "SN\t1";
    const std::string path = dir.file("h.txt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    writeExportHeader("/data/new\nline.raw", "/data/a\x1b.cfg", k4, f);
    std::fclose(f);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("Source file = /data/new line.raw\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Config file = /data/a .cfg\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Name = Test ville\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  SN = SN 1\r\n"), std::string::npos) << text;
}

TEST(DiskFull, ExportsReportTheFailedWrite)
{
    if (!canWriteDevFull())
        GTEST_SKIP() << "/dev/full cannot be written here";
    ScratchDir dir("DiskFullExport");
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, batchFlight()));
    ScriptedUi ui;
    (void)k4.process(ui);
    using Write = bool (*)(const K4&, std::FILE*);
    for (const Write write : {Write{writeOzoneExport}, Write{writeWindExport}, Write{writeAllExport}}) {
        std::FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        writeExportHeader("f.raw", "f.cfg", k4, full);
        EXPECT_FALSE(write(k4, full));
        std::fclose(full);
    }
}

TEST(DiskFull, BatchExportThroughALinkOntoAFullDeviceIsRefused)
{
    if (!canWriteDevFull())
        GTEST_SKIP() << "/dev/full cannot be written here";
    ScratchDir dir("DiskFullBatch");
    dir.write("F.cfg", Config{}.text());
    const std::string raw = dir.write("F.raw", batchFlight().text);
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directories(out);
    // Links at the export paths onto a full device: the batch writes through
    // no link, so each export is refused by name and the device stays one.
    for (const char* ext : {".o3csv", ".wcsv", ".csv"})
        std::filesystem::create_symlink("/dev/full", out / (std::string("F") + ext));
    const BatchRun r =
        batch({"--settings", dir.file("ozproc.ini"), "--export", "o3,winds,all", "--out-dir", out.string(), raw});
    EXPECT_EQ(r.status, kBatchUsageOrLoad);
    EXPECT_EQ(r.out.find("Exported"), std::string::npos) << r.out;
    for (const char* ext : {".o3csv", ".wcsv", ".csv"})
        EXPECT_NE(r.err.find((out / (std::string("F") + ext)).string() + ": Not exported: the file is a symbolic link"),
                  std::string::npos)
            << r.err;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

} // namespace oz
