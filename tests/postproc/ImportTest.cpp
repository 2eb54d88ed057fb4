// Loading a flight: the configuration reader and the raw log import.

#include <cmath>

#include <gtest/gtest.h>

#include "FlightFixture.h"
#include "K4.h"

namespace oz {

using namespace fixture;

namespace {

RawLog smallLog()
{
    RawLog raw;
    const double t0 = at(12, 0, 0);
    raw.add(t0, ptuFrame(1013.0, 20.0, 50.0));
    raw.add(plusSeconds(t0, 1), ozoneFrame(1, 1.0));
    raw.mark(plusSeconds(t0, 2));
    raw.add(plusSeconds(t0, 3), ptuFrame(1000.0, 19.0, 50.0));
    raw.add(plusSeconds(t0, 4), gpsFrame({}));
    return raw;
}

} // namespace

TEST(LoadConfig, ReadsEveryGroup)
{
    ScratchDir dir("LoadConfigReads");
    Config cfg;
    cfg.bkgRows = {{1000.0, 1.0}, {100.0, 1.2}};
    cfg.sondes[1] = {"SN002", "0.05", "27.5"};
    K4 k4;
    ASSERT_TRUE(k4.loadConfig(dir.write("a.cfg", cfg.text())));
    EXPECT_EQ(k4.config.stationName, "Testville");
    EXPECT_DOUBLE_EQ(k4.config.stationLat, 40.015);
    EXPECT_DOUBLE_EQ(k4.config.stationAlt, 1650.0);
    EXPECT_EQ(k4.config.sondeId, "RS123");
    EXPECT_TRUE(k4.config.pressureInstalled);
    EXPECT_EQ(k4.config.backgroundTable.count, 2);
    EXPECT_DOUBLE_EQ(k4.config.backgroundTable.pressure[1], 100.0);
    EXPECT_DOUBLE_EQ(k4.config.backgroundTable.factor[1], 1.2);
    EXPECT_EQ(k4.config.ozonesondes[1].serial, "SN002");
    EXPECT_DOUBLE_EQ(k4.config.ozonesondes[1].background, 0.05);
    EXPECT_DOUBLE_EQ(k4.config.ozonesondes[1].flowTime, 27.5);
    EXPECT_TRUE(k4.config.ozonesondes[2].serial.empty());
    EXPECT_DOUBLE_EQ(k4.config.standardPressure, 1012.0);
}

TEST(LoadConfig, FailureCases)
{
    struct Case {
        const char* name;
        void (*edit)(Config&);
        bool ok;
    };
    const Case cases[] = {
        {"no bkg_corr section", [](Config& c) { c.writeBkg = false; }, false},
        {"no pmp_eff section", [](Config& c) { c.writeEff = false; }, false},
        {"background 0 loads", [](Config& c) { c.sondes[0].bkg = "0"; }, true},
        {"flow 0 fails", [](Config& c) { c.sondes[0].flow = "0"; }, false},
        {"negative background fails", [](Config& c) { c.sondes[0].bkg = "-0.1"; }, false},
        {"missing background fails", [](Config& c) { c.sondes[0].bkg = ""; }, false},
        {"one-row table loads",
         [](Config& c) {
             c.effRows = {{1000.0, 1.0}};
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("LoadConfigFail");
        Config cfg;
        c.edit(cfg);
        K4 k4;
        EXPECT_EQ(k4.loadConfig(dir.write("a.cfg", cfg.text())), c.ok);
        if (!c.ok && std::string(c.name).find("flow") != std::string::npos) {
            EXPECT_TRUE(k4.config.ozonesondes[0].serial.empty());
        }
    }

    ScratchDir dir("LoadConfigBadRow");
    std::string text = Config{}.text();
    text.replace(text.find("[pmp_eff]"), 9, "[pmp_eff]\r\nn=2\r\n01=abc, 1.0");
    K4 k4;
    EXPECT_FALSE(k4.loadConfig(dir.write("a.cfg", text)));
}

TEST(LoadConfig, LongSerialIsCutToTwentyCharacters)
{
    ScratchDir dir("LoadConfigSerial");
    Config cfg;
    cfg.sondes[0].serial = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    K4 k4;
    ASSERT_TRUE(k4.loadConfig(dir.write("a.cfg", cfg.text())));
    EXPECT_EQ(k4.config.ozonesondes[0].serial, "ABCDEFGHIJKLMNOPQRST");
}

TEST(LoadConfig, FailedLoadReleasesThePreviousFlight)
{
    ScratchDir dir("LoadConfigRelease");
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, smallLog()));
    ASSERT_TRUE(k4.hasFlight());
    Config bad;
    bad.writeBkg = false;
    EXPECT_FALSE(k4.loadConfig(dir.write("bad.cfg", bad.text())));
    EXPECT_FALSE(k4.hasFlight());
    EXPECT_EQ(k4.importedFlightCount(), 0u);
}

TEST(ImportRaw, SplitsAtTheFlightMarkAndSetsTheImportState)
{
    ScratchDir dir("ImportSplit");
    RawLog raw = smallLog();
    raw.add(at(12, 0, 10), ptuFrame(990.0, 18.0, 50.0, 6.0, true));
    raw.add(at(12, 0, 11), ozoneFrame(3, 1.0));
    raw.mark(at(12, 0, 12)); // a second mark changes nothing
    raw.add(at(12, 0, 13), ptuFrame(980.0, 18.0, 50.0));
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, raw));
    EXPECT_EQ(k4.surfaceList.size(), 2u);
    EXPECT_EQ(k4.flightList.size(), 5u);
    EXPECT_EQ(k4.maxOzonesonde, 3u);
    EXPECT_TRUE(k4.hasExtendedPtu);
    EXPECT_FALSE(k4.hasExtendedGps);
    EXPECT_EQ(k4.flightList.first->prev, nullptr);
    EXPECT_EQ(k4.flightList.last->next, nullptr);
    EXPECT_DOUBLE_EQ(k4.flightList.first->pressure, 1000.0);
}

