// `o3 --replay`: the headless front end over the engine.

#include <gtest/gtest.h>

#include <cstdlib>

#include "AcqTestSupport.h"
#include "Replay.h"
#ifdef OZ_HAVE_SONDESIM
#include "Sondesim.h"
#endif

namespace oz {

using namespace acqtest;

TEST(Replay, CommandLineWithoutReplayOrWithBadInput)
{
    TempDir dir;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(o3Command({}, out, err), 2);
    EXPECT_EQ(o3Command({"--replay", dir.file("none.raw")}, out, err), 2);
    EXPECT_EQ(o3Command({"--replay", dir.file("none.raw"), "--out", dir.file("x"), "--settings", dir.file("s.ini")},
                        out, err),
              1);
    EXPECT_EQ(o3Command({"--replay", "a.raw", "--out", "b", "--bogus"}, out, err), 2);
    std::fclose(out);
    std::fclose(err);
}

TEST(Replay, RefusesToOverwriteItsInput)
{
    TempDir dir;
    std::ofstream(dir.file("f.raw")) << "2024/06/01, 12:00:00.000, 00\r\n";
    ReplayOptions o{dir.file("f.raw"), dir.file("f"), dir.file("s.ini"), ""};
    ReplaySummary s;
    std::string error;
    EXPECT_FALSE(runReplay(o, s, error));
    EXPECT_EQ(readFile(dir.file("f.raw")), "2024/06/01, 12:00:00.000, 00\r\n");
}

#ifdef OZ_HAVE_SONDESIM

namespace {

double truthTime(const std::string& truth, const char* key)
{
    const std::string text = ProfileReadString("flight", key, "", 99, truth);
    DateTimeFields f;
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d.%d", &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second,
                    &f.millisecond) != 7) {
        return 0.0;
    }
    return encodeDateTime(f);
}

} // namespace

TEST(Replay, SondesimFlightsReplayFaithfully)
{
    struct Case {
        const char* name;
        bool noPressure;
        bool extended;
        int sondes;
    };
    const Case cases[] = {{"standard", false, false, 1}, {"no pressure", true, false, 1}, {"extended", false, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        sondesim::Options o;
        o.noPressure = c.noPressure;
        o.extendedGps = o.extendedPtu = c.extended;
        o.sondes = c.sondes;
        o.ozoneSubtype = c.extended ? 2 : 1;
        o.burstHpa = 100;
        std::string error;
        ASSERT_TRUE(sondesim::writeFlight(o, dir.file("sim"), error)) << error;
        ReplayOptions ro{dir.file("sim.raw"), dir.file("out"), dir.file("o3.ini"), ""};
        ReplaySummary s;
        ASSERT_TRUE(runReplay(ro, s, error)) << error;
        EXPECT_EQ(readFile(dir.file("out.raw")), readFile(dir.file("sim.raw")));
        const double launch = truthTime(dir.file("sim.truth"), "launch");
        const double burst = truthTime(dir.file("sim.truth"), "burst");
        ASSERT_TRUE(s.launched);
        EXPECT_LT(std::fabs(s.launchTime - launch) * kSecondsPerDay, 60.0);
        if (!c.noPressure) {
            ASSERT_TRUE(s.burst);
            EXPECT_GE(s.burstTime, burst);
            EXPECT_LT((s.burstTime - burst) * kSecondsPerDay, 120.0);
        }
        EXPECT_GT(s.windPoints, 10u);
        EXPECT_EQ(s.checkFailures, 0u);
        EXPECT_FALSE(readFile(dir.file("out.wnd")).empty());
        // Launch wrote the checkpoint into the settings given; End cleared it.
        EXPECT_EQ(ProfileReadInt("recovery", "active", -1, dir.file("o3.ini")), 0);
        EXPECT_NE(formatSummary(s).find("launch: "), std::string::npos);
    }
}

TEST(Replay, WithoutSettingsTheUsersFileIsNeverWritten)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("cfg/ozonesounding"));
    const std::string user = dir.file("cfg/ozonesounding/o3.ini");
    const std::string text = "[acq]\r\nlaunchDetPr=2\r\n";
    std::ofstream(user, std::ios::binary) << text;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.file("cfg").c_str(), 1);
    sondesim::Options o;
    o.burstHpa = 300;
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, dir.file("sim"), error)) << error;
    std::FILE* out = std::tmpfile();
    const int rc = o3Command({"--replay", dir.file("sim.raw"), "--out", dir.file("out")}, out, stderr);
    std::fclose(out);
    if (old) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readFile(user), text);
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.raw")));
}

#endif

} // namespace oz
