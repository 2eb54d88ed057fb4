#pragma once
// The modern processing modes of the ozonesonde, by the published numbers:
//  - Trc: the time-response correction of Smit et al. 2024 (AMT 17, 73): the
//    slow reaction's current from a fixed stoichiometry beta per maker and
//    solution, the fast one deconvolved after a Gaussian smoothing of the
//    measured current, the calibration function R(p) of the maker and
//    solution, and the JMA pump-efficiency table;
//  - Conventional: the ASOPOS 2.0 / O3S-DQA path (WMO GAW Report No. 268):
//    a constant background, Komhyr's pump-efficiency tables by maker, the
//    absorption efficiency, and the transfer of a non-standard solution to
//    the standard pairing.
// Both refer the flow rate to its calibration and the pump temperature to
// the piston, and give a standard uncertainty for every level from the
// published terms.
//
// Every scalar is a row of the parameter table (value, unit, source, the
// range a [gaw268] key may set); the pump-efficiency tables and the
// thermistor-location cases are tables beside it, with their sources.
//
// The forward model of the cell (CellResponse) lives here too: the simulator
// runs it, the processing runs it backwards.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace oz {

namespace Gaw268 {

inline constexpr const char* kParameterSection = "gaw268";

enum class Method { Conventional, Trc };
enum class SondeMaker { Spc, Ensci };
// 0.5 % KI half buffer, 1.0 % KI full buffer, 1.0 % KI 0.1 buffer.
enum class Solution { Sst05, Sst10, Sst01 };
enum class PumpLocation { Internal, Box, Taped, Glued };
// The conventional background: I_B0, or I_B2 where that is the station's practice.
enum class Background { Ib0, Ib2 };

struct Parameters {
    double cellConstant = 0.43085; // nb cm3 s-1 K-1 uA-1
    // Time response (Trc).
    double tauFastEnsci = 25.0;      // s
    double tauFastSpc = 21.0;        // s
    double tauSlow = 1500.0;         // s
    double smoothingSigma = 0.2;     // of the fast time constant
    double smoothingHalfWidth = 3.0; // sigmas each side
    double ib1SecondsDefault = 1275.0;
    double betaEnsciSst05 = 0.0148;
    double betaEnsciSst10 = 0.0457;
    double betaSpcSst05 = 0.0160;
    double betaSpcSst10 = 0.0512;
    double betaSst01 = 0.023;
    // Calibration functions R(p) = a + b log10 p, per cent (Trc).
    double calAEnsciSst05 = 8.85, calBEnsciSst05 = -2.59;
    double calAEnsciSst10 = 14.99, calBEnsciSst10 = -3.71;
    double calAEnsciSst01 = -4.86, calBEnsciSst01 = 1.29;
    double calASpcSst05 = 6.47, calBSpcSst05 = -2.82;
    double calASpcSst10 = 7.83, calBSpcSst10 = -2.07;
    double calASpcSst01 = -2.92, calBSpcSst01 = -0.63;
    // Transfer of a non-standard solution (Conventional).
    double transferPressure = 30.0; // hPa
    double transferAbove = 0.96;
    double transferBelowOffset = 0.90;
    double transferBelowSlope = 0.041; // per decade
    // Absorption efficiency of 2.5 cm3 (Conventional).
    double absorptionOffset = 1.0044;
    double absorptionSlope = 4.4e-5;   // per hPa
    double absorptionPressure = 100.0; // hPa, 1 below it
    // Flow rate and pump temperature.
    double calibrationWarming = 2.0; // K, the pump above the room in the flow calibration
    double pistonOffset = 3.9;       // K
    double pistonSlope = 0.8;        // K per decade
    double pistonLowest = 3.0;       // hPa
    // Standard uncertainties.
    double uCurrentFloor = 0.005; // uA
    double uCurrentRelative = 0.005;
    double uCurrentThreshold = 1.0; // uA
    double uBackground = 0.02;      // uA
    double uBeta = 0.005;
    double uFlowMeasured = 0.01;
    double uCpl = 0.002;
    double uCph = 0.002;
    double uPumpTemperatureTrc = 0.7; // K
    double uPumpTemperature = 0.5;    // K
    double uPiston = 0.5;             // K
    double uStoichStandard = 0.03;
    double uStoichOther = 0.05;
    double uAbsorption = 0.01;
    double uCalibrationA = 0.13; // per cent
    double uCalibrationB = 0.06; // per cent per decade
    double uOpm = 0.02;
    double uResidualRelative = 0.10;
    Background background = Background::Ib0; // key "background": ib0 or ib2
};

struct ParameterRow {
    const char* name;
    double Parameters::*field;
    const char* unit;
    const char* source; // "assumed: ..." where no published value was found
    double lowest;
    double highest;
};

// Every scalar with its source and range; the defaults are Parameters{}.
[[nodiscard]] std::span<const ParameterRow> parameterTable();

// Defaults, then the [gaw268] keys of the settings file, then of the sidecar.
// A key that is not a row (or "background"), a value that is not a number or
// lies outside the row's range is named in problem: the values are then not
// to be used.
[[nodiscard]] Parameters readParameters(const std::string& settingsPath, const std::string& sidecarPath,
                                        std::string& problem);

// ---------------------------------------------------------------------------
// Pump efficiency: the factor (>= 1) that multiplies ozone at pressure p, and
// its standard uncertainty.

enum class PumpTableId { Komhyr1986, Komhyr1995, Jma };

struct PumpRow {
    double pressure; // hPa
    double factor;
    double uncertainty;
};

[[nodiscard]] std::span<const PumpRow> pumpTable(PumpTableId id);
[[nodiscard]] const char* pumpTableName(PumpTableId id);
// "komhyr1986", "komhyr1995", "jma"; false for another text.
[[nodiscard]] bool parsePumpTable(const std::string& text, PumpTableId& id);
// The table a mode uses: JMA for Trc, Komhyr 1986 (SPC) or 1995 (ENSCI) otherwise.
[[nodiscard]] PumpTableId pumpTableFor(Method method, SondeMaker maker);
// Linear in log10 p between rows; the first row's values above it, the last row's below it.
[[nodiscard]] double pumpFactor(std::span<const PumpRow> table, double p);
[[nodiscard]] double pumpFactorUncertainty(std::span<const PumpRow> table, double p);

// ---------------------------------------------------------------------------
// Inputs of one ozonesonde (from the sidecar) and what they make.

struct SondeInputs {
    double ib0 = 0.0; // uA
    double ib1 = 0.0;
    double ib2 = -1.0;        // below 0: not given
    double ib1Seconds = -1.0; // from the I_B1 reading to launch; below 0: not given
    SondeMaker maker = SondeMaker::Ensci;
    Solution solution = Solution::Sst05;
    double solutionVolume = 3.0;          // cm3
    double flowTime = 0.0;                // s per 100 cm3, as calibrated
    double flowCalTemperature = 20.0;     // degC, the flowmeter's air
    double flowCalHumidity = 0.0;         // %, of the air drawn in
    double flowCalPressure = 1013.25;     // hPa
    double flowCalPumpTemperature = -999; // degC, the pump during calibration; below -273.15: not given
    PumpLocation location = PumpLocation::Internal;
};

// Parse "SPC"/"ENSCI", "SST0.5"/"SST1.0"/"SST0.1" and the location names; false for another text.
[[nodiscard]] bool parseMaker(const std::string& text, SondeMaker& maker);
[[nodiscard]] bool parseSolution(const std::string& text, Solution& solution);
[[nodiscard]] bool parseLocation(const std::string& text, PumpLocation& location);
[[nodiscard]] const char* makerName(SondeMaker maker);
[[nodiscard]] const char* solutionName(Solution solution);
[[nodiscard]] const char* locationName(PumpLocation location);
[[nodiscard]] bool isStandardPairing(SondeMaker maker, Solution solution);

// Saturation vapour pressure over water, hPa (O3S-DQA form).
[[nodiscard]] double saturationVapourPressure(double celsius);
// The ground flow rate Phi_M (1 + c_PL - c_PH), cm3/s; 0 without a flow time.
[[nodiscard]] double groundFlowRate(const Parameters& par, const SondeInputs& in);
// Relative standard uncertainty of it.
[[nodiscard]] double groundFlowRateUncertainty(const Parameters& par);

// Kelvin correction from the thermistor's place to the pump base, and its
// standard uncertainty; then from the base to the piston.
[[nodiscard]] double locationCorrection(PumpLocation location, double p);
[[nodiscard]] double locationUncertainty(PumpLocation location, double p);
[[nodiscard]] double pistonCorrection(const Parameters& par, double p);
// Kelvin of the air in the pump from the measured pump temperature (degC) at p.
[[nodiscard]] double pumpKelvin(const Parameters& par, PumpLocation location, double measured, double p);

// Trc: beta, the fast time constant and R(p) (per cent) of the maker and solution.
[[nodiscard]] double beta(const Parameters& par, SondeMaker maker, Solution solution);
[[nodiscard]] double fastTimeConstant(const Parameters& par, SondeMaker maker);
[[nodiscard]] double calibrationFunction(const Parameters& par, SondeMaker maker, Solution solution, double p);
// Conventional: factor from the solution to the maker's standard pairing, and
// the absorption efficiency of the cathode volume.
[[nodiscard]] double transferFactor(const Parameters& par, SondeMaker maker, Solution solution, double p);
[[nodiscard]] double absorptionEfficiency(const Parameters& par, double solutionVolume, double p);

// ---------------------------------------------------------------------------
// Forward model of the cell for the Trc equations: the fast reaction follows
// the ozone current with a first-order lag (the current held over each step);
// the slow one follows beta times the whole signal above I_B0 with its own;
// the cell gives both plus I_B0.

struct CellModel {
    double beta = 0.0;
    double tauFast = 25.0;
    double tauSlow = 1500.0;
    PumpTableId pumpTable = PumpTableId::Jma;
    double calA = 0.0; // R(p) = calA + calB log10 p, per cent
    double calB = 0.0;
};

// The published model of the maker and solution.
[[nodiscard]] CellModel publishedCell(const Parameters& par, SondeMaker maker, Solution solution);

class CellResponse {
public:
    CellResponse(const CellModel& model, double ib0);
    // The fast reaction in equilibrium with this ozone current, the slow at slowCurrent.
    void start(double ozoneCurrent, double slowCurrent);
    // Advances dt seconds at this ozone current; returns the cell current.
    double step(double dt, double ozoneCurrent);
    [[nodiscard]] double current() const { return m_ib0 + m_fast + m_slow; }
    [[nodiscard]] double slow() const { return m_slow; }

private:
    CellModel m_model;
    double m_ib0;
    double m_fast = 0.0;
    double m_slow = 0.0;
};

// The ozone current (uA, before the cell's lags) that gives this ozone (nb)
// through a cell model, at p and the measured pump temperature.
[[nodiscard]] double currentForOzone(const Parameters& par, const SondeInputs& in, const CellModel& model, double ozone,
                                     double p, double pumpTemperature);

// The slow current at t_d seconds after the I_B1 reading.
[[nodiscard]] double initialSlowCurrent(const Parameters& par, const SondeInputs& in, double seconds);

// ---------------------------------------------------------------------------
// The processing of one ozonesonde's samples, in time order.

struct Sample {
    double time = 0.0;            // s
    double pressure = 0.0;        // hPa
    double current = 0.0;         // uA
    double pumpTemperature = 0.0; // degC as measured
    int segment = 0;              // the smoothing stays within one (ascent, descent)
};

struct Level {
    double ozone = 0.0;       // nb
    double uncertainty = 0.0; // nb, combined standard
    double random = 0.0;      // nb, the part not shared between levels
    double slowCurrent = 0.0; // uA
    double fastCurrent = 0.0; // uA, deconvolved (Trc) or less the background
};

// Centred Gaussian of the values (sigma seconds, halfWidth seconds each side) within each segment.
[[nodiscard]] std::vector<double> gaussianSmooth(std::span<const Sample> samples, std::span<const double> values,
                                                 double sigma, double halfWidth);
// I_S(t1) = beta X(t1) - [beta X(t1) - I_S(t0)] e^(-dt/tau), X the signal above I_B0.
[[nodiscard]] std::vector<double> slowCurrents(double beta, double tauSlow, double start,
                                               std::span<const Sample> samples, std::span<const double> signal);
// The exact inverse of a first-order lag over each step.
[[nodiscard]] std::vector<double> deconvolveFast(double timeConstant, std::span<const Sample> samples,
                                                 std::span<const double> fast);

// launchTime: of the launch in the samples' time (the data start when there is none).
[[nodiscard]] std::vector<Level> process(const Parameters& par, Method method, const SondeInputs& in,
                                         std::span<const Sample> samples, double launchTime);

// The column of levels in falling pressure (trapezoids over ln p, columnFactor
// half the DU per nb and unit of ln p) and its standard uncertainty: the
// shared part of the levels' uncertainties adds up along the column, the
// random part in quadrature.
struct ColumnPoint {
    double pressure = 0.0;
    double ozone = 0.0;
    double uncertainty = 0.0;
    double random = 0.0;
};
struct Column {
    double value = 0.0;       // DU
    double uncertainty = 0.0; // DU
    double topRatio = 0.0;    // ozone over pressure of the last layer, as the classic column keeps it
};
[[nodiscard]] Column integrateColumn(std::span<const ColumnPoint> points, double columnFactor);

// The relative standard uncertainty terms of one level, for the tables and the README.
struct Budget {
    double current = 0.0; // of the net current (cell, background, beta)
    double flow = 0.0;
    double pumpEfficiency = 0.0;
    double pumpTemperature = 0.0;
    double conversion = 0.0;
    [[nodiscard]] double total() const;
};
// u of the cell current as measured, uA.
[[nodiscard]] double cellCurrentUncertainty(const Parameters& par, double current);
// The terms at p for a measured current, its net (fast) current and the pump Kelvin.
[[nodiscard]] Budget budget(const Parameters& par, Method method, const SondeInputs& in, double p,
                            double measuredCurrent, double netCurrent, double pumpKelvinValue);

} // namespace Gaw268

} // namespace oz
