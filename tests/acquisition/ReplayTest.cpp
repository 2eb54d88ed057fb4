// `o3 --replay`: the headless front end over the engine.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "AcqTestSupport.h"
#include "O3Settings.h"
#include "RawLog.h"
#include "Replay.h"
#ifdef OZ_HAVE_SONDESIM
#include "Sondesim.h"
#include "TornLines.h"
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

// Hostile options and failing files: each ends with a message and status 1,
// and leaves the inputs as they were.
TEST(Replay, InputsOutputsAndReadErrorsEndWithAMessage)
{
    struct Case {
        const char* name;
        std::vector<std::string> extraArgs; // after --replay RAW
        const char* message;
        bool needsDevFull;
    };
    const Case cases[] = {
        {"raw log that is a folder",
         {"--replay", "@folder", "--cfg", "@in.cfg", "--out", "@out"},
         "o3: Unable to read the raw log @folder: Is a directory\n",
         false},
        {"output over the input configuration",
         {"--replay", "@in.raw", "--cfg", "@x.cfg", "--out", "@x"},
         "o3: The output would overwrite the flight configuration being replayed.\n",
         false},
        {"output over the settings",
         {"--replay", "@in.raw", "--settings", "@y.cfg", "--out", "@y"},
         "o3: The output would overwrite the settings file.\n",
         false},
        {"settings with a flight to resume",
         {"--replay", "@in.raw", "--settings", "@pending.ini", "--out", "@out"},
         "o3: The settings file @pending.ini holds a flight waiting to be resumed.\nGive the replay another "
         "settings file, or none.\n",
         false},
        {"raw output on a full disk",
         {"--replay", "@in.raw", "--settings", "@s.ini", "--out", "@fullraw"},
         "o3: Unable to write the output @fullraw.*: No space left on device\n4 raw-log writes and 0 log-line "
         "writes failed.\n",
         true},
        {"log output on a full disk",
         {"--replay", "@in.raw", "--settings", "@s.ini", "--out", "@fullptu"},
         "o3: Unable to write the output @fullptu.*: No space left on device\n0 raw-log writes and 3 log-line "
         "writes failed.\n",
         true},
    };
    const bool devFull = ::access("/dev/full", W_OK) == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsDevFull && !devFull) {
            continue;
        }
        TempDir dir;
        const auto at_ = [&](std::string text) {
            for (std::size_t i; (i = text.find('@')) != std::string::npos;) {
                text.replace(i, 1, dir.file(""));
            }
            return text;
        };
        FlightConfig cfg;
        cfg.stationAlt = 1500;
        ASSERT_TRUE(writeFlightConfigFile(cfg, dir.file("in.cfg")));
        ASSERT_TRUE(writeFlightConfigFile(cfg, dir.file("x.cfg")));
        ASSERT_TRUE(writeFlightConfigFile(cfg, dir.file("y.cfg")));
        std::filesystem::create_directory(dir.file("folder"));
        {
            FilePtr raw(std::fopen(dir.file("in.raw").c_str(), "wb"));
            const Bytes ptu = ptuFrame(850, 20, 50, 6);
            const Bytes mark{0x00};
            ASSERT_TRUE(writeRawRecord(raw.get(), at(12, 0, 0), ptu.data(), ptu.size()));
            ASSERT_TRUE(writeRawRecord(raw.get(), at(12, 0, 1), mark.data(), mark.size()));
            ASSERT_TRUE(writeRawRecord(raw.get(), at(12, 0, 2), ptu.data(), ptu.size()));
        }
        ASSERT_TRUE(writeRecoveryCheckpoint(dir.file("pending.ini"), dir.file("interrupted"), at(12, 0, 0)));
        std::filesystem::create_symlink("/dev/full", dir.file("fullraw.raw"));
        std::filesystem::create_symlink("/dev/full", dir.file("fullptu.ptu"));
        const std::string inputs = readFile(dir.file("x.cfg")) + readFile(dir.file("pending.ini"));

        std::vector<std::string> args;
        for (const std::string& a : c.extraArgs) {
            args.push_back(at_(a));
        }
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(o3Command(args, out, err), 1);
        std::rewind(err);
        std::string message;
        for (int ch; (ch = std::fgetc(err)) != EOF;) {
            message.push_back(static_cast<char>(ch));
        }
        std::fclose(out);
        std::fclose(err);
        EXPECT_EQ(message, at_(c.message));
        EXPECT_EQ(readFile(dir.file("x.cfg")) + readFile(dir.file("pending.ini")), inputs);
    }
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

