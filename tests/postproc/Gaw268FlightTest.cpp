// The modern processing on whole flights: a simulated cell with its fast and
// slow reactions (the truth known), and the real soundings.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>

#include "Batch.h"
#include "FlightFixture.h"
#include "Gaw268Profile.h"
#include "K4.h"
#include "Preferences.h"
#include "WoudcExport.h"
#include "RealSounding.h"
#include "TextFormat.h"
#ifdef OZ_HAVE_SONDESIM
#include "Sondesim.h"
#endif

namespace oz {

using namespace fixture;

#ifdef OZ_HAVE_SONDESIM

namespace {

struct Processed {
    std::unique_ptr<K4> k4 = std::make_unique<K4>();
    std::string problem;
    bool computed = false;
};

Processed processFlight(const std::string& base, ProcessingMode mode)
{
    Processed p;
    if (importFlight(*p.k4, PostPreferences{}, base + ".raw", base + ".cfg") != FlightLoad::Loaded) {
        p.problem = "import failed";
        return p;
    }
    p.k4->processing = mode;
    if (isModernProcessing(mode)) {
        p.problem = loadGaw268Inputs(*p.k4, "", base + ".cfg");
        if (!p.problem.empty())
            return p;
    }
    ScriptedUi ui;
    p.computed = p.k4->process(ui);
    return p;
}

} // namespace

// Errors of one processed flight against the simulator's truth: the worst
// level above 500 hPa between launch and burst, and the column.
struct Errors {
    double worstLevel = 0.0;
    double column = 0.0; // relative
    std::size_t compared = 0;
};

Errors errorsOf(const K4& k4, const sondesim::Flight& flight)
{
    const sondesim::Atmosphere& air = flight.atmosphere();
    Errors e;
    const bool modern = isModernProcessing(k4.processing);
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        if (!r->isOzone() || r->ozonesonde != 1 || r->time < k4.launchRecord->time || r->time >= k4.burstRecord->time)
            continue;
        const Gaw268Level* l = modern ? k4.gaw268Level(*r) : nullptr;
        const double p = l ? l->pressure : r->pressure;
        if (p >= 500.0)
            continue;
        const double truth = air.ozone(air.altitudeAt(p));
        e.worstLevel = std::max(e.worstLevel, std::abs(r->ozonePressure / truth - 1.0));
        ++e.compared;
    }
    const double measured = modern ? k4.gaw268[0].measured : k4.measuredOzone[0];
    e.column = measured / flight.truth().column - 1.0;
    return e;
}

struct SimulatedSonde {
    const char* name;
    Gaw268::SondeMaker maker;
    Gaw268::Solution solution;
};

class Gaw268Simulated : public testing::TestWithParam<SimulatedSonde> {};

// A cell with the published constants of its sonde: trc, which undoes them,
// lands on the truth; gaw268 keeps the slow current (beta of the signal, the
// more for 1 % KI) and Komhyr's table where the cell followed JMA's, and
// classic its configuration's tables.
TEST_P(Gaw268Simulated, TrcRecoversTheTruth)
{
    const SimulatedSonde& c = GetParam();
    sondesim::Options o;
    o.seed = 7;
    o.cellResponse = true;
    o.cellMaker = c.maker;
    o.cellSolution = c.solution;
    ScratchDir dir(std::string("Gaw268_simulated_") + c.name);
    const std::string base = dir.file("flight");
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
    const sondesim::Flight flight(o);

    std::array<Errors, 3> e;
    std::array<double, 3> columnU{};
    for (const ProcessingMode mode : kProcessingModes) {
        Processed run = processFlight(base, mode);
        ASSERT_EQ(run.problem, "");
        ASSERT_TRUE(run.computed);
        ASSERT_NE(run.k4->burstRecord, nullptr);
        const auto m = static_cast<std::size_t>(mode);
        e[m] = errorsOf(*run.k4, flight);
        if (isModernProcessing(mode))
            columnU[m] = run.k4->gaw268[0].totalUncertainty() / run.k4->gaw268[0].total();
    }
    const auto classic = static_cast<std::size_t>(ProcessingMode::Classic);
    const auto gaw = static_cast<std::size_t>(ProcessingMode::Gaw268);
    const auto trc = static_cast<std::size_t>(ProcessingMode::Trc);
    std::printf("%s, %zu levels above 500 hPa: worst level / column error: classic %.2f %% / %+.2f %%, "
                "gaw268 %.2f %% / %+.2f %% (u %.1f %%), trc %.2f %% / %+.2f %% (u %.1f %%)\n",
                c.name, e[trc].compared, 100.0 * e[classic].worstLevel, 100.0 * e[classic].column,
                100.0 * e[gaw].worstLevel, 100.0 * e[gaw].column, 100.0 * columnU[gaw], 100.0 * e[trc].worstLevel,
                100.0 * e[trc].column, 100.0 * columnU[trc]);
    EXPECT_GT(e[trc].compared, 1000u);
    EXPECT_LT(e[trc].worstLevel, 0.01);
    EXPECT_LT(std::abs(e[trc].column), 0.005);
    // The other two miss by more than trc's own error, the slow current
    // (beta of the signal) left in the ozone.
    EXPECT_GT(std::abs(e[gaw].column), std::abs(e[trc].column));
    EXPECT_GT(e[gaw].worstLevel, 0.01);
    EXPECT_GT(e[classic].worstLevel, 0.01);
    // Each mode's column uncertainty from the published terms.
    EXPECT_GT(columnU[trc], 0.02);
    EXPECT_LT(columnU[trc], columnU[gaw]);
    EXPECT_LT(columnU[gaw], 0.10);
}

