#include "O3Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DateTime.h"
#include "ProfileFile.h"
#include "TempFolder.h"

namespace oz {

TEST(O3Settings, NoFileGivesEveryDefault)
{
    TempFolder dir;
    const std::string file = dir.file("o3.ini");
    const O3StartSettings s = readO3StartSettings(file);
    const FlightConfig& c = s.config;
    EXPECT_EQ(c.stationName, "Eskerfield");
    EXPECT_DOUBLE_EQ(c.stationLat, 40.0);
    EXPECT_DOUBLE_EQ(c.stationLon, -105.0);
    EXPECT_DOUBLE_EQ(c.stationAlt, 1720.0);
    EXPECT_EQ(c.sondeId, "S0000");
    EXPECT_EQ(c.probeId, "P00000000000");
    EXPECT_TRUE(c.pressureInstalled);
    EXPECT_TRUE(c.gpsInstalled);
    EXPECT_EQ(c.backgroundTable.name, "9r.bkg");
    EXPECT_EQ(c.efficiencyTable.name, "9r.eff");
    EXPECT_EQ(c.backgroundTable.count, 0);
    EXPECT_EQ(c.efficiencyTable.count, 0);
    for (std::size_t n = 0; n < kOzonesondeSlots; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(c.ozonesondes[n].serial, "");
        EXPECT_EQ(c.ozonesondes[n].background, 0.0);
        EXPECT_EQ(c.ozonesondes[n].flowTime, 29.0);
        EXPECT_EQ(c.surfaceOzone[n], 0.0);
    }
    EXPECT_EQ(c.surfacePressure, 0.0);
    EXPECT_EQ(s.port, 1);
    EXPECT_EQ(s.baud, 1200);
    EXPECT_EQ(s.windInterval, 10);
    EXPECT_EQ(s.reqSFC, 0);
    EXPECT_DOUBLE_EQ(s.launchDetPr, 3.0);
    EXPECT_DOUBLE_EQ(s.launchDetHgt, 10.0);
    EXPECT_EQ(s.burstDet, 10u);

    const O3DialogSettings d = readO3DialogSettings(file);
    EXPECT_EQ(d.files, "o3_yyyymmdd");
    EXPECT_EQ(d.alog, 1);
    EXPECT_EQ(d.windInterval, 10);
    EXPECT_FALSE(recoveryActive(file));
    EXPECT_EQ(recoveryFile(file), "");
}

TEST(O3Settings, StartReadOfAHandEditedFile)
{
    TempFolder dir;
    const std::string file = dir.write("o3.ini", "[STATION]\n"
                                                 "Name=\"  Boulder, CO  \"\n"
                                                 "lat=39.99\n"
                                                 "[radiosonde]\n"
                                                 "P_inst=0\n"
                                                 "GPS_inst=abc\n"
                                                 "[ozonesonde]\n"
                                                 "bkg_corr=\"/data/tables/my table.bkg\"\n"
                                                 "[ozonesonde#2]\n"
                                                 "sn=2Z5\n"
                                                 "bkg=\n"
                                                 "flow=\n"
                                                 "[ozonesonde#3]\n"
                                                 "flow=30.5\n"
                                                 "[acq]\n"
                                                 "port=4\n"
                                                 "baud=9600\n"
                                                 "reqSFC=5\n"
                                                 "launchDetPr=2.5\n"
                                                 "launchDetHgt=\n"
                                                 "burstDet=3\n");
    const O3StartSettings s = readO3StartSettings(file);
    EXPECT_EQ(s.config.stationName, "  Boulder, CO  ");
    EXPECT_FLOAT_EQ(static_cast<float>(s.config.stationLat), 39.99f);
    EXPECT_DOUBLE_EQ(s.config.stationLon, -105.0);
    EXPECT_FALSE(s.config.pressureInstalled);
    EXPECT_FALSE(s.config.gpsInstalled) << "a value without digits reads as 0";
    EXPECT_EQ(s.config.backgroundTable.name, "/data/tables/my table.bkg");
    EXPECT_EQ(s.config.ozonesondes[1].serial, "2Z5");
    EXPECT_EQ(s.config.ozonesondes[1].background, 0.0);
    EXPECT_EQ(s.config.ozonesondes[1].flowTime, 29.0);
    EXPECT_FLOAT_EQ(static_cast<float>(s.config.ozonesondes[2].flowTime), 30.5f);
    EXPECT_EQ(s.port, 4);
    EXPECT_EQ(s.baud, 9600);
    EXPECT_EQ(s.reqSFC, 5);
    EXPECT_DOUBLE_EQ(s.launchDetPr, 2.5);
    EXPECT_DOUBLE_EQ(s.launchDetHgt, 10.0);
    EXPECT_EQ(s.burstDet, 3u);
}

TEST(O3Settings, StoredWindIntervalOfZeroOrBelowIsTakenAsTen)
{
    struct Case {
        const char* value;
        std::int32_t start;
        std::int32_t dialog;
    };
    const Case cases[] = {{"-5", 10, -5}, {"0", 10, 0}, {"", 10, 0}, {"1", 1, 1}, {"30", 30, 30}};
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string file = dir.write("o3.ini", std::string("[acq]\r\nwindInterval=") + c.value + "\r\n");
        EXPECT_EQ(readO3StartSettings(file).windInterval, c.start);
        // The dialog shows the stored value; its own check refuses a negative one.
        EXPECT_EQ(readO3DialogSettings(file).windInterval, c.dialog);
    }
}