// A line torn with the next line's start run on behind it costs that line
// alone: torn before the flight mark, it used to take the mark along, and the
// whole flight was replayed as surface data without a launch.
TEST(Replay, TornLinesCostTheirOwnRecordsAlone)
{
    TempDir dir;
    sondesim::Options o;
    o.sondes = 2;
    o.seed = 7;
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, dir.file("sim"), error)) << error;
    const std::string text = readFile(dir.file("sim.raw"));
    const double launch = truthTime(dir.file("sim.truth"), "launch");
    const struct {
        const char* name;
        int every;       // every Nth line torn, 0: none
        bool beforeMark; // the line before the flight mark torn
    } cases[] = {
        {"every 1500th line", 1500, false},
        {"every 40th line", 40, false},
        {"only the line before the flight mark", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const torn::TornLog log = torn::tearLines(text, c.every, c.beforeMark);
        ASSERT_TRUE(log.markFound);
        const std::string name = "torn" + std::to_string(c.every);
        std::filesystem::copy_file(dir.file("sim.cfg"), dir.file(name + ".cfg"),
                                   std::filesystem::copy_options::overwrite_existing);
        {
            FilePtr f(std::fopen(dir.file(name + ".raw").c_str(), "wb"));
            ASSERT_EQ(std::fwrite(log.text.data(), 1, log.text.size(), f.get()), log.text.size());
        }
        ReplayOptions ro{dir.file(name + ".raw"), dir.file(name + "out"), dir.file("o3.ini"), ""};
        ReplaySummary s;
        ASSERT_TRUE(runReplay(ro, s, error)) << error;
        EXPECT_EQ(s.unreadable, log.tears);
        EXPECT_EQ(s.records, log.lines - log.tears);
        ASSERT_TRUE(s.launched);
        EXPECT_LT(std::fabs(s.launchTime - launch) * kSecondsPerDay, 60.0);
        EXPECT_TRUE(s.burst);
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

// One writer per BASE: a replay refuses a BASE another one holds, and writes
// nothing there; the lock file goes with the replay that held it.
TEST(Replay, SecondWriterOfOneBaseIsRefused)
{
    TempDir dir;
    sondesim::Options o;
    o.burstHpa = 300;
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, dir.file("sim"), error)) << error;
    ReplayOptions ro{dir.file("sim.raw"), dir.file("out"), dir.file("o3.ini"), ""};
    ReplaySummary s;
    {
        // Another replay at work on the same BASE.
        const int held = ::open(dir.file("out.lock").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        EXPECT_FALSE(runReplay(ro, s, error));
        EXPECT_NE(error.find("Another replay is writing " + dir.file("out") + ".*"), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.raw")));
        ::close(held);
    }
    ASSERT_TRUE(runReplay(ro, s, error)) << error;
    EXPECT_EQ(readFile(dir.file("out.raw")), readFile(dir.file("sim.raw")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.lock")));
}

// A raw log whose PC clock was set back an hour mid-flight: the replay says so,
// as ozproc marks such a flight unsound; a steady clock says nothing.
TEST(Replay, ClockSteppedBackIsSaid)
{
    TempDir dir;
    sondesim::Options o;
    o.burstHpa = 300;
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, dir.file("sim"), error)) << error;
    // Every line from the middle on an hour earlier ("yyyy/mm/dd, hh:...").
    std::string text = readFile(dir.file("sim.raw"));
    std::size_t line = text.find('\n', text.size() / 2) + 1;
    for (; line < text.size(); line = text.find('\n', line) + 1) {
        const int hour = std::stoi(text.substr(line + 12, 2));
        ASSERT_GE(hour, 1);
        const std::string earlier = (hour <= 10 ? "0" : "") + std::to_string(hour - 1);
        text.replace(line + 12, 2, earlier);
    }
    std::ofstream(dir.file("stepped.raw"), std::ios::binary) << text;
    std::filesystem::copy_file(dir.file("sim.cfg"), dir.file("stepped.cfg"));
    const struct Case {
        const char* raw;
        bool warned;
    } cases[] = {{"sim.raw", false}, {"stepped.raw", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(o3Command({"--replay", dir.file(c.raw), "--out", dir.file(std::string("out-") + c.raw), "--settings",
                             dir.file("o3.ini")},
                            out, err),
                  0);
        std::rewind(err);
        std::string said;
        for (int ch; (ch = std::fgetc(err)) != EOF;)
            said += static_cast<char>(ch);
        std::fclose(out);
        std::fclose(err);
        EXPECT_EQ(said.find("o3: warning: The PC clock stepped back 359") != std::string::npos, c.warned) << said;
    }
}

#endif

} // namespace oz