INSTANTIATE_TEST_SUITE_P(
    Sondes, Gaw268Simulated,
    testing::Values(SimulatedSonde{"EnsciSst05", Gaw268::SondeMaker::Ensci, Gaw268::Solution::Sst05},
                    SimulatedSonde{"EnsciSst10", Gaw268::SondeMaker::Ensci, Gaw268::Solution::Sst10},
                    SimulatedSonde{"SpcSst10", Gaw268::SondeMaker::Spc, Gaw268::Solution::Sst10}),
    [](const testing::TestParamInfo<SimulatedSonde>& info) { return info.param.name; });

// A cell whose beta is 0.01 above the published one: trc, with the published
// value, leaves a slow current of about 1 % of the signal in the ozone. The
// simulator truly disagrees with the processor, and the error has that size.
TEST(Gaw268Flight, BetaOffByAHundredthShows)
{
    sondesim::Options o;
    o.seed = 7;
    o.cellResponse = true;
    const double published = Gaw268::beta(Gaw268::Parameters{}, o.cellMaker, o.cellSolution);
    std::array<Errors, 2> e;
    for (int off = 0; off < 2; ++off) {
        o.cellBeta = published + 0.01 * off;
        ScratchDir dir(formatC("Gaw268_beta_%d", off));
        const std::string base = dir.file("flight");
        std::string error;
        ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
        Processed run = processFlight(base, ProcessingMode::Trc);
        ASSERT_TRUE(run.computed) << run.problem;
        e[static_cast<std::size_t>(off)] = errorsOf(*run.k4, sondesim::Flight(o));
    }
    std::printf("trc column error: beta as published %+.2f %%, beta + 0.01 %+.2f %%\n", 100.0 * e[0].column,
                100.0 * e[1].column);
    EXPECT_LT(std::abs(e[0].column), 0.005);
    // The slow current left in is beta's excess of the signal, less the part
    // the slow lag had not yet built up: between a half and one per cent high.
    EXPECT_GT(e[1].column - e[0].column, 0.005);
    EXPECT_LT(e[1].column - e[0].column, 0.012);
}

