// The station climatology: bands from profiles, the CSV it keeps, a year of
// simulated flights, and a flight with a bad sonde against it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Batch.h"
#include "Climatology.h"
#include "ClimatologyPlot.h"
#include "FlightFixture.h"
#include "K4.h"
#include "Preferences.h"

#ifdef OZ_HAVE_SONDESIM
#include "Sondesim.h"
#endif

namespace oz {

using namespace fixture;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ClimatologyProfile flat(int month, double ozone, double temperature)
{
    ClimatologyProfile p;
    p.month = month;
    p.ozone.fill(ozone);
    p.temperature.fill(temperature);
    return p;
}

std::size_t levelIndex(double pressure)
{
    for (std::size_t i = 0; i < kClimatologyLevelCount; ++i)
        if (kClimatologyLevels[i] == pressure)
            return i;
    ADD_FAILURE() << pressure;
    return 0;
}

} // namespace

TEST(Climatology, BandsPerMonthAndTheYearForMonthsWithFewFlights)
{
    std::vector<ClimatologyProfile> flights;
    for (int v = 1; v <= 10; ++v)
        flights.push_back(flat(3, v, -v));        // March: ten flights, values 1 to 10
    flights.push_back(flat(8, 100, 20));          // August: one flight
    flights.back().ozone[levelIndex(5.0)] = kNaN; // above its burst
    const Climatology c = buildClimatology(flights);
    ASSERT_EQ(c.rows.size(), 12 * kClimatologyLevelCount);

    const ClimatologyRow* march = c.row(3, 50.0);
    ASSERT_NE(march, nullptr);
    EXPECT_FALSE(march->wholeYear);
    EXPECT_EQ(march->flights, 10u);
    EXPECT_EQ(march->ozone.count, 10u);
    EXPECT_NEAR(march->ozone.p10, 1.9, 1e-9);
    EXPECT_NEAR(march->ozone.median, 5.5, 1e-9);
    EXPECT_NEAR(march->ozone.p90, 9.1, 1e-9);
    EXPECT_NEAR(march->temperature.p10, -9.1, 1e-9);
    EXPECT_NEAR(march->temperature.p90, -1.9, 1e-9);

    // Every other month had fewer than five: the year's eleven flights.
    for (int month : {1, 8, 12}) {
        SCOPED_TRACE(month);
        const ClimatologyRow* r = c.row(month, 50.0);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->wholeYear);
        EXPECT_EQ(r->flights, 11u);
        EXPECT_EQ(r->ozone.count, 11u);
        EXPECT_NEAR(r->ozone.median, 6.0, 1e-9);
        EXPECT_EQ(c.row(month, 5.0)->ozone.count, 10u); // the level the August flight did not reach
    }
}

