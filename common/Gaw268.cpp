#include "Gaw268.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <tuple>

#include "Numbers.h"
#include "OzonePhysics.h"
#include "ProfileFile.h"
#include "TextFormat.h"

namespace oz {

namespace Gaw268 {

namespace {

using Ozone::kZeroCelsius;
using P = Parameters;

// Sources, shortened in the rows:
//   S24  Smit et al. 2024, AMT 17, 73, its figures made with the analysis code
//        of D. Poyraz (github denizpoyraz/josie_trrm_analysis, codes/constant_variables.py
//        and plotting_unc_final_fig10.py);
//   V20  Voemel et al. 2020, AMT 13, 5667;
//   DQA  O3S-DQA homogenisation guidelines (Smit and the O3S-DQA panel 2012),
//        equation numbers as in github denizpoyraz/o3s-dqa-homogenization.
constexpr double kBig = 1.0e6;
constexpr std::array kRows = {
    ParameterRow{"cellConstant", &P::cellConstant, "nb cm3/(s K uA)", "R/(2F); 0.043085 with ozone in mPa (S24, DQA)",
                 0.4, 0.46},
    ParameterRow{"tauFastEnsci", &P::tauFastEnsci, "s", "S24 (tfast_ecc); V20 give about 20 s", 1.0, 200.0},
    ParameterRow{"tauFastSpc", &P::tauFastSpc, "s", "S24 (tfast_spc)", 1.0, 200.0},
    ParameterRow{"tauSlow", &P::tauSlow, "s", "V20 about 25 min; S24 (tslow = 25*60)", 60.0, 20000.0},
    ParameterRow{"smoothingSigma", &P::smoothingSigma, "of tau fast",
                 "S24 Gaussian of the measured current before deconvolution, sigma = 0.2 tau fast", 0.0, 2.0},
    ParameterRow{"smoothingHalfWidth", &P::smoothingHalfWidth, "sigma", "S24 window of +-3 sigma", 0.0, 10.0},
    ParameterRow{"ib1SecondsDefault", &P::ib1SecondsDefault, "s",
                 "S24 JOSIE 2009/10 median time from the I_B1 reading to the data start, when ib1Minutes is not "
                 "given",
                 0.0, 86400.0},
    ParameterRow{"betaEnsciSst05", &P::betaEnsciSst05, "", "S24 slow stoichiometry, ENSCI 0.5 % KI half buffer", 0.0,
                 0.2},
    ParameterRow{"betaEnsciSst10", &P::betaEnsciSst10, "", "S24, ENSCI 1.0 % KI full buffer", 0.0, 0.2},
    ParameterRow{"betaSpcSst05", &P::betaSpcSst05, "", "S24, SPC 0.5 % KI half buffer", 0.0, 0.2},
    ParameterRow{"betaSpcSst10", &P::betaSpcSst10, "", "S24, SPC 1.0 % KI full buffer", 0.0, 0.2},
    ParameterRow{"betaSst01", &P::betaSst01, "", "S24, 1.0 % KI 0.1 buffer (both makers)", 0.0, 0.2},
    ParameterRow{"calAEnsciSst05", &P::calAEnsciSst05, "%", "S24 calibration function R(p) = a + b log10 p", -50.0,
                 50.0},
    ParameterRow{"calBEnsciSst05", &P::calBEnsciSst05, "%/decade", "S24", -50.0, 50.0},
    ParameterRow{"calAEnsciSst10", &P::calAEnsciSst10, "%", "S24", -50.0, 50.0},
    ParameterRow{"calBEnsciSst10", &P::calBEnsciSst10, "%/decade", "S24", -50.0, 50.0},
    ParameterRow{"calAEnsciSst01", &P::calAEnsciSst01, "%", "S24", -50.0, 50.0},
    ParameterRow{"calBEnsciSst01", &P::calBEnsciSst01, "%/decade", "S24", -50.0, 50.0},
    ParameterRow{"calASpcSst05", &P::calASpcSst05, "%", "S24", -50.0, 50.0},
    ParameterRow{"calBSpcSst05", &P::calBSpcSst05, "%/decade", "S24", -50.0, 50.0},
    ParameterRow{"calASpcSst10", &P::calASpcSst10, "%", "S24", -50.0, 50.0},
    ParameterRow{"calBSpcSst10", &P::calBSpcSst10, "%/decade", "S24", -50.0, 50.0},
    ParameterRow{"calASpcSst01", &P::calASpcSst01, "%", "S24", -50.0, 50.0},
    ParameterRow{"calBSpcSst01", &P::calBSpcSst01, "%/decade", "S24", -50.0, 50.0},
    ParameterRow{"transferPressure", &P::transferPressure, "hPa",
                 "DQA Eq. 7A/7B: ENSCI 1.0 % to ENSCI 0.5 % (SPC 0.5 % to SPC 1.0 % by its inverse)", 1.0, 1100.0},
    ParameterRow{"transferAbove", &P::transferAbove, "", "DQA Eq. 7A, at and above the transfer pressure", 0.5, 1.5},
    ParameterRow{"transferBelowOffset", &P::transferBelowOffset, "", "DQA Eq. 7B, below it", 0.5, 1.5},
    ParameterRow{"transferBelowSlope", &P::transferBelowSlope, "per decade", "DQA Eq. 7B", -1.0, 1.0},
    ParameterRow{"absorptionOffset", &P::absorptionOffset, "", "DQA Eq. 6B, 2.5 cm3 of solution", 0.5, 1.5},
    ParameterRow{"absorptionSlope", &P::absorptionSlope, "per hPa", "DQA Eq. 6B", -0.01, 0.01},
    ParameterRow{"absorptionPressure", &P::absorptionPressure, "hPa", "DQA Eq. 6C: efficiency 1 below 100 hPa", 0.0,
                 1100.0},
    ParameterRow{"calibrationWarming", &P::calibrationWarming, "K",
                 "DQA Eq. 16: c_PL = 2 K / T_lab when the pump's temperature in the calibration is not given", 0.0,
                 20.0},
    ParameterRow{"pistonOffset", &P::pistonOffset, "K", "DQA Eq. 12-13: piston above the pump base", -20.0, 20.0},
    ParameterRow{"pistonSlope", &P::pistonSlope, "K per decade", "DQA Eq. 12-13", -20.0, 20.0},
    ParameterRow{"pistonLowest", &P::pistonLowest, "hPa", "DQA Eq. 12-13 hold for p > 3 hPa; held below", 0.1, 100.0},
    ParameterRow{"uCurrentFloor", &P::uCurrentFloor, "uA", "S24 budget: 0.005 uA below 1 uA", 0.0, 1.0},
    ParameterRow{"uCurrentRelative", &P::uCurrentRelative, "", "S24 budget: 0.5 % from 1 uA", 0.0, 1.0},
    ParameterRow{"uCurrentThreshold", &P::uCurrentThreshold, "uA", "S24 budget", 0.0, kBig},
    ParameterRow{"uBackground", &P::uBackground, "uA", "S24 budget (dib1)", 0.0, 1.0},
    ParameterRow{"uBeta", &P::uBeta, "", "S24 budget (dbeta), absolute", 0.0, 0.2},
    ParameterRow{"uFlowMeasured", &P::uFlowMeasured, "", "S24 budget; DQA Eq. 21", 0.0, 1.0},
    ParameterRow{"uCpl", &P::uCpl, "", "S24 budget; DQA Eq. 21", 0.0, 1.0},
    ParameterRow{"uCph", &P::uCph, "", "S24 budget (0.003 for 2017); DQA Eq. 21", 0.0, 1.0},
    ParameterRow{"uPumpTemperatureTrc", &P::uPumpTemperatureTrc, "K", "S24 budget", 0.0, 20.0},
    ParameterRow{"uPumpTemperature", &P::uPumpTemperature, "K", "JOSIE thermistor, as DQA", 0.0, 20.0},
    ParameterRow{"uPiston", &P::uPiston, "K", "DQA Eq. 12-13", 0.0, 20.0},
    ParameterRow{"uStoichStandard", &P::uStoichStandard, "", "DQA conversion, standard pairings; S24 deta_c", 0.0, 1.0},
    ParameterRow{"uStoichOther", &P::uStoichOther, "", "DQA conversion, other pairings", 0.0, 1.0},
    ParameterRow{"uAbsorption", &P::uAbsorption, "", "DQA Eq. 6; S24 deta_a", 0.0, 1.0},
    ParameterRow{"uCalibrationA", &P::uCalibrationA, "%",
                 "S24 fit error of a, the top of the published 0.07 to 0.13 for every fit", 0.0, 50.0},
    ParameterRow{"uCalibrationB", &P::uCalibrationB, "%/decade",
                 "S24 fit error of b, the top of the published 0.03 to 0.06 for every fit", 0.0, 50.0},
    ParameterRow{"uOpm", &P::uOpm, "", "S24 budget (opm_err): the reference photometer", 0.0, 1.0},
    ParameterRow{"uResidualRelative", &P::uResidualRelative, "",
                 "assumed: column above the burst, 10 % (no published size found)", 0.0, 1.0},
};

// Pump efficiency, linear in log10 p (DQA VecInterpolate_log): Komhyr 1986
// (SPC) and Komhyr 1995 (ENSCI) as DQA and S24 use them, and the JMA (Nakano)
// table of every S24 value.
constexpr std::array<PumpRow, 10> kKomhyr1986 = {{{1100.0, 1.000, 0.000},
                                                  {200.0, 1.000, 0.000},
                                                  {100.0, 1.007, 0.005},
                                                  {50.0, 1.018, 0.006},
                                                  {30.0, 1.022, 0.008},
                                                  {20.0, 1.032, 0.009},
                                                  {10.0, 1.055, 0.010},
                                                  {7.0, 1.070, 0.012},
                                                  {5.0, 1.092, 0.014},
                                                  {3.0, 1.124, 0.025}}};
constexpr std::array<PumpRow, 10> kKomhyr1995 = {{{1100.0, 1.000, 0.000},
                                                  {200.0, 1.000, 0.000},
                                                  {100.0, 1.007, 0.005},
                                                  {50.0, 1.018, 0.005},
                                                  {30.0, 1.029, 0.008},
                                                  {20.0, 1.041, 0.012},
                                                  {10.0, 1.066, 0.023},
                                                  {7.0, 1.087, 0.024},
                                                  {5.0, 1.124, 0.024},
                                                  {3.0, 1.241, 0.043}}};
constexpr std::array<PumpRow, 11> kJma = {{{1000.0, 1.000, 0.000},
                                           {200.0, 1.012, 0.007},
                                           {100.0, 1.022, 0.009},
                                           {50.0, 1.038, 0.011},
                                           {30.0, 1.055, 0.014},
                                           {20.0, 1.076, 0.016},
                                           {10.0, 1.133, 0.022},
                                           {7.0, 1.180, 0.028},
                                           {5.0, 1.239, 0.035},
                                           {4.0, 1.288, 0.042},
                                           {3.0, 1.361, 0.050}}};

// Thermistor location to pump base (DQA pumptemp_corr cases I, III, IV; the
// internal thermistor, case V, needs none): offset + slope log10 p from the
// pressure `from` down, the last piece held below.
struct Piece {
    double from; // hPa, this piece for p >= from
    double offset;
    double slope;
};
constexpr std::array<Piece, 3> kBox = {{{40.0, 7.43, -0.393}, {6.0, 2.7, 2.6}, {0.0, 4.5, 0.0}}};
constexpr std::array<Piece, 1> kBoxU = {{{0.0, 1.0, 0.0}}};
constexpr std::array<Piece, 3> kTaped = {{{70.0, 20.6, -6.7}, {15.0, 8.25, 0.0}, {0.0, 3.25, 4.25}}};
constexpr std::array<Piece, 2> kTapedU = {{{70.0, 3.9, -1.13}, {0.0, 0.3, 1.13}}};
constexpr std::array<Piece, 2> kGlued = {{{40.0, 6.4, -2.14}, {0.0, 3.0, 0.0}}};
constexpr std::array<Piece, 1> kGluedU = {{{0.0, 0.5, 0.0}}};
constexpr double kLocationLowest = 3.0; // hPa: the cases are given down to here

double piecewise(std::span<const Piece> pieces, double p)
{
    const double q = std::max(p, kLocationLowest);
    for (const Piece& piece : pieces)
        if (q >= piece.from)
            return piece.offset + piece.slope * std::log10(q);
    return 0.0;
}

// DQA Eq. 17: saturation vapour pressure over water.
constexpr double kVapourA = 7.5;
constexpr double kVapourB = 237.3;
constexpr double kVapourC = 0.7858;

bool sameText(const std::string& a, const char* b)
{
    const std::string bb(b);
    return a.size() == bb.size() && std::equal(a.begin(), a.end(), bb.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trimmed(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

void readInto(const std::string& path, Parameters& par, std::string& problem)
{
    const ProfileReader file(path);
    if (!file.opened() || !problem.empty())
        return;
    const std::string where = std::string(" in [") + kParameterSection + "] of " + path;
    for (const std::string& key : file.keys(kParameterSection)) {
        const std::string text = trimmed(file.readString(kParameterSection, key, "", 64));
        if (sameText(key, "background")) {
            if (sameText(text, "ib0"))
                par.background = Background::Ib0;
            else if (sameText(text, "ib2"))
                par.background = Background::Ib2;
            else
                problem = "The processing value 'background'" + where + " is " + text + "; it takes ib0 or ib2.";
        } else {
            const auto row =
                std::find_if(kRows.begin(), kRows.end(), [&](const ParameterRow& r) { return sameText(key, r.name); });
            if (row == kRows.end()) {
                problem = "The processing value '" + key + "'" + where + " is not one the processing knows.";
                return;
            }
            const std::optional<double> v = finiteDecimal(text);
            if (!v) {
                problem =
                    std::string("The processing value '") + row->name + "'" + where + " is not a number: " + text + ".";
                return;
            }
            if (*v < row->lowest || *v > row->highest) {
                problem = std::string("The processing value '") + row->name + "'" + where + " is " + text +
                          "; it must lie between " + formatC("%g", row->lowest) + " and " +
                          formatC("%g", row->highest) + ".";
                return;
            }
            par.*row->field = *v;
        }
        if (!problem.empty())
            return;
    }
}

} // namespace

std::span<const ParameterRow> parameterTable()
{
    return kRows;
}

Parameters readParameters(const std::string& settingsPath, const std::string& sidecarPath, std::string& problem)
{
    Parameters par;
    problem.clear();
    readInto(settingsPath, par, problem);
    readInto(sidecarPath, par, problem);
    // A time constant of 0 would divide by zero.
    if (problem.empty() && !(par.tauFastEnsci > 0.0 && par.tauFastSpc > 0.0 && par.tauSlow > 0.0))
        problem = "The processing's time constants must be above 0.";
    return par;
}

std::span<const PumpRow> pumpTable(PumpTableId id)
{
    switch (id) {
    case PumpTableId::Komhyr1986:
        return kKomhyr1986;
    case PumpTableId::Komhyr1995:
        return kKomhyr1995;
    case PumpTableId::Jma:
        break;
    }
    return kJma;
}

const char* pumpTableName(PumpTableId id)
{
    switch (id) {
    case PumpTableId::Komhyr1986:
        return "komhyr1986";
    case PumpTableId::Komhyr1995:
        return "komhyr1995";
    case PumpTableId::Jma:
        break;
    }
    return "jma";
}

bool parsePumpTable(const std::string& text, PumpTableId& id)
{
    for (const PumpTableId t : {PumpTableId::Komhyr1986, PumpTableId::Komhyr1995, PumpTableId::Jma})
        if (sameText(text, pumpTableName(t))) {
            id = t;
            return true;
        }
    return false;
}

PumpTableId pumpTableFor(Method method, SondeMaker maker)
{
    if (method == Method::Trc)
        return PumpTableId::Jma;
    return maker == SondeMaker::Spc ? PumpTableId::Komhyr1986 : PumpTableId::Komhyr1995;
}

namespace {

template <typename Get> double interpolateLog(std::span<const PumpRow> table, double p, Get get)
{
    if (table.empty() || !(p > 0.0))
        return table.empty() ? 0.0 : get(table.back());
    if (p >= table.front().pressure)
        return get(table.front());
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (p >= table[i].pressure) {
            const PumpRow& a = table[i - 1];
            const PumpRow& b = table[i];
            const double w = std::log(a.pressure / p) / std::log(a.pressure / b.pressure);
            return get(a) + w * (get(b) - get(a));
        }
    }
    return get(table.back());
}

} // namespace

double pumpFactor(std::span<const PumpRow> table, double p)
{
    if (table.empty())
        return 1.0;
    return interpolateLog(table, p, [](const PumpRow& r) { return r.factor; });
}

double pumpFactorUncertainty(std::span<const PumpRow> table, double p)
{
    return interpolateLog(table, p, [](const PumpRow& r) { return r.uncertainty; });
}

bool parseMaker(const std::string& text, SondeMaker& maker)
{
    if (sameText(text, "SPC")) {
        maker = SondeMaker::Spc;
        return true;
    }
    if (sameText(text, "ENSCI") || sameText(text, "EN-SCI")) {
        maker = SondeMaker::Ensci;
        return true;
    }
    return false;
}

bool parseSolution(const std::string& text, Solution& solution)
{
    for (const Solution s : {Solution::Sst05, Solution::Sst10, Solution::Sst01})
        if (sameText(text, solutionName(s))) {
            solution = s;
            return true;
        }
    return false;
}

bool parseLocation(const std::string& text, PumpLocation& location)
{
    if (sameText(text, "pump")) {
        location = PumpLocation::Internal;
        return true;
    }
    for (const PumpLocation l : {PumpLocation::Internal, PumpLocation::Box, PumpLocation::Taped, PumpLocation::Glued})
        if (sameText(text, locationName(l))) {
            location = l;
            return true;
        }
    return false;
}

const char* makerName(SondeMaker maker)
{
    return maker == SondeMaker::Spc ? "SPC" : "ENSCI";
}

const char* solutionName(Solution solution)
{
    switch (solution) {
    case Solution::Sst10:
        return "SST1.0";
    case Solution::Sst01:
        return "SST0.1";
    case Solution::Sst05:
        break;
    }
    return "SST0.5";
}

const char* locationName(PumpLocation location)
{
    switch (location) {
    case PumpLocation::Box:
        return "box";
    case PumpLocation::Taped:
        return "taped";
    case PumpLocation::Glued:
        return "glued";
    case PumpLocation::Internal:
        break;
    }
    return "internal";
}

bool isStandardPairing(SondeMaker maker, Solution solution)
{
    return (maker == SondeMaker::Spc && solution == Solution::Sst10) ||
           (maker == SondeMaker::Ensci && solution == Solution::Sst05);
}

double saturationVapourPressure(double celsius)
{
    return std::pow(10.0, kVapourA * celsius / (celsius + kVapourB) + kVapourC);
}

double groundFlowRate(const Parameters& par, const SondeInputs& in)
{
    if (!(in.flowTime > 0.0))
        return 0.0;
    const double measured = 100.0 / in.flowTime;
    const double labKelvin = in.flowCalTemperature + kZeroCelsius;
    // The bubble flowmeter wets the air it times: the vapour it adds is volume
    // the pump never moved (Eq. 17).
    const double cph =
        (1.0 - in.flowCalHumidity / 100.0) * saturationVapourPressure(in.flowCalTemperature) / in.flowCalPressure;
    // The pump ran warmer than the room it was timed in (Eq. 16).
    const double warming = in.flowCalPumpTemperature > -kZeroCelsius ? in.flowCalPumpTemperature - in.flowCalTemperature
                                                                     : par.calibrationWarming;
    const double cpl = warming / labKelvin;
    return measured * (1.0 + cpl - cph);
}

double groundFlowRateUncertainty(const Parameters& par)
{
    return std::sqrt(par.uFlowMeasured * par.uFlowMeasured + par.uCpl * par.uCpl + par.uCph * par.uCph);
}

double locationCorrection(PumpLocation location, double p)
{
    switch (location) {
    case PumpLocation::Box:
        return piecewise(kBox, p);
    case PumpLocation::Taped:
        return piecewise(kTaped, p);
    case PumpLocation::Glued:
        return piecewise(kGlued, p);
    case PumpLocation::Internal:
        break;
    }
    return 0.0;
}

double locationUncertainty(PumpLocation location, double p)
{
    switch (location) {
    case PumpLocation::Box:
        return piecewise(kBoxU, p);
    case PumpLocation::Taped:
        return piecewise(kTapedU, p);
    case PumpLocation::Glued:
        return piecewise(kGluedU, p);
    case PumpLocation::Internal:
        break;
    }
    return 0.0;
}

double pistonCorrection(const Parameters& par, double p)
{
    return par.pistonOffset - par.pistonSlope * std::log10(std::max(p, par.pistonLowest));
}

double pumpKelvin(const Parameters& par, PumpLocation location, double measured, double p)
{
    return measured + locationCorrection(location, p) + pistonCorrection(par, p) + kZeroCelsius;
}

double beta(const Parameters& par, SondeMaker maker, Solution solution)
{
    if (solution == Solution::Sst01)
        return par.betaSst01;
    if (maker == SondeMaker::Spc)
        return solution == Solution::Sst05 ? par.betaSpcSst05 : par.betaSpcSst10;
    return solution == Solution::Sst05 ? par.betaEnsciSst05 : par.betaEnsciSst10;
}

double fastTimeConstant(const Parameters& par, SondeMaker maker)
{
    return maker == SondeMaker::Spc ? par.tauFastSpc : par.tauFastEnsci;
}

namespace {

std::pair<double, double> calibrationCoefficients(const Parameters& par, SondeMaker maker, Solution solution)
{
    if (maker == SondeMaker::Spc) {
        if (solution == Solution::Sst05)
            return {par.calASpcSst05, par.calBSpcSst05};
        if (solution == Solution::Sst10)
            return {par.calASpcSst10, par.calBSpcSst10};
        return {par.calASpcSst01, par.calBSpcSst01};
    }
    if (solution == Solution::Sst05)
        return {par.calAEnsciSst05, par.calBEnsciSst05};
    if (solution == Solution::Sst10)
        return {par.calAEnsciSst10, par.calBEnsciSst10};
    return {par.calAEnsciSst01, par.calBEnsciSst01};
}

double logPressure(double p)
{
    return std::log10(std::max(p, 1.0e-3));
}

} // namespace

double calibrationFunction(const Parameters& par, SondeMaker maker, Solution solution, double p)
{
    const auto [a, b] = calibrationCoefficients(par, maker, solution);
    return a + b * logPressure(p);
}

double transferFactor(const Parameters& par, SondeMaker maker, Solution solution, double p)
{
    if (isStandardPairing(maker, solution) || solution == Solution::Sst01)
        return 1.0;
    const double t = p >= par.transferPressure ? par.transferAbove
                                               : par.transferBelowOffset + par.transferBelowSlope * logPressure(p);
    // ENSCI 1.0 % reads high against ENSCI 0.5 %; SPC 0.5 % low against SPC 1.0 %.
    return maker == SondeMaker::Ensci ? t : 1.0 / t;
}

double absorptionEfficiency(const Parameters& par, double solutionVolume, double p)
{
    // The 2.5 cm3 case; a cell of 3.0 cm3 absorbs everything.
    if (solutionVolume >= 2.75 || p < par.absorptionPressure)
        return 1.0;
    return par.absorptionOffset - par.absorptionSlope * p;
}

CellModel publishedCell(const Parameters& par, SondeMaker maker, Solution solution)
{
    CellModel m;
    m.beta = beta(par, maker, solution);
    m.tauFast = fastTimeConstant(par, maker);
    m.tauSlow = par.tauSlow;
    m.pumpTable = PumpTableId::Jma;
    std::tie(m.calA, m.calB) = calibrationCoefficients(par, maker, solution);
    return m;
}

CellResponse::CellResponse(const CellModel& model, double ib0) : m_model(model), m_ib0(ib0) {}

void CellResponse::start(double ozoneCurrent, double slowCurrent)
{
    m_fast = ozoneCurrent;
    m_slow = slowCurrent;
}

double CellResponse::step(double dt, double ozoneCurrent)
{
    if (dt > 0.0) {
        const double f = std::exp(-dt / m_model.tauFast);
        m_fast = m_fast * f + ozoneCurrent * (1.0 - f);
        // The processing's recursion at the new signal X = fast + slow, solved for the slow current.
        const double g = 1.0 - std::exp(-dt / m_model.tauSlow);
        const double bg = m_model.beta * g;
        m_slow = (bg * m_fast + (1.0 - g) * m_slow) / (1.0 - bg);
    }
    return current();
}

double currentForOzone(const Parameters& par, const SondeInputs& in, const CellModel& model, double ozone, double p,
                       double pumpTemperature)
{
    const double flow = groundFlowRate(par, in);
    const double kelvin = pumpKelvin(par, in.location, pumpTemperature, p);
    const double c = pumpFactor(pumpTable(model.pumpTable), p);
    if (!(flow > 0.0) || !(kelvin > 0.0))
        return 0.0;
    const double calibrated = ozone * flow / (par.cellConstant * kelvin * c);
    return calibrated * (100.0 + model.calA + model.calB * logPressure(p)) / 100.0;
}

double initialSlowCurrent(const Parameters& par, const SondeInputs& in, double seconds)
{
    return std::max(in.ib1 - in.ib0, 0.0) * std::exp(-std::max(seconds, 0.0) / par.tauSlow);
}

std::vector<double> gaussianSmooth(std::span<const Sample> samples, std::span<const double> values, double sigma,
                                   double halfWidth)
{
    std::vector<double> out(values.begin(), values.end());
    if (!(sigma > 0.0) || !(halfWidth > 0.0) || values.size() != samples.size())
        return out;
    std::size_t lo = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double t = samples[i].time;
        while (lo < i && (samples[lo].time < t - halfWidth || samples[lo].segment != samples[i].segment))
            ++lo;
        double sum = 0.0;
        double weights = 0.0;
        for (std::size_t j = lo; j < values.size() && samples[j].time <= t + halfWidth; ++j) {
            if (samples[j].segment != samples[i].segment)
                break;
            const double d = (samples[j].time - t) / sigma;
            const double w = std::exp(-0.5 * d * d);
            sum += w * values[j];
            weights += w;
        }
        out[i] = sum / weights;
    }
    return out;
}

std::vector<double> slowCurrents(double beta, double tauSlow, double start, std::span<const Sample> samples,
                                 std::span<const double> signal)
{
    std::vector<double> slow(signal.size(), 0.0);
    if (signal.empty())
        return slow;
    slow[0] = start;
    for (std::size_t i = 1; i < signal.size() && i < samples.size(); ++i) {
        const double dt = std::max(samples[i].time - samples[i - 1].time, 0.0);
        const double target = beta * signal[i];
        slow[i] = target - (target - slow[i - 1]) * std::exp(-dt / tauSlow);
    }
    return slow;
}

std::vector<double> deconvolveFast(double timeConstant, std::span<const Sample> samples, std::span<const double> fast)
{
    std::vector<double> out(fast.begin(), fast.end());
    for (std::size_t i = 1; i < fast.size() && i < samples.size(); ++i) {
        const double dt = samples[i].time - samples[i - 1].time;
        if (!(dt > 0.0)) {
            out[i] = out[i - 1];
            continue;
        }
        const double x = std::exp(-dt / timeConstant);
        out[i] = (fast[i] - x * fast[i - 1]) / (1.0 - x);
    }
    return out;
}

double Budget::total() const
{
    return std::sqrt(current * current + flow * flow + pumpEfficiency * pumpEfficiency +
                     pumpTemperature * pumpTemperature + conversion * conversion);
}

double cellCurrentUncertainty(const Parameters& par, double current)
{
    return std::abs(current) < par.uCurrentThreshold ? par.uCurrentFloor : par.uCurrentRelative * std::abs(current);
}

namespace {

// The currents' part of a level's uncertainty, uA: the cell, the background
// and, for Trc, beta over the signal the slow current follows.
double currentsUncertainty(const Parameters& par, Method method, const SondeInputs& in, double measured)
{
    const double ui = cellCurrentUncertainty(par, measured);
    const double ub = par.uBackground;
    const double ubeta = method == Method::Trc ? par.uBeta * std::max(measured - in.ib0, 0.0) : 0.0;
    return std::sqrt(ui * ui + ub * ub + ubeta * ubeta);
}

} // namespace

Budget budget(const Parameters& par, Method method, const SondeInputs& in, double p, double measuredCurrent,
              double netCurrent, double pumpKelvinValue)
{
    Budget b;
    b.current = netCurrent != 0.0 ? currentsUncertainty(par, method, in, measuredCurrent) / std::abs(netCurrent) : 0.0;
    b.flow = groundFlowRateUncertainty(par);
    const auto table = pumpTable(pumpTableFor(method, in.maker));
    b.pumpEfficiency = pumpFactorUncertainty(table, p) / pumpFactor(table, p);
    const double loc = locationUncertainty(in.location, p);
    const double uT =
        method == Method::Trc
            ? std::sqrt(par.uPumpTemperatureTrc * par.uPumpTemperatureTrc + loc * loc)
            : std::sqrt(par.uPumpTemperature * par.uPumpTemperature + par.uPiston * par.uPiston + loc * loc);
    b.pumpTemperature = pumpKelvinValue > 0.0 ? uT / pumpKelvinValue : 0.0;
    if (method == Method::Trc) {
        const double r = calibrationFunction(par, in.maker, in.solution, p);
        const double lp = logPressure(p);
        const double ur = std::hypot(par.uCalibrationA, par.uCalibrationB * lp) / (100.0 + r);
        b.conversion = std::hypot(ur, par.uOpm);
    } else {
        const double stoich = isStandardPairing(in.maker, in.solution) ? par.uStoichStandard : par.uStoichOther;
        b.conversion = std::hypot(stoich, par.uAbsorption);
    }
    return b;
}

std::vector<Level> process(const Parameters& par, Method method, const SondeInputs& in, std::span<const Sample> samples,
                           double launchTime)
{
    std::vector<Level> levels(samples.size());
    if (samples.empty())
        return levels;
    const std::size_t n = samples.size();
    std::vector<double> measured(n);
    for (std::size_t i = 0; i < n; ++i)
        measured[i] = samples[i].current;
    std::vector<double> net(n);
    std::vector<double> slow(n, 0.0);
    const CellModel model = publishedCell(par, in.maker, in.solution);
    if (method == Method::Trc) {
        const double sigma = par.smoothingSigma * model.tauFast;
        measured = gaussianSmooth(samples, measured, sigma, par.smoothingHalfWidth * sigma);
        std::vector<double> signal(n);
        for (std::size_t i = 0; i < n; ++i)
            signal[i] = measured[i] - in.ib0;
        const double toLaunch = in.ib1Seconds >= 0.0 ? in.ib1Seconds : par.ib1SecondsDefault;
        const double sinceStart = std::isfinite(launchTime) ? launchTime - samples[0].time : 0.0;
        slow = slowCurrents(model.beta, model.tauSlow, initialSlowCurrent(par, in, toLaunch - sinceStart), samples,
                            signal);
        for (std::size_t i = 0; i < n; ++i)
            net[i] = signal[i] - slow[i];
        net = deconvolveFast(model.tauFast, samples, net);
    } else {
        const double background = par.background == Background::Ib2 ? in.ib2 : in.ib0;
        for (std::size_t i = 0; i < n; ++i)
            net[i] = measured[i] - background;
    }
    const double flow = groundFlowRate(par, in);
    const auto table = pumpTable(pumpTableFor(method, in.maker));
    for (std::size_t i = 0; i < n; ++i) {
        const Sample& s = samples[i];
        const double kelvin = pumpKelvin(par, in.location, s.pumpTemperature, s.pressure);
        // nb per uA of the net current.
        double k = flow > 0.0 ? par.cellConstant * kelvin * pumpFactor(table, s.pressure) / flow : 0.0;
        if (method == Method::Trc)
            k *= 100.0 / (100.0 + calibrationFunction(par, in.maker, in.solution, s.pressure));
        else
            k *= transferFactor(par, in.maker, in.solution, s.pressure) /
                 absorptionEfficiency(par, in.solutionVolume, s.pressure);
        Level& l = levels[i];
        l.slowCurrent = slow[i];
        l.fastCurrent = net[i];
        l.ozone = k * net[i];
        Budget b = budget(par, method, in, s.pressure, samples[i].current, net[i], kelvin);
        // The currents absolute, so a level of no ozone keeps their share.
        const double currents = std::abs(k) * currentsUncertainty(par, method, in, samples[i].current);
        b.current = 0.0;
        l.uncertainty = std::hypot(currents, l.ozone * b.total());
        l.random = std::abs(k) * cellCurrentUncertainty(par, samples[i].current);
    }
    return levels;
}

Column integrateColumn(std::span<const ColumnPoint> points, double columnFactor)
{
    Column c;
    double shared = 0.0;
    double randomSquares = 0.0;
    std::vector<double> weights(points.size(), 0.0);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const ColumnPoint& a = points[i - 1];
        const ColumnPoint& b = points[i];
        if (!(a.pressure > 0.0) || !(b.pressure > 0.0))
            continue;
        const double w = std::log(a.pressure / b.pressure) * columnFactor;
        c.value += w * (a.ozone + b.ozone);
        c.topRatio = (a.ozone + b.ozone) / (a.pressure + b.pressure);
        weights[i - 1] += w;
        weights[i] += w;
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ColumnPoint& p = points[i];
        const double sharedPart = std::sqrt(std::max(p.uncertainty * p.uncertainty - p.random * p.random, 0.0));
        shared += weights[i] * sharedPart;
        randomSquares += weights[i] * weights[i] * p.random * p.random;
    }
    c.uncertainty = std::sqrt(shared * shared + randomSquares);
    return c;
}

} // namespace Gaw268

} // namespace oz