// The batch prints both totals and their difference; the ozone export gains
// the uncertainty column in this mode only.
TEST(Gaw268Flight, BatchSummaryAndExport)
{
    sondesim::Options o;
    o.seed = 3;
    o.burstHpa = 50.0;
    o.cellResponse = true;
    ScratchDir dir("Gaw268_batch");
    const std::string base = dir.file("flight");
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
    const std::string settings = dir.write("ozproc.ini", "");

    const BatchRun classic = batch({"--settings", settings, "--export", "o3", base + ".raw"});
    EXPECT_EQ(classic.status, kBatchOk) << classic.err;
    EXPECT_EQ(classic.out.find("gaw268"), std::string::npos);
    const std::string classicExport = readFile(base + ".o3csv");
    EXPECT_EQ(classicExport.find("uO3"), std::string::npos);

    const BatchRun modern = batch({"--settings", settings, "--processing", "gaw268", "--export", "o3", base + ".raw"});
    EXPECT_EQ(modern.status, kBatchOk) << modern.err;
    EXPECT_NE(modern.out.find("Ozonesonde #1 gaw268: total = "), std::string::npos) << modern.out;
    EXPECT_NE(modern.out.find("classic total = "), std::string::npos);
    EXPECT_NE(modern.out.find("gaw268 - classic = "), std::string::npos);
    const std::string modernExport = readFile(base + ".o3csv");
    EXPECT_NE(readFile(base + ".provenance").find("processing=gaw268"), std::string::npos);
    EXPECT_NE(modernExport.find(", uO3(nb)"), std::string::npos);

    // The same rows, each one column longer.
    const auto lineCount = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
    EXPECT_EQ(lineCount(modernExport), lineCount(classicExport));

    // The archive summary carries the modern column beside the classic one.
    const std::string summaryPath = dir.file("summary.csv");
    const BatchRun summarised =
        batch({"--settings", settings, "--processing", "gaw268", "--summary", summaryPath, base + ".raw"});
    EXPECT_EQ(summarised.status, kBatchOk) << summarised.err;
    const std::string summary = readFile(summaryPath);
    const std::size_t header = summary.find("\r\n");
    ASSERT_NE(header, std::string::npos);
    std::vector<std::string> names, values;
    const auto split = [](const std::string& line, std::vector<std::string>& out) {
        out.assign(1, "");
        for (char ch : line) {
            if (ch == ',')
                out.emplace_back();
            else
                out.back().push_back(ch);
        }
    };
    split(summary.substr(0, header), names);
    split(summary.substr(header + 2, summary.find("\r\n", header + 2) - header - 2), values);
    ASSERT_EQ(names.size(), values.size());
    const auto column = [&](const std::string& name) {
        const auto at = std::find(names.begin(), names.end(), name);
        return at == names.end() ? std::string("?") : values[static_cast<std::size_t>(at - names.begin())];
    };
    const std::string total = column("gaw268_total_du");
    EXPECT_NE(summarised.out.find("gaw268: total = " + total + " +- " + column("gaw268_total_uncertainty_du")),
              std::string::npos)
        << summarised.out << "\n"
        << summary;
    EXPECT_FALSE(column("gaw268_measured_du").empty());
    EXPECT_NE(column("total_du"), total) << "the classic column stays the classic one";

    const BatchRun wrong = batch({"--settings", settings, "--processing", "new", base + ".raw"});
    EXPECT_EQ(wrong.status, kBatchUsageOrLoad);
    EXPECT_NE(wrong.err.find("--processing takes classic, gaw268, trc: new"), std::string::npos) << wrong.err;
}

