#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "CorrectionTable.h"
#include "DateTime.h"
#include "FlightConfig.h"
#include "Numbers.h"
#include "ProfileFile.h"
#include "RawLog.h"
#include "RawLogReader.h"
#include "Sondesim.h"
#include "TextFormat.h"

namespace oz {

using namespace sondesim;
namespace fs = std::filesystem;

namespace {

class SondesimFiles : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("sondesim_files_" + std::to_string(::getpid()) + "_" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string base(const std::string& name) const { return (m_dir / name).string(); }

    static Options shortFlight()
    {
        Options o;
        o.surfaceMinutes = 1.0;
        o.burstHpa = 300.0;
        o.sondes = 2;
        return o;
    }

    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path m_dir;
};

} // namespace

TEST_F(SondesimFiles, RawLogReadsBackRecordByRecordWithTheFlightMarkBetweenThePhases)
{
    const Options o = shortFlight();
    std::string error;
    ASSERT_TRUE(writeFlight(o, base("f"), error)) << error;
    const Flight flight(o);

    std::FILE* file = std::fopen((base("f") + ".raw").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<std::uint8_t> buffer(kRawReadBufferSize);
    double time = 0.0;
    std::size_t count = 0;
    std::size_t index = 0;
    std::size_t records = 0;
    bool markSeen = false;
    RawLogReader reader(file, RawLogDialect::Strict);
    RawLogRecord record;
    while (reader.next(buffer, record) == RawLogStep::Record) {
        time = record.time;
        count = record.bytes.size();
        ++records;
        if (records == flight.surfaceFrameCount() + 1) {
            ASSERT_EQ(count, 1u);
            EXPECT_EQ(buffer[0], 0);
            EXPECT_EQ(diffMilliseconds(flight.timeOf(flight.flightMarkMs()), time), 0);
            markSeen = true;
            continue;
        }
        ASSERT_LT(index, flight.frames().size());
        const SimFrame& f = flight.frames()[index++];
        ASSERT_EQ(count, f.frame.length) << "record " << records;
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<long>(count), f.frame.bytes.begin()));
        ASSERT_EQ(diffMilliseconds(flight.timeOf(f.ms), time), 0);
    }
    std::fclose(file);
    EXPECT_TRUE(markSeen);
    EXPECT_EQ(index, flight.frames().size());