TEST(Climatology, CsvReadsBackAndBadFilesSayWhy)
{
    std::vector<ClimatologyProfile> flights;
    for (int v = 1; v <= 6; ++v)
        flights.push_back(flat(6, 10.0 * v + 0.123, -50.0 + v));
    const Climatology c = buildClimatology(flights);
    const std::string text = climatologyCsv(c);
    std::string error;
    const std::optional<Climatology> back = parseClimatology(text, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(climatologyCsv(*back), text);

    ScratchDir dir("ClimatologyCsv");
    ASSERT_TRUE(saveClimatology(c, dir.file("station.csv"), error)) << error;
    EXPECT_EQ(readFile(dir.file("station.csv")), text);
    // Nothing left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_FALSE(saveClimatology(c, dir.file("no-such-folder/station.csv"), error));
    EXPECT_FALSE(loadClimatology(dir.file("missing.csv"), error));

    const std::string header = text.substr(0, text.find("\r\n", text.find("month,")) + 2);
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } bad[] = {
        {"empty file", "", "no climatology header"},
        {"another CSV", "a,b,c\r\n1,2,3\r\n", "not the climatology's header"},
        {"month 13", header + "13,month,6,50.0,6,1,2,3,6,1,2,3\r\n", "month from 1 to 12"},
        {"unknown basis", header + "1,season,6,50.0,6,1,2,3,6,1,2,3\r\n", "basis month or year"},
        {"band upside down", header + "1,month,6,50.0,6,3,2,1,6,1,2,3\r\n", "lowest first"},
        {"a cell missing", header + "1,month,6,50.0,6,1,2,3,6,1,2\r\n", "12 cells"},
        {"a word for a number", header + "1,month,six,50.0,6,1,2,3,6,1,2,3\r\n", "flights and pressure"},
        {"a count beyond reason", header + "1,month,1e300,50.0,6,1,2,3,6,1,2,3\r\n", "flights and pressure"},
        {"a negative count", header + "1,month,6,50.0,-6,1,2,3,6,1,2,3\r\n", "count expected"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        error.clear();
        EXPECT_FALSE(parseClimatology(b.text, error));
        EXPECT_NE(error.find(b.error), std::string::npos) << error;
    }
}

TEST(Climatology, ComparisonNamesTheLevelsOutsideTheBand)
{
    std::vector<ClimatologyProfile> flights;
    for (int v = 1; v <= 10; ++v)
        flights.push_back(flat(4, 100.0 + v, -50.0 + v));
    const Climatology c = buildClimatology(flights);
    ClimatologyProfile f = flat(4, 105.0, -45.0);
    f.ozone[levelIndex(30.0)] = 50.0;       // low
    f.temperature[levelIndex(200.0)] = 0.0; // high
    f.ozone[levelIndex(5.0)] = kNaN;        // not reached: not compared
    const ClimatologyComparison k = compareWithClimatology(c, f);
    EXPECT_EQ(k.compared, 2 * kClimatologyLevelCount - 1);
    ASSERT_EQ(k.outside.size(), 2u);
    EXPECT_EQ(comparisonLine(k), "Climatology (April, 10 flights): 2 of 41 values outside the 10-90 % band: "
                                 "T 200 hPa high, O3 30 hPa low");
    // A month the climatology has too few flights for, even for the year: nothing compared.
    const Climatology thin = buildClimatology(std::vector<ClimatologyProfile>(3, flat(4, 1, 1)));
    EXPECT_EQ(comparisonLine(compareWithClimatology(thin, f)),
              "Climatology (April, whole year, 3 flights): no level to compare");
}

#ifdef OZ_HAVE_SONDESIM

namespace {

// A simulated flight of a month: the ground warmer in summer, each flight's air its own.
sondesim::Options yearFlight(int month, int n)
{
    sondesim::Options o;
    o.month = month;
    o.day = 1 + n % 28;
    o.seed = static_cast<std::uint64_t>(100 * month + n);
    o.stationAlt = 50.0;
    o.surfaceMinutes = 1.0;
    o.burstHpa = 10.0;
    o.endHpa = 30.0;
    o.surfaceOffset = 10.0 * std::cos((month - 7) * 3.14159265358979 / 6.0);
    return o;
}

// The flight's profile; bad: the cell current halved above 100 hPa, as by a failing sonde.
std::optional<ClimatologyProfile> simulatedProfile(const std::string& base, bool bad)
{
    K4 k4;
    if (importFlight(k4, PostPreferences{}, base + ".raw", base + ".cfg") != FlightLoad::Loaded)
        return std::nullopt;
    ScriptedUi ui;
    if (!k4.process(ui))
        return std::nullopt;
    if (bad) {
        for (FlightRecord* r = k4.flightList.first; r; r = r->next)
            if (r->isOzone() && r->pressure < 100.0)
                r->cellCurrent *= 0.5;
        if (!k4.process(ui))
            return std::nullopt;
    }
    return climatologyProfile(k4);
}

} // namespace

// Sixty flights over a year, ten months with five to seven, November and
// December with two and one; then a flight with a bad sonde against them.
TEST(Climatology, AYearOfSimulatedFlights)
{
    ScratchDir dir("ClimatologyYear");
    std::vector<std::pair<int, int>> plan; // month, flights
    for (int month = 1; month <= 10; ++month)
        plan.emplace_back(month, month <= 7 ? 6 : 5);
    plan.emplace_back(11, 2);
    plan.emplace_back(12, 1);
    std::vector<std::string> bases;
    for (const auto& [month, count] : plan) {
        for (int n = 0; n < count; ++n) {
            const std::string base = dir.file("m" + std::to_string(month) + "f" + std::to_string(n));
            std::string error;
            ASSERT_TRUE(sondesim::writeFlight(yearFlight(month, n), base, error)) << error;
            bases.push_back(base);
        }
    }
    ASSERT_EQ(bases.size(), 60u);

    // The batch builds it from the folder, as a station runs it.
    const std::string csv = dir.file("station-climatology.csv");
    std::ostringstream out, err;
    ASSERT_EQ(runBatch({"--settings", dir.file("ozproc.ini"), "--climatology", csv, "-j", "2", "--quiet",
                        dir.path().string()},
                       out, err),
              0)
        << err.str();
    EXPECT_NE(out.str().find("Climatology of 60 flights written"), std::string::npos) << out.str();
    std::string error;
    const std::optional<Climatology> c = loadClimatology(csv, error);
    ASSERT_TRUE(c) << error;

    for (const ClimatologyRow& r : c->rows) {
        SCOPED_TRACE(std::to_string(r.month) + " " + std::to_string(r.pressure));
        EXPECT_EQ(r.wholeYear, r.month >= 11);
        EXPECT_EQ(r.flights, r.month >= 11 ? 60u : (r.month <= 7 ? 6u : 5u));
        for (const ClimatologyBand* b : {&r.ozone, &r.temperature}) {
            if (b->count == 0)
                continue;
            EXPECT_LE(b->p10, b->median);
            EXPECT_LE(b->median, b->p90);
        }
        if (r.pressure <= 850.0 && r.pressure >= 15.0) {
            EXPECT_EQ(r.ozone.count, r.flights); // every flight reached it
            EXPECT_EQ(r.temperature.count, r.flights);
        }
    }
    // The ozone layer: the stratosphere's partial pressure several times the troposphere's.
    for (int month : {1, 6, 12}) {
        SCOPED_TRACE(month);
        EXPECT_GT(c->row(month, 30.0)->ozone.median, 3.0 * c->row(month, 300.0)->ozone.median);
        EXPECT_LT(c->row(month, 30.0)->ozone.p90 - c->row(month, 30.0)->ozone.p10,
                  0.5 * c->row(month, 30.0)->ozone.median);
    }
    // Summer ground warmer than winter's; aloft the seasons agree.
    EXPECT_GT(c->row(7, 925.0)->temperature.median, c->row(1, 925.0)->temperature.median + 10.0);
    EXPECT_NEAR(c->row(7, 50.0)->temperature.median, c->row(1, 50.0)->temperature.median, 2.0);
    // November and December share the year's band.
    EXPECT_EQ(c->row(11, 30.0)->ozone.median, c->row(12, 30.0)->ozone.median);

    // A June flight of the same station: its sonde failing above 100 hPa shows there, and only there.
    const std::string june = dir.file("june");
    ASSERT_TRUE(sondesim::writeFlight(yearFlight(6, 40), june, error)) << error;
    const std::optional<ClimatologyProfile> good = simulatedProfile(june, false);
    const std::optional<ClimatologyProfile> bad = simulatedProfile(june, true);
    ASSERT_TRUE(good && bad);
    const ClimatologyComparison k = compareWithClimatology(*c, *bad);
    std::size_t lowAbove100 = 0, ozoneBelow100 = 0;
    for (const ClimatologyOutlier& o : k.outside) {
        lowAbove100 += o.ozone && o.pressure < 100.0 && !o.high ? 1 : 0;
        ozoneBelow100 += o.ozone && o.pressure >= 100.0 ? 1 : 0;
    }
    std::size_t comparedAbove100 = 0;
    for (std::size_t i = 0; i < kClimatologyLevelCount; ++i)
        comparedAbove100 += kClimatologyLevels[i] < 100.0 && std::isfinite(bad->ozone[i]) &&
                                    c->row(6, kClimatologyLevels[i])->ozone.count >= kClimatologyMinFlights
                                ? 1
                                : 0;
    EXPECT_GE(comparedAbove100, 6u);
    EXPECT_EQ(lowAbove100, comparedAbove100) << comparisonLine(k);
    std::size_t goodLow = 0;
    for (const ClimatologyOutlier& o : compareWithClimatology(*c, *good).outside)
        goodLow += o.ozone && o.pressure < 100.0 && !o.high ? 1 : 0;
    EXPECT_LT(goodLow, comparedAbove100 / 2) << comparisonLine(compareWithClimatology(*c, *good));
    EXPECT_NE(comparisonLine(k).find("O3 30 hPa low"), std::string::npos) << comparisonLine(k);

    // Named in the preferences, it is what every later run compares each flight with.
    const std::string ini = dir.file("compare.ini");
    PostPreferences prefs;
    prefs.climatologyPath = csv;
    ASSERT_TRUE(writePostPreferences(prefs, ini));
    EXPECT_EQ(readPostPreferences(ini).climatologyPath, csv);
    std::ostringstream out2, err2;
    EXPECT_EQ(runBatch({"--settings", ini, june + ".raw"}, out2, err2), 0) << err2.str();
    EXPECT_NE(out2.str().find("Climatology (June, 6 flights): "), std::string::npos) << out2.str();
    // A climatology that cannot be read costs the comparison, not the run.
    prefs.climatologyPath = dir.file("no-such.csv");
    ASSERT_TRUE(writePostPreferences(prefs, ini));
    std::ostringstream out3, err3;
    EXPECT_EQ(runBatch({"--settings", ini, june + ".raw"}, out3, err3), 0) << err3.str();
    EXPECT_EQ(out3.str().find("Climatology ("), std::string::npos);
    EXPECT_NE(err3.str().find("note: no comparison with the climatology: cannot read"), std::string::npos)
        << err3.str();
}

// The flight plot's band: the table's values at the heights where this
// flight's ascent met each level; levels it never reached left out.
TEST(Climatology, FlightPlotBandAtTheFlightsOwnHeights)
{
    ScratchDir dir("ClimatologyPlot");
    const std::string base = dir.file("june");
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(yearFlight(6, 1), base, error)) << error; // burst at 10 hPa
    K4 k4;
    ASSERT_EQ(importFlight(k4, PostPreferences{}, base + ".raw", base + ".cfg"), FlightLoad::Loaded);
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    const std::optional<Climatology> c = parseClimatology(
        "month,basis,flights,pressure_hpa,o3_count,o3_p10_nb,o3_median_nb,o3_p90_nb,t_count,t_p10_c,t_median_c,"
        "t_p90_c\n"
        "6,month,7,500.0,7,10.00,20.00,30.00,7,-25.00,-20.00,-15.00\n"
        "6,month,7,100.0,7,40.00,60.00,80.00,7,-60.00,-55.00,-50.00\n"
        "6,month,7,5.0,7,50.00,55.00,60.00,7,-40.00,-35.00,-30.00\n"
        "7,month,9,500.0,9,99.00,99.00,99.00,9,99.00,99.00,99.00\n",
        error);
    ASSERT_TRUE(c) << error;

    // Where the flight plot's own pressure trace passes a level, going up.
    const auto heightOf = [&k4](double p) {
        const PlotPoint* last = nullptr;
        for (const PlotPoint& q : k4.plotPoints) {
            if (q.plot != ProcPlotId::Flight || q.channel != PlotChannel::kFltPressure)
                continue;
            if (last && last->x >= p && q.x <= p)
                return last->y +
                       (std::log(last->x) - std::log(p)) / (std::log(last->x) - std::log(q.x)) * (q.y - last->y);
            last = &q;
        }
        return kNaN;
    };
    const auto channel = [](const ClimatologyPlot& plot, int ch) {
        std::vector<std::pair<double, double>> points;
        for (const PlotPoint& q : plot.points)
            if (q.plot == ProcPlotId::Flight && q.channel == ch)
                points.emplace_back(q.x, q.y);
        return points;
    };
    const ClimatologyPlot plot = climatologyPlot(k4, *c);
    EXPECT_EQ(climatologyBasisText(plot.ozone), "June, 7 flights");
    const double z500 = heightOf(500.0), z100 = heightOf(100.0);
    ASSERT_TRUE(std::isfinite(z500) && std::isfinite(z100));
    const auto ozone = channel(plot, PlotChannel::kFltClimatologyOzone);
    ASSERT_EQ(ozone.size(), 5u); // 500 and 100 hPa up the 10 % edge, down the 90 % one, closed
    const double expected[5][2] = {{10, z500}, {40, z100}, {80, z100}, {30, z500}, {10, z500}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(ozone[i].first, expected[i][0]);
        EXPECT_NEAR(ozone[i].second, expected[i][1], 0.05); // km
    }
    const auto median = channel(plot, PlotChannel::kFltClimatologyTemperature + 1);
    ASSERT_EQ(median.size(), 2u);
    EXPECT_DOUBLE_EQ(median[0].first, -20.0);
    EXPECT_DOUBLE_EQ(median[1].first, -55.0);
    EXPECT_EQ(channel(plot, PlotChannel::kFltClimatologyOzone + 1).size(), 2u);
    EXPECT_EQ(channel(plot, PlotChannel::kFltClimatologyTemperature).size(), 5u);
}
#endif

} // namespace oz