// The flight plot's band around each ozonesonde's ascent: the drawn partial
// pressure less its uncertainty going up, plus it coming back down, on the
// trace's own heights. The classic mode draws no band.
TEST(Gaw268Flight, PlotBandAroundEachAscentProfile)
{
    sondesim::Options o;
    o.seed = 11;
    o.sondes = 2;
    o.burstHpa = 20.0;
    o.cellResponse = true;
    ScratchDir dir("Gaw268_band");
    const std::string base = dir.file("flight");
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;

    const auto pointsOf = [](const K4& k4, int channel) {
        std::vector<PlotPoint> out;
        for (const PlotPoint& p : k4.plotPoints)
            if (p.plot == ProcPlotId::Flight && p.channel == channel)
                out.push_back(p);
        return out;
    };

    struct Case {
        const char* name;
        ProcessingMode mode;
        unsigned bands; // ozonesondes with a band
    };
    const Case cases[] = {{"classic", ProcessingMode::Classic, 0},
                          {"gaw268", ProcessingMode::Gaw268, 2},
                          {"trc", ProcessingMode::Trc, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Processed run = processFlight(base, c.mode);
        ASSERT_EQ(run.problem, "");
        ASSERT_TRUE(run.computed);
        const K4& k4 = *run.k4;
        ASSERT_NE(k4.burstRecord, nullptr);
        for (const PlotPoint& p : k4.plotPoints)
            EXPECT_LT(p.channel, PlotChannel::kFlightChannelsWithBands);
        for (unsigned n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            const std::vector<PlotPoint> band = pointsOf(k4, PlotChannel::flightOzoneBand(n));
            if (n > c.bands) {
                EXPECT_TRUE(band.empty());
                continue;
            }
            // The ascent levels of the flight list, in list order.
            std::set<const FlightRecord*> inFlight;
            for (const FlightRecord* r = k4.flightList.first; r; r = r->next)
                inFlight.insert(r);
            std::vector<const Gaw268Level*> ascent;
            for (const Gaw268Level& l : k4.gaw268[n - 1].levels)
                if (inFlight.count(l.record) && l.record->time <= k4.burstRecord->time)
                    ascent.push_back(&l);
            const std::vector<PlotPoint> trace = pointsOf(k4, PlotChannel::flightOzone(n, 0));
            ASSERT_GT(ascent.size(), 100u);
            ASSERT_EQ(trace.size(), ascent.size());
            ASSERT_EQ(band.size(), 2 * ascent.size());
            const std::size_t m = ascent.size();
            for (std::size_t i = 0; i < m; ++i) {
                const Gaw268Level& l = *ascent[i];
                ASSERT_GT(l.uncertainty, 0.0);
                EXPECT_DOUBLE_EQ(trace[i].x, l.ozone) << i;
                const PlotPoint& lower = band[i];
                const PlotPoint& upper = band[2 * m - 1 - i];
                EXPECT_DOUBLE_EQ(lower.x, l.ozone - l.uncertainty) << i;
                EXPECT_DOUBLE_EQ(upper.x, l.ozone + l.uncertainty) << i;
                EXPECT_DOUBLE_EQ(lower.y, trace[i].y) << i;
                EXPECT_DOUBLE_EQ(upper.y, trace[i].y) << i;
            }
        }
    }
}

// The archive file carries the uncertainty of each profile row in the modern
// mode: a table as wide as #PROFILE, row for row, the ozone field filled.
TEST(Gaw268Flight, ArchiveProfileUncertainty)
{
    sondesim::Options o;
    o.seed = 3;
    o.burstHpa = 100.0;
    o.cellResponse = true;
    ScratchDir dir("Gaw268_woudc");
    const std::string base = dir.file("flight");
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
    const auto section = [](const std::string& text, const std::string& name) {
        std::vector<std::string> rows;
        std::size_t at = text.find("\n#" + name + "\n");
        if (at == std::string::npos)
            return rows;
        at = text.find('\n', at + 1) + 1;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos && end > at; at = end + 1)
            rows.push_back(text.substr(at, end - at));
        return rows;
    };
    Processed classic = processFlight(base, ProcessingMode::Classic);
    ASSERT_TRUE(classic.computed);
    EXPECT_TRUE(section(woudcText(*classic.k4, 0, FlightMetadata{}, WoudcContent{}), "PROFILE_UNCERTAINTY").empty());

    Processed modern = processFlight(base, ProcessingMode::Gaw268);
    ASSERT_TRUE(modern.computed);
    // The table belongs to the second form; the first has none.
    WoudcContent form1;
    form1.form = 1;
    EXPECT_TRUE(section(woudcText(*modern.k4, 0, FlightMetadata{}, form1), "PROFILE_UNCERTAINTY").empty());
    {
        const int form = 2;
        const std::string text = woudcText(*modern.k4, 0, FlightMetadata{}, WoudcContent{});
        const std::vector<std::string> profile = section(text, "PROFILE");
        const std::vector<std::string> uncertainty = section(text, "PROFILE_UNCERTAINTY");
        ASSERT_GT(profile.size(), 100u);
        ASSERT_EQ(uncertainty.size(), profile.size());
        EXPECT_EQ(uncertainty[0], profile[0]); // the field names "as in #PROFILE"
        const std::size_t o3Field = form == 1 ? 1 : 2;
        const auto fields = [](const std::string& row) {
            std::vector<std::string> f(1);
            for (char ch : row) {
                if (ch == ',')
                    f.emplace_back();
                else
                    f.back() += ch;
            }
            return f;
        };
        for (std::size_t i = 1; i < profile.size(); i += 97) {
            const std::vector<std::string> p = fields(profile[i]);
            const std::vector<std::string> u = fields(uncertainty[i]);
            ASSERT_EQ(u.size(), p.size()) << uncertainty[i];
            EXPECT_EQ(u[0], p[0]) << "the rows' Duration";
            const double o3 = std::strtod(p[o3Field].c_str(), nullptr);
            const double uo3 = std::strtod(u[o3Field].c_str(), nullptr);
            EXPECT_GT(uo3, 0.02 * o3) << profile[i] << " / " << uncertainty[i];
            EXPECT_LT(uo3, 0.2 * o3) << profile[i] << " / " << uncertainty[i];
        }
    }
}

