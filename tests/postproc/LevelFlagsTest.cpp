// The quality flag rules on a small flight built second by second: each case
// spoils one thing and names the ozone levels that must (and may) be flagged.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "FlightFixture.h"
#include "K4.h"
#include "LevelFlags.h"

namespace oz {

using namespace fixture;

namespace {

struct Second {
    double height = 0.0; // m above the station
    double pressureFactor = 1.0;
    double gpsOffset = 0.0; // m added to the GPS altitude
    double current = 1.0;   // uA
    double pumpT = 30.0;
    double pumpI = 90.0;
    double battery = 9.0;
    bool ozone = true;
};

constexpr int kGround = 30;   // s on the ground after the flight mark
constexpr int kAscent = 1200; // s at 5 m/s
constexpr double kStation = 1650.0;
constexpr double kScaleHeight = 287.04 * 288.15 / 9.80665; // dry air at 15 C, as the height step integrates it

std::vector<Second> baseFlight()
{
    std::vector<Second> s(kGround + kAscent + 60);
    for (int i = 0; i < static_cast<int>(s.size()); ++i) {
        const int up = std::clamp(i - kGround, 0, kAscent);
        const int down = std::max(0, i - kGround - kAscent);
        s[i].height = 5.0 * up - 15.0 * down;
    }
    return s;
}

RawLog rawOf(const std::vector<Second>& seconds)
{
    RawLog raw;
    const double t0 = at(10, 0, 0);
    Gps g{.alt = kStation, .sats = 8, .hour = 10};
    for (int i = 0; i < 60; ++i) {
        raw.add(plusSeconds(t0, i), ptuFrame(1013.0, 15.0, 0.0));
        raw.add(plusSeconds(t0, i + 0.5), ozoneFrame(1, 1.0));
    }
    raw.mark(plusSeconds(t0, 60));
    for (int i = 0; i < static_cast<int>(seconds.size()); ++i) {
        const Second& s = seconds[i];
        const double t = plusSeconds(t0, 61 + i);
        const double p = 1013.0 * std::exp(-s.height / kScaleHeight) * s.pressureFactor;
        raw.add(t, ptuFrame(p, 15.0, 0.0));
        g.alt = kStation + s.height + s.gpsOffset;
        raw.add(plusSeconds(t, 0.2), gpsFrame(g));
        if (s.ozone)
            raw.add(plusSeconds(t, 0.5), ozoneFrame(1, s.current, s.pumpT, s.pumpI, s.battery));
    }
    return raw;
}

struct Range {
    int from = 0;
    int to = -1; // empty when below from
    [[nodiscard]] bool contains(int i) const { return i >= from && i <= to; }
};

struct FlagCase {
    const char* name;
    std::function<void(std::vector<Second>&)> spoil;
    QualityFlag flag;
    Range must; // flight seconds whose ozone level carries the flag
    Range may;  // and where it may also (the edges of a window)
};

const int kMid = kGround + 300;

std::vector<FlagCase> flagCases()
{
    using F = QualityFlag;
    return {
        {"clean flight", [](std::vector<Second>&) {}, F::BelowBackground, {}, {}},
        {"cell current below the background",
         [](auto& s) { s[kMid].current = 0.03; },
         F::BelowBackground,
         {kMid, kMid},
         {}},
        {"pump temperature above 45 C",
         [](auto& s) {
             for (int i = kMid; i < kMid + 3; ++i)
                 s[i].pumpT = 46.0;
         },
         F::PumpTemperature,
         {kMid, kMid + 3},
         {}}, // the step back down is a jump too
        {"pump temperature jumps by 1.5 C",
         [](auto& s) {
             for (std::size_t i = kMid; i < s.size(); ++i)
                 s[i].pumpT = 31.5;
         },
         F::PumpTemperature,
         {kMid, kMid},
         {}},
        {"pump temperature drifting 0.05 C/s is no jump",
         [](auto& s) {
             for (std::size_t i = kMid; i < s.size(); ++i)
                 s[i].pumpT = 30.0 + 0.05 * static_cast<double>(std::min<std::size_t>(i - kMid, 200));
         },
         F::PumpTemperature,
         {},
         {}},
        {"pump current of 20 mA", [](auto& s) { s[kMid].pumpI = 20.0; }, F::Power, {kMid, kMid}, {}},
        {"ozone battery at 5 V", [](auto& s) { s[kMid].battery = 5.0; }, F::Power, {kMid, kMid}, {}},
        {"40 s without ozone frames",
         [](auto& s) {
             for (int i = kMid; i < kMid + 40; ++i)
                 s[i].ozone = false;
         },
         F::OzoneGap,
         {kMid + 40, kMid + 40},
         {}},
        {"25 s without ozone frames",
         [](auto& s) {
             for (int i = kMid; i < kMid + 25; ++i)
                 s[i].ozone = false;
         },
         F::OzoneGap,
         {},
         {}},
        {"GPS altitude 400 m above the pressure height",
         [](auto& s) {
             for (int i = kMid; i < kMid + 100; ++i)
                 s[i].gpsOffset = 400.0;
         },
         F::HeightMismatch,
         {kMid, kMid + 98},
         {kMid + 99, kMid + 99}}, // the last one halfway back
        {"GPS altitude 250 m above is within the limit",
         [](auto& s) {
             for (int i = kMid; i < kMid + 100; ++i)
                 s[i].gpsOffset = 250.0;
         },
         F::HeightMismatch,
         {},
         {}},
        {"ascent stalls for three minutes",
         [](auto& s) {
             // Hold the height 180 s, then climb on from there.
             for (std::size_t i = kMid; i < s.size(); ++i)
                 s[i].height = i < kMid + 180 ? s[kMid].height : s[i].height - 5.0 * 180;
         },
         F::AscentRate,
         {kMid + 8, kMid + 172},
         {kMid + 4, kMid + 176}},
        {"a pressure spike",
         [](auto& s) { s[kMid].pressureFactor = 0.8; },
         F::PressureSpike,
         {kMid - 1, kMid},
         {}}, // the ozone levels between the PTU records around it
    };
}

} // namespace

TEST(QualityFlags, EachRuleFlagsTheLevelsItShould)
{
    ScratchDir dir("QualityFlags");
    Config cfg;
    cfg.alt = kStation;
    cfg.sondes[0].bkg = "0.05";
    cfg.sfcT = 15.0;
    cfg.sfcU = 0.0;
    cfg.stdP = 1013.0;
    cfg.stdT = 15.0;
    cfg.stdU = 0.0;
    const double flightStart = at(10, 0, 0) + 61.0 / 86400.0;
    for (const FlagCase& c : flagCases()) {
        SCOPED_TRACE(c.name);
        std::vector<Second> seconds = baseFlight();
        c.spoil(seconds);
        K4 k4;
        ASSERT_TRUE(load(k4, dir, cfg, rawOf(seconds)));
        ScriptedUi ui;
        ASSERT_TRUE(k4.process(ui));
        ASSERT_TRUE(k4.launchDetected);
        ASSERT_NE(k4.burstRecord, nullptr);

        std::size_t expected = 0;
        for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
            if (!r->isOzone())
                continue;
            const int i = static_cast<int>(std::floor((r->time - flightStart) * 86400.0));
            SCOPED_TRACE(i);
            const bool has = hasFlag(r->flags, c.flag);
            if (c.must.contains(i)) {
                EXPECT_TRUE(has);
                ++expected;
            } else if (!c.may.contains(i)) {
                EXPECT_FALSE(has);
            }
            // No rule but the spoiled one fires.
            EXPECT_EQ(r->flags & ~static_cast<std::uint16_t>(c.flag), 0) << flagLetters(r->flags);
        }
        const QualityCounts counts = countQualityFlags(k4);
        std::size_t index = 0;
        while (kQualityFlags[index].flag != c.flag)
            ++index;
        EXPECT_GE(counts.perFlag[index], expected);
        EXPECT_LE(counts.perFlag[index], expected + static_cast<std::size_t>(std::max(0, c.may.to - c.may.from + 1)));
        EXPECT_EQ(counts.flagged, counts.perFlag[index]);
    }
}

// The pressure spike's PTU neighbour after the hole carries the flag too, and
// a new import forgets the spikes of the last one.
TEST(QualityFlags, SpikeMarksThePtuAfterItAndIsForgottenOnReimport)
{
    ScratchDir dir("QualityFlagsSpike");
    Config cfg;
    cfg.alt = kStation;
    cfg.sfcT = 15.0;
    cfg.sfcU = 0.0;
    std::vector<Second> seconds = baseFlight();
    seconds[kMid].pressureFactor = 0.8;
    K4 k4;
    ASSERT_TRUE(load(k4, dir, cfg, rawOf(seconds)));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    std::size_t ptuFlagged = 0;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next)
        ptuFlagged += r->isPtu() && hasFlag(r->flags, QualityFlag::PressureSpike) ? 1 : 0;
    EXPECT_EQ(ptuFlagged, 1u);

    ASSERT_TRUE(load(k4, dir, cfg, rawOf(baseFlight())));
    ASSERT_TRUE(k4.process(ui));
    EXPECT_EQ(countQualityFlags(k4).flagged, 0u);
}

} // namespace oz
