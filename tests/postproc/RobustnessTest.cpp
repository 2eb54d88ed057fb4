// No crash, hang or unbounded read on any raw log or configuration content.

#include <gtest/gtest.h>

#include <random>

#include "Export.h"
#include "FlightFixture.h"
#include "K4.h"

namespace oz {

using namespace fixture;

namespace {

std::string exportAll(const K4& k4, const ScratchDir& dir)
{
    std::FILE* f = std::fopen(dir.file("out.csv").c_str(), "wb");
    writeExportHeader(std::string(5000, 'p'), "c", k4, f);
    EXPECT_TRUE(writeOzoneExport(k4, f));
    EXPECT_TRUE(writeWindExport(k4, f));
    EXPECT_TRUE(writeAllExport(k4, f));
    std::fclose(f);
    return readFile(dir.file("out.csv"));
}

} // namespace

TEST(Robustness, MangledFramesOfEveryKind)
{
    std::mt19937 rng(12345);
    ScratchDir dir("RobustFrames");
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        RawLog raw;
        double t = at(12, 0, 0);
        const auto next = [&] {
            t += (rng() % 3) / 86400.0; // repeated time stamps too
            return t;
        };
        for (int i = 0; i < 200; ++i) {
            if (i == 60)
                raw.mark(next());
            Bytes b;
            switch (rng() % 4) {
            case 0:
                b = ptuFrame((rng() % 130000) / 100.0, 20.0, 50.0, 6.0, rng() % 2);
                break;
            case 1:
                b = gpsFrame({.lat = 40.0, .alt = static_cast<double>(rng() % 30000), .sats = int(rng() % 10)});
                break;
            case 2:
                b = ozoneFrame(int(rng() % 6), (rng() % 20000) / 1000.0, 30.0, 90.0, 9.0, int(rng() % 3));
                break;
            default:
                b.resize(rng() % 40);
                for (auto& x : b)
                    x = static_cast<std::uint8_t>(rng());
                break;
            }
            for (int k = 0; k < 3; ++k) // flip a few bytes
                if (!b.empty() && rng() % 2)
                    b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
            if (!b.empty() && rng() % 5 == 0)
                b.resize(rng() % b.size()); // cut short
            raw.add(next(), b);
        }
        Config cfg;
        cfg.pInst = int(rng() % 2);
        cfg.gpsInst = int(rng() % 2);
        cfg.sondes[1] = {"B"};
        K4 k4;
        k4.filterTimeConstant = rng() % 2 ? 5.0 : 0.0;
        k4.endPressure = rng() % 2 ? 300.0 : 0.0;
        if (!load(k4, dir, cfg, raw))
            continue;
        ScriptedUi ui;
        ui.answer = rng() % 2;
        (void)k4.process(ui);
        (void)k4.process(ui);
        EXPECT_FALSE(exportAll(k4, dir).empty());
    }
}

TEST(Robustness, GarbageLinesAndConfigurations)
{
    std::mt19937 rng(99);
    ScratchDir dir("RobustLines");
    const std::string alphabet = "0123456789ABCDEFabcdefg/:., \t\r\n-+e";
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        for (int i = 0; i < 50; ++i) {
            std::string line = rawLine(at(12, 0, i), ptuFrame(1000.0, 20.0, 50.0));
            const int edits = int(rng() % 4);
            for (int e = 0; e < edits; ++e)
                line[rng() % line.size()] = alphabet[rng() % alphabet.size()];
            text += line;
        }
        std::string cfgText = Config{}.text();
        for (int e = 0; e < 10; ++e)
            cfgText[rng() % cfgText.size()] = alphabet[rng() % alphabet.size()];
        dir.write("g.raw", text);
        dir.write("g.cfg", cfgText);
        K4 k4;
        k4.clearConfig();
        const bool cfgOk = k4.loadConfig(dir.file("g.cfg"));
        if (k4.importRaw(dir.file("g.raw")) && cfgOk) {
            ScriptedUi ui;
            (void)k4.process(ui);
            (void)exportAll(k4, dir);
        }
    }
}

