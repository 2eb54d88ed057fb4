// The processing pipeline: surface prompts, ascent rates, launch, burst, winds, plot data.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "FlightFixture.h"
#include "K4.h"
#include "Export.h"
#include "Wind.h"

namespace oz {

using namespace fixture;

namespace {

// Builds a surface stretch of ptuCount equal PTU frames one second apart, one ozone frame, the
// flight mark at 30 s and a three-record flight. Keep ptuCount below 30, otherwise the surface
// frames run past the mark and the times no longer rise.
RawLog surfaceLog(int ptuCount, double p, double t, double u)
{
    RawLog raw;
    const double t0 = at(12, 0, 0);
    for (int i = 0; i < ptuCount; ++i)
        raw.add(plusSeconds(t0, i), ptuFrame(p, t, u));
    raw.add(plusSeconds(t0, ptuCount), ozoneFrame(1, 1.0));
    raw.mark(plusSeconds(t0, 30));
    raw.add(plusSeconds(t0, 31), ptuFrame(1000.0, 19.0, 50.0));
    raw.add(plusSeconds(t0, 32), gpsFrame({}));
    raw.add(plusSeconds(t0, 33), ptuFrame(990.0, 19.0, 50.0));
    return raw;
}

// The prompts end in twenty blanks, and the questions are compared as whole strings, so these
// blanks are part of the expected text.
const char* kBlanks20 = "                    ";

// Owns the records that a test links into a list by raw pointer. A deque is needed because
// emplace_back leaves references to earlier elements valid; a growing vector would move them and
// break both the list links and the references held by the tests.
struct Records {
    std::deque<FlightRecord> store;
    FlightRecord& add(RecordList& list, std::uint8_t kind, double seconds)
    {
        FlightRecord& r = store.emplace_back();
        r.kind = kind;
        // Record times are in days, so seconds are divided by 86400; 10 s is about 0.000116.
        r.time = at(12, 0, 0) + seconds / 86400.0;
        list.append(&r);
        return r;
    }
};

} // namespace

TEST(SurfacePrompts, TextsCaptionsAndAnswers)
{
    // The measured values are 1013 hPa, 20 degrees and 50 % in each case. A prompt needs a
    // difference above the limit: 3 hPa, 2.1 degrees and 10.1 % ask, while exactly 2 hPa, 2
    // degrees and 10 % in the last case do not. With pInst 0 the pressure is not asked about, even
    // though the saved value is 0.
    struct Case {
        const char* name;
        int pInst;
        double cfgP, cfgT, cfgU;
        std::vector<std::pair<std::string, std::string>> questions;
    };
    const Case cases[] = {
        {"no differences", 1, 1013.0, 20.0, 50.0, {}},
        {"pressure",
         1,
         1010.0,
         20.0,
         50.0,
         {{std::string("Surface pressure saved in file = 1010.00\nMeasured surface pressure = 1013.00\n\nSave the new "
                       "measured pressure?") +
               kBlanks20,
           "Surface Pressure"}}},
        {"temperature and humidity without a pressure sensor",
         0,
         0.0,
         17.9,
         39.9,
         {{std::string("Surface temperature saved in file = 17.9\nMeasured surface temperature = 20.0\n\nSave the new "
                       "measured temperature?") +
               kBlanks20,
           "Surface Temperature"},
          {std::string("Surface humidity saved in file = 39.9\nMeasured surface humidity = 50.0\n\nSave the new "
                       "measured humidity?") +
               kBlanks20,
           "Surface Humidity"}}},
        {"within the limits", 1, 1011.0, 18.0, 40.0, {}},
    };
    for (bool yes : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (yes ? " yes" : " no"));
            ScratchDir dir("Prompts");
            Config cfg;
            cfg.pInst = c.pInst;
            cfg.sfcP = c.cfgP;
            cfg.sfcT = c.cfgT;
            cfg.sfcU = c.cfgU;
            K4 k4;
            // Five surface frames are enough here: with fewer than 15 the window value is taken
            // from those received, and equal values give that value.
            ASSERT_TRUE(load(k4, dir, cfg, surfaceLog(5, 1013.0, 20.0, 50.0)));
            ScriptedUi ui;
            ui.answer = yes;
            EXPECT_TRUE(k4.process(ui));
            // The whole vector is compared, so the order counts too: temperature is asked before
            // humidity.
            EXPECT_EQ(ui.questions, c.questions);
            EXPECT_TRUE(ui.errors.empty());
            const bool asked = !c.questions.empty();
            if (c.pInst) {
                // A yes stores the measured pressure only where a question was put. In the case
                // within the limits the saved 1011 stays, although the scripted answer is yes.
                EXPECT_DOUBLE_EQ(k4.config.surfacePressure, yes && asked ? 1013.0 : c.cfgP);
            } else {
                // The one case without a pressure sensor asks both questions, so the answer alone
                // decides which values are expected.
                EXPECT_DOUBLE_EQ(k4.config.surfaceTemperature, yes ? 20.0 : c.cfgT);
                EXPECT_DOUBLE_EQ(k4.config.surfaceHumidity, yes ? 50.0 : c.cfgU);
            }
        }
    }
}

