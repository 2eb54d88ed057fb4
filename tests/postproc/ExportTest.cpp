// Export files of a small fixture flight, byte for byte against the expected
// files in data/ (regenerate them with OZ_UPDATE_EXPECTED=1 and read the diff).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "Export.h"
#include "ExportRegistry.h"
#include "FlightFixture.h"
#include "K4.h"

namespace oz {

using namespace fixture;

namespace {

const std::string kDataDir = std::string(OZ_SOURCE_DIR_POSTPROC_TESTS) + "/data";

// Surface phase with an ozone record before the first PTU record and a
// sub-type 2 frame; an ascent with two ozonesondes, GPS and winds; a short descent.
RawLog fixtureFlight(bool extended, bool pressure)
{
    RawLog raw;
    const double t0 = at(13, 30, 0, 0);
    const auto ptu = [&](double p, double t, double u) {
        return ptuFrame(pressure ? p : 0.0, t, u, 6.2, extended, 25.5, 24.25, -30.5);
    };
    Gps g{.lat = 40.015,
          .lon = -105.25,
          .alt = 1652.0,
          .sats = 7,
          .hour = 13,
          .minute = 30,
          .second = 1,
          .extended = extended};
    raw.add(plusSeconds(t0, 0.5), ozoneFrame(1, 1.2, 29.5, 88.0, 9.1));
    raw.add(plusSeconds(t0, 1.0), ptu(1013.0, 20.0, 50.0));
    raw.add(plusSeconds(t0, 1.5), gpsFrame(g));
    raw.add(plusSeconds(t0, 2.0), ozoneFrame(1, 1.25, 29.6, 89.0, 9.1));
    raw.add(plusSeconds(t0, 2.0), ozoneFrame(2, 0.95, 30.1, 91.0, 9.0));
    raw.add(plusSeconds(t0, 3.0), ptu(1013.1, 20.1, 50.2));
    raw.add(plusSeconds(t0, 3.7), ozoneFrame(1, 1.3, 29.7, 90.0, 9.1, 2));
    raw.mark(plusSeconds(t0, 5.0));
    const double ps[] = {1005.0, 960.0, 910.0, 860.0, 800.0, 750.0, 780.0, 820.0};
    for (int i = 0; i < 8; ++i) {
        const double t = plusSeconds(t0, 10.0 + 6.0 * i);
        raw.add(t, ptu(ps[i], 19.0 - 2.0 * i, 55.0 - 3.0 * i));
        g.alt = 1660.0 + (i < 6 ? 450.0 * i : 450.0 * (10 - i));
        g.lon = -105.25 + 0.0007 * i;
        g.lat = 40.015 + 0.0002 * i;
        g.second = 10 + 6 * i;
        g.sats = i == 3 ? 4 : 8;
        raw.add(plusSeconds(t, 1.0), gpsFrame(g));
        raw.add(plusSeconds(t, 2.0), ozoneFrame(1, 1.3 + 0.2 * i, 30.0 + 0.1 * i, 95.0, 9.0));
        raw.add(plusSeconds(t, 3.5), ozoneFrame(2, 1.1 + 0.25 * i, 31.0, 97.0, 8.9));
    }
    return raw;
}

Config fixtureConfig(bool pressure)
{
    Config cfg;
    cfg.pInst = pressure ? 1 : 0;
    cfg.sondes[0] = {"SN-A", "0.05", "28.4"};
    cfg.sondes[2] = {"SN-C", "0.02", "29.0"}; // no frames: header and summary only
    cfg.bkgRows = {{1000.0, 1.0}, {100.0, 0.9}};
    cfg.effRows = {{1000.0, 1.0}, {100.0, 1.02}, {10.0, 1.1}};
    cfg.sfcP = 1013.0;
    cfg.sfcT = 20.0;
    cfg.sfcU = 50.0;
    cfg.stdP = 1012.5;
    cfg.stdT = 19.8;
    cfg.stdU = 49.0;
    return cfg;
}

// The export of a registry row, header included, as the batch and the window write it.
std::string exportText(const K4& k4, const ScratchDir& dir, const ExportFormat& format)
{
    const std::string path = dir.file(std::string("out") + format.extension);
    EXPECT_EQ(exportFlight(format, k4, "F1.raw", "F1.cfg", path), ExportResult::Written);
    return readFile(path);
}

std::string exportText(const K4& k4, const ScratchDir& dir, const char* name)
{
    const ExportFormat* format = findExportFormat(name);
    EXPECT_NE(format, nullptr) << name;
    return format ? exportText(k4, dir, *format) : std::string();
}

} // namespace

TEST(Exports, FixtureFlightMatchesTheExpectedFiles)
{
    const bool update = std::getenv("OZ_UPDATE_EXPECTED") != nullptr;
    for (bool extended : {false, true}) {
        for (bool pressure : {true, false}) {
            const std::string variant = std::string(extended ? "extended" : "plain") + (pressure ? "" : "-nopressure");
            SCOPED_TRACE(variant);
            ScratchDir dir("Export_" + variant);
            K4 k4;
            ASSERT_TRUE(load(k4, dir, fixtureConfig(pressure), fixtureFlight(extended, pressure)));
            ScriptedUi ui;
            ASSERT_TRUE(k4.process(ui));
            EXPECT_TRUE(ui.questions.empty());
            for (const ExportFormat& format : exportFormats()) {
                if (format.writeFiles || format.drawn)
                    continue; // files of their own naming: WoudcExportTest
                SCOPED_TRACE(format.name);
                const std::string text = exportText(k4, dir, format);
                const std::string expectedPath = kDataDir + "/fixture-" + variant + format.extension;
                if (update) {
                    std::ofstream(expectedPath, std::ios::binary) << text;
                    continue;
                }
                const std::string expected = readFile(expectedPath);
                ASSERT_FALSE(expected.empty()) << expectedPath;
                EXPECT_EQ(text, expected);
            }
        }
    }
}

TEST(Exports, LinesEndInCrLfAndRowsKeepTheirColumns)
{
    // Without pressure sensor; and extended GPS frames from a radiosonde configured without GPS.
    for (bool noGps : {false, true}) {
        ScratchDir dir("ExportColumns");
        Config cfg = fixtureConfig(noGps);
        cfg.gpsInst = noGps ? 0 : 1;
        K4 k4;
        ASSERT_TRUE(load(k4, dir, cfg, fixtureFlight(true, noGps)));
        ScriptedUi ui;
        ASSERT_TRUE(k4.process(ui));
        EXPECT_TRUE(k4.hasExtendedGps);
        for (const ExportFormat& format : exportFormats()) {
            if (format.writeFiles || format.drawn)
                continue;
            SCOPED_TRACE(std::string(format.name) + (noGps ? " without GPS" : " without pressure sensor"));
            const std::string text = exportText(k4, dir, format);
            std::size_t lfs = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\n') {
                    ++lfs;
                    ASSERT_GT(i, 0u);
                    EXPECT_EQ(text[i - 1], '\r');
                }
            }
            EXPECT_GT(lfs, 20u);
            // Every row of a section has as many commas as its header line.
            std::istringstream in(text);
            std::string line;
            long headerCommas = -1;
            while (std::getline(in, line)) {
                const long commas = std::count(line.begin(), line.end(), ',');
                if (line.rfind("   PC_date", 0) == 0)
                    headerCommas = commas;
                else if (line.size() > 4 && line[4] == '/' && headerCommas >= 0)
                    EXPECT_EQ(commas, headerCommas) << line;
                else if (line.empty() || line[0] != ' ')
                    headerCommas = line.empty() ? headerCommas : -1;
            }
        }
    }
}

