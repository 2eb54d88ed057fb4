#pragma once
// A synthetic radiosonde + ozonesonde payload. One Flight generates every
// frame of a sounding, in time order; writing it to files and streaming it
// into a serial line or a pseudo-terminal use the very same frames.

#include <ctime>
#include <array>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "FlightConfig.h"
#include "Frames.h"
#include "Gaw268.h"
#include "OzonePhysics.h"
#include "Tropopause.h"

namespace oz {

namespace sondesim {

struct Options {
    // Station and launch.
    double stationLat = 40.0;
    double stationLon = -105.0;
    double stationAlt = 1720.0;
    int year = 2025; // PC date and time of the first surface frame (the PC clock runs on UTC)
    int month = 6;
    int day = 15;
    int hour = 17;
    int minute = 0;
    int second = 0;
    std::uint64_t seed = 1;
    double surfaceOffset = 0.0; // degC added to the standard atmosphere at the ground, fading out aloft

    // Flight.
    double surfaceMinutes = 5.0; // surface phase up to the flight mark; launch follows a short wait
    double burstHpa = 8.0;
    double endHpa = 0.0; // 0: the descent lands on the ground; else the data end when it reaches this pressure

    // Payload.
    int sondes = 1; // ozonesondes in the chain, 1 to 4
    bool extendedPtu = false;
    bool extendedGps = false;
    int ozoneSubtype = 1; // 1 or 2
    bool noPressure = false;
    bool noGps = false;
    // The cell's fast and slow reactions on the current (and BASE.meta written);
    // off, the current is the one the classic processing turns back into the truth.
    bool cellResponse = false;
    // With it: the sonde the .meta describes, and the cell's constants where
    // they should differ from the published ones of that sonde (so a flight
    // can show what a processor with the published constants gets wrong).
    Gaw268::SondeMaker cellMaker = Gaw268::SondeMaker::Ensci;
    Gaw268::Solution cellSolution = Gaw268::Solution::Sst05;
    std::optional<double> cellBeta;
    std::optional<double> cellTauFast;
    std::optional<double> cellTauSlow;
    std::optional<Gaw268::PumpTableId> cellPumpTable;
    std::optional<std::pair<double, double>> cellCalibration; // R(p) = a + b log10 p, per cent

    // Live stream only.
    double faults = 0.0; // probability per byte of a line fault
    double speed = 1.0;  // 1 = real time; larger compresses time
    int baud = 1200;     // line rate set on a real serial device
};

// Empty when the options make a flight; otherwise the reason.
[[nodiscard]] bool validateOptions(const Options& options, std::string& error);

// ---------------------------------------------------------------------------
// Frame encoders: the inverse of the project's decoders. Values are rounded to
// the field's resolution and limited to its range.

inline constexpr std::size_t kMaxSimFrame = 32;

struct FrameBytes {
    std::array<std::uint8_t, kMaxSimFrame> bytes{};
    std::uint8_t length = 0;
};

[[nodiscard]] FrameBytes encodePtu(const PtuSample& sample, std::uint16_t counter);
[[nodiscard]] FrameBytes encodeGps(const GpsSample& sample);
[[nodiscard]] FrameBytes encodeOzone(const OzoneSample& sample);

// ---------------------------------------------------------------------------
// The air the payload flies through: temperature from the 1976 standard
// atmosphere, humidity, pressure integrated hypsometrically from the ground,
// the true ozone partial pressure and the wind, all as functions of altitude.

class Atmosphere {
public:
    Atmosphere(const Options& options, std::uint64_t seed);

    [[nodiscard]] double groundAltitude() const { return m_ground; }
    [[nodiscard]] double topAltitude() const;
    [[nodiscard]] double pressure(double z) const;             // hPa
    [[nodiscard]] double temperature(double z) const;          // degC
    [[nodiscard]] double humidity(double z) const;             // %
    [[nodiscard]] double ozone(double z) const;                // true partial pressure, nb
    void wind(double z, double& east, double& north) const;    // m/s, towards east and north
    [[nodiscard]] double altitudeAt(double pressureHpa) const; // inverse of pressure()

    // True ozone column in DU between two altitudes (z1 < z2), trapezoids over ln p on the model grid.
    [[nodiscard]] double ozoneColumn(double z1, double z2) const;

private:
    [[nodiscard]] double gridValue(const std::vector<double>& values, double z) const;
    [[nodiscard]] double profileOzone(double z) const;

