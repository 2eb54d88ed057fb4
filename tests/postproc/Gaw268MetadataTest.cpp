// The per-sonde inputs of the modern processing from the flight's sidecar.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "SondeMetadata.h"

namespace oz {

namespace {

std::string tempPath(const char* name)
{
    return "/tmp/gaw268meta_" + std::to_string(::getpid()) + "_" + name;
}

const char* const kComplete = "[ozonesonde2]\r\n"
                              "ib0=0.021\r\nib1=0.064\r\nib2=0.030\r\n"
                              "solutionType=SST1.0\r\nsolutionVolume=3.0\r\nsondeMaker=SPC\r\nsondeModel=6A\r\n"
                              "flowCalTemperature=21.5\r\nflowCalHumidity=35\r\nflowCalPressure=990.0\r\n"
                              "flowCalPumpTemperature=24.0\r\npumpTemperatureLocation=box\r\nib1Minutes=21.25\r\n";

std::string without(const std::string& text, const std::string& key)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        const std::string line = text.substr(pos, end - pos);
        if (line.rfind(key + "=", 0) != 0)
            out += line + "\r\n";
        pos = end + 2;
    }
    return out;
}

} // namespace

TEST(Gaw268MetadataTest, ReadsEveryKeyOfItsSonde)
{
    const std::string meta = tempPath("a.meta");
    std::ofstream(meta) << kComplete;
    Gaw268::SondeInputs in;
    EXPECT_EQ(readSondeMetadata("", meta, 1, in), "");
    EXPECT_EQ(in.ib0, 0.021);
    EXPECT_EQ(in.ib1, 0.064);
    EXPECT_EQ(in.ib2, 0.030);
    EXPECT_EQ(in.solution, Gaw268::Solution::Sst10);
    EXPECT_EQ(in.solutionVolume, 3.0);
    EXPECT_EQ(in.maker, Gaw268::SondeMaker::Spc);
    EXPECT_EQ(in.flowCalTemperature, 21.5);
    EXPECT_EQ(in.flowCalHumidity, 35.0);
    EXPECT_EQ(in.flowCalPressure, 990.0);
    EXPECT_EQ(in.flowCalPumpTemperature, 24.0);
    EXPECT_EQ(in.location, Gaw268::PumpLocation::Box);
    EXPECT_EQ(in.ib1Seconds, 1275.0);
    // Another sonde's section gives nothing for this one.
    const std::string message = readSondeMetadata("", meta, 0, in);
    EXPECT_NE(message.find("'ib0' of ozonesonde 1"), std::string::npos) << message;
    std::remove(meta.c_str());
}

// Each needed key, when absent, is named with its sonde; none is made up.
TEST(Gaw268MetadataTest, MissingKeyIsNamed)
{
    const std::string meta = tempPath("b.meta");
    for (const char* key : {"ib0", "ib1", "solutionType", "solutionVolume", "sondeMaker", "flowCalTemperature",
                            "flowCalHumidity", "flowCalPressure", "pumpTemperatureLocation"}) {
        SCOPED_TRACE(key);
        std::ofstream(meta) << without(kComplete, key);
        Gaw268::SondeInputs in;
        const std::string message = readSondeMetadata("", meta, 1, in);
        EXPECT_NE(message.find(std::string("'") + key + "' of ozonesonde 2 is missing"), std::string::npos) << message;
    }
    // These three have their published defaults, kept apart from a value given.
    std::ofstream(meta) << without(without(without(kComplete, "flowCalPumpTemperature"), "ib1Minutes"), "ib2");
    Gaw268::SondeInputs in;
    EXPECT_EQ(readSondeMetadata("", meta, 1, in), "");
    EXPECT_LT(in.flowCalPumpTemperature, -273.15);
    EXPECT_LT(in.ib1Seconds, 0.0);
    EXPECT_LT(in.ib2, 0.0);
    std::remove(meta.c_str());
}

TEST(Gaw268MetadataTest, UnreadableValueIsNamed)
{
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"ib0", "low"},
        {"solutionType", "SST2.0"},
        {"sondeMaker", "Vaisala"},
        {"solutionVolume", "-1"},
        {"flowCalPressure", "0"},
        {"pumpTemperatureLocation", "lid"},
        // Values no prepared cell shows: each once gave a total of inf, 0 or 875 DU with status ok.
        {"ib0", "1e308"},
        {"ib0", "-5"},
        {"ib1", "2"},
        {"ib2", "-0.1"},
        {"ib1Minutes", "-10"},
        {"flowCalTemperature", "1e308"},
        {"flowCalTemperature", "-60"},
        {"flowCalPumpTemperature", "70"},
        {"flowCalHumidity", "-3"},
        {"flowCalHumidity", "150"},
        {"flowCalPressure", "1200"},
        {"flowCalPressure", "nan"},
        {"solutionVolume", "inf"},
    };
    const std::string meta = tempPath("c.meta");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        std::ofstream(meta) << without(kComplete, c.key) << c.key << "=" << c.value << "\r\n";
        Gaw268::SondeInputs in;
        const std::string message = readSondeMetadata("", meta, 1, in);
        EXPECT_NE(message.find(std::string("'") + c.key + "' of ozonesonde 2 does not read"), std::string::npos)
            << message;
    }
    std::remove(meta.c_str());
}