TEST(Exports, FlightRowsFromLaunchToBurstWithoutShowAll)
{
    ScratchDir dir("ExportShowAll");
    K4 k4;
    ASSERT_TRUE(load(k4, dir, fixtureConfig(true), fixtureFlight(false, true)));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    const std::string all = exportText(k4, dir, "all");
    k4.showAll = false;
    const std::string bounded = exportText(k4, dir, "all");
    // The burst at 750 hPa: the descent rows go, the surface section stays.
    EXPECT_NE(all.find(" 780.00,"), std::string::npos);
    EXPECT_EQ(bounded.find(" 780.00,"), std::string::npos);
    EXPECT_NE(bounded.find(" 750.00,"), std::string::npos);
    EXPECT_NE(bounded.find("1013.10,"), std::string::npos);
    EXPECT_EQ(all.substr(0, all.find("Flight:")), bounded.substr(0, bounded.find("Flight:")));
}

TEST(Exports, WithoutAFileNothingIsWritten)
{
    K4 k4;
    writeExportHeader("a", "b", k4, nullptr);
    EXPECT_FALSE(writeOzoneExport(k4, nullptr));
    EXPECT_FALSE(writeWindExport(k4, nullptr));
    EXPECT_FALSE(writeAllExport(k4, nullptr));
}