TEST(Robustness, ExtremeConfigurationValuesFinish)
{
    ScratchDir dir("RobustExtreme");
    RawLog raw;
    for (int i = 0; i < 5; ++i)
        raw.add(at(12, 0, i), ptuFrame(1013.0, 20.0, 50.0));
    raw.mark(at(12, 0, 10));
    for (int i = 0; i < 5; ++i) {
        raw.add(at(12, 0, 11 + i), gpsFrame({.alt = 1650.0 + 10.0 * i}));
        raw.add(at(12, 0, 11 + i, 500), ozoneFrame(1, 2.0));
    }
    for (const char* value : {"1e300", "inf", "-1e300", "nan"}) {
        SCOPED_TRACE(value);
        Config cfg;
        cfg.pInst = 0;
        std::string text = cfg.text();
        const auto pos = text.find("[standard]\r\np=");
        text.replace(pos, text.find("\r\n", pos + 12) - pos, std::string("[standard]\r\np=") + value);
        dir.write("x.cfg", text);
        dir.write("x.raw", raw.text);
        K4 k4;
        // Refused at load, naming the field; the computation still finishes
        // with such a value set in the model.
        EXPECT_FALSE(k4.loadConfig(dir.file("x.cfg")));
        EXPECT_EQ(k4.configProblem.find(std::string("[standard] p = ") + value + ": "), 0u) << k4.configProblem;
        ASSERT_TRUE(k4.loadConfig(dir.write("good.cfg", cfg.text())));
        k4.config.standardPressure = std::strtod(value, nullptr);
        k4.launchByGps = true;
        k4.useStandardSurface = true;
        ASSERT_TRUE(k4.importRaw(dir.file("x.raw")));
        ScriptedUi ui;
        (void)k4.process(ui); // must finish
        (void)exportAll(k4, dir);
    }
}

// Hand-edited configurations: a number that is not finite, or a value outside
// its physical range, fails the load with a message naming the field (once
// 1e999 hPa gave Total = inf, a flow time of 1e308 gave 0.0 DU, both exit 0).
TEST(Robustness, ImplausibleConfigurationValuesAreRefused)
{
    ScratchDir dir("RobustPlausible");
    const struct Case {
        const char* name;
        void (*edit)(Config&);
        const char* problem; // the start of the message; nullptr: loads
    } cases[] = {
        {"good", [](Config&) {}, nullptr},
        {"surface pressure inf", [](Config& c) { c.sfcP = HUGE_VAL; }, "[surface] p = inf: not a finite number"},
        {"surface pressure 1300", [](Config& c) { c.sfcP = 1300.0; }, "[surface] p = 1300.00: not a number"},
        {"standard pressure -1", [](Config& c) { c.stdP = -1.0; }, "[standard] p = -1.00: not a number"},
        {"surface pressure 1200", [](Config& c) { c.sfcP = 1200.0; }, nullptr},
        {"background 1e308", [](Config& c) { c.sondes[0].bkg = "1e308"; },
         "[ozonesonde#1] bkg = 1e308: not a number from 0 to 1 uA"},
        {"background 1.5", [](Config& c) { c.sondes[0].bkg = "1.5"; }, "[ozonesonde#1] bkg = 1.5: "},
        {"background 1", [](Config& c) { c.sondes[0].bkg = "1"; }, nullptr},
        {"flow time 1e308", [](Config& c) { c.sondes[0].flow = "1e308"; },
         "[ozonesonde#1] flow = 1e308: not a number from 10 to 50 s/100 ml"},
        {"flow time 9.9", [](Config& c) { c.sondes[0].flow = "9.9"; }, "[ozonesonde#1] flow = 9.9: "},
        {"flow time 50", [](Config& c) { c.sondes[0].flow = "50"; }, nullptr},
        {"latitude nan", [](Config& c) { c.lat = NAN; }, "[station] lat = nan: not a finite number"},
        {"surface temperature inf", [](Config& c) { c.sfcT = -HUGE_VAL; }, "[surface] t = -inf: not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config cfg;
        c.edit(cfg);
        K4 k4;
        EXPECT_EQ(k4.loadConfig(dir.write("p.cfg", cfg.text())), c.problem == nullptr);
        if (c.problem) {
            EXPECT_EQ(k4.configProblem.find(c.problem), 0u) << k4.configProblem;
        } else {
            EXPECT_EQ(k4.configProblem, "");
        }
    }
}

} // namespace oz