TEST(ImportRaw, WithoutFlightMarkEverythingIsSurface)
{
    ScratchDir dir("ImportNoMark");
    RawLog raw;
    raw.add(at(12, 0, 0), ptuFrame(1013.0, 20.0, 50.0));
    raw.add(at(12, 0, 1), ptuFrame(1013.0, 20.0, 50.0));
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, raw));
    EXPECT_EQ(k4.surfaceList.size(), 2u);
    EXPECT_TRUE(k4.flightList.empty());
    ScriptedUi ui;
    EXPECT_FALSE(k4.process(ui));
}

TEST(ImportRaw, RecordsRemovedOrDropped)
{
    struct Case {
        const char* name;
        Bytes frame;
        int pInst;
        std::size_t surfaceRecords; // beside the leading PTU
    };
    Bytes shortPtu = ptuFrame(1000.0, 20.0, 50.0);
    shortPtu.resize(10);
    const Case cases[] = {
        {"PTU pressure 0 removed", ptuFrame(0.0, 20.0, 50.0), 1, 0},
        {"PTU pressure above 1200 removed", ptuFrame(1300.0, 20.0, 50.0), 1, 0},
        {"PTU pressure 0 kept without a pressure sensor", ptuFrame(0.0, 20.0, 50.0), 0, 1},
        {"GPS latitude beyond 90 removed", gpsFrame({.lat = 91.0}), 1, 0},
        {"GPS longitude beyond 180 removed", gpsFrame({.lon = -181.0}), 1, 0},
        {"ozonesonde 0 dropped", ozoneFrame(0, 1.0), 1, 0},
        {"ozonesonde 5 dropped", ozoneFrame(5, 1.0), 1, 0},
        {"ozone subtype 2 kept", ozoneFrame(2, 1.0, 30.0, 90.0, 9.0, 2), 1, 1},
        {"frame shorter than its kind dropped", shortPtu, 1, 0},
        {"kind 6 dropped", Bytes{0x01, 0x06, 0x00, 0x00}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("ImportRemoved");
        RawLog raw;
        raw.add(at(12, 0, 0), c.frame); // first line: removal must relink the list head
        raw.add(at(12, 0, 1), ptuFrame(1013.0, 20.0, 50.0));
        raw.mark(at(12, 0, 2));
        raw.add(at(12, 0, 3), ptuFrame(1000.0, 20.0, 50.0));
        Config cfg;
        cfg.pInst = c.pInst;
        K4 k4;
        ASSERT_TRUE(load(k4, dir, cfg, raw));
        EXPECT_EQ(k4.surfaceList.size(), 1 + c.surfaceRecords);
        EXPECT_EQ(k4.surfaceList.first->prev, nullptr);
        EXPECT_EQ(k4.maxOzonesonde, 0u);
    }
}

TEST(ImportRaw, OnlyAnExactlyRepeatedLineIsDropped)
{
    ScratchDir dir("ImportRepeat");
    RawLog raw;
    const double t = at(12, 0, 0);
    raw.add(t, ptuFrame(1013.0, 20.0, 50.0));
    raw.add(t, ozoneFrame(1, 1.0)); // same batch: kept
    raw.add(t, ozoneFrame(2, 1.0)); // kept
    raw.add(t, ozoneFrame(2, 1.0)); // repeated line: dropped
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, raw));
    EXPECT_EQ(k4.surfaceList.size(), 3u);
    EXPECT_EQ(k4.maxOzonesonde, 2u);
}

