#include <algorithm>
#include <cmath>

#include "Atmosphere.h"
#include "OzonePhysics.h"
#include "Random.h"
#include "Sondesim.h"

namespace oz {

namespace sondesim {

namespace {

constexpr double kGridStep = 5.0;    // m
constexpr double kGridTop = 80000.0; // m; the ozone above it is negligible
constexpr double kGravity = 9.80665; // the constants of the project's pressure step
constexpr double kGasConstant = 287.04;
constexpr double kEarthRadius = 6356766.0; // of the standard atmosphere's geopotential
constexpr double kTropopause = 11000.0;

// 1976 standard atmosphere: temperature (K) at a geopotential height (m).
double standardTemperature(double h)
{
    struct Layer {
        double base;
        double temperature;
        double lapse; // K per m
    };
    static constexpr Layer kLayers[] = {
        {0.0, 288.15, -0.0065}, {11000.0, 216.65, 0.0},     {20000.0, 216.65, 0.001},  {32000.0, 228.65, 0.0028},
        {47000.0, 270.65, 0.0}, {51000.0, 270.65, -0.0028}, {71000.0, 214.65, -0.002},
    };
    const Layer* layer = &kLayers[0];
    for (const Layer& l : kLayers)
        if (h >= l.base)
            layer = &l;
    return layer->temperature + layer->lapse * (h - layer->base);
}

double smoothStep(double x, double x0, double x1)
{
    const double t = std::clamp((x - x0) / (x1 - x0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

} // namespace

Atmosphere::Atmosphere(const Options& options, std::uint64_t seed)
    : m_ground(std::isfinite(options.stationAlt) ? std::clamp(options.stationAlt, -400.0, 5000.0) : 0.0),
      m_surfaceOffset(std::isfinite(options.surfaceOffset) ? std::clamp(options.surfaceOffset, -40.0, 40.0) : 0.0)
{
    Random rng(seed, 1);
    m_temperatureWave = rng.uniform(-1.5, 1.5);
    m_surfaceHumidity = rng.uniform(40.0, 75.0);
    m_cloudHumidity = rng.uniform(0.0, 35.0);
    m_cloudAltitude = m_ground + rng.uniform(2000.0, 5000.0);
    m_ozoneTroposphere = rng.uniform(30.0, 45.0);
    m_ozonePeak = rng.uniform(130.0, 150.0);
    m_ozonePeakAltitude = rng.uniform(21000.0, 24000.0);
    m_jetSpeed = rng.uniform(20.0, 35.0);
    m_jetAltitude = rng.uniform(10500.0, 12500.0);
    m_lowWindEast = rng.uniform(-2.0, 3.0);
    m_lowWindNorth = rng.uniform(-2.0, 2.0);
    m_stratoWindEast = rng.uniform(-8.0, 4.0);
    const double groundPressure = 1013.25 * std::pow(1.0 - 2.25577e-5 * m_ground, 5.25588) + rng.uniform(-6.0, 6.0);

    const auto n = static_cast<std::size_t>((kGridTop - m_ground) / kGridStep) + 1;
    m_lnPressure.resize(n);
    m_temperature.resize(n);
    m_humidity.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double z = m_ground + kGridStep * static_cast<double>(i);
        const double above = z - m_ground;
        const double h = kEarthRadius * z / (kEarthRadius + z);
        m_temperature[i] = standardTemperature(h) - 273.15 + m_surfaceOffset * std::max(0.0, 1.0 - above / 6000.0) +
                           m_temperatureWave * std::sin(z / 1100.0) * (1.0 - smoothStep(z, 25000.0, 35000.0));
        const double moist = 5.0 + (m_surfaceHumidity - 5.0) * std::exp(-above / 3000.0) +
                             m_cloudHumidity * std::exp(-0.5 * std::pow((z - m_cloudAltitude) / 800.0, 2));
        const double dry = 3.0;
        const double w = smoothStep(z, kTropopause, kTropopause + 1500.0);
        m_humidity[i] = std::clamp(moist * (1.0 - w) + dry * w, 1.0, 99.0);
    }
    m_lnPressure[0] = std::log(groundPressure);
    for (std::size_t i = 1; i < n; ++i) {
        // Both virtual temperatures at the lower pressure, like the project's pressure step.
        const double p = std::exp(m_lnPressure[i - 1]);
        const double tv1 = virtualTemperature(p, m_temperature[i - 1], m_humidity[i - 1]);
        const double tv2 = virtualTemperature(p, m_temperature[i], m_humidity[i]);
        m_lnPressure[i] = m_lnPressure[i - 1] - kGravity * kGridStep / (kGasConstant * 0.5 * (tv1 + tv2));
    }
    // Above the burst the ozone keeps the mixing ratio it has there, the
    // assumption stations make for the residual column: the truth's total is
    // then what a correct post-processor finds.
    if (std::isfinite(options.burstHpa) && options.burstHpa > 0.0)
        m_mixingRatioAltitude = altitudeAt(options.burstHpa);
}

double Atmosphere::topAltitude() const
{
    return m_ground + kGridStep * static_cast<double>(m_lnPressure.size() - 1);
}

double Atmosphere::gridValue(const std::vector<double>& values, double z) const
{
    const double x = std::clamp((z - m_ground) / kGridStep, 0.0, static_cast<double>(values.size() - 1));
    const auto i = std::min(static_cast<std::size_t>(x), values.size() - 2);
    const double f = x - static_cast<double>(i);
    return values[i] + f * (values[i + 1] - values[i]);
}

double Atmosphere::pressure(double z) const
{
    return std::exp(gridValue(m_lnPressure, z));
}

double Atmosphere::temperature(double z) const
{
    return gridValue(m_temperature, z);
}

double Atmosphere::humidity(double z) const
{
    return gridValue(m_humidity, z);
}

double Atmosphere::ozone(double z) const
{
    if (z > m_mixingRatioAltitude)
        return profileOzone(m_mixingRatioAltitude) * pressure(z) / pressure(m_mixingRatioAltitude);
    return profileOzone(z);
}

double Atmosphere::profileOzone(double z) const
{
    const double above = std::max(0.0, z - m_ground);
    const double troposphere = m_ozoneTroposphere * std::exp(-above / 12000.0);
    const double sigma = z < m_ozonePeakAltitude ? 5000.0 : 7000.0;
    const double peak = m_ozonePeak * std::exp(-0.5 * std::pow((z - m_ozonePeakAltitude) / sigma, 2));
    return troposphere + peak;
}

void Atmosphere::wind(double z, double& east, double& north) const
{
    const double above = std::max(0.0, z - m_ground);
    const double jet = m_jetSpeed * std::exp(-0.5 * std::pow((z - m_jetAltitude) / 3500.0, 2));
    const double strato = smoothStep(z, 17000.0, 22000.0);
    const double low = std::exp(-above / 2500.0);
    east = m_lowWindEast * low + jet + m_stratoWindEast * strato;
    north = m_lowWindNorth * low + 0.2 * jet * std::sin(z / 3000.0);
}

double Atmosphere::altitudeAt(double pressureHpa) const
{
    if (!(pressureHpa > 0.0))
        return topAltitude();
    const double lp = std::log(pressureHpa);
    if (lp >= m_lnPressure.front())
        return m_ground;
    if (lp <= m_lnPressure.back())
        return topAltitude();
    // ln p falls with the index.
    const auto it = std::lower_bound(m_lnPressure.begin(), m_lnPressure.end(), lp, std::greater<double>());
    const auto i = static_cast<std::size_t>(it - m_lnPressure.begin()); // first with lnP <= lp, i >= 1
    const double f = (m_lnPressure[i - 1] - lp) / (m_lnPressure[i - 1] - m_lnPressure[i]);
    return m_ground + kGridStep * (static_cast<double>(i - 1) + f);
}

double Atmosphere::ozoneColumn(double z1, double z2) const
{
    z1 = std::clamp(z1, m_ground, topAltitude());
    z2 = std::clamp(z2, m_ground, topAltitude());
    if (z2 <= z1)
        return 0.0;
    double sum = 0.0;
    double za = z1;
    double oa = ozone(za);
    double la = gridValue(m_lnPressure, za);
    const auto first = static_cast<std::size_t>(std::floor((z1 - m_ground) / kGridStep)) + 1;
    for (std::size_t i = first;; ++i) {
        const double zb = std::min(z2, m_ground + kGridStep * static_cast<double>(i));
        const double ob = ozone(zb);
        const double lb = gridValue(m_lnPressure, zb);
        sum += 0.5 * (oa + ob) * (la - lb);
        if (zb >= z2)
            break;
        za = zb;
        oa = ob;
        la = lb;
    }
    return sum * kDobsonPerNbLnP;
}

// ---------------------------------------------------------------------------

namespace {

// A slot's calibration; none for a slot outside the chain.
const OzonesondeCal* calibration(const FlightConfig& cfg, int slot)
{
    if (slot < 0 || slot >= static_cast<int>(kOzonesondeSlots))
        return nullptr;
    return &cfg.ozonesondes[static_cast<std::size_t>(slot)];
}

} // namespace

double normalizedBackground(const FlightConfig& cfg, int slot)
{
    const OzonesondeCal* cal = calibration(cfg, slot);
    return cal ? Ozone::post::referToSurface(cfg.backgroundTable, cfg.surfacePressure, cal->background) : 0.0;
}

double partialPressure(const FlightConfig& cfg, int slot, double p, double current, double pumpTemperature)
{
    const OzonesondeCal* cal = calibration(cfg, slot);
    return cal ? Ozone::post::partialPressure(cfg.backgroundTable, cfg.efficiencyTable, p, current, pumpTemperature,
                                              normalizedBackground(cfg, slot), cal->flowTime)
               : 0.0;
}

double cellCurrentFor(const FlightConfig& cfg, int slot, double p, double ozone, double pumpTemperature)
{
    const OzonesondeCal* cal = calibration(cfg, slot);
    return cal ? Ozone::post::cellCurrentFor(cfg.backgroundTable, cfg.efficiencyTable, p, ozone, pumpTemperature,
                                             normalizedBackground(cfg, slot), cal->flowTime)
               : 0.0;
}

} // namespace sondesim

} // namespace oz