TEST(SurfacePrompts, InvalidSurfacePressureStopsProcessing)
{
    ScratchDir dir("PromptsInvalid");
    Config cfg;
    // Saved and measured pressure are both 499.9, so there is no difference to ask about and the
    // run must stop on the range check alone, with one error and no question.
    cfg.sfcP = 499.9;
    K4 k4;
    ASSERT_TRUE(load(k4, dir, cfg, surfaceLog(15, 499.9, 20.0, 50.0)));
    ScriptedUi ui;
    EXPECT_FALSE(k4.process(ui));
    EXPECT_EQ(ui.errors, std::vector<std::string>{"Surface pressure invalid."});
    EXPECT_TRUE(ui.questions.empty());
}

TEST(LaunchDetection, Cases)
{
    // Launch is the record just before the first ten rates in a row that reach 2.0. In the second
    // case nine rates of 3 are cut off by the 1.0 at index 9, the next ten complete the run, and
    // index 9 is the launch.
    struct Case {
        const char* name;
        std::vector<double> rates;
        bool byGps;
        int expected; // index among the records; -1 = first record of the list (a GPS record)
        // The flag is needed beside the index because -1 occurs both ways: twelve rates of 2.0 are
        // a detected launch with no slower record before them, whereas nine rates of 3 are no
        // detection and merely fall back to the first record.
        bool detected = true;
    };
    std::vector<double> nineOneTen(9, 3.0);
    nineOneTen.push_back(1.0);
    nineOneTen.insert(nineOneTen.end(), 10, 3.0);
    std::vector<double> startFast{0.0};
    startFast.insert(startFast.end(), 10, 3.0);
    const Case cases[] = {
        {"0 then ten at 3: the first record", startFast, false, 0},
        {"nine, one below, ten: the record below", nineOneTen, false, 9},
        {"never ten in a row: first record of the list", std::vector<double>(9, 3.0), false, -1, false},
        {"exactly the threshold counts", std::vector<double>(12, 2.0), false, -1},
        {"by GPS", nineOneTen, true, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K4 k4;
        k4.launchByGps = c.byGps;
        Records recs;
        // The list opens with a record of the kind that detection does not look at, so falling
        // back to the first of the list can be told apart from choosing the first record with a
        // rate.
        FlightRecord& first = recs.add(k4.flightList, c.byGps ? RecordKind::kPtu : RecordKind::kGps, 0);
        std::vector<FlightRecord*> kindRecords;
        for (std::size_t i = 0; i < c.rates.size(); ++i) {
            FlightRecord& r = recs.add(k4.flightList, c.byGps ? RecordKind::kGps : RecordKind::kPtu, 1.0 + i);
            r.ascentRate = c.rates[i];
            kindRecords.push_back(&r);
            // Ozone records between the rated ones check that "in a row" counts records of the
            // chosen kind and is not interrupted by others.
            recs.add(k4.flightList, RecordKind::kOzone, 1.5 + i).subtype = 1;
        }
        k4.detectLaunch();
        EXPECT_EQ(k4.launchRecord, c.expected < 0 ? &first : kindRecords[static_cast<std::size_t>(c.expected)]);
        // Without a detection the summary names no record.
        const std::string summary = launchBurstSummary(k4);
        EXPECT_EQ(k4.launchDetected, c.detected);
        EXPECT_EQ(summary.find("Launch not detected\n") != std::string::npos, !c.detected) << summary;
        EXPECT_EQ(summary.find("Launch detected by") != std::string::npos, c.detected) << summary;
    }
}

TEST(BurstDetection, Cases)
{
    // Traced for the end limits: with end pressure 10 the first value below is 9 at index 4, so
    // the lowest before it is 12 at index 3, and the later 5 is ignored. With end altitude 2500
    // the records lie at 1000, 2000 and 3000 m, so the search ends before index 2 and index 1 is
    // the burst.
    struct Case {
        const char* name;
        std::vector<double> pressures;
        double endPressure, endAltitude;
        int expected;
    };
    const Case cases[] = {
        {"lowest pressure", {900, 500, 100, 50, 80, 300}, 0, 0, 3},
        {"equal lowest: the later", {900, 50, 60, 50, 70}, 0, 0, 3},
        {"end pressure 10: lowest before the first below", {900, 100, 20, 12, 9, 5, 15}, 10, 0, 3},
        {"end altitude", {900, 800, 700, 600}, 0, 2500, 1},
        {"below 1 hPa does not count", {900, 100, 0.5}, 0, 0, 1},
    };
    for (bool byGps : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byGps ? " by GPS" : " by PTU"));
            if (byGps && std::string(c.name).find("below 1") != std::string::npos)
                continue; // only the PTU walk has the 1 hPa limit
            K4 k4;
            k4.launchByGps = byGps;
            k4.endPressure = c.endPressure;
            k4.endAltitude = c.endAltitude;
            // The PTU pressures are stored 2 hPa too high and the offset takes that off again, so
            // both walks see the table values. It matters for the limits: 0.5 is stored as 2.5,
            // which would pass the 1 hPa limit uncorrected.
            k4.pressureOffset = byGps ? 0.0 : 2.0;
            Records recs;
            std::vector<FlightRecord*> rs;
            // A pressure of 0 would win any search for the lowest value, so this record shows that
            // the GPS walk skips it.
            if (byGps)
                recs.add(k4.flightList, RecordKind::kGps, 0).gpsPressure = 0.0; // no fix: passed over
            for (std::size_t i = 0; i < c.pressures.size(); ++i) {
                FlightRecord& r = recs.add(k4.flightList, byGps ? RecordKind::kGps : RecordKind::kPtu, 1.0 + i);
                r.pressure = c.pressures[i] + 2.0;
                r.gpsPressure = c.pressures[i];
                // Both fields get the same value, so the end altitude case holds whichever of them
                // a walk reads: 1000 m for the first record, 2000 m for the second.
                r.height = r.altitude = 1000.0 * (1.0 + i);
                rs.push_back(&r);
            }
            k4.detectBurst();
            EXPECT_EQ(k4.burstRecord, rs[static_cast<std::size_t>(c.expected)]);
        }
    }
    // One record with no pressure set gives no burst. The pointer stays null instead of falling
    // back to the first record as the launch does, so users of burstRecord must check it.
    K4 k4;
    Records recs;
    recs.add(k4.flightList, RecordKind::kGps, 0);
    k4.detectBurst();
    EXPECT_EQ(k4.burstRecord, nullptr);
}