TEST(ImportRaw, LineLengthLimits)
{
    // The longest valid frame (an ozone frame with L = 255) imports; one byte more fails.
    Bytes longest(260, 0);
    longest[0] = 0x01;
    longest[1] = 3;
    longest[2] = 255;
    longest[3] = 7;
    Bytes tooLong(261, 0);
    tooLong[0] = 0x01;
    tooLong[1] = 3;
    for (const auto& [frame, ok] : {std::pair{longest, true}, std::pair{tooLong, false}}) {
        SCOPED_TRACE(frame.size());
        ScratchDir dir("ImportLong");
        RawLog raw;
        raw.add(at(12, 0, 0), frame);
        raw.mark(at(12, 0, 1));
        raw.add(at(12, 0, 2), ptuFrame(1000.0, 20.0, 50.0));
        K4 k4;
        EXPECT_EQ(load(k4, dir, Config{}, raw), ok);
        EXPECT_EQ(k4.hasFlight(), ok);
        if (ok) {
            EXPECT_EQ(k4.surfaceList.first->raw.size(), 260u);
        }
    }
}

TEST(ImportRaw, TokensAroundTheFrame)
{
    // Separators of any kind and number, an odd last digit ignored, tokens after
    // the frame ignored.
    std::string frame = rawLine(at(12, 0, 0), ptuFrame(1013.0, 20.0, 50.0));
    frame = frame.substr(frame.rfind(' ') + 1);
    frame.erase(frame.size() - 2);
    Bytes longest(260, 0);
    longest[1] = 3;
    longest[3] = 7;
    std::string longestHex = rawLine(at(12, 0, 0), longest);
    longestHex = longestHex.substr(longestHex.rfind(' ') + 1);
    longestHex.erase(longestHex.size() - 2);
    const struct {
        const char* name;
        std::string line;
        std::size_t rawSize; // 0: a PTU record
    } cases[] = {
        {"tokens after the frame", "2024/06/15, 12:00:00.000, " + frame + ", 99 x\r\n", 0},
        {"tabs and an odd last digit", "2024/06/15\t12:00:00.000\t" + frame + "F\n", 0},
        {"leading and doubled separators", ",, 2024/06/15,,12:00:00.000 ,\t" + frame + ",,\r\n", 0},
        {"longest frame and an odd digit", "2024/06/15, 12:00:00.000, " + longestHex + "0\r\n", 260},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("ImportTokens");
        RawLog raw;
        raw.text = c.line;
        K4 k4;
        ASSERT_TRUE(load(k4, dir, Config{}, raw));
        ASSERT_EQ(k4.surfaceList.size(), 1u);
        const FlightRecord& r = *k4.surfaceList.first;
        if (c.rawSize == 0) {
            EXPECT_TRUE(r.isPtu());
            EXPECT_NEAR(r.pressure, 1013.0, 0.01);
        } else {
            EXPECT_EQ(r.raw.size(), c.rawSize);
        }
        EXPECT_EQ(std::llround((r.time - at(12, 0, 0)) * 86400000.0), 0);
    }
}