// An ascent long enough that each export spans many 64 KiB blocks: every row
// of a section keeps the length of the first (fixed-width columns), so a byte
// lost or doubled where a block is cut shows, and every line ends in CR LF.
TEST(Exports, LongFlightRowsKeepTheirLengthAcrossBlocks)
{
    RawLog raw;
    const double t0 = at(10, 0, 0, 0);
    raw.add(plusSeconds(t0, 1.0), ptuFrame(1013.0, 20.0, 50.0, 6.2, true, 25.5, 24.25, -30.5));
    raw.mark(plusSeconds(t0, 5.0));
    Gps g{.lat = 40.015,
          .lon = -105.25,
          .alt = 1652.0,
          .sats = 8,
          .hour = 10,
          .minute = 0,
          .second = 0,
          .extended = true};
    for (int i = 0; i < 1500; ++i) {
        const double t = plusSeconds(t0, 10.0 + 2.0 * i);
        raw.add(t, ptuFrame(1010.0 - 0.6 * i, 19.0 - 0.05 * i, 55.0 - 0.02 * i, 6.2, true, 25.5, 24.25, -30.5));
        g.alt = 1660.0 + 10.0 * i;
        g.lon = -105.25 + 0.00007 * i;
        g.second = (2 * i) % 60;
        g.minute = (2 * i / 60) % 60;
        raw.add(plusSeconds(t, 0.5), gpsFrame(g));
        raw.add(plusSeconds(t, 1.0), ozoneFrame(1 + i % 2, 1.3 + 0.001 * i, 30.0, 95.0, 9.0));
    }
    ScratchDir dir("ExportLong");
    K4 k4;
    ASSERT_TRUE(load(k4, dir, fixtureConfig(true), raw));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    for (const char* name : {"o3", "all"}) {
        SCOPED_TRACE(name);
        const std::string text = exportText(k4, dir, name);
        ASSERT_GT(text.size(), 4u << 16);
        std::size_t rows = 0;
        std::size_t rowLength = 0;
        std::size_t from = 0;
        while (from < text.size()) {
            const std::size_t end = text.find("\r\n", from);
            ASSERT_NE(end, std::string::npos) << "unterminated text at " << from;
            const std::string line = text.substr(from, end - from);
            ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare line end at " << from;
            if (line.rfind("   PC_date", 0) == 0)
                rowLength = 0;
            else if (line.size() > 4 && line[4] == '/') {
                if (rowLength == 0)
                    rowLength = line.size();
                ASSERT_EQ(line.size(), rowLength) << "row at " << from;
                ++rows;
            }
            from = end + 2;
        }
        EXPECT_GT(rows, 1400u);
    }
}

