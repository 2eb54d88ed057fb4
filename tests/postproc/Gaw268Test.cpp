// The modern ozonesonde processing: each correction against values worked by
// hand from the published numbers, the cell's time response on closed-form
// inputs, the uncertainty budget's terms, and the refusal of impossible values.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Gaw268.h"
#include "OzonePhysics.h"

namespace oz {

using namespace Gaw268;

namespace {

// CODATA 2018.
constexpr double kGasConstant = 8.314462618;
constexpr double kFaraday = 96485.33212;

SondeInputs inputs(SondeMaker maker, Solution solution)
{
    SondeInputs in;
    in.flowTime = 28.0;
    in.flowCalTemperature = 20.0;
    in.flowCalHumidity = 30.0;
    in.flowCalPressure = 1000.0;
    in.maker = maker;
    in.solution = solution;
    in.ib0 = 0.05;
    in.ib1 = 0.05;
    return in;
}

std::string tempPath(const char* name)
{
    return "/tmp/gaw268test_" + std::to_string(::getpid()) + "_" + name;
}

} // namespace

TEST(Gaw268Test, CellConstantIsGasConstantOverTwoFaradays)
{
    EXPECT_NEAR(Parameters{}.cellConstant, kGasConstant / (2.0 * kFaraday) * 1.0e4, 5.0e-5);
}

// The published tables at their rows, log10 p between them, held beyond.
TEST(Gaw268Test, PumpEfficiencyTables)
{
    struct Case {
        const char* name;
        PumpTableId table;
        double p;
        double factor;
        double u;
    };
    const Case cases[] = {
        {"Komhyr 1986 at the ground", PumpTableId::Komhyr1986, 1000.0, 1.000, 0.0},
        {"Komhyr 1986 at 10 hPa", PumpTableId::Komhyr1986, 10.0, 1.055, 0.010},
        {"Komhyr 1986 at 3 hPa", PumpTableId::Komhyr1986, 3.0, 1.124, 0.025},
        {"Komhyr 1995 at 100 hPa", PumpTableId::Komhyr1995, 100.0, 1.007, 0.005},
        {"Komhyr 1995 at 10 hPa", PumpTableId::Komhyr1995, 10.0, 1.066, 0.023},
        {"Komhyr 1995 at 15 hPa, between rows", PumpTableId::Komhyr1995, 15.0, 1.0513759, 0.0165654},
        {"Komhyr 1995 held below 3 hPa", PumpTableId::Komhyr1995, 2.0, 1.241, 0.043},
        {"JMA at 200 hPa", PumpTableId::Jma, 200.0, 1.012, 0.007},
        {"JMA at 10 hPa", PumpTableId::Jma, 10.0, 1.133, 0.022},
        {"JMA at 40 hPa, between rows", PumpTableId::Jma, 40.0, 1.0454261, 0.0123105},
        {"JMA at 3 hPa", PumpTableId::Jma, 3.0, 1.361, 0.050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(pumpFactor(pumpTable(c.table), c.p), c.factor, 1.0e-6);
        EXPECT_NEAR(pumpFactorUncertainty(pumpTable(c.table), c.p), c.u, 1.0e-6);
    }
    EXPECT_EQ(pumpTableFor(Method::Trc, SondeMaker::Spc), PumpTableId::Jma);
    EXPECT_EQ(pumpTableFor(Method::Conventional, SondeMaker::Spc), PumpTableId::Komhyr1986);
    EXPECT_EQ(pumpTableFor(Method::Conventional, SondeMaker::Ensci), PumpTableId::Komhyr1995);
}

// The piston above the pump base for every thermistor, and the location cases.
TEST(Gaw268Test, PumpTemperatureCorrections)
{
    const Parameters par;
    struct Case {
        const char* name;
        PumpLocation location;
        double p;
        double location_k;
        double u;
        double piston;
    };
    const Case cases[] = {
        {"internal 1000", PumpLocation::Internal, 1000.0, 0.0, 0.0, 1.5},
        {"internal 100", PumpLocation::Internal, 100.0, 0.0, 0.0, 2.3},
        {"internal 10", PumpLocation::Internal, 10.0, 0.0, 0.0, 3.1},
        {"piston held below 3 hPa", PumpLocation::Internal, 1.0, 0.0, 0.0, 3.5183030},
        {"box 1000", PumpLocation::Box, 1000.0, 6.251, 1.0, 1.5},
        {"box 100", PumpLocation::Box, 100.0, 6.644, 1.0, 2.3},
        {"box 10", PumpLocation::Box, 10.0, 5.3, 1.0, 3.1},
        {"box 5", PumpLocation::Box, 5.0, 4.5, 1.0, 3.3408240},
        {"taped 1000", PumpLocation::Taped, 1000.0, 0.5, 0.51, 1.5},
        {"taped 100", PumpLocation::Taped, 100.0, 7.2, 1.64, 2.3},
        {"taped 10", PumpLocation::Taped, 10.0, 7.5, 1.43, 3.1},
        {"glued 1000", PumpLocation::Glued, 1000.0, -0.02, 0.5, 1.5},
        {"glued 100", PumpLocation::Glued, 100.0, 2.12, 0.5, 2.3},
        {"glued 10", PumpLocation::Glued, 10.0, 3.0, 0.5, 3.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(locationCorrection(c.location, c.p), c.location_k, 1.0e-9);
        EXPECT_NEAR(locationUncertainty(c.location, c.p), c.u, 1.0e-9);
        EXPECT_NEAR(pistonCorrection(par, c.p), c.piston, 1.0e-6);
        EXPECT_NEAR(pumpKelvin(par, c.location, 20.0, c.p), 293.15 + c.location_k + c.piston, 1.0e-6);
    }
}

// R(p) = a + b log10 p of every maker and solution at 1000 and 10 hPa; beta
// and the fast time constant of each.
TEST(Gaw268Test, CalibrationFunctionsAndSlowStoichiometry)
{
    const Parameters par;
    struct Case {
        SondeMaker maker;
        Solution solution;
        double r1000;
        double r10;
        double beta;
    };
    const Case cases[] = {
        {SondeMaker::Ensci, Solution::Sst05, 1.08, 6.26, 0.0148},
        {SondeMaker::Ensci, Solution::Sst10, 3.86, 11.28, 0.0457},
        {SondeMaker::Ensci, Solution::Sst01, -0.99, -3.57, 0.023},
        {SondeMaker::Spc, Solution::Sst05, -1.99, 3.65, 0.0160},
        {SondeMaker::Spc, Solution::Sst10, 1.62, 5.76, 0.0512},
        {SondeMaker::Spc, Solution::Sst01, -4.81, -3.55, 0.023},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(makerName(c.maker)) + " " + solutionName(c.solution));
        EXPECT_NEAR(calibrationFunction(par, c.maker, c.solution, 1000.0), c.r1000, 1.0e-9);
        EXPECT_NEAR(calibrationFunction(par, c.maker, c.solution, 10.0), c.r10, 1.0e-9);
        EXPECT_DOUBLE_EQ(beta(par, c.maker, c.solution), c.beta);
        const CellModel m = publishedCell(par, c.maker, c.solution);
        EXPECT_EQ(m.tauFast, c.maker == SondeMaker::Spc ? 21.0 : 25.0);
        EXPECT_EQ(m.tauSlow, 1500.0);
        EXPECT_EQ(m.pumpTable, PumpTableId::Jma);
    }
}

// Non-standard solutions carried to their maker's standard pairing, above and
// below 30 hPa; the absorption of 2.5 cm3.
TEST(Gaw268Test, TransferFunctionsAndAbsorption)
{
    const Parameters par;
    struct Case {
        const char* name;
        SondeMaker maker;
        Solution solution;
        double p;
        double factor;
    };
    const Case cases[] = {
        {"ENSCI 1.0 % at 100 hPa", SondeMaker::Ensci, Solution::Sst10, 100.0, 0.96},
        {"ENSCI 1.0 % at 30 hPa", SondeMaker::Ensci, Solution::Sst10, 30.0, 0.96},
        {"ENSCI 1.0 % at 10 hPa", SondeMaker::Ensci, Solution::Sst10, 10.0, 0.941},
        {"ENSCI 1.0 % at 5 hPa", SondeMaker::Ensci, Solution::Sst10, 5.0, 0.9286578},
        {"SPC 0.5 % at 100 hPa", SondeMaker::Spc, Solution::Sst05, 100.0, 1.0 / 0.96},
        {"SPC 0.5 % at 10 hPa", SondeMaker::Spc, Solution::Sst05, 10.0, 1.0 / 0.941},
        {"ENSCI 0.5 % standard", SondeMaker::Ensci, Solution::Sst05, 10.0, 1.0},
        {"SPC 1.0 % standard", SondeMaker::Spc, Solution::Sst10, 10.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(transferFactor(par, c.maker, c.solution, c.p), c.factor, 1.0e-6);
    }
    EXPECT_NEAR(absorptionEfficiency(par, 2.5, 1000.0), 0.9604, 1.0e-9);
    EXPECT_NEAR(absorptionEfficiency(par, 2.5, 500.0), 0.9824, 1.0e-9);
    EXPECT_DOUBLE_EQ(absorptionEfficiency(par, 2.5, 50.0), 1.0);
    EXPECT_DOUBLE_EQ(absorptionEfficiency(par, 3.0, 1000.0), 1.0);
}

// Phi_M (1 + c_PL - c_PH): the flowmeter's vapour out, the pump's warming in
// (2 K when its temperature in the calibration is not given).
TEST(Gaw268Test, GroundFlowRate)
{
    const Parameters par;
    EXPECT_NEAR(saturationVapourPressure(20.0), 23.376370, 1.0e-5);
    SondeInputs in = inputs(SondeMaker::Ensci, Solution::Sst05);
    EXPECT_NEAR(groundFlowRate(par, in), 3.5373535, 1.0e-6);
    in.flowCalPumpTemperature = 25.0;
    EXPECT_NEAR(groundFlowRate(par, in), 3.5739023, 1.0e-6);
    in.flowTime = 0.0;
    EXPECT_EQ(groundFlowRate(par, in), 0.0);
    EXPECT_NEAR(groundFlowRateUncertainty(par), 0.0103923, 1.0e-6);
}

// The slow recursion is exact for a constant signal: I_S(t) = beta X - (beta X - I_S(0)) e^(-t/tau_S).
// A first-order lag of a step, A (1 - e^(-t/tau_F)), deconvolves to A at every step.
TEST(Gaw268Test, SlowRecursionAndFastInversionOnAStep)
{
    std::vector<Sample> samples;
    std::vector<double> signal;
    std::vector<double> lagged;
    for (int s = 0; s <= 3000; ++s) {
        samples.push_back({static_cast<double>(s), 500.0, 0.0, 20.0, 0});
        signal.push_back(2.0);
        lagged.push_back(3.0 * (1.0 - std::exp(-s / 25.0)));
    }
    const std::vector<double> slow = slowCurrents(0.0148, 1500.0, 0.01, samples, signal);
    EXPECT_DOUBLE_EQ(slow[0], 0.01);
    EXPECT_NEAR(slow[1500], 0.0223895630, 1.0e-9);
    EXPECT_NEAR(slow[3000], 0.0296 - 0.0196 * std::exp(-2.0), 1.0e-9);
    const std::vector<double> fast = deconvolveFast(25.0, samples, lagged);
    for (std::size_t i = 1; i < fast.size(); i += 100)
        EXPECT_NEAR(fast[i], 3.0, 1.0e-9) << i;
    // I_S(0): (I_B1 - I_B0) decayed over the time since the reading.
    SondeInputs in = inputs(SondeMaker::Ensci, Solution::Sst05);
    in.ib1 = 0.08;
    EXPECT_NEAR(initialSlowCurrent(Parameters{}, in, 1275.0), 0.03 * std::exp(-0.85), 1.0e-12);
    EXPECT_EQ(initialSlowCurrent(Parameters{}, inputs(SondeMaker::Spc, Solution::Sst10), 0.0), 0.0);
}

// The Gaussian weights its neighbours and stays within a segment.
TEST(Gaw268Test, GaussianSmoothingWithinItsSegment)
{
    std::vector<Sample> samples;
    std::vector<double> step;
    std::vector<double> ramp;
    for (int s = 0; s < 100; ++s) {
        samples.push_back({static_cast<double>(s), 10.0, 0.0, 20.0, s < 50 ? 0 : 1});
        step.push_back(s < 50 ? 1.0 : 2.0);
        ramp.push_back(s);
    }
    const std::vector<double> out = gaussianSmooth(samples, step, 5.0, 15.0);
    EXPECT_DOUBLE_EQ(out[49], 1.0);
    EXPECT_DOUBLE_EQ(out[50], 2.0);
    EXPECT_NEAR(gaussianSmooth(samples, ramp, 5.0, 15.0)[25], 25.0, 1.0e-12); // symmetric
    // At a segment's start only the later side counts: a one-sided mean above the value.
    EXPECT_GT(gaussianSmooth(samples, ramp, 5.0, 15.0)[0], 3.0);
}

// The terms of the budget at one level: 10 hPa, I_M 2 uA, I_B0 0.05 uA, 300 K.
TEST(Gaw268Test, BudgetTermsAtALevel)
{
    const Parameters par;
    struct Case {
        const char* name;
        Method method;
        double net;
        double current, flow, pump, temperature, conversion, total;
    };
    const Case cases[] = {
        {"conventional ENSCI 0.5 %", Method::Conventional, 1.95, 0.0114670, 0.0103923, 0.0215760, 0.0023570, 0.0316228,
         0.0413591},
        {"trc ENSCI 0.5 %", Method::Trc, 1.9, 0.0128389, 0.0103923, 0.0194175, 0.0023333, 0.0200453, 0.0325136},
    };
    const SondeInputs in = inputs(SondeMaker::Ensci, Solution::Sst05);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Budget b = budget(par, c.method, in, 10.0, 2.0, c.net, 300.0);
        EXPECT_NEAR(b.current, c.current, 1.0e-6);
        EXPECT_NEAR(b.flow, c.flow, 1.0e-6);
        EXPECT_NEAR(b.pumpEfficiency, c.pump, 1.0e-6);
        EXPECT_NEAR(b.pumpTemperature, c.temperature, 1.0e-6);
        EXPECT_NEAR(b.conversion, c.conversion, 1.0e-6);
        EXPECT_NEAR(b.total(), c.total, 1.0e-6);
    }
    // The cell current: 0.005 uA below 1 uA, 0.5 % from there.
    EXPECT_EQ(cellCurrentUncertainty(par, 0.4), 0.005);
    EXPECT_NEAR(cellCurrentUncertainty(par, 4.0), 0.02, 1.0e-12);
    // A non-standard pairing carries 5 % of stoichiometry.
    EXPECT_NEAR(budget(par, Method::Conventional, inputs(SondeMaker::Ensci, Solution::Sst10), 10.0, 2.0, 1.95, 300.0)
                    .conversion,
                std::hypot(0.05, 0.01), 1.0e-9);
}

// One level through the whole conventional equation, worked by hand:
// 0.43085 nb K-1 uA-1 cm3/s x 295.45 K (20 C + 2.3 K piston) x 1 uA x 1.007
// (Komhyr 1995, 100 hPa) / 3.53735 cm3/s.
TEST(Gaw268Test, OneLevelByHand)
{
    const Parameters par;
    const SondeInputs in = inputs(SondeMaker::Ensci, Solution::Sst05);
    const std::vector<Sample> samples = {{0.0, 100.0, 1.05, 20.0, 0}};
    const std::vector<Level> conventional = process(par, Method::Conventional, in, samples, 0.0);
    EXPECT_NEAR(conventional[0].ozone, 36.2377393, 1.0e-5);
    // trc on the same level: no slow current (I_B1 = I_B0), R(100) = 8.85 - 5.18 and JMA's 1.022.
    const std::vector<Level> trc = process(par, Method::Trc, in, samples, 0.0);
    EXPECT_NEAR(trc[0].ozone, 36.2377393 / 1.007 * 1.022 * 100.0 / 103.67, 1.0e-5);
    // The simulator's forward equation is its inverse.
    const CellModel m = publishedCell(par, in.maker, in.solution);
    EXPECT_NEAR(currentForOzone(par, in, m, trc[0].ozone, 100.0, 20.0), 1.0, 1.0e-12);
}

// The forward cell and the processing undo each other on a stepped profile.
TEST(Gaw268Test, CellResponseRemovedAgain)
{
    const Parameters par;
    for (const SondeMaker maker : {SondeMaker::Ensci, SondeMaker::Spc}) {
        SCOPED_TRACE(makerName(maker));
        SondeInputs in = inputs(maker, Solution::Sst10);
        in.ib1 = 0.09;
        in.ib1Seconds = 1800.0;
        const CellModel m = publishedCell(par, maker, in.solution);
        CellResponse cell(m, in.ib0);
        std::vector<Sample> samples;
        std::vector<double> truth;
        for (int s = 0; s < 4000; ++s) {
            const double x = s < 1500 ? 1.0 : 3.0 + std::sin(s / 300.0);
            if (s == 0)
                cell.start(x, initialSlowCurrent(par, in, 1800.0));
            samples.push_back({static_cast<double>(s), 500.0, s == 0 ? cell.current() : cell.step(1.0, x), 20.0, 0});
            truth.push_back(x);
        }
        Parameters sharp = par;
        sharp.smoothingSigma = 0.0; // the exact inverse without the smoothing
        const std::vector<Level> levels = process(sharp, Method::Trc, in, samples, 0.0);
        for (std::size_t i = 0; i < levels.size(); i += 97)
            EXPECT_NEAR(levels[i].fastCurrent, truth[i], 1.0e-9) << i;
        // The published smoothing leaves the smooth parts as they were.
        const std::vector<Level> smoothed = process(par, Method::Trc, in, samples, 0.0);
        EXPECT_NEAR(smoothed[3000].fastCurrent, truth[3000], 2.0e-3);
    }
}

TEST(Gaw268Test, ColumnUncertaintyCorrelations)
{
    const double kcf = Ozone::kColumnFactor;
    const double column = 2.0 * kcf * 100.0 * std::log(100.0);
    struct Case {
        const char* name;
        double u;
        double random;
        double expected;
    };
    const double w0 = kcf * std::log(10.0); // ends take one layer
    const double w1 = 2.0 * w0;             // the middle level two
    const Case cases[] = {
        {"all shared", 5.0, 0.0, 0.05 * column},
        {"all random", 5.0, 5.0, 5.0 * std::sqrt(w0 * w0 + w1 * w1 + w0 * w0)},
        {"none", 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ColumnPoint> points = {
            {1000.0, 100.0, c.u, c.random}, {100.0, 100.0, c.u, c.random}, {10.0, 100.0, c.u, c.random}};
        const Column col = integrateColumn(points, kcf);
        EXPECT_NEAR(col.value, column, 1.0e-9);
        EXPECT_NEAR(col.uncertainty, c.expected, 1.0e-9);
        EXPECT_NEAR(col.topRatio, 200.0 / 110.0, 1.0e-12);
    }
}

// Every number has its source and range; a station overrides one by its key.
// A key of no meaning, a value that is no number or out of its range, is named.
TEST(Gaw268Test, ParameterTableAndOverrides)
{
    for (const ParameterRow& row : parameterTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_GT(std::string(row.source).size(), 2u);
        const double v = Parameters{}.*row.field;
        EXPECT_GE(v, row.lowest);
        EXPECT_LE(v, row.highest);
    }
    const std::string settings = tempPath("settings.ini");
    const std::string sidecar = tempPath("flight.meta");
    struct Case {
        const char* name;
        const char* sidecar;
        const char* problem; // empty: accepted
    };
    const Case cases[] = {
        {"the flight's own over the station's", "tauFastEnsci=18\r\n", ""},
        {"background ib2", "background=IB2\r\n", ""},
        {"unknown key", "slowFractionMax=0.1\r\n", "'slowFractionMax'"},
        {"not a number", "tauSlow=fast\r\n", "'tauSlow'"},
        {"negative time constant", "tauFastSpc=-3\r\n", "'tauFastSpc'"},
        {"huge value", "uBackground=1e308\r\n", "'uBackground'"},
        {"background of no kind", "background=ib1\r\n", "'background'"},
    };
    std::ofstream(settings) << "[gaw268]\r\ntauFastEnsci=22\r\nuFlowMeasured=0.02\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(sidecar) << "[gaw268]\r\n" << c.sidecar;
        std::string problem;
        const Parameters par = readParameters(settings, sidecar, problem);
        if (*c.problem) {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            continue;
        }
        EXPECT_EQ(problem, "");
        EXPECT_EQ(par.uFlowMeasured, 0.02);
        EXPECT_EQ(par.tauFastEnsci, std::string(c.sidecar).find("18") != std::string::npos ? 18.0 : 22.0);
        EXPECT_EQ(par.background,
                  std::string(c.sidecar).find("IB2") != std::string::npos ? Background::Ib2 : Background::Ib0);
    }
    std::remove(settings.c_str());
    std::remove(sidecar.c_str());
}

} // namespace oz