TEST(ImportRaw, LineLimitHoldsAcrossReadBlocks)
{
    // 4096 characters before "\n" is the longest line taken (padding counts),
    // wherever the line falls: over the end of a read block or last without "\n".
    struct Case {
        const char* name;
        std::size_t length;
        bool last;
        bool ok;
    };
    const Case cases[] = {
        {"longest line over a block end", 4096, false, true},
        {"one more over a block end", 4097, false, false},
        {"longest last line without end", 4096, true, true},
        {"one more as the last line", 4097, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("ImportLineLimit");
        RawLog raw;
        int i = 0;
        while (raw.text.size() < 65536 - 1000)
            raw.add(plusSeconds(at(12, 0, 0), i++), ptuFrame(1013.0, 20.0, 50.0));
        raw.mark(plusSeconds(at(12, 0, 0), i++));
        std::string line = rawLine(plusSeconds(at(12, 0, 0), i++), ptuFrame(1000.0, 20.0, 50.0));
        line.erase(line.size() - 2);
        line.append(c.length - line.size(), ' ');
        raw.text += line;
        if (!c.last) {
            raw.text += "\n";
            raw.add(plusSeconds(at(12, 0, 0), i++), ptuFrame(990.0, 20.0, 50.0));
        }
        K4 k4;
        EXPECT_EQ(load(k4, dir, Config{}, raw), c.ok);
        EXPECT_EQ(k4.flightList.size(), c.ok ? (c.last ? 1u : 2u) : 0u);
    }
}

TEST(ImportRaw, LongLogKeepsEveryRecordInOrder)
{
    // Many read blocks and record blocks, LF and CR LF lines, blank lines, and
    // the date changing at midnight.
    ScratchDir dir("ImportLongLog");
    RawLog raw;
    const double t0 = at(23, 50, 0);
    constexpr std::size_t kSurface = 700;
    constexpr std::size_t kFlight = 2300;
    std::vector<double> times;
    for (std::size_t i = 0; i < kSurface + kFlight; ++i) {
        if (i == kSurface)
            raw.mark(plusSeconds(t0, static_cast<double>(i) - 0.5));
        const double t = plusSeconds(t0, static_cast<double>(i));
        std::string line = rawLine(t, ptuFrame(1000.0, 20.0, 50.0));
        if (i % 3 == 0)
            line.erase(line.size() - 2, 1);
        raw.text += line;
        if (i % 50 == 0)
            raw.text += " \t\r\n\n";
        times.push_back(t);
    }
    ASSERT_GT(raw.text.size(), 2u * 65536u);
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, raw));
    EXPECT_EQ(k4.importedSurfaceCount(), kSurface);
    EXPECT_EQ(k4.importedFlightCount(), kFlight);
    const auto checkOrder = [&] {
        std::size_t i = 0;
        for (const RecordList* list : {&k4.surfaceList, &k4.flightList}) {
            const FlightRecord* previous = nullptr;
            for (const FlightRecord* r = list->first; r; r = r->next, ++i) {
                ASSERT_LT(i, times.size());
                EXPECT_EQ(std::llround((r->time - times[i]) * 86400000.0), 0) << i;
                EXPECT_EQ(r->prev, previous);
                previous = r;
            }
            EXPECT_EQ(list->last, previous);
        }
        EXPECT_EQ(i, times.size());
    };
    checkOrder();
    // A run's removals are undone from the stored records.
    k4.flightList.unlink(k4.flightList.first);
    k4.surfaceList.unlink(k4.surfaceList.last);
    k4.restoreLists();
    checkOrder();
}

TEST(ImportRaw, MalformedLinesFailTheImport)
{
    const char* lines[] = {
        "2024-06-15, 12:00:00.000, 0101\r\n",
        "2024/06/15, 12:0x:00.000, 0101\r\n",
        "2024/13/15, 12:00:00.000, 0101\r\n",
        "garbage\r\n",
        "2024/06/1512:00:00.000, 0101\r\n", // starts with the previous line's date
        "2024/06/15\r\n",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        ScratchDir dir("ImportMalformed");
        RawLog raw = smallLog();
        raw.text += line;
        K4 k4;
        EXPECT_FALSE(load(k4, dir, Config{}, raw));
        EXPECT_TRUE(k4.surfaceList.empty());
        EXPECT_TRUE(k4.flightList.empty());
    }
    K4 k4;
    EXPECT_FALSE(k4.importRaw("/nonexistent/f.raw"));
}

TEST(ImportRaw, AcceptsLfLinesTimesWithoutMillisecondsAndALastLineWithoutEnd)
{
    ScratchDir dir("ImportForms");
    RawLog raw;
    std::string line = rawLine(at(12, 0, 0), ptuFrame(1013.0, 20.0, 50.0));
    line.erase(line.find(".000"), 4);
    raw.text = line.substr(0, line.size() - 2) + "\n";
    raw.text += rawLine(at(12, 0, 1), Bytes{0x00});
    std::string last = rawLine(at(12, 0, 2, 250), ptuFrame(1000.0, 20.0, 50.0));
    raw.text += last.substr(0, last.size() - 2);
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, raw));
    ASSERT_EQ(k4.surfaceList.size(), 1u);
    ASSERT_EQ(k4.flightList.size(), 1u);
    EXPECT_EQ(decodeDateTime(k4.flightList.first->time).millisecond, 250);
}

TEST(ImportRaw, ExtendedGpsVelocityIsLimited)
{
    ScratchDir dir("ImportVelocity");
    RawLog raw;
    raw.add(at(12, 0, 0), gpsFrame({.extended = true, .ve = 1500.0f, .vn = -2000.0f}));
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, raw));
    ASSERT_EQ(k4.surfaceList.size(), 1u);
    EXPECT_TRUE(k4.hasExtendedGps);
    EXPECT_EQ(k4.surfaceList.first->velocityEast, static_cast<double>(999.999f));
    EXPECT_EQ(k4.surfaceList.first->velocityNorth, static_cast<double>(-999.999f));
}

} // namespace oz