    // Lines end in CR LF and the first one carries the start date and time.
    const std::string text = contents(base("f") + ".raw");
    EXPECT_EQ(text.rfind("2025/06/15, 17:00:00.", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_NE(text.find("17:00:59.950, 00\r\n"), std::string::npos);
}

TEST_F(SondesimFiles, ConfigurationAndTablesReadBackAsGenerated)
{
    Options o = shortFlight();
    o.noGps = true;
    std::string error;
    ASSERT_TRUE(writeFlight(o, base("f"), error)) << error;
    const Flight flight(o);
    const FlightConfig& expected = flight.config();

    FlightConfig cfg;
    ASSERT_TRUE(readFlightConfigFile(cfg, base("f") + ".cfg"));
    EXPECT_DOUBLE_EQ(cfg.stationLat, 40.0);
    EXPECT_DOUBLE_EQ(cfg.stationLon, -105.0);
    EXPECT_DOUBLE_EQ(cfg.stationAlt, 1720.0);
    EXPECT_EQ(cfg.launchDate.year, 2025);
    EXPECT_TRUE(cfg.pressureInstalled);
    EXPECT_FALSE(cfg.gpsInstalled);
    EXPECT_FLOAT_EQ(cfg.surfacePressure, expected.surfacePressure);
    EXPECT_FLOAT_EQ(cfg.surfaceTemperature, expected.surfaceTemperature);
    EXPECT_FLOAT_EQ(cfg.surfaceHumidity, expected.surfaceHumidity);
    EXPECT_EQ(cfg.backgroundTable.name, "f.bkg");
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(cfg.ozonesondes[k].serial, expected.ozonesondes[k].serial);
        if (!expected.ozonesondes[k].serial.empty()) {
            // The values the generator computed with are those of the file (read back in single precision).
            EXPECT_FLOAT_EQ(cfg.ozonesondes[k].background, expected.ozonesondes[k].background);
            EXPECT_FLOAT_EQ(cfg.ozonesondes[k].flowTime, expected.ozonesondes[k].flowTime);
        }
    }
    EXPECT_EQ(ProfileReadString("standard", "p", "", 100, base("f") + ".cfg"),
              formatC("%1.2f", expected.standardPressure));
    EXPECT_EQ(ProfileReadString("surface", "o3#1", "", 100, base("f") + ".cfg"),
              formatC("%1.1f", expected.surfaceOzone[0]));

    struct TableCase {
        const char* ext;
        const CorrectionTable& inConfig;
        const CorrectionTable& generated;
    };
    const TableCase tables[] = {{".bkg", cfg.backgroundTable, expected.backgroundTable},
                                {".eff", cfg.efficiencyTable, expected.efficiencyTable}};
    for (const TableCase& t : tables) {
        SCOPED_TRACE(t.ext);
        CorrectionTable file;
        ASSERT_EQ(readCorrectionTable(file, base("f") + t.ext), TableReadResult::Read);
        ASSERT_EQ(file.count, t.generated.count);
        ASSERT_EQ(t.inConfig.count, t.generated.count);
        for (std::size_t i = 0; i < file.count; ++i) {
            EXPECT_EQ(file.pressure[i], t.generated.pressure[i]);
            EXPECT_EQ(file.factor[i], t.generated.factor[i]);
            EXPECT_EQ(t.inConfig.pressure[i], t.generated.pressure[i]);
            EXPECT_EQ(t.inConfig.factor[i], t.generated.factor[i]);
        }
    }
}

TEST_F(SondesimFiles, TruthFileCarriesFlightColumnsAndWinds)
{
    Options o = shortFlight();
    o.burstHpa = 20.0;
    std::string error;
    ASSERT_TRUE(writeFlight(o, base("f"), error)) << error;
    const Flight flight(o);
    const Truth& t = flight.truth();
    const std::string path = base("f") + ".truth";
    auto read = [&](const char* section, const std::string& key) {
        return ProfileReadString(section, key, "missing", 200, path);
    };
    const DateTimeFields launch = decodeDateTime(t.launch);
    EXPECT_EQ(read("flight", "launch"),
              formatC("%04d/%02d/%02d %02d:%02d:%02d.%03d", launch.year, launch.month, launch.day, launch.hour,
                      launch.minute, launch.second, launch.millisecond));
    EXPECT_EQ(read("flight", "launch"), "2025/06/15 17:02:00.000");
    EXPECT_NE(read("flight", "burst"), "missing");
    EXPECT_NEAR(leadingDouble(read("flight", "burstPressure")), 20.0, 0.01);
    EXPECT_NEAR(leadingDouble(read("flight", "surfacePressure")), t.surfacePressure, 0.005);
    EXPECT_NEAR(leadingDouble(read("flight", "surfaceTemperature")), t.surfaceTemperature, 0.005);
    EXPECT_NEAR(leadingDouble(read("flight", "surfaceHumidity")), t.surfaceHumidity, 0.05);
    for (const char* section : {"ozonesonde#1", "ozonesonde#2"}) {
        SCOPED_TRACE(section);
        const double column = leadingDouble(read(section, "column"));
        const double above = leadingDouble(read(section, "above"));
        EXPECT_NEAR(column, t.column, 0.005);
        EXPECT_NEAR(above, t.above, 0.005);
        EXPECT_NEAR(leadingDouble(read(section, "total")), column + above, 0.011);
    }
    EXPECT_EQ(read("ozonesonde#3", "column"), "missing");
    // Winds at a few altitudes between the ground and the burst.
    EXPECT_EQ(read("wind", "alt01000"), "missing"); // below the ground of 1720 m
    for (const char* key : {"alt02000", "alt03000", "alt05000", "alt10000", "alt15000", "alt20000", "alt25000"}) {
        SCOPED_TRACE(key);
        const std::string value = read("wind", key);
        ASSERT_NE(value, "missing");
        const double speed = leadingDouble(value);
        const double direction = leadingDouble(value.substr(value.find(',') + 1));
        double e = 0.0, n = 0.0;
        flight.atmosphere().wind(leadingDouble(std::string(key).substr(3)), e, n);
        EXPECT_NEAR(speed, std::hypot(e, n), 0.005);
        EXPECT_GE(direction, 0.0);
        EXPECT_LT(direction, 360.0);
    }
    EXPECT_EQ(read("wind", "alt30000"), "missing"); // above the burst
}

TEST_F(SondesimFiles, SameSeedSameBytesAndOlderKeysDoNotSurvive)
{
    const Options o = shortFlight();
    std::string error;
    ASSERT_TRUE(writeFlight(o, base("a"), error)) << error;
    fs::create_directories(m_dir / "b");
    // A configuration left by another flight under the same name.
    EXPECT_TRUE(ProfileWriteString("stale", "key", "old", (m_dir / "b" / "a").string() + ".cfg"));
    ASSERT_TRUE(writeFlight(o, (m_dir / "b" / "a").string(), error)) << error;
    for (const char* ext : {".raw", ".cfg", ".bkg", ".eff", ".truth"}) {
        SCOPED_TRACE(ext);
        const std::string first = contents(base("a") + ext);
        EXPECT_FALSE(first.empty());
        EXPECT_EQ(first, contents((m_dir / "b" / "a").string() + ext));
    }
    Options other = o;
    other.seed = 99;
    ASSERT_TRUE(writeFlight(other, base("c"), error)) << error;
    EXPECT_NE(contents(base("a") + ".raw"), contents(base("c") + ".raw"));
}

TEST_F(SondesimFiles, FailuresAreReported)
{
    std::string error;
    EXPECT_FALSE(writeFlight(shortFlight(), (m_dir / "missing" / "f").string(), error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    Options bad = shortFlight();
    bad.sondes = 5;
    EXPECT_FALSE(writeFlight(bad, base("f"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(base("f") + ".raw"));
}

} // namespace oz