TEST(Winds, BaselineOfTenSecondsAndTheTrailingAnchor)
{
    K4 k4;
    Records recs;
    std::vector<FlightRecord*> gps;
    for (int i = 0; i < 5; ++i) {
        FlightRecord& r = recs.add(k4.flightList, RecordKind::kGps, 5.0 * i);
        r.satellites = 8;
        r.latitude = 40.0;
        // The balloon drifts due east, hence a wind from 270 degrees, by 0.0001 degrees of
        // longitude in 5 s, which is about 1.7 m/s at this latitude.
        r.longitude = -105.0 + 0.0001 * i;
        r.altitude = 2000.0 + 25.0 * i;
        gps.push_back(&r);
    }
    k4.launchRecord = k4.flightList.first;
    // The second run checks that computeWinds rebuilds the list; if it appended, the size would be
    // 6.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        k4.computeWinds();
        // Records at 0, 5, 10, 15 and 20 s give the pairs 0-2, 1-3 and 2-4. Each wind is dated at
        // the middle of its pair but carries the altitude of the end record, so the first lies at
        // 5 s with 2050 m.
        ASSERT_EQ(k4.windList.size(), 3u);
        const WindRecord* w = k4.windList.first;
        EXPECT_NEAR(w->time, (gps[0]->time + gps[2]->time) / 2.0, 1e-12);
        EXPECT_DOUBLE_EQ(w->altitude, gps[2]->altitude);
        const Wind::WindResult expected = Wind::post::WindFromPositions(10, 40.0, gps[0]->longitude, 2000.0, 40.0,
                                                                        gps[2]->longitude, gps[2]->altitude);
        EXPECT_DOUBLE_EQ(w->speed, expected.speed);
        EXPECT_DOUBLE_EQ(w->direction, expected.direction);
        EXPECT_NEAR(w->direction, 270.0, 0.01);
        EXPECT_NEAR(w->next->time, (gps[1]->time + gps[3]->time) / 2.0, 1e-12);
    }
}