// Header texts longer than a block; a line end inside a value is a blank.
TEST(Exports, HeaderTextsOfAnyLengthAreWrittenWhole)
{
    ScratchDir dir("ExportLongHeader");
    K4 k4;
    ASSERT_TRUE(load(k4, dir, fixtureConfig(true), fixtureFlight(false, true)));
    const std::string longPath = std::string(70000, 'a') + "\nb";
    const std::string path = dir.file("out.wcsv");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    writeExportHeader(longPath, "F1.cfg", k4, f);
    EXPECT_TRUE(writeWindExport(k4, f));
    std::fclose(f);
    const std::string text = readFile(path);
    EXPECT_EQ(text.rfind("ORVANE 9R-K4 Post Processor Output, version 1.0.2.4\r\n\r\nSource file = " +
                             std::string(70000, 'a') + " b\r\nConfig file = F1.cfg\r\n",
                         0),
              0u);
    EXPECT_NE(text.find("\r\nFlight:\r\n"), std::string::npos);
}

} // namespace oz

namespace oz {

// Each ozone record's row shows the PTU and GPS records passed last before it;
// records of other kinds, removed records and ozone sub-types other than 1 and 2
// are passed over.
TEST(Exports, OzoneRecordsArePairedWithTheLastPtuAndGpsBeforeThem)
{
    struct Rec {
        const char* label;
        std::uint8_t kind;
        std::uint8_t subtype;
        int ptu; // index of the expected pair, -1 none
        int gps;
    };
    const Rec recs[] = {
        {"ozone first", RecordKind::kOzone, 1, -1, -1},
        {"ptu", RecordKind::kPtu, 0, -1, -1},
        {"ozone after ptu", RecordKind::kOzone, 1, 1, -1},
        {"gps", RecordKind::kGpsExtended, 0, -1, -1},
        {"removed", RecordKind::kRemoved, 0, -1, -1},
        {"sub-type 2", RecordKind::kOzone, 2, 1, 3},
        {"sub-type 7", RecordKind::kOzone, 7, -1, -1},
        {"ozone after gps", RecordKind::kOzone, 1, 1, 3},
        {"extended ptu", RecordKind::kPtuExtended, 0, -1, -1},
        {"ozone after second ptu", RecordKind::kOzone, 1, 8, 3},
        {"gps again", RecordKind::kGps, 0, -1, -1},
        {"ozone last", RecordKind::kOzone, 1, 8, 10},
    };
    constexpr std::size_t n = std::size(recs);
    std::vector<FlightRecord> records(n);
    RecordList list;
    for (std::size_t i = 0; i < n; ++i) {
        records[i].kind = recs[i].kind;
        records[i].subtype = recs[i].subtype;
        list.append(&records[i]);
    }
    K4 k4;
    k4.pairOzoneRecords(list);
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(recs[i].label);
        EXPECT_EQ(records[i].pairedPtu, recs[i].ptu < 0 ? nullptr : &records[static_cast<std::size_t>(recs[i].ptu)]);
        EXPECT_EQ(records[i].pairedGps, recs[i].gps < 0 ? nullptr : &records[static_cast<std::size_t>(recs[i].gps)]);
    }
}

// A run that fails is exported as well: its ozone rows come from the lists as
// that run left them, not from the pairs of the run before.
TEST(Exports, AFailedRunKeepsEveryOzoneRow)
{
    ScratchDir dir("ExportFailedRun");
    K4 k4;
    ASSERT_TRUE(load(k4, dir, fixtureConfig(true), fixtureFlight(false, true)));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    k4.config.surfacePressure = 400.0;
    ASSERT_FALSE(k4.process(ui));
    ASSERT_EQ(ui.errors, std::vector<std::string>{"Surface pressure invalid."});

    std::size_t expected = 0;
    bool ptu = false;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        ptu = ptu || r->isPtu();
        if (r->isOzone() && ptu)
            ++expected;
    }
    ASSERT_GT(expected, 0u);
    const std::string text = exportText(k4, dir, "o3");
    std::istringstream in(text.substr(text.find("Flight:")));
    std::string line;
    std::size_t rows = 0;
    while (std::getline(in, line))
        rows += line.size() > 4 && line[4] == '/';
    EXPECT_EQ(rows, expected);
}

} // namespace oz
