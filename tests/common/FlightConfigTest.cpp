/*
 * Checks how a flight configuration is written to a sectioned key=value file and read back by the
 * recovery read. Tests either write a config and reread it, or craft a file by hand and read it
 * into a preset config, where the preset values show which fields the reader replaced and which it
 * left alone. The sample config and the sample text belong together, input and exact expected
 * bytes, so a change to one needs the matching change to the other. The last test covers the
 * byte-limited text cut by itself.
 */
#include "FlightConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "ProfileFile.h"
#include "TempFolder.h"
#include "TextFormat.h"

namespace oz {

namespace {

// Several numbers carry more digits than the file keeps, so the expected text shows the rounding:
// 1.02346 becomes 1.0235 and 35.26 becomes 35.3. The efficiency table gets a name but no count,
// and ozonesondes 2 to 4 stay unset, which gives the n=0 and the empty values in the expected
// file.
FlightConfig sampleConfig()
{
    FlightConfig cfg;
    cfg.stationName = "Boulder, CO  Table Mesa";
    cfg.stationLat = -33.9;
    cfg.stationLon = -105.25;
    // Lies on a rounding edge: as a double it would print 1234.5, but in single precision it is
    // just above the half and prints 1234.6, as expected below. The flow time 28.45 behaves the
    // same way.
    cfg.stationAlt = 1234.55;
    cfg.launchDate = {2004, 7, 3};
    cfg.sondeId = "S1234";
    cfg.probeId = "P5";
    cfg.pressureInstalled = true;
    cfg.gpsInstalled = false;
    cfg.backgroundTable.name = "9r.bkg";
    cfg.backgroundTable.count = 2;
    cfg.backgroundTable.pressure[0] = 1000.0;
    cfg.backgroundTable.factor[0] = 1.0;
    cfg.backgroundTable.pressure[1] = 500.5;
    cfg.backgroundTable.factor[1] = 1.02346;
    cfg.efficiencyTable.name = "a b.eff";
    cfg.ozonesondes[0] = {"2Z123", 0.035, 28.45};
    cfg.surfacePressure = 840.123;
    cfg.surfaceTemperature = 21.5;
    cfg.surfaceHumidity = 35.26;
    cfg.surfaceOzone[0] = 30.04;
    cfg.standardPressure = 840.5;
    cfg.standardTemperature = 22.0;
    cfg.standardHumidity = 30.0;
    return cfg;
}

// Exact bytes of the written file, line ends included. Table rows are numbered from 00, while
// ozonesonde sections and o3 keys count from 1, so ozonesondes[0] lands in [ozonesonde#1].
const char* const kSampleFile = "[station]\r\n"
                                "name=\"Boulder, CO  Table Mesa\"\r\n"
                                "lat=-33.9000\r\n"
                                "long=-105.2500\r\n"
                                "alt=1234.6\r\n"
                                "date=2004/07/03\r\n"
                                "[radiosonde]\r\n"
                                "sondeID=S1234\r\n"
                                "probeID=P5\r\n"
                                "P_inst=1\r\n"
                                "GPS_inst=0\r\n"
                                "[bkg_corr]\r\n"
                                "file=\"9r.bkg\"\r\n"
                                "n=2\r\n"
                                "00=1000.00, 1.0000\r\n"
                                "01=500.50, 1.0235\r\n"
                                "[pmp_eff]\r\n"
                                "file=\"a b.eff\"\r\n"
                                "n=0\r\n"
                                "[ozonesonde#1]\r\n"
                                "sn=2Z123\r\n"
                                "bkg=0.04\r\n"
                                "flow=28.5\r\n"
                                "[ozonesonde#2]\r\n"
                                "sn=\r\n"
                                "bkg=\r\n"
                                "flow=\r\n"
                                "[ozonesonde#3]\r\n"
                                "sn=\r\n"
                                "bkg=\r\n"
                                "flow=\r\n"
                                "[ozonesonde#4]\r\n"
                                "sn=\r\n"
                                "bkg=\r\n"
                                "flow=\r\n"
                                "[surface]\r\n"
                                "p=840.12\r\n"
                                "t=21.50\r\n"
                                "u=35.3\r\n"
                                "o3#1=30.0\r\n"
                                "o3#2=\r\n"
                                "o3#3=\r\n"
                                "o3#4=\r\n"
                                "[standard]\r\n"
                                "p=840.50\r\n"
                                "t=22.00\r\n"
                                "u=30.0\r\n";

} // namespace

TEST(FlightConfig, WritesEveryKeyInOrderWithItsFormat)
{
    TempFolder dir;
    const std::string path = dir.file("o3_20040703.cfg");
    EXPECT_TRUE(writeFlightConfigFile(sampleConfig(), path));
    EXPECT_EQ(TempFolder::read(path), kSampleFile);
}

// Expected values are those of the file, not of the sample: the altitude comes back as 1234.6, not
// 1234.55, because the digits dropped by the formats are lost.
TEST(FlightConfig, RecoveryReadGetsBackWhatWasWritten)
{
    TempFolder dir;
    const std::string path = dir.file("f.cfg");
    EXPECT_TRUE(writeFlightConfigFile(sampleConfig(), path));

    FlightConfig back;
    back.surfaceOzone[0] = 5.0; // not read by the recovery read
    ASSERT_TRUE(readFlightConfigFile(back, path));
    EXPECT_EQ(back.stationName, "Boulder, CO  Table Mesa");
    EXPECT_FLOAT_EQ(static_cast<float>(back.stationLat), -33.9f);
    EXPECT_FLOAT_EQ(static_cast<float>(back.stationLon), -105.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(back.stationAlt), 1234.6f);
    EXPECT_EQ(back.launchDate.year, 2004);
    EXPECT_EQ(back.launchDate.month, 7);
    EXPECT_EQ(back.launchDate.day, 3);
    EXPECT_EQ(back.sondeId, "S1234");
    EXPECT_EQ(back.probeId, "P5");
    EXPECT_TRUE(back.pressureInstalled);
    EXPECT_FALSE(back.gpsInstalled);
    EXPECT_EQ(back.backgroundTable.name, "9r.bkg");
    ASSERT_EQ(back.backgroundTable.count, 2);
    EXPECT_DOUBLE_EQ(back.backgroundTable.pressure[1], 500.5);
    // Table rows are held to double precision: had 1.0235 passed through a float, it would be off
    // by far more than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(back.backgroundTable.factor[1], 1.0235);
    EXPECT_EQ(back.efficiencyTable.name, "a b.eff");
    EXPECT_EQ(back.efficiencyTable.count, 0);
    EXPECT_EQ(back.ozonesondes[0].serial, "2Z123");
    EXPECT_FLOAT_EQ(static_cast<float>(back.ozonesondes[0].background), 0.04f);
    EXPECT_FLOAT_EQ(static_cast<float>(back.ozonesondes[0].flowTime), 28.5f);
    for (std::size_t n = 1; n < kOzonesondeSlots; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(back.ozonesondes[n].serial, "");
        EXPECT_EQ(back.ozonesondes[n].background, 0.0); // empty value: default 0
        EXPECT_EQ(back.ozonesondes[n].flowTime, 28.0);  // empty value: default 28
    }
    EXPECT_FLOAT_EQ(static_cast<float>(back.surfacePressure), 840.12f);
    EXPECT_FLOAT_EQ(static_cast<float>(back.surfaceHumidity), 35.3f);
    // The file holds o3#1=30.0, yet the 5.0 set before the read is still there.
    EXPECT_EQ(back.surfaceOzone[0], 5.0);
    EXPECT_FLOAT_EQ(static_cast<float>(back.standardPressure), 840.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(back.standardTemperature), 22.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(back.standardHumidity), 30.0f);
}

TEST(FlightConfig, MissingFileReadsFalseAndChangesNothing)
{
    TempFolder dir;
    // Starts from a filled config, since a blank one could not show whether a failed read had
    // reset the fields.
    FlightConfig cfg = sampleConfig();
    EXPECT_FALSE(readFlightConfigFile(cfg, dir.file("none.cfg")));
    EXPECT_FALSE(readFlightConfigFile(cfg, dir.path())) << "a directory";
    EXPECT_EQ(cfg.stationName, "Boulder, CO  Table Mesa");
    EXPECT_EQ(cfg.backgroundTable.count, 2);
}

// Each text is longer than the reader keeps: 40 characters of station name come back as 39, 45 of
// sondeId as 39, 254 of table name as 253 and 20 of serial as 19. The writer does not shorten
// them, so the loss happens on reading.
TEST(FlightConfig, RecoveryReadCutsTextsToTheirFields)
{
    TempFolder dir;
    FlightConfig cfg;
    cfg.stationName = std::string(40, 's');
    cfg.sondeId = std::string(45, 'i');
    cfg.backgroundTable.name = std::string(254, 'b');
    cfg.ozonesondes[0].serial = std::string(20, 'z');
    const std::string path = dir.file("f.cfg");
    EXPECT_TRUE(writeFlightConfigFile(cfg, path));
    EXPECT_EQ(ProfileReadString("station", "name", "", 100, path), std::string(40, 's')) << "written in full";

    FlightConfig back;
    ASSERT_TRUE(readFlightConfigFile(back, path));
    EXPECT_EQ(back.stationName, std::string(39, 's'));
    EXPECT_EQ(back.sondeId, std::string(39, 'i'));
    EXPECT_EQ(back.backgroundTable.name, std::string(253, 'b'));
    EXPECT_EQ(back.ozonesondes[0].serial, std::string(19, 'z'));
}

// The date is split at slashes. Empty parts are skipped, so 2004//7/3 still gives month 7, but a
// part that is no valid number keeps its place and reads 0: x/7/3 gives year 0, month 7, day 3.
// Parts not given are 0 and a fourth part is ignored. 99999 and -1 are out of range and also read
// 0. An empty value leaves the date as it was, while /// sets it to zeros.
TEST(FlightConfig, DateValues)
{
    struct Case {
        const char* value;
        LaunchDate expected;
    };
    const Case cases[] = {
        {"2004/7/3", {2004, 7, 3}},   {"2004", {2004, 0, 0}},    {"2004//7/3", {2004, 7, 3}},
        {"/2004/7/", {2004, 7, 0}},   {"x/7/3", {0, 7, 3}},      {"2004/7a/3", {2004, 0, 3}},
        {"2004/7/3/9", {2004, 7, 3}}, {"99999/-1/3", {0, 0, 3}}, {"\"2004/ 7 /3\"", {2004, 7, 3}},
        {"", {1999, 12, 31}},         {"///", {0, 0, 0}},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string path = dir.write("d.cfg", std::string("[station]\r\ndate=") + c.value + "\r\n");
        FlightConfig cfg;
        // No other case expects this date, so it shows up only if the reader leaves the field
        // alone.
        cfg.launchDate = {1999, 12, 31};
        ASSERT_TRUE(readFlightConfigFile(cfg, path));
        EXPECT_EQ(cfg.launchDate.year, c.expected.year);
        EXPECT_EQ(cfg.launchDate.month, c.expected.month);
        EXPECT_EQ(cfg.launchDate.day, c.expected.day);
    }
}

// Row 00 has no factor, so it gets 1; 01 is trimmed and its third item ignored; 02 holds no
// numbers and reads 0 and 1; 03 has an empty pressure, read as 0; 05 has an empty factor, read as
// 1; 06 overflows and falls back to 0 and 1. Key 04 is absent although n=7 covers it.
TEST(FlightConfig, TableRowsFromAHandEditedFile)
{
    TempFolder dir;
    const std::string path = dir.write("t.cfg", "[bkg_corr]\n"
                                                "file=x.bkg\n"
                                                "n=7\n"
                                                "00=1000.00\n"
                                                "01= 900 ,  0.9 , junk\n"
                                                "02=abc, x\n"
                                                "03=, 1.5\n"
                                                "05=500,\n"
                                                "06=1e999, 1e999\n"
                                                "[pmp_eff]\n"
                                                "n=-3\n");
    FlightConfig cfg;
    cfg.backgroundTable.pressure[4] = 7.0; // a missing row keeps what the table held
    cfg.backgroundTable.factor[4] = 8.0;
    cfg.backgroundTable.pressure[10] = 9.0; // beyond the count: cleared
    // Set above zero so that the 0 checked at the end must come from n=-3, a negative count taken
    // as an empty table.
    cfg.efficiencyTable.count = 3;
    ASSERT_TRUE(readFlightConfigFile(cfg, path));
    const CorrectionTable& t = cfg.backgroundTable;
    ASSERT_EQ(t.count, 7);
    const double pressure[] = {1000, 900, 0, 0, 7, 500, 0};
    const double factor[] = {1, 0.9, 1, 1.5, 8, 1, 1};
    for (std::size_t r = 0; r < 7; ++r) {
        SCOPED_TRACE(r);
        EXPECT_DOUBLE_EQ(t.pressure[r], pressure[r]);
        EXPECT_DOUBLE_EQ(t.factor[r], factor[r]);
    }
    EXPECT_EQ(t.pressure[10], 0.0);
    EXPECT_EQ(cfg.efficiencyTable.count, 0);
}

// The count 70 is cut to 64, so rows 64 to 69 of the file are passed over. Row r holds pressure
// 1000 - r and a factor with r as its decimals, so row 63 must give 937 and 1.63.
TEST(FlightConfig, CountAboveSixtyFourReadsSixtyFourRows)
{
    TempFolder dir;
    std::string text = "[pmp_eff]\r\nn=70\r\n";
    for (int r = 0; r < 70; ++r) {
        text += formatC("%02d=%d, 1.%02d\r\n", r, 1000 - r, r);
    }
    const std::string path = dir.write("t.cfg", text);
    FlightConfig cfg;
    ASSERT_TRUE(readFlightConfigFile(cfg, path));
    ASSERT_EQ(cfg.efficiencyTable.count, 64);
    EXPECT_DOUBLE_EQ(cfg.efficiencyTable.pressure[63], 937.0);
    EXPECT_DOUBLE_EQ(cfg.efficiencyTable.factor[63], 1.63);
}

// Writing updates keys in an existing file and does not remove the surplus ones. Row 02 of the
// first write is still there after the second, but n=1 keeps the reader from it: the count, not
// the presence of keys, decides what belongs to the table.
TEST(FlightConfig, RewriteWithFewerRowsLeavesSurplusKeysThatAreNotRead)
{
    TempFolder dir;
    const std::string path = dir.file("f.cfg");
    FlightConfig cfg = sampleConfig();
    cfg.backgroundTable.count = 3;
    cfg.backgroundTable.pressure[2] = 100.0;
    cfg.backgroundTable.factor[2] = 1.1;
    EXPECT_TRUE(writeFlightConfigFile(cfg, path));

    cfg.backgroundTable.count = 1;
    cfg.stationName = "Second";
    EXPECT_TRUE(writeFlightConfigFile(cfg, path));
    EXPECT_EQ(ProfileReadString("bkg_corr", "02", "", 255, path), "100.00, 1.1000");
    EXPECT_EQ(ProfileReadInt("bkg_corr", "n", -1, path), 1);

    FlightConfig back;
    ASSERT_TRUE(readFlightConfigFile(back, path));
    EXPECT_EQ(back.stationName, "Second");
    EXPECT_EQ(back.backgroundTable.count, 1);
    EXPECT_EQ(back.backgroundTable.pressure[2], 0.0);
    // The file keeps its own order: rewritten keys stay where they stood.
    const std::string text = TempFolder::read(path);
    EXPECT_LT(text.find("name=\"Second\""), text.find("[radiosonde]"));
}

// The limit counts bytes, not characters. é takes two bytes: with a limit of 3 only its first byte
// would fit after ab, so the cut moves back to ab; with 4 it fits whole. The three-byte € after a
// needs 4 bytes and is dropped at 3. A run of continuation bytes has no character start to go back
// to and is cut at the limit.
TEST(FlightConfig, CutTextNeverSplitsACharacter)
{
    struct Case {
        const char* text;
        std::size_t max;
        const char* expected;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc"},
        {"abc", 3, "abc"},
        {"", 0, ""},
        {"ab\xC3\xA9z", 3, "ab"}, // é would be cut in two
        {"ab\xC3\xA9z", 4, "ab\xC3\xA9"},
        {"a\xE2\x82\xAC", 3, "a"},               // €
        {"\x80\x80\x80\x80\x80", 2, "\x80\x80"}, // not UTF-8: a plain cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cutText(c.text, c.max), c.expected);
    }
}

} // namespace oz
