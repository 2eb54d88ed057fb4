// ozproc --batch in process: options, messages, exit status, exports, preferences.

#include <gtest/gtest.h>

#include <filesystem>

#include "Batch.h"
#include "Export.h"
#include "ExportRegistry.h"
#include "FlightFixture.h"
#include "K4.h"
#include "Preferences.h"
#include "TextFormat.h"

namespace oz {

using namespace fixture;

namespace {

// Writes F1.raw and F1.cfg; returns the raw path.
std::string writeFlight(const ScratchDir& dir, const Config& cfg = Config{}, const std::string& name = "F1")
{
    dir.write(name + ".cfg", cfg.text());
    return dir.write(name + ".raw", batchFlight().text);
}

} // namespace

TEST(Batch, HelpAndUsageErrors)
{
    const BatchRun help = batch({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"--settings", "--cfg", "--export", "--out-dir", "--surface", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    // Every export says what it writes; the usage wraps them, so spaces are squeezed.
    std::string flat;
    for (char c : help.out) {
        if (c == '\n')
            c = ' ';
        if (c != ' ' || flat.empty() || flat.back() != ' ')
            flat += c;
    }
    for (const ExportFormat& f : exportFormats()) {
        EXPECT_FALSE(std::string_view(f.help).empty()) << f.name;
        EXPECT_NE(flat.find(f.help), std::string::npos) << f.help;
    }

    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--frobnicate", "a.raw"},
        {"--export", "o3,pdf", "a.raw"},
        {"--export", "", "a.raw"},
        {"--surface", "maybe", "a.raw"},
        {"a.raw", "--settings"},
        {"--cfg", "x.cfg", "a.raw", "b.raw"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args.empty() ? "no arguments" : args.front());
        const BatchRun r = batch(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Usage: ozproc --batch"), std::string::npos);
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(Batch, SummaryAndExportsBesideTheRawFile)
{
    ScratchDir dir("BatchExports");
    const std::string raw = writeFlight(dir);
    const BatchRun r = batch({"--settings", dir.file("ozproc.ini"), "--export", "o3,winds,all", raw});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Launch detected by PTU at 09:00:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Burst detected by PTU at 09:02:30.000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Ozonesonde #1 (SN001) total ozone:\n  Measured = "), std::string::npos);
    EXPECT_NE(r.out.find("  Residual = "), std::string::npos);
    EXPECT_NE(r.out.find("  Total = "), std::string::npos);
    for (const char* ext : {".o3csv", ".wcsv", ".csv"}) {
        SCOPED_TRACE(ext);
        const std::string text = readFile(dir.file(std::string("F1") + ext));
        EXPECT_EQ(text.rfind("ORVANE 9R-K4 Post Processor Output, version 1.0.2.4\r\n", 0), 0u);
        EXPECT_NE(text.find("Source file = " + raw + "\r\n"), std::string::npos);
        EXPECT_NE(text.find("Config file = " + dir.file("F1.cfg") + "\r\n"), std::string::npos);
    }
    // The same flight computed in process exports the same file.
    K4 k4;
    ASSERT_EQ(importFlight(k4, PostPreferences{}, raw, dir.file("F1.cfg")), FlightLoad::Loaded);
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    std::string summary;
    for (char c : launchBurstSummary(k4))
        summary += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_NE(readFile(dir.file("F1.o3csv")).find(summary), std::string::npos);
}

TEST(Batch, OutDirCfgOptionAndUnwritableExports)
{
    ScratchDir dir("BatchOutDir");
    const std::string raw = writeFlight(dir);
    std::filesystem::rename(dir.file("F1.cfg"), dir.file("other.cfg"));
    const BatchRun missing = batch({"--settings", dir.file("ozproc.ini"), raw});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("Flight config not found, load aborted."), std::string::npos);

    std::filesystem::create_directories(dir.path() / "out");
    const BatchRun r = batch({"--settings", dir.file("ozproc.ini"), "--cfg", dir.file("other.cfg"), "--export", "all",
                              "--out-dir", dir.file("out"), raw});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(readFile(dir.file("out/F1.csv")).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("F1.csv")));

    const BatchRun unwritable = batch({"--settings", dir.file("ozproc.ini"), "--cfg", dir.file("other.cfg"), "--export",
                                       "o3", "--out-dir", dir.file("missing/dir"), raw});
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_NE(unwritable.err.find("Unable to open file to export data."), std::string::npos);
}

TEST(Batch, LoadFailuresAndTheWorstStatusOfSeveralFlights)
{
    ScratchDir dir("BatchFailures");
    const std::string good = writeFlight(dir);
    Config badCfg;
    badCfg.writeEff = false;
    const std::string badConfig = writeFlight(dir, badCfg, "F2");
    const std::string badData = writeFlight(dir, Config{}, "F3");
    dir.write("F3.raw", "not a line\r\n2024/06/15\r\n"); // no line holds a record
    Config lowSurface;
    lowSurface.sfcP = 499.9;
    const std::string failing = writeFlight(dir, lowSurface, "F4");

    const BatchRun r2 = batch({"--settings", dir.file("ozproc.ini"), badConfig});
    EXPECT_EQ(r2.status, 2);
    EXPECT_NE(r2.err.find("Error loading flight config, load aborted."), std::string::npos);
    const BatchRun r3 = batch({"--settings", dir.file("ozproc.ini"), badData});
    EXPECT_EQ(r3.status, 2);
    EXPECT_NE(r3.err.find("Error loading flight data, load aborted."), std::string::npos);

    // A failed computation still exports, as the window does.
    const BatchRun r4 = batch({"--settings", dir.file("ozproc.ini"), "--export", "o3", failing});
    EXPECT_EQ(r4.status, 1);
    EXPECT_NE(r4.err.find("Surface pressure invalid."), std::string::npos);
    EXPECT_NE(r4.err.find("Error calculating total ozone data."), std::string::npos);
    EXPECT_FALSE(readFile(dir.file("F4.o3csv")).empty());

    const BatchRun all = batch({"--settings", dir.file("ozproc.ini"), good, failing, badData});
    EXPECT_EQ(all.status, 2);
    EXPECT_NE(all.out.find("Flight " + good), std::string::npos);
    EXPECT_NE(all.out.find("Flight " + failing), std::string::npos);
}

TEST(Batch, SurfacePromptsAreAnsweredByPolicyAndPrintedAsNotes)
{
    ScratchDir dir("BatchSurface");
    Config cfg;
    cfg.sfcP = 1009.0;
    const std::string raw = writeFlight(dir, cfg);
    const BatchRun keep = batch({"--settings", dir.file("ozproc.ini"), "--export", "o3", raw});
    EXPECT_EQ(keep.status, 0);
    EXPECT_NE(keep.err.find("note: Surface Pressure:\nSurface pressure saved in file = 1009.00\nMeasured surface "
                            "pressure = 1013.00\n\nSave the new measured pressure? No\n"),
              std::string::npos)
        << keep.err;
    const std::string kept = readFile(dir.file("F1.o3csv"));
    const BatchRun measured =
        batch({"--settings", dir.file("ozproc.ini"), "--surface", "measured", "--export", "o3", raw});
    EXPECT_EQ(measured.status, 0);
    EXPECT_NE(measured.err.find("pressure? Yes\n"), std::string::npos);
    EXPECT_NE(readFile(dir.file("F1.o3csv")), kept); // the first layer starts from the measured pressure
}

TEST(Batch, PreferencesComeFromTheSettingsFile)
{
    ScratchDir dir("BatchPrefs");
    const std::string raw = writeFlight(dir);
    // A table without the station's band.
    dir.write("other.toz", "[0-10s]\r\nP Jan\r\n5 1 1 1 1 1 40 1 1 1 1 1 1 0\r\n");
    dir.write("ozproc.ini", "[pref]\r\nendFlt=p\r\nendFltPr=400\r\nshowAll=no\r\n[o3]\r\nresidual=Table\r\n"
                            "residualTable=\"" +
                                dir.file("other.toz") + "\"\r\n");
    const BatchRun r = batch({"--settings", dir.file("ozproc.ini"), raw});
    EXPECT_EQ(r.status, 0) << r.err;
    // Burst: the lowest pressure before the first record below 400 hPa (405 hPa at 09:02:10).
    EXPECT_NE(r.out.find("Burst detected by PTU at 09:02:10.000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Residual = 0.0  (TABLE)"), std::string::npos) << r.out;
}

// A residual table that cannot be read fails the computation with its message.
TEST(Batch, UnreadableResidualTableIsAnError)
{
    ScratchDir dir("BatchNoTable");
    const std::string raw = writeFlight(dir);
    dir.write("ozproc.ini", "[o3]\r\nresidual=Table\r\nresidualTable=\"" + dir.file("none.toz") + "\"\r\n");
    const BatchRun r = batch({"--settings", dir.file("ozproc.ini"), raw});
    EXPECT_EQ(r.status, kBatchProcessFailed) << r.err;
    EXPECT_NE(r.err.find("Unable to read the residual ozone table " + dir.file("none.toz") + "."), std::string::npos)
        << r.err;
}

TEST(Preferences, ReadingTheSettingsFile)
{
    struct Case {
        const char* name;
        std::string text;
        void (*check)(const PostPreferences&);
    };
    const Case cases[] = {
        {"defaults", "",
         [](const PostPreferences& p) {
             EXPECT_FALSE(p.launchByGps);
             EXPECT_DOUBLE_EQ(p.launchAscentRate, 2.0);
             EXPECT_FALSE(p.endAtPressure);
             EXPECT_FALSE(p.endAtAltitude);
             EXPECT_TRUE(p.showAll);
             EXPECT_DOUBLE_EQ(p.filterField, 0.0);
             EXPECT_FALSE(p.residualByTable);
         }},
        {"end at pressure and altitude", "[pref]\nendFlt=pa\nendFltPr=10\nendFltAlt=25000\nlDet=GPS\nLPfilter=12.34\n",
         [](const PostPreferences& p) {
             EXPECT_TRUE(p.endAtPressure);
             EXPECT_TRUE(p.endAtAltitude);
             EXPECT_DOUBLE_EQ(p.endPressureField, 10.0);
             EXPECT_DOUBLE_EQ(p.endAltitudeField, 25000.0);
             EXPECT_TRUE(p.launchByGps);
             EXPECT_DOUBLE_EQ(p.filterField, 12.3);
         }},
        {"upper-case P turns nothing on", "[pref]\nendFlt=P\n",
         [](const PostPreferences& p) { EXPECT_FALSE(p.endAtPressure); }},
        {"ascent rate 0", "[pref]\nlDetVal=0\n",
         [](const PostPreferences& p) { EXPECT_DOUBLE_EQ(p.launchAscentRate, 0.0); }},
        {"ascent rate of letters", "[pref]\nlDetVal=fast\nLPfilter=-3\n",
         [](const PostPreferences& p) {
             EXPECT_DOUBLE_EQ(p.launchAscentRate, 2.0);
             EXPECT_DOUBLE_EQ(p.filterField, 0.0);
         }},
        {"show all in capitals", "[pref]\nshowAll=YES\n", [](const PostPreferences& p) { EXPECT_TRUE(p.showAll); }},
        {"show all other word", "[pref]\nshowAll=yep\n", [](const PostPreferences& p) { EXPECT_FALSE(p.showAll); }},
        {"residual table with blanks in its path", "[o3]\nresidual=Table\nresidualTable=\"/a b/c.toz\"\n",
         [](const PostPreferences& p) {
             EXPECT_TRUE(p.residualByTable);
             EXPECT_EQ(p.residualTablePath, "/a b/c.toz");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("Preferences");
        c.check(readPostPreferences(dir.write("ozproc.ini", c.text)));
    }
}

// Save Prefs writes every key, in its order and format; what it writes reads
// back as the same preferences, and the file's other keys stay.
TEST(Preferences, WrittenPreferencesReadBack)
{
    PostPreferences all;
    all.launchByGps = true;
    all.launchAscentRate = 3.25;
    all.endAtPressure = true;
    all.endAtAltitude = true;
    all.endPressureField = 10.0;
    all.endAltitudeField = 25000.0;
    all.showAll = false;
    all.filterField = 12.5;
    all.residualByTable = true;
    all.residualTablePath = "/a b/c.toz";
    PostPreferences altitudeOnly;
    altitudeOnly.endAtAltitude = true;
    altitudeOnly.endAltitudeField = 30000.0;
    altitudeOnly.residualTablePath = "/kept/while/cmr.toz";
    struct Case {
        const char* name;
        PostPreferences prefs;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"defaults", PostPreferences{}, "",
         "[pref]\r\nlDet=ptu\r\nlDetVal=2.00\r\nendFlt=\r\nendFltPr=0.00\r\nendFltAlt=0.0\r\nshowAll=yes\r\n"
         "LPfilter=0.0\r\n[o3]\r\nresidual=cmr\r\nresidualTable=\"\"\r\n"},
        {"every key set", all, "",
         "[pref]\r\nlDet=gps\r\nlDetVal=3.25\r\nendFlt=pa\r\nendFltPr=10.00\r\nendFltAlt=25000.0\r\nshowAll=no\r\n"
         "LPfilter=12.5\r\n[o3]\r\nresidual=table\r\nresidualTable=\"/a b/c.toz\"\r\n"},
        {"in place among other keys", altitudeOnly, "[ports]\r\nCOM1=/dev/pts/3\r\n[pref]\r\nshowAll=no\r\nmine=1\r\n",
         "[ports]\r\nCOM1=/dev/pts/3\r\n[pref]\r\nshowAll=yes\r\nmine=1\r\nlDet=ptu\r\nlDetVal=2.00\r\nendFlt=a\r\n"
         "endFltPr=0.00\r\nendFltAlt=30000.0\r\nLPfilter=0.0\r\n[o3]\r\nresidual=cmr\r\n"
         "residualTable=\"/kept/while/cmr.toz\"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("PreferencesWrite");
        const std::string path = dir.file("ozproc.ini");
        if (!c.before.empty())
            dir.write("ozproc.ini", c.before);
        ASSERT_TRUE(writePostPreferences(c.prefs, path));
        EXPECT_EQ(readFile(path), c.after);
        const PostPreferences back = readPostPreferences(path);
        EXPECT_EQ(back.launchByGps, c.prefs.launchByGps);
        EXPECT_DOUBLE_EQ(back.launchAscentRate, c.prefs.launchAscentRate);
        EXPECT_EQ(back.endAtPressure, c.prefs.endAtPressure);
        EXPECT_EQ(back.endAtAltitude, c.prefs.endAtAltitude);
        EXPECT_DOUBLE_EQ(back.endPressureField, c.prefs.endPressureField);
        EXPECT_DOUBLE_EQ(back.endAltitudeField, c.prefs.endAltitudeField);
        EXPECT_EQ(back.showAll, c.prefs.showAll);
        EXPECT_DOUBLE_EQ(back.filterField, c.prefs.filterField);
        EXPECT_EQ(back.residualByTable, c.prefs.residualByTable);
        EXPECT_EQ(back.residualTablePath, c.prefs.residualTablePath);
    }
}

TEST(Preferences, ImportRulesFollowThePressureSensor)
{
    struct Case {
        bool p, g;
        bool expectP, expectG, byGps;
    };
    const Case cases[] = {
        {true, true, true, true, false},
        {false, true, false, true, true},
        {true, false, true, false, false},
        // Neither: the window's boxes end with the pressure sensor and no GPS.
        {false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p << c.g);
        K4 k4;
        k4.launchByGps = !c.byGps;
        k4.pressureOffset = 3.0;
        k4.config.pressureInstalled = c.p;
        k4.config.gpsInstalled = c.g;
        applyImportRules(k4);
        EXPECT_EQ(k4.config.pressureInstalled, c.expectP);
        EXPECT_EQ(k4.config.gpsInstalled, c.expectG);
        EXPECT_EQ(k4.launchByGps, c.byGps);
        EXPECT_EQ(k4.useStandardSurface, c.byGps);
        EXPECT_DOUBLE_EQ(k4.pressureOffset, 0.0);
    }
}

} // namespace oz

namespace oz {

using namespace fixture;

// An export never replaces a file the run reads or another export of the run:
// a raw log named sounding.csv was once replaced by its own all-data export,
// and two flights of one name into one --out-dir overwrote each other.
TEST(Batch, ExportsReplaceNoInputAndNoOtherExport)
{
    ScratchDir dir("BatchCollisions");
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    std::filesystem::create_directories(dir.path() / "out");
    const std::string flight = batchFlight().text;
    const std::string cfg = Config{}.text();
    const std::string rawCsv = dir.write("sounding.csv", flight);
    dir.write("sounding.cfg", cfg);
    const std::string rawA = dir.write("a/F.raw", flight);
    dir.write("a/F.cfg", cfg);
    const std::string rawB = dir.write("b/F.raw", flight);
    dir.write("b/F.cfg", cfg);
    const std::string settings = dir.file("ozproc.ini");
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string refused;  // the export not written
        std::string namedToo; // the other path its message names
        std::string kept;     // a file that must keep its content
        std::string written;  // an export that must be written
    } cases[] = {
        {"raw log named like its export", {"--export", "all", rawCsv}, rawCsv, rawCsv + " (raw log)", rawCsv, ""},
        {"raw log named like its export, the folder named another way",
         {"--export", "all", "--out-dir", (dir.path() / "a" / "..").string(), rawCsv},
         (dir.path() / "a" / ".." / "sounding.csv").string(),
         rawCsv + " (raw log)",
         rawCsv,
         ""},
        {"two flights of one name into one folder",
         {"--export", "o3", "--out-dir", dir.file("out"), rawA, rawB},
         dir.file("out") + "/F.o3csv",
         rawA,
         "",
         dir.file("out") + "/F.o3csv"},
        {"two flights of one name, each in its folder",
         {"--export", "o3", rawA, rawB},
         "",
         "",
         "",
         dir.file("b/F.o3csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.file("out/F.o3csv"));
        std::vector<std::string> args{"--settings", settings};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchRun r = batch(args);
        if (c.refused.empty()) {
            EXPECT_EQ(r.status, kBatchOk) << r.err;
            EXPECT_EQ(r.err.find("Not exported"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, kBatchUsageOrLoad) << r.err;
            EXPECT_NE(r.err.find(c.refused + ": Not exported: "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.namedToo), std::string::npos) << r.err;
        }
        if (!c.kept.empty()) {
            EXPECT_EQ(readFile(c.kept), flight);
        }
        if (!c.written.empty()) {
            EXPECT_TRUE(std::filesystem::exists(c.written));
        }
    }
}

// The PC clock set back during a flight (summer time on a clock kept in local
// time) once gave 40.5 DU instead of 338.8 with exit 0: a step back of more
// than 1 s is reported, the run ends with status 1 and the totals are marked.
TEST(Batch, PcClockSteppingBackIsReported)
{
    const struct Case {
        const char* name;
        double backSeconds; // the rows from the 10th on are dated this much earlier
        bool reported;
    } cases[] = {
        // Rows are 5 s apart and a row's last record comes 2 s after its first:
        // a shift of s seconds steps the clock back by s - 3 s.
        {"no step", 0.0, false},
        {"a step back of 1 s is tolerated", 4.0, false},
        {"a step back of 2 s", 5.0, true},
        {"an hour back", 3603.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("BatchClock");
        dir.write("F.cfg", Config{}.text());
        const RawLog raw = batchFlight(c.backSeconds);
        const BatchRun r =
            batch({"--settings", dir.file("ozproc.ini"), "--export", "o3", dir.write("F.raw", raw.text)});
        EXPECT_EQ(r.status, c.reported ? kBatchProcessFailed : kBatchOk) << r.err;
        EXPECT_EQ(r.err.find("The PC clock stepped back") != std::string::npos, c.reported) << r.err;
        EXPECT_EQ(r.out.find("(UNSOUND: PC clock stepped back)") != std::string::npos, c.reported) << r.out;
        const std::string exported = readFile(dir.file("F.o3csv"));
        EXPECT_EQ(exported.find("(UNSOUND: PC clock stepped back)") != std::string::npos, c.reported);
    }
}

} // namespace oz

namespace oz {

using namespace fixture;

TEST(Batch, ReferenceTotalAddsOneLinePerSondeAndNothingElse)
{
    ScratchDir dir("BatchReference");
    const std::string raw = writeFlight(dir);
    const std::string ini = dir.file("ozproc.ini");
    const BatchRun plain = batch({"--settings", ini, raw});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("  Reference = "), std::string::npos);

    K4 k4;
    ASSERT_EQ(importFlight(k4, PostPreferences{}, raw, dir.file("F1.cfg")), FlightLoad::Loaded);
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    const double sondeTotal = k4.measuredOzone[0] + k4.residualOzone[0];
    ASSERT_GT(sondeTotal, 0.0);

    struct Case {
        std::vector<std::string> options;
        std::string line;
    };
    const Case cases[] = {
        {{"--reference-total", "320"},
         formatC("  Reference = 320.0, normalisation factor = %1.3f\n", 320.0 / sondeTotal)},
        {{"--reference-total", "287.5", "--reference-instrument", "Dobson 131"},
         formatC("  Reference = 287.5 (Dobson 131), normalisation factor = %1.3f\n", 287.5 / sondeTotal)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = {"--settings", ini};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(raw);
        const BatchRun r = batch(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The plain summary with the line after the total, and nothing else changed.
        std::string expected = plain.out;
        const std::size_t total = expected.find("  Total = ");
        ASSERT_NE(total, std::string::npos);
        expected.insert(expected.find('\n', total) + 1, c.line);
        EXPECT_EQ(r.out, expected);
    }

    const std::vector<std::vector<std::string>> bad = {
        {"--reference-total", "0", raw},   {"--reference-total", "-5", raw},
        {"--reference-total", "abc", raw}, {"--reference-total", "320x", raw},
        {"--reference-total", "nan", raw}, {"--reference-instrument", "Dobson 131", raw},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args[1]);
        const BatchRun r = batch(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Usage: ozproc --batch"), std::string::npos);
    }
}

} // namespace oz