// A flight without its sidecar: the missing input is named, nothing computed.
TEST(Gaw268Flight, MissingSidecarNamed)
{
    sondesim::Options o;
    o.seed = 3;
    o.burstHpa = 300.0;
    ScratchDir dir("Gaw268_nometa");
    const std::string base = dir.file("flight");
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
    const std::string settings = dir.write("ozproc.ini", "[pref]\r\nprocessing=gaw268\r\n");
    const BatchRun r = batch({"--settings", settings, base + ".raw"});
    EXPECT_EQ(r.status, kBatchUsageOrLoad);
    EXPECT_NE(r.err.find("'ib0' of ozonesonde 1 is missing"), std::string::npos) << r.err;
}

// Values no cell can show stop the flight with the key named; nothing that is
// not a number reaches the summary (JSON has no inf).
TEST(Gaw268Flight, ImpossibleInputsRefused)
{
    sondesim::Options o;
    o.seed = 3;
    o.burstHpa = 300.0;
    o.cellResponse = true;
    ScratchDir dir("Gaw268_impossible");
    const std::string base = dir.file("flight");
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
    const std::string meta = readFile(base + ".meta");
    struct Case {
        const char* name;
        const char* key;
        const char* value;
        const char* named;
    };
    const Case cases[] = {
        {"huge background", "ib0", "1e308", "'ib0'"},
        {"negative background", "ib0", "-5", "'ib0'"},
        {"huge flowmeter temperature", "flowCalTemperature", "1e308", "'flowCalTemperature'"},
        {"humidity above 100", "flowCalHumidity", "140", "'flowCalHumidity'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = meta;
        const std::string key = std::string("\n") + c.key + "=";
        const std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        text.replace(at + key.size(), text.find('\r', at) - at - key.size(), c.value);
        dir.write("flight.meta", text);
        const std::string summary = dir.file("summary.jsonl");
        for (const char* mode : {kProcessingGaw268, kProcessingTrc}) {
            const BatchRun r =
                batch({"--processing", mode, "--summary", summary, "--summary-format", "jsonl", base + ".raw"});
            EXPECT_EQ(r.status, kBatchUsageOrLoad) << mode;
            EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
            const std::string json = readFile(summary);
            EXPECT_EQ(json.find("inf"), std::string::npos) << json;
            EXPECT_EQ(json.find("nan"), std::string::npos) << json;
        }
    }
    // A time constant of the settings below zero.
    dir.write("flight.meta", meta + "[gaw268]\r\ntauSlow=-1500\r\n");
    const BatchRun r = batch({"--processing", "trc", base + ".raw"});
    EXPECT_EQ(r.status, kBatchUsageOrLoad);
    EXPECT_NE(r.err.find("'tauSlow'"), std::string::npos) << r.err;
}

#endif // OZ_HAVE_SONDESIM

// The real soundings, turned into cell currents by the classic equation with a
// fixed calibration (RealSoundingHelper), processed in all three modes with
// the same preparation: an SPC cell with 1 % KI, I_B1 = I_B0 (no slow current
// left of the preparation). What differs: the pump efficiency (Komhyr 1986
// for gaw268, JMA for trc, against the test table's 1.02 at 100 hPa and 1.10
// at 10 hPa, linear in pressure: 1.08 at 30 hPa), the background held at I_B0
// instead of tapering with the background table, the flow rate referred to
// its calibration, the piston's 1.5 to 3 K, and for trc the slow current
// (beta 5 % of the signal) taken out and R(p) (1.6 % at the ground, 5.8 % at
// 10 hPa) applied. The printed lines are the README's table.
struct RealCase {
    const char* file;
    double lat, lon;
};

class Gaw268RealSounding : public testing::TestWithParam<RealCase> {};

TEST_P(Gaw268RealSounding, ThreeModesSideBySide)
{
    const RealCase& s = GetParam();
    std::vector<realdata::Level> levels;
    std::string error;
    ASSERT_TRUE(realdata::readSounding(std::string(OZ_REALDATA_DIR) + "/" + s.file, levels, error)) << error;
    ScratchDir dir(std::string("Gaw268Real_") + s.file);
    const std::string base = dir.file("sounding");
    ASSERT_TRUE(realdata::writeSoundingFlight(levels, s.lat, s.lon, base, 1.0, error)) << error;
    dir.write("sounding.meta", "[ozonesonde1]\r\nib0=0.05\r\nib1=0.05\r\nsolutionType=SST1.0\r\n"
                               "solutionVolume=3.0\r\nsondeMaker=SPC\r\nflowCalTemperature=20.0\r\n"
                               "flowCalHumidity=30\r\nflowCalPressure=1000\r\nflowCalPumpTemperature=25.0\r\n"
                               "pumpTemperatureLocation=internal\r\n");
    std::array<std::unique_ptr<K4>, 3> runs;
    for (const ProcessingMode mode : kProcessingModes) {
        auto k4 = std::make_unique<K4>();
        ASSERT_TRUE(k4->loadConfig(base + ".cfg"));
        ASSERT_TRUE(k4->importRaw(base + ".raw"));
        k4->processing = mode;
        if (isModernProcessing(mode)) {
            ASSERT_EQ(loadGaw268Inputs(*k4, "", base + ".cfg"), "");
        }
        ScriptedUi ui;
        ASSERT_TRUE(k4->process(ui));
        runs[static_cast<std::size_t>(mode)] = std::move(k4);
    }
    const K4& classic = *runs[0];
    const K4& gaw = *runs[1];
    const K4& trc = *runs[2];
    ASSERT_TRUE(gaw.gaw268[0].computed);
    ASSERT_TRUE(trc.gaw268[0].computed);
    // Per level, launch to burst: the median ratio of each pair of modes.
    std::array<std::vector<double>, 3> ratios; // gaw268/classic, trc/classic, trc/gaw268
    const FlightRecord* c = classic.flightList.first;
    for (const Gaw268Level& g : gaw.gaw268[0].levels) {
        if (g.record->time < gaw.launchRecord->time || g.record->time >= gaw.burstRecord->time)
            continue;
        const std::size_t i = static_cast<std::size_t>(&g - gaw.gaw268[0].levels.data());
        const Gaw268Level& t = trc.gaw268[0].levels[i];
        while (c && (c->time < g.record->time || !c->isOzone()))
            c = c->next;
        if (!c || c->time != g.record->time || !(c->ozonePressure > 1.0) || !(g.ozone > 1.0))
            continue;
        ratios[0].push_back(g.ozone / c->ozonePressure - 1.0);
        ratios[1].push_back(t.ozone / c->ozonePressure - 1.0);
        ratios[2].push_back(t.ozone / g.ozone - 1.0);
    }
    std::array<double, 3> median{};
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_GT(ratios[k].size(), 500u);
        std::nth_element(ratios[k].begin(), ratios[k].begin() + ratios[k].size() / 2, ratios[k].end());
        median[k] = ratios[k][ratios[k].size() / 2];
    }
    std::printf("| %s | %.1f | %.1f +- %.1f | %.1f +- %.1f | %+.1f %% | %+.1f %% | %+.1f %% |\n", s.file,
                classic.measuredOzone[0], gaw.gaw268[0].measured, gaw.gaw268[0].measuredUncertainty,
                trc.gaw268[0].measured, trc.gaw268[0].measuredUncertainty, 100.0 * median[0], 100.0 * median[1],
                100.0 * median[2]);
    // The uncertainty profile, ground to burst, at the standard levels.
    for (const double p : {1000.0, 850.0, 700.0, 500.0, 300.0, 200.0, 100.0, 70.0, 50.0, 30.0, 20.0, 10.0, 7.0}) {
        std::array<double, 2> u{-1.0, -1.0};
        for (std::size_t k = 0; k < 2; ++k) {
            const K4& run = k == 0 ? gaw : trc;
            for (const Gaw268Level& l : run.gaw268[0].levels)
                if (l.record->time >= run.launchRecord->time && l.pressure <= p && l.ozone > 0.0) {
                    u[k] = l.uncertainty / l.ozone;
                    break;
                }
        }
        if (u[0] >= 0.0)
            std::printf("  %s %6.0f hPa: gaw268 %.1f %%, trc %.1f %%\n", s.file, p, 100.0 * u[0], 100.0 * u[1]);
    }
    // Every level has its uncertainty, and each mode's column lies within a
    // few per cent of the classic one.
    for (const K4* run : {&gaw, &trc}) {
        for (const Gaw268Level& l : run->gaw268[0].levels)
            ASSERT_GT(l.uncertainty, 0.0);
        EXPECT_NEAR(run->gaw268[0].measured / classic.measuredOzone[0], 1.0, 0.10);
    }
}

INSTANTIATE_TEST_SUITE_P(Soundings, Gaw268RealSounding,
                         testing::Values(RealCase{"reunion_20141210.csv", -21.06, 55.48},
                                         RealCase{"ushuaia_20151021.csv", -54.85, -68.31},
                                         RealCase{"boulder_20170609.csv", 39.95, -105.20},
                                         RealCase{"lerwick_20140101.csv", 60.14, -1.19}),
                         [](const testing::TestParamInfo<RealCase>& info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.find('_'));
                         });

} // namespace oz