TEST(Winds, RecordsExactlyTenSecondsApartUseATenSecondStep)
{
    // Date-time differences of 10 s often compute as 9.9999998 s.
    int checked = 0;
    // Different start times round differently in the day fraction, so many starts are tried. A
    // plain comparison with 10 s would lose the wind for some of them, and the size check would
    // fail.
    for (int start = 0; start < 200; ++start) {
        K4 k4;
        Records recs;
        FlightRecord& a = recs.add(k4.flightList, RecordKind::kGps, start);
        FlightRecord& b = recs.add(k4.flightList, RecordKind::kGps, start + 10.0);
        a.latitude = b.latitude = 40.0;
        a.satellites = b.satellites = 8;
        a.longitude = -105.0;
        b.longitude = -104.999;
        k4.launchRecord = &a;
        k4.computeWinds();
        ASSERT_EQ(k4.windList.size(), 1u);
        // The step in longitude is about 85.28 m, which gives 8.528 m/s over 10 s. A time
        // difference cut down to 9 s would give about 9.48, far outside the tolerance.
        EXPECT_NEAR(k4.windList.first->speed, 8.528, 0.001);
        ++checked;
    }
    EXPECT_EQ(checked, 200);
}

TEST(AscentRates, SameTimeStampsTakeThePreviousRate)
{
    K4 k4;
    Records recs;
    FlightRecord& a = recs.add(k4.flightList, RecordKind::kPtu, 0);
    FlightRecord& b = recs.add(k4.flightList, RecordKind::kPtu, 10);
    FlightRecord& c = recs.add(k4.flightList, RecordKind::kPtu, 10);
    FlightRecord& d = recs.add(k4.flightList, RecordKind::kPtu, 20);
    a.height = 0.0;
    b.height = 50.0;
    c.height = 55.0;
    d.height = 100.0;
    k4.ptuAscentRates();
    EXPECT_DOUBLE_EQ(a.ascentRate, 0.0);
    EXPECT_DOUBLE_EQ(b.ascentRate, 5.0);
    // b and c share a time stamp, so a rate between them would divide by zero; c takes over the
    // 5.0 of b.
    EXPECT_DOUBLE_EQ(c.ascentRate, 5.0);
    // The rate is measured from b, since c did not become the base: (100 - 50) / 10 is 5.0, while
    // from c it would be 4.5.
    EXPECT_DOUBLE_EQ(d.ascentRate, 5.0);
}