    double m_ground = 0.0;
    double m_surfaceOffset = 0.0;
    double m_temperatureWave = 0.0;
    double m_surfaceHumidity = 0.0;
    double m_cloudHumidity = 0.0;
    double m_cloudAltitude = 0.0;
    double m_ozoneTroposphere = 0.0;
    double m_ozonePeak = 0.0;
    double m_ozonePeakAltitude = 0.0;
    double m_mixingRatioAltitude = 1.0e9; // above it, constant mixing ratio
    double m_jetSpeed = 0.0;
    double m_jetAltitude = 0.0;
    double m_lowWindEast = 0.0;
    double m_lowWindNorth = 0.0;
    double m_stratoWindEast = 0.0;
    std::vector<double> m_lnPressure; // at m_ground + i * kGridStep
    std::vector<double> m_temperature;
    std::vector<double> m_humidity;
};

// Multiplier that turns nb times an interval of ln p into DU.
inline constexpr double kDobsonPerNbLnP = 2.0 * Ozone::kColumnFactor;

// ---------------------------------------------------------------------------
// The post-processor's ozone equation (Ozone::post) for one slot of a flight
// configuration, and used backwards: the cell current that gives a wanted
// partial pressure.

// Background referred to the surface pressure of the flight configuration.
[[nodiscard]] double normalizedBackground(const FlightConfig& cfg, int slot);
// Partial pressure (nb) from a cell current, as the post-processor computes it.
[[nodiscard]] double partialPressure(const FlightConfig& cfg, int slot, double p, double current,
                                     double pumpTemperature);
// The cell current (uA) that the post-processor turns into `ozone` nb.
[[nodiscard]] double cellCurrentFor(const FlightConfig& cfg, int slot, double p, double ozone, double pumpTemperature);

// ---------------------------------------------------------------------------
// A whole generated flight.

struct SimFrame {
    std::int64_t ms = 0; // milliseconds since the first surface frame's second
    FrameBytes frame;
    std::variant<PtuSample, GpsSample, OzoneSample> values; // what was encoded, before rounding
};

struct TruthWind {
    double altitude = 0.0;
    double speed = 0.0;     // m/s
    double direction = 0.0; // degrees the wind blows from
};

struct Truth {
    double launch = 0.0; // date-times
    double burst = 0.0;
    double burstPressure = 0.0;
    double burstAltitude = 0.0;
    double surfacePressure = 0.0;
    double surfaceTemperature = 0.0;
    double surfaceHumidity = 0.0;
    double surfaceOzone = 0.0;
    double column = 0.0; // DU from the ground to the burst (the same air for every ozonesonde)
    double above = 0.0;  // DU above the burst
    std::vector<TruthWind> winds;
    ThermalTropopauses tropopauses; // of the ascent, in the model's air
    // With the cell response: the model each cell answered by, and the
    // inputs the sidecar carries (values as written).
    std::array<Gaw268::CellModel, kOzonesondeSlots> cellModels{};
    std::array<Gaw268::SondeInputs, kOzonesondeSlots> sondeInputs{};
    bool landed = false; // the descent reached the ground
    double landingLat = 0.0;
    double landingLon = 0.0;
};

class Flight {
public:
    // Options outside validateOptions' ranges are brought into range, never trusted.
    explicit Flight(const Options& options);

    [[nodiscard]] const std::vector<SimFrame>& frames() const { return m_frames; }
    // Frames before the flight mark (the surface phase).
    [[nodiscard]] std::size_t surfaceFrameCount() const { return m_surfaceFrames; }
    [[nodiscard]] std::int64_t flightMarkMs() const { return m_markMs; }
    [[nodiscard]] double startTime() const { return m_start; }
    [[nodiscard]] double timeOf(std::int64_t ms) const;
    [[nodiscard]] const FlightConfig& config() const { return m_config; }
    [[nodiscard]] const Truth& truth() const { return m_truth; }
    [[nodiscard]] const Atmosphere& atmosphere() const { return m_atmosphere; }
    [[nodiscard]] const Options& options() const { return m_options; }

private:
    struct Knot {
        double z = 0.0;
        double lat = 0.0;
        double lon = 0.0;
        double vEast = 0.0;
        double vNorth = 0.0;
        double vUp = 0.0;
    };

    void buildTrajectory();
    void buildConfig();
    void buildCellResponse();
    void generateFrames();
    void buildTruth();
    [[nodiscard]] Knot at(double seconds) const;

    Options m_options;
    Atmosphere m_atmosphere;
    double m_start = 0.0;
    std::int64_t m_markMs = 0;
    double m_launchSeconds = 0.0;
    double m_burstSeconds = 0.0;
    double m_endSeconds = 0.0;
    std::vector<Knot> m_knots; // one per second from the start
    FlightConfig m_config;
    std::vector<SimFrame> m_frames;
    std::size_t m_surfaceFrames = 0;
    Truth m_truth;
};

// Writes BASE.raw, BASE.cfg, BASE.bkg, BASE.eff and BASE.truth; with the cell
// response also BASE.meta.
[[nodiscard]] bool writeFlight(const Options& options, const std::string& base, std::string& error);

// ---------------------------------------------------------------------------
// Live stream.

// Line faults: corrupted bytes, dropped bytes and stray start bytes, each
// with a third of the rate per byte.
class LineFaults {
public:
    LineFaults(double rate, std::uint64_t seed);
    void apply(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out);

private:
    double m_rate;
    std::uint64_t m_state;
};

// Paces the flight's frames into fd (surface phase first, no flight mark).
// exclusiveHolder: our fd of a pseudo-terminal's receiving side, whose
// exclusive mode is dropped while the line is full.
[[nodiscard]] bool streamFlight(const Options& options, int fd, std::string& error, int exclusiveHolder = -1);
[[nodiscard]] bool streamToDevice(const Options& options, const std::string& device, std::string& error);
// Opens a pseudo-terminal, prints its path as the first line of `out`, streams into it.
[[nodiscard]] bool streamToPty(const Options& options, std::FILE* out, std::string& error);

// ---------------------------------------------------------------------------
// Command line.

enum class Mode { Help, Write, Stream, Pty };

struct Command {
    Mode mode = Mode::Help;
    std::string target; // BASE or DEVICE
    Options options;
};

// A live stream (--stream, --pty) starts at now's UTC date and time unless
// --date or --time say otherwise.
[[nodiscard]] bool parseCommandLine(const std::vector<std::string>& args, Command& command, std::string& error,
                                    std::time_t now = std::time(nullptr));
[[nodiscard]] std::string usageText();

} // namespace sondesim

} // namespace oz
