// Empty, truncated, binary and huge-line versions of every file the common
// readers take: each read ends with its own result, never a crash, a hang or a
// read of the whole huge line into memory.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "CorrectionTable.h"
#include "FlightConfig.h"
#include "Frames.h"
#include "O3Settings.h"
#include "ProfileFile.h"
#include "RawLog.h"
#include "RawLogReader.h"
#include "TempFolder.h"

namespace oz {

namespace {

constexpr std::size_t kHugeLine = 4u << 20; // 4 MB without a line end

std::string binary()
{
    std::mt19937 rng(77);
    std::string s(4096, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

struct BadFile {
    const char* name;
    std::string content;
};

// The four kinds of bad file built from a good one (lines ending in CR LF):
// empty, cut in the middle of its last line, random bytes, and one line of
// kHugeLine characters after a start.
std::vector<BadFile> badVersions(const std::string& good, const std::string& hugeStart, char hugeFill)
{
    const std::size_t lastLine = good.rfind('\n', good.size() - 2) + 1;
    std::string huge = hugeStart;
    huge.append(kHugeLine, hugeFill);
    return {{"empty", ""},
            {"truncated", good.substr(0, lastLine + (good.size() - lastLine) / 2)},
            {"binary", binary()},
            {"huge line", std::move(huge)}};
}

} // namespace

TEST(BadFiles, FlightConfigReadsWhatItCanAndCutsTexts)
{
    TempFolder dir;
    const std::string good = "[station]\r\nname=\"Boulder\"\r\nlat=40.0\r\n[radiosonde]\r\nsondeID=S1\r\nP_inst=1\r\n";
    for (const BadFile& f : badVersions(good, "[station]\r\nname=", 'N')) {
        SCOPED_TRACE(f.name);
        FlightConfig cfg;
        ASSERT_TRUE(readFlightConfigFile(cfg, dir.write("f.cfg", f.content)));
        EXPECT_LE(cfg.stationName.size(), kStationNameMax);
        EXPECT_LE(cfg.sondeId.size(), kSondeIdMax);
        EXPECT_LE(cfg.backgroundTable.count, kTableRows);
        EXPECT_LE(cfg.efficiencyTable.count, kTableRows);
    }
    FlightConfig cfg;
    EXPECT_FALSE(readFlightConfigFile(cfg, dir.file("missing.cfg")));
}

TEST(BadFiles, CorrectionTableResults)
{
    TempFolder dir;
    const std::string good = "1000.0 1.000\r\n700.0 0.900\r\n500.0 0.800\r\n";
    struct Expect {
        TableReadResult result;
        std::uint8_t rows;
    };
    // A cut last row is one field, no row; a huge line of digits is read in
    // pieces of one field each.
    const Expect expected[] = {{TableReadResult::Read, 0},
                               {TableReadResult::Read, 2},
                               {TableReadResult::ConversionFailure, 0},
                               {TableReadResult::Read, 0}};
    const auto files = badVersions(good, "", '7');
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        for (const std::size_t lineBuffer : {kTableLineAcq, kTableLinePost}) {
            CorrectionTable table;
            EXPECT_EQ(readCorrectionTable(table, dir.write("t.bkg", files[i].content), lineBuffer), expected[i].result);
            EXPECT_EQ(table.count, expected[i].rows);
        }
    }
}

TEST(BadFiles, RawLogReaderRejectsEveryBadLineAndReachesTheEnd)
{
    TempFolder dir;
    const std::string good = "2025/06/15, 17:00:00.100, 01010000CF4201C50116115A040F\r\n"
                             "2025/06/15, 17:00:00.299, 01020000000000000000881300110000E7EF\r\n";
    for (const BadFile& f : badVersions(good, "2025/06/15, 17:00:00.100, ", 'A')) {
        SCOPED_TRACE(f.name);
        std::FILE* in = std::fopen(dir.write("f.raw", f.content).c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::uint8_t buffer[kRawReadBufferSize];
        std::size_t accepted = 0;
        std::size_t reads = 0;
        RawLogReader reader(in, RawLogDialect::Strict);
        RawLogRecord record;
        // Each read takes at most 999 characters, so the loop ends.
        while (!reader.atEnd() && reads <= f.content.size()) {
            ++reads;
            if (reader.next(buffer, record) == RawLogStep::Record)
                ++accepted;
        }
        std::fclose(in);
        const std::string name = f.name;
        if (name == "truncated") {
            // The cut line still holds a date, a time and the first bytes.
            EXPECT_EQ(accepted, 2u);
        } else if (name == "huge line") {
            // Read in parts of 999 characters, never as one line: the first
            // part is a record, every other part is rejected.
            EXPECT_EQ(accepted, 1u);
            EXPECT_GE(reads, kHugeLine / 999);
        } else {
            EXPECT_EQ(accepted, 0u);
        }
    }
}

TEST(BadFiles, SettingsFileGivesDefaults)
{
    TempFolder dir;
    const std::string good = "[acq]\r\nport=3\r\nbaud=9600\r\n";
    for (const BadFile& f : badVersions(good, "[acq]\r\nport=", '9')) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.write("o3.ini", f.content);
        const O3StartSettings s = readO3StartSettings(path);
        EXPECT_EQ(s.config.stationName, O3Defaults::kStationName);
        EXPECT_GT(s.windInterval, 0);
        if (std::string(f.name) == "truncated") {
            EXPECT_EQ(s.port, 3);
            EXPECT_EQ(s.baud, 0); // "baud=" is there, empty: 0, as a profile read gives

        } else if (std::string(f.name) != "huge line") {
            EXPECT_EQ(s.port, O3Defaults::kPort);
            EXPECT_EQ(s.baud, O3Defaults::kBaud);
        }
        (void)ProfileReadFloat("acq", "port", 1.0f, path);
        EXPECT_LE(ProfileReadString("acq", "port", "", 1000, path).size(), 999u);
    }
}

} // namespace oz