// A GPS record without a fix keeps a rate of 0 and is no base for the next rate.
TEST(AscentRates, GpsRecordsWithoutFixAreNoBase)
{
    const struct Case {
        const char* name;
        unsigned satellites[3];
        double rates[3];
    } cases[] = {
        {"fix throughout", {8, 8, 8}, {0.0, 5.0, 10.0}},
        {"lost fix between: rate over the gap", {8, 4, 8}, {0.0, 0.0, 7.5}},
        {"no fix first: the first fix is the first base", {0, 8, 8}, {0.0, 0.0, 10.0}},
        {"fix lost at the end", {8, 8, 3}, {0.0, 5.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K4 k4;
        Records recs;
        // The records are 2 s apart, so unbroken fixes give 10 / 2 = 5 and 20 / 2 = 10. With the
        // middle fix lost, the last rate spans the gap: 30 m in 4 s is 7.5.
        const double altitudes[3] = {100.0, 110.0, 130.0};
        FlightRecord* g[3];
        for (int i = 0; i < 3; ++i) {
            g[i] = &recs.add(k4.flightList, RecordKind::kGps, 30.0 + 2.0 * i);
            g[i]->altitude = altitudes[i];
            g[i]->satellites = c.satellites[i];
        }
        k4.gpsAscentRates();
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(g[i]->ascentRate, c.rates[i]) << i;
    }
}

// Winds come from positions with a fix only: a record without one is neither
// an anchor nor an end point (ten of them once gave winds of a million m/s).
TEST(Winds, OnlyPositionsWithAFixMakeWinds)
{
    using Pairs = std::vector<std::pair<int, int>>; // anchor and end record of each wind
    // The anchor moves on by one fixed position per wind, even after a gap. In the mid-flight case
    // record 4 ends the wind from 0, record 5 the one from 1 although 20 s apart, and then the
    // anchor skips 2 and 3 and record 6 pairs with 4.
    const struct Case {
        const char* name;
        std::vector<unsigned> satellites; // one GPS record every 5 s
        Pairs winds;
    } cases[] = {
        {"no fix before launch", {0, 0, 8, 8, 8, 8}, {{2, 4}, {3, 5}}},
        {"no fix mid-flight", {8, 8, 0, 0, 8, 8, 8}, {{0, 4}, {1, 5}, {4, 6}}},
        {"no fix at the end", {8, 8, 8, 8, 0, 0}, {{0, 2}, {1, 3}}},
        {"never a fix", std::vector<unsigned>(10, 3), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K4 k4;
        Records recs;
        std::vector<FlightRecord*> gps;
        for (std::size_t i = 0; i < c.satellites.size(); ++i) {
            FlightRecord& r = recs.add(k4.flightList, RecordKind::kGps, 5.0 * static_cast<double>(i));
            r.satellites = c.satellites[i];
            // Without a fix the receiver reports zeros.
            const bool fix = r.satellites >= 5;
            r.latitude = fix ? 40.0 : 0.0;
            r.longitude = fix ? -105.0 + 0.0001 * static_cast<double>(i) : 0.0;
            r.altitude = fix ? 2000.0 + 25.0 * static_cast<double>(i) : 0.0;
            gps.push_back(&r);
        }
        k4.launchRecord = k4.flightList.first;
        k4.computeWinds();
        // Must be fatal: the loop below follows w->next once per expected pair and would run off a
        // shorter list.
        ASSERT_EQ(k4.windList.size(), c.winds.size());
        const WindRecord* w = k4.windList.first;
        for (const auto& [a, b] : c.winds) {
            const FlightRecord& anchor = *gps[static_cast<std::size_t>(a)];
            const FlightRecord& end = *gps[static_cast<std::size_t>(b)];
            EXPECT_NEAR(w->time, (anchor.time + end.time) / 2.0, 1e-12) << a << "-" << b;
            EXPECT_DOUBLE_EQ(w->altitude, end.altitude);
            // The real drift is about 1.7 m/s in these cases, so the bound has ample room yet
            // catches a wind drawn from or to the zero position.
            EXPECT_LT(w->speed, 10.0);
            w = w->next;
        }
    }
}

TEST(PlotData, ChannelsOfEachPlot)
{
    ScratchDir dir("PlotData");
    const double t0 = at(12, 0, 0);
    RawLog raw;
    for (int i = 0; i < 15; ++i)
        raw.add(plusSeconds(t0, i), ptuFrame(1013.0, 20.0, 50.0, 6.0, true));
    raw.add(plusSeconds(t0, 15), ozoneFrame(2, 1.0));
    raw.mark(plusSeconds(t0, 20));
    // Ascent to 500 hPa, then two records of descent (not back to 600 at once:
    // 500 between two 600s would be a pressure spike).
    const double ps[] = {1000, 900, 800, 700, 600, 500, 550, 700};
    for (int i = 0; i < 8; ++i) {
        const double t = plusSeconds(t0, 30 + 10 * i);
        raw.add(t, ptuFrame(ps[i], 10.0, 40.0, 6.0, true));
        raw.add(plusSeconds(t, 2), gpsFrame({.alt = 1650.0 + 900.0 * i}));
        raw.add(plusSeconds(t, 5), ozoneFrame(2, 1.0));
    }
    // Closes the brackets for interpolation: the last ozone record at 105 s lies between PTU
    // records at 100 and 120 s and GPS records at 102 and 121 s.
    raw.add(plusSeconds(t0, 120), ptuFrame(800.0, 10.0, 40.0, 6.0, true));
    raw.add(plusSeconds(t0, 121), gpsFrame({.alt = 3000.0}));
    Config cfg;
    // Index 1 belongs to ozonesonde 2, the number given to the ozone frames above.
    cfg.sondes[1] = {"SN2"};
    K4 k4;
    ASSERT_TRUE(load(k4, dir, cfg, raw));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    ASSERT_NE(k4.burstRecord, nullptr);
    EXPECT_DOUBLE_EQ(k4.burstRecord->pressure, 500.0);

    const auto count = [&](ProcPlotId plot, int channel) {
        return std::count_if(k4.plotPoints.begin(), k4.plotPoints.end(),
                             [&](const PlotPoint& p) { return p.plot == plot && p.channel == channel; });
    };
    EXPECT_EQ(count(ProcPlotId::Surface, 0), 15);
    EXPECT_EQ(count(ProcPlotId::Surface, 6), 15);
    EXPECT_EQ(count(ProcPlotId::Surface, 12), 1); // ozonesonde 2, partial pressure
    EXPECT_EQ(count(ProcPlotId::Surface, 7), 0);
    EXPECT_EQ(count(ProcPlotId::Flight, 0), 6); // ascent up to the burst
    // The descent goes to the odd channel: the records at 550, 700 and 800 hPa after the burst.
    EXPECT_EQ(count(ProcPlotId::Flight, 1), 3);
    EXPECT_EQ(count(ProcPlotId::Flight, 14), 5); // GPS ascent rate (with GPS); the sixth comes after the burst
    // Ascent and descent share the points between an even and an odd channel, so the sum is
    // checked and does not depend on where the burst splits them.
    EXPECT_EQ(count(ProcPlotId::Flight, 26) + count(ProcPlotId::Flight, 27), 8);
    EXPECT_EQ(count(ProcPlotId::Flight, 34) + count(ProcPlotId::Flight, 35), 8); // ozonesonde 2 battery
    EXPECT_GT(count(ProcPlotId::WindDirection, 0), 0);
    EXPECT_GT(count(ProcPlotId::WindSpeed, 1), 0);
    EXPECT_EQ(count(ProcPlotId::WindDirection, 0) + count(ProcPlotId::WindDirection, 1),
              static_cast<long>(k4.windList.size()));
    for (const PlotPoint& p : k4.plotPoints) {
        if (p.plot == ProcPlotId::Flight && p.channel == 0) {
            // Flight plots have the altitude in km on y and the value on x. The first point sits
            // at the station altitude of 1650 m, and the limit leaves a metre for rounding.
            EXPECT_GE(p.y, 1.649);
            EXPECT_GE(p.x, 500.0);
        }
        if (p.plot == ProcPlotId::Surface && p.channel == 0) {
            EXPECT_DOUBLE_EQ(p.y, 1013.0);
            EXPECT_GE(p.x, t0);
        }
    }
}

TEST(Process, WithoutABurstRecordEverythingRunsToTheEndOfTheList)
{
    // GPS launch detection but no GPS frame at all: no burst record.
    ScratchDir dir("NoBurst");
    const double t0 = at(12, 0, 0);
    RawLog raw;
    for (int i = 0; i < 15; ++i)
        raw.add(plusSeconds(t0, i), ptuFrame(1013.0, 20.0, 50.0));
    raw.mark(plusSeconds(t0, 20));
    for (int i = 0; i < 6; ++i) {
        raw.add(plusSeconds(t0, 30 + 10 * i), ptuFrame(1000.0 - 100.0 * i, 10.0, 40.0));
        raw.add(plusSeconds(t0, 35 + 10 * i), ozoneFrame(1, 2.0));
    }
    raw.add(plusSeconds(t0, 100), ptuFrame(400.0, 10.0, 40.0));
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, raw));
    // Both detections follow this switch, so it has to be set before process. The pressures fall
    // steadily to 400 hPa, but the PTU records are not searched for a burst in this mode.
    k4.launchByGps = true;
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    EXPECT_EQ(k4.burstRecord, nullptr);
    // With no GPS rates to search, the launch falls back to the first flight record.
    EXPECT_EQ(k4.launchRecord, k4.flightList.first);
    EXPECT_GT(k4.measuredOzone[0], 0.0);
    // The measured ozone is still integrated to the end of the list, but without a burst there is
    // no residual, and it stays 0.
    EXPECT_DOUBLE_EQ(k4.residualOzone[0], 0.0);
    EXPECT_NE(launchBurstSummary(k4).find("\nBurst not detected\n"), std::string::npos);
    // Every flight point is drawn as ascent.
    for (const PlotPoint& p : k4.plotPoints) {
        if (p.plot == ProcPlotId::Flight) {
            EXPECT_EQ(p.channel % 2, 0);
        }
    }
}

} // namespace oz