// A key the processing does not know is a typing error to show, not to pass over.
TEST(Gaw268MetadataTest, UnknownKeyIsNamed)
{
    const std::string meta = tempPath("u.meta");
    std::ofstream(meta) << kComplete << "ibo=0.02\r\n";
    Gaw268::SondeInputs in;
    const std::string message = readSondeMetadata("", meta, 1, in);
    EXPECT_NE(message.find("'ibo'"), std::string::npos) << message;
    EXPECT_NE(message.find("[ozonesonde2]"), std::string::npos) << message;
    std::remove(meta.c_str());
}

// The keys an editor offers: each number has a range, each choice its list, and
// the values the key list calls good read.
TEST(Gaw268MetadataTest, KeyListWithRanges)
{
    struct Case {
        const char* key;
        const char* good;
        const char* bad;
    };
    const Case cases[] = {
        {"ib0", "0.03", "1.5"},
        {"ib2", "0", "-0.01"},
        {"ib1Minutes", "20", "-1"},
        {"solutionType", "sst0.1", "SST2"},
        {"sondeMaker", "EN-SCI", "Vaisala"},
        {"flowCalHumidity", "100", "100.5"},
        {"flowCalPressure", "500", "499"},
        {"pumpTemperatureLocation", "glued", "lid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const SondeMetadataKey* k = findSondeMetadataKey(c.key);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(checkSondeMetadataValue(*k, c.good), "");
        EXPECT_NE(checkSondeMetadataValue(*k, c.bad), "");
    }
    EXPECT_EQ(findSondeMetadataKey("slowShare"), nullptr);
    EXPECT_EQ(sondeMetadataKeys().size(), 13u);
}

// The solution may be given once for the station in [woudc]; the sonde's own key wins.
TEST(Gaw268MetadataTest, SolutionFallsBackToTheArchiveSection)
{
    const std::string meta = tempPath("d.meta");
    const std::string settings = tempPath("d.ini");
    std::ofstream(meta) << without(without(kComplete, "solutionType"), "solutionVolume");
    std::ofstream(settings) << "[woudc]\r\nsolutionType=SST0.5\r\nsolutionVolume=2.5\r\n";
    Gaw268::SondeInputs in;
    EXPECT_EQ(readSondeMetadata(settings, meta, 1, in), "");
    EXPECT_EQ(in.solution, Gaw268::Solution::Sst05);
    EXPECT_EQ(in.solutionVolume, 2.5);
    std::ofstream(meta) << kComplete;
    EXPECT_EQ(readSondeMetadata(settings, meta, 1, in), "");
    EXPECT_EQ(in.solution, Gaw268::Solution::Sst10);
    EXPECT_EQ(in.solutionVolume, 3.0);
    std::remove(meta.c_str());
    std::remove(settings.c_str());
}

TEST(Gaw268MetadataTest, WrittenKeysReadBack)
{
    const std::string meta = tempPath("e.meta");
    std::remove(meta.c_str());
    Gaw268::SondeInputs out;
    out.ib0 = 0.0312;
    out.ib1 = 0.0871;
    out.maker = Gaw268::SondeMaker::Ensci;
    out.solution = Gaw268::Solution::Sst01;
    out.ib1Seconds = 1500.0;
    out.flowCalHumidity = 12.5;
    out.location = Gaw268::PumpLocation::Internal;
    ASSERT_TRUE(writeSondeMetadata(meta, 3, out, "Z"));
    Gaw268::SondeInputs in;
    EXPECT_EQ(readSondeMetadata("", meta, 3, in), "");
    EXPECT_EQ(in.ib0, 0.0312);
    EXPECT_EQ(in.ib1, 0.0871);
    EXPECT_EQ(in.maker, Gaw268::SondeMaker::Ensci);
    EXPECT_EQ(in.solution, Gaw268::Solution::Sst01);
    EXPECT_EQ(in.ib1Seconds, 1500.0);
    EXPECT_EQ(in.flowCalHumidity, 12.5);
    std::remove(meta.c_str());
}

} // namespace oz