TEST(O3Settings, NegativeBurstThresholdIsTakenAsTheDefault)
{
    TempFolder dir;
    const std::string file = dir.write("o3.ini", "[acq]\r\nburstDet=-1\r\n");
    EXPECT_EQ(readO3StartSettings(file).burstDet, 10u);
}

TEST(O3Settings, LongTextsAreCutToTheirFields)
{
    TempFolder dir;
    const std::string file = dir.write("o3.ini", "[station]\r\nname=\"" + std::string(50, 'n') +
                                                     "\"\r\n[radiosonde]\r\nsondeID=" + std::string(50, 'i') +
                                                     "\r\n[ozonesonde]\r\npump_eff=" + std::string(300, 'e') +
                                                     "\r\n[ozonesonde#1]\r\nsn=" + std::string(30, 's') + "\r\n");
    const O3StartSettings s = readO3StartSettings(file);
    EXPECT_EQ(s.config.stationName, std::string(40, 'n'));
    EXPECT_EQ(s.config.sondeId, std::string(40, 'i'));
    EXPECT_EQ(s.config.efficiencyTable.name, std::string(254, 'e'));
    EXPECT_EQ(s.config.ozonesondes[0].serial, std::string(20, 's'));
}

TEST(O3Settings, ConfirmedDialogWritesReadBackAtTheNextStart)
{
    TempFolder dir;
    const std::string file =
        dir.write("o3.ini", "; station settings\r\n[acq]\r\nfiles=flight_yyyymmdd\r\nreqSFC=3\r\n");
    FlightConfig cfg;
    cfg.stationName = "Table Mesa, Boulder";
    cfg.stationLat = 39.9912;
    cfg.stationLon = -105.2617;
    cfg.stationAlt = 1234.55;
    cfg.sondeId = "S1";
    cfg.probeId = "P2";
    cfg.pressureInstalled = false;
    cfg.gpsInstalled = true;
    cfg.backgroundTable.name = "/t/a.bkg";
    cfg.efficiencyTable.name = "/t/a.eff";
    cfg.ozonesondes[0] = {"2Z1", 0.04, 28.45};
    cfg.ozonesondes[2] = {"", -1.0, -1.0}; // the dialog's marks of an empty slot
    writeO3ConfigSettings(file, cfg, 3, "4800", false, 0);

    EXPECT_EQ(ProfileReadString("station", "alt", "", 255, file), "1234.6");
    EXPECT_EQ(ProfileReadString("station", "name", "", 255, file), "Table Mesa, Boulder");
    EXPECT_EQ(ProfileReadString("ozonesonde#3", "bkg", "x", 255, file), "");
    EXPECT_EQ(ProfileReadString("ozonesonde#1", "flow", "", 255, file), "28.5");
    EXPECT_EQ(ProfileReadString("ozonesonde", "bkg_corr", "", 255, file), "/t/a.bkg");

    const O3StartSettings s = readO3StartSettings(file);
    EXPECT_EQ(s.config.stationName, cfg.stationName);
    EXPECT_FLOAT_EQ(static_cast<float>(s.config.stationLat), 39.9912f);
    EXPECT_FALSE(s.config.pressureInstalled);
    EXPECT_TRUE(s.config.gpsInstalled);
    EXPECT_EQ(s.config.efficiencyTable.name, "/t/a.eff");
    EXPECT_EQ(s.config.ozonesondes[0].serial, "2Z1");
    EXPECT_FLOAT_EQ(static_cast<float>(s.config.ozonesondes[0].flowTime), 28.5f);
    EXPECT_EQ(s.config.ozonesondes[2].flowTime, 29.0);
    EXPECT_EQ(s.port, 3);
    EXPECT_EQ(s.baud, 4800);
    EXPECT_EQ(s.reqSFC, 3);
    EXPECT_EQ(s.windInterval, 10);

    const O3DialogSettings d = readO3DialogSettings(file);
    EXPECT_EQ(d.files, "flight_yyyymmdd");
    EXPECT_EQ(d.alog, 0);
    EXPECT_EQ(d.windInterval, 0);
    EXPECT_EQ(TempFolder::read(file).rfind("; station settings\r\n[acq]\r\nfiles=flight_yyyymmdd\r\nreqSFC=3\r\n", 0),
              0u);
}

TEST(O3Settings, EmptyFilesPatternReadsAsTheDefault)
{
    TempFolder dir;
    const std::string file = dir.write("o3.ini", "[acq]\r\nfiles=\r\n");
    EXPECT_EQ(readO3DialogSettings(file).files, "o3_yyyymmdd");
}

TEST(O3Settings, RecoveryCheckpoint)
{
    TempFolder dir;
    const std::string file = dir.file("o3.ini");
    const std::string base = "/home/op/flights/o3 20040703";
    const double launch = encodeDateTime({2004, 7, 3, 23, 59, 59, 999});
    ASSERT_TRUE(writeRecoveryCheckpoint(file, base, launch));
    EXPECT_EQ(TempFolder::read(file), "[recovery]\r\nactive=1\r\nfile=\"" + base + "\"\r\ndate=20040703\r\n");
    EXPECT_TRUE(recoveryActive(file));
    EXPECT_EQ(recoveryFile(file), base);

    const O3ResumeSettings r = readO3ResumeSettings(file);
    EXPECT_TRUE(r.alog);
    EXPECT_EQ(r.port, 1);
    EXPECT_EQ(r.baud, 1200);

    clearRecoveryActive(file);
    EXPECT_FALSE(recoveryActive(file));
    EXPECT_EQ(recoveryFile(file), base);
}

// Every message about a port says which device the number names and in
// which settings file, by its full path, that is set.
TEST(O3Settings, PortsSectionAndTheNoteOfEveryPortMessage)
{
    TempFolder dir;
    const std::string file = dir.file("o3.ini");
    EXPECT_EQ(o3PortDevice(file, 1), "/dev/ttyS0");
    EXPECT_EQ(o3PortDevice(file, 48), "/dev/ttyUSB15");
    EXPECT_EQ(o3PortDevice(file, 49), "/dev/ttyACM0");
    EXPECT_EQ(o3PortDevice(file, 65), "");
    EXPECT_FALSE(writeO3PortDevice(file, 0, "/dev/pts/3"));
    ASSERT_TRUE(writeO3PortDevice(file, 7, "/dev/serial/by-id/usb-FTDI_A1-if00-port0"));
    EXPECT_EQ(TempFolder::read(file), "[ports]\r\nCOM7=/dev/serial/by-id/usb-FTDI_A1-if00-port0\r\n");
    EXPECT_EQ(readO3PortDevice(file, 7), "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    EXPECT_EQ(readO3PortDevice(file, 8), "");
    EXPECT_EQ(o3PortDevice(file, 7), "/dev/serial/by-id/usb-FTDI_A1-if00-port0");

    struct Case {
        const char* name;
        std::string settings;
        int port;
        std::string note;
    };
    const Case cases[] = {
        {"mapped", file, 7,
         "COM7 is /dev/serial/by-id/usb-FTDI_A1-if00-port0 (COM7 in section [ports] of " + file + ")."},
        {"fixed map", file, 34, "COM34 is /dev/ttyUSB1 (no COM34 entry in section [ports] of " + file + ")."},
        {"no such port", file, 0, "COM0 is no serial port; ports are set in section [ports] of " + file + "."},
        {"a relative settings name made full", "rel/o3.ini", 2,
         "COM2 is /dev/ttyS1 (no COM2 entry in section [ports] of " +
             (std::filesystem::current_path() / "rel/o3.ini").string() + ")."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(o3PortSettingsNote(c.settings, c.port), c.note);
    }
}

// A first start names the packaged neutral tables; a name the operator has
// stored, even an empty one, stays.
TEST(O3Settings, FirstStartTablesAreThePackagedOnes)
{
    TempFolder dir;
    const std::string data = dir.path() + "/share";
    std::filesystem::create_directories(data + "/tables");
    (void)dir.write("share/tables/neutral.bkg", "1000.0   1.000\r\n");
    (void)dir.write("share/tables/neutral.eff", "1000.0   1.000\r\n");
    struct Case {
        const char* name;
        std::string ini;
        std::string folder;
        std::string bkg, eff;
    };
    const Case cases[] = {
        {"no settings yet", "", data, data + "/tables/neutral.bkg", data + "/tables/neutral.eff"},
        {"names stored", "[ozonesonde]\nbkg_corr=\"my.bkg\"\npump_eff=\"\"\n", data, "my.bkg", ""},
        {"one stored", "[ozonesonde]\npump_eff=x.eff\n", data, data + "/tables/neutral.bkg", "x.eff"},
        {"no data folder", "", "", "9r.bkg", "9r.eff"},
        {"a data folder without the tables", "", dir.path(), "9r.bkg", "9r.eff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.write("o3.ini", c.ini);
        FlightConfig cfg = readO3StartSettings(file).config;
        applyFirstStartTables(cfg, file, c.folder);
        EXPECT_EQ(cfg.backgroundTable.name, c.bkg);
        EXPECT_EQ(cfg.efficiencyTable.name, c.eff);
    }
}

} // namespace oz
