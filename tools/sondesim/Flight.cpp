#include <algorithm>
#include <tuple>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "DateTime.h"
#include "Numbers.h"
#include "Random.h"
#include "Sondesim.h"

#include "TextFormat.h"
#include "Tropopause.h"

namespace oz {

namespace sondesim {

namespace {

constexpr double kWaitSeconds = 60.0; // from the flight mark to the launch
constexpr double kEarthRadius = 6371000.0;
constexpr double kDegree = 57.29577951308232;
constexpr std::size_t kSurfaceWindow = 15; // samples behind each surface mean
constexpr std::size_t kMaxKnots = 200000;  // more than two days of flight

// Frame offsets within each second: one instrument after the other on the line.
constexpr std::int64_t kPtuOffsetMs = 100;
constexpr std::int64_t kGpsOffsetMs = 300;
constexpr std::int64_t kOzoneOffsetMs = 500;
constexpr std::int64_t kOzoneSpacingMs = 100;
constexpr int kJitterMs = 20;

double quantize(double value, double resolution)
{
    return std::round(value / resolution) * resolution;
}

// The value a profile file gives back after it was narrowed to single precision and formatted.
double asWritten(double value, const char* format)
{
    return leadingDouble(formatC(format, static_cast<double>(narrowToFloat(value))));
}

CorrectionTable makeTable(const char* name, std::initializer_list<std::pair<double, double>> rows)
{
    CorrectionTable t;
    t.name = name;
    for (const auto& [p, f] : rows) {
        t.pressure[t.count] = p;
        t.factor[t.count] = f;
        ++t.count;
    }
    return t;
}

std::string digits(Random& rng, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += static_cast<char>('0' + rng.integer(0, 9));
    return s;
}

double finiteIn(double value, double lo, double hi, double fallback)
{
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

// Options that passed validateOptions stay as they are; anything else is
// brought into range, so no option can make the generator misbehave.
Options sane(Options o)
{
    const Options d;
    o.stationLat = finiteIn(o.stationLat, -90.0, 90.0, d.stationLat);
    o.stationLon = finiteIn(o.stationLon, -180.0, 180.0, d.stationLon);
    o.stationAlt = finiteIn(o.stationAlt, -400.0, 5000.0, d.stationAlt);
    o.surfaceOffset = finiteIn(o.surfaceOffset, -40.0, 40.0, 0.0);
    o.surfaceMinutes = finiteIn(o.surfaceMinutes, 0.5, 600.0, d.surfaceMinutes);
    o.burstHpa = finiteIn(o.burstHpa, 2.0, 700.0, d.burstHpa);
    o.endHpa = finiteIn(o.endHpa, 0.0, 1100.0, 0.0);
    if (o.endHpa <= o.burstHpa)
        o.endHpa = 0.0;
    o.sondes = std::clamp(o.sondes, 1, static_cast<int>(kOzonesondeSlots));
    if (o.ozoneSubtype != 2)
        o.ozoneSubtype = 1;
    return o;
}

} // namespace

Flight::Flight(const Options& options) : m_options(sane(options)), m_atmosphere(m_options, m_options.seed)
{
    DateTimeFields f;
    f.year = m_options.year;
    f.month = m_options.month;
    f.day = m_options.day;
    f.hour = m_options.hour;
    f.minute = m_options.minute;
    f.second = m_options.second;
    m_start = encodeDateTime(f);
    buildTrajectory();
    generateFrames();
    buildTruth();
}

double Flight::timeOf(std::int64_t ms) const
{
    return m_start + static_cast<double>(ms) / kMillisecondsPerDay;
}

void Flight::buildTrajectory()
{
    const Atmosphere& air = m_atmosphere;
    const double surfaceSeconds = std::max(1.0, std::round(m_options.surfaceMinutes * 60.0));
    m_markMs = static_cast<std::int64_t>(surfaceSeconds) * 1000 - 50;
    m_launchSeconds = surfaceSeconds + kWaitSeconds;

    Knot k;
    k.z = air.groundAltitude();
    k.lat = m_options.stationLat;
    k.lon = m_options.stationLon;
    for (int i = 0; i <= static_cast<int>(m_launchSeconds); ++i)
        m_knots.push_back(k);

    Random rng(m_options.seed, 2);
    const double meanRate = rng.uniform(4.8, 5.4);
    RedNoise turbulence(0.5, 20.0);
    const double burstAltitude = air.altitudeAt(m_options.burstHpa);
    const double endAltitude = m_options.endHpa > 0.0 ? air.altitudeAt(m_options.endHpa) : air.groundAltitude();

    auto advance = [&](double zNew) {
        double east = 0.0;
        double north = 0.0;
        air.wind(0.5 * (k.z + zNew), east, north);
        k.vUp = zNew - k.z;
        k.vEast = east;
        k.vNorth = north;
        k.z = zNew;
        k.lat += north / kEarthRadius * kDegree;
        k.lon += east / (kEarthRadius * std::cos(k.lat / kDegree)) * kDegree;
        if (k.lon > 180.0)
            k.lon -= 360.0;
        if (k.lon < -180.0)
            k.lon += 360.0;
        m_knots.push_back(k);
    };

    // Ascent: about 5 m/s with turbulence, up to the burst pressure.
    while (m_knots.size() < kMaxKnots) {
        const double rate = std::max(2.5, meanRate + turbulence.step(rng));
        const double zNew = std::min(k.z + rate, burstAltitude);
        advance(zNew);
        if (zNew >= burstAltitude)
            break;
    }
    m_burstSeconds = static_cast<double>(m_knots.size() - 1);

    // Descent under the parachute: fast in thin air, about 5.5 m/s near the ground.
    const double groundDensity = air.pressure(air.groundAltitude()) / (air.temperature(air.groundAltitude()) + 273.15);
    RedNoise swing(0.03, 10.0);
    while (m_knots.size() < kMaxKnots) {
        const double density = air.pressure(k.z) / (air.temperature(k.z) + 273.15);
        const double rate = std::min(80.0, 5.5 * std::sqrt(groundDensity / density)) * (1.0 + swing.step(rng));
        const double zNew = std::max(k.z - rate, endAltitude);
        advance(zNew);
        if (zNew <= endAltitude)
            break;
    }
    m_endSeconds = static_cast<double>(m_knots.size() - 1);
}

Flight::Knot Flight::at(double seconds) const
{
    if (seconds <= 0.0)
        return m_knots.front();
    const auto i = static_cast<std::size_t>(seconds);
    if (i + 1 >= m_knots.size())
        return m_knots.back();
    const double f = seconds - static_cast<double>(i);
    const Knot& a = m_knots[i];
    const Knot& b = m_knots[i + 1];
    Knot k = b; // velocities of the second being flown
    k.z = a.z + f * (b.z - a.z);
    k.lat = a.lat + f * (b.lat - a.lat);
    k.lon = a.lon + f * (b.lon - a.lon);
    return k;
}

void Flight::buildConfig()
{
    // Radiosonde and ozonesonde identities and calibrations; the surface
    // values are filled in from the frames by generateFrames.
    Random rng(m_options.seed, 6);
    FlightConfig& c = m_config;
    c.stationName = "sondesim";
    c.stationLat = m_options.stationLat;
    c.stationLon = m_options.stationLon;
    c.stationAlt = m_options.stationAlt;
    c.launchDate.year = static_cast<std::uint16_t>(m_options.year);
    c.launchDate.month = static_cast<std::uint16_t>(m_options.month);
    c.launchDate.day = static_cast<std::uint16_t>(m_options.day);
    // Formatted rather than "S" + ..., which trips a false -Wrestrict in g++ 12 at -O3.
    c.sondeId = formatC("S%s", digits(rng, 7).c_str());
    c.probeId = formatC("P%s", digits(rng, 6).c_str());
    c.pressureInstalled = !m_options.noPressure;
    c.gpsInstalled = !m_options.noGps;
    // Pump efficiency after Komhyr (1986); background scaled down with pressure.
    c.efficiencyTable = makeTable("sondesim.eff", {{1000.0, 1.000},
                                                   {100.0, 1.007},
                                                   {50.0, 1.018},
                                                   {30.0, 1.022},
                                                   {20.0, 1.032},
                                                   {10.0, 1.055},
                                                   {7.0, 1.070},
                                                   {5.0, 1.092},
                                                   {3.0, 1.124}});
    c.backgroundTable = makeTable("sondesim.bkg", {{1000.0, 1.000},
                                                   {700.0, 0.900},
                                                   {500.0, 0.800},
                                                   {300.0, 0.700},
                                                   {200.0, 0.650},
                                                   {100.0, 0.550},
                                                   {50.0, 0.500},
                                                   {10.0, 0.450}});
    for (int k = 0; k < m_options.sondes && k < static_cast<int>(kOzonesondeSlots); ++k) {
        OzonesondeCal& cal = c.ozonesondes[static_cast<std::size_t>(k)];
        cal.serial = "2Z" + digits(rng, 5);
        // Values as the configuration file carries them, so both sides compute alike.
        cal.background = asWritten(quantize(rng.uniform(0.02, 0.08), 0.01), "%1.2f");
        cal.flowTime = asWritten(quantize(rng.uniform(27.5, 30.5), 0.1), "%1.1f");
    }
    if (m_options.cellResponse)
        buildCellResponse();
}

// The preparation of each cell and its calibration conditions, from a stream
// of their own so that flights without the response stay as they were.
void Flight::buildCellResponse()
{
    const Gaw268::Parameters par;
    for (int k = 0; k < m_options.sondes && k < static_cast<int>(kOzonesondeSlots); ++k) {
        const auto slot = static_cast<std::size_t>(k);
        Random rng(m_options.seed, 20 + static_cast<std::uint64_t>(k));
        Gaw268::SondeInputs& in = m_truth.sondeInputs[slot];
        in.ib0 = m_config.ozonesondes[slot].background;
        in.flowTime = m_config.ozonesondes[slot].flowTime;
        in.maker = m_options.cellMaker;
        in.solution = m_options.cellSolution;
        in.solutionVolume = 3.0;
        in.flowCalTemperature = asWritten(quantize(rng.uniform(19.0, 24.0), 0.01), "%1.2f");
        in.flowCalHumidity = asWritten(quantize(rng.uniform(10.0, 50.0), 0.1), "%1.1f");
        in.flowCalPressure = asWritten(quantize(rng.uniform(820.0, 840.0), 0.01), "%1.2f");
        in.flowCalPumpTemperature = asWritten(quantize(in.flowCalTemperature + rng.uniform(2.0, 6.0), 0.01), "%1.2f");
        in.location = Gaw268::PumpLocation::Internal;
        // The preparation's backgrounds: I_B1 still carries some of the
        // exposure's slow current, read this long before launch.
        in.ib1 = asWritten(quantize(in.ib0 + rng.uniform(0.01, 0.05), 0.0001), "%1.4f");
        in.ib2 = asWritten(quantize(in.ib0 + rng.uniform(0.0, 0.01), 0.0001), "%1.4f");
        in.ib1Seconds = 60.0 * asWritten(quantize(rng.uniform(15.0, 45.0), 0.01), "%1.2f");
        Gaw268::CellModel m = Gaw268::publishedCell(par, in.maker, in.solution);
        m.beta = m_options.cellBeta.value_or(m.beta);
        m.tauFast = m_options.cellTauFast.value_or(m.tauFast);
        m.tauSlow = m_options.cellTauSlow.value_or(m.tauSlow);
        m.pumpTable = m_options.cellPumpTable.value_or(m.pumpTable);
        if (m_options.cellCalibration)
            std::tie(m.calA, m.calB) = *m_options.cellCalibration;
        m_truth.cellModels[slot] = m;
    }
}

void Flight::generateFrames()
{
    buildConfig();
    const Atmosphere& air = m_atmosphere;
    const auto endMs = static_cast<std::int64_t>(std::llround(m_endSeconds * 1000.0));
    const auto lastSecond = static_cast<std::int64_t>(m_endSeconds);
    const double ground = air.groundAltitude();
    const double groundPressure = air.pressure(ground);
    auto secondsOf = [](std::int64_t ms) { return static_cast<double>(ms) / 1000.0; };
    auto sinceLaunch = [&](double t) { return std::max(0.0, t - m_launchSeconds); };
    // The descent comes down through other air than the ascent went up, an
    // hour or two later and tens of kilometres away: a few degrees warmer or
    // colder and other ozone, reached within a minute of burst.
    Random descentRng(m_options.seed, 7);
    const double descentWarming = (descentRng.uniform() < 0.5 ? -1.0 : 1.0) * descentRng.uniform(2.0, 4.0);
    const double descentOzone = (descentRng.uniform() < 0.5 ? -1.0 : 1.0) * descentRng.uniform(0.08, 0.15);
    auto descentShare = [&](double t) { return std::clamp((t - m_burstSeconds) / 60.0, 0.0, 1.0); };
    m_frames.reserve(static_cast<std::size_t>(lastSecond + 1) * static_cast<std::size_t>(2 + m_options.sondes));

    // PTU.
    {
        Random rng(m_options.seed, 3);
        std::vector<PtuSample> surface;
        std::uint16_t counter = 0;
        RedNoise gpsError(3.0, 60.0);
        for (std::int64_t s = 0; s <= lastSecond; ++s) {
            const std::int64_t ms = s * 1000 + kPtuOffsetMs + rng.integer(-kJitterMs, kJitterMs);
            if (ms > endMs)
                break;
            const double t = secondsOf(ms);
            const Knot k = at(t);
            PtuSample v;
            if (m_options.noPressure) { // derived from the GPS altitude, with its slow error
                v.pressure = std::clamp(air.pressure(k.z + gpsError.step(rng) + rng.gauss(0.3)), 1.0, 1200.0);
            } else {
                // The noise shrinks with the pressure: high up the ascent must still show
                // as falling pressure from frame to frame, or a receiver would see a descent.
                const double p = air.pressure(k.z);
                v.pressure = p + rng.gauss(0.003 + 8.0e-5 * p);
            }
            v.temperature = air.temperature(k.z) + descentWarming * descentShare(t) + rng.gauss(0.03);
            v.humidity = std::clamp(air.humidity(k.z) + rng.gauss(0.3), 0.0, 100.0);
            v.battery = 9.0 - 0.6 * t / 10800.0;
            if (m_options.extendedPtu) {
                v.extended = true;
                v.tInternal = 24.0 - 18.0 * (1.0 - std::exp(-sinceLaunch(t) / 3000.0)) + rng.gauss(0.05);
                v.tPressure = v.tInternal + 0.8;
                v.tHumidity = v.temperature + 0.4 + rng.gauss(0.05);
            }
            if (ms < m_markMs)
                surface.push_back(v);
            m_frames.push_back({ms, encodePtu(v, counter++), v});
        }
        // Surface means as the acquisition program takes them: its 15 latest samples.
        const std::size_t n = std::min(kSurfaceWindow, surface.size());
        double sp = 0.0, st = 0.0, su = 0.0;
        for (std::size_t i = surface.size() - n; i < surface.size(); ++i) {
            sp += quantize(surface[i].pressure, 0.01);
            st += quantize(surface[i].temperature, 0.01);
            su += quantize(surface[i].humidity, 0.01);
        }
        const double scale = 1.0 / static_cast<double>(kSurfaceWindow);
        m_config.surfacePressure = m_config.pressureInstalled ? asWritten(sp * scale, "%1.2f") : 0.0;
        m_config.surfaceTemperature = asWritten(st * scale, "%1.2f");
        m_config.surfaceHumidity = asWritten(su * scale, "%1.1f");
        // The ground standard reads the true air.
        m_config.standardPressure = asWritten(groundPressure, "%1.2f");
        m_config.standardTemperature = asWritten(air.temperature(ground), "%1.2f");
        m_config.standardHumidity = asWritten(air.humidity(ground), "%1.1f");
    }

    // GPS: no fix for the first tens of seconds, then 6 to 10 satellites.
    if (!m_options.noGps) {
        Random rng(m_options.seed, 4);
        const double noFix = rng.uniform(20.0, 50.0);
        int satellites = rng.integer(6, 10);
        RedNoise east(1.5, 30.0), north(1.5, 30.0), up(3.0, 60.0);
        GpsSample lastSurface;
        for (std::int64_t s = 0; s <= lastSecond; ++s) {
            const std::int64_t ms = s * 1000 + kGpsOffsetMs + rng.integer(-kJitterMs, kJitterMs);
            if (ms > endMs)
                break;
            const double t = secondsOf(ms);
            const Knot k = at(t);
            const double ne = east.step(rng);
            const double nn = north.step(rng);
            const double nu = up.step(rng) + rng.gauss(0.5);
            GpsSample v;
            v.extended = m_options.extendedGps;
            const DateTimeFields utc = decodeDateTime(timeOf(s * 1000));
            v.gpsHour = static_cast<std::uint8_t>(utc.hour);
            v.gpsMinute = static_cast<std::uint8_t>(utc.minute);
            v.gpsSecond = static_cast<std::uint8_t>(utc.second);
            v.gpsTime = gpsTimeOfDay(v.gpsHour, v.gpsMinute, v.gpsSecond);
            if (t < noFix) {
                v.satellites = static_cast<std::uint8_t>(std::min(4.0, std::floor(5.0 * t / noFix)));
            } else {
                if (rng.uniform() < 0.05)
                    satellites = std::clamp(satellites + (rng.uniform() < 0.5 ? -1 : 1), 6, 10);
                v.satellites = static_cast<std::uint8_t>(satellites);
                v.latitude = static_cast<float>(k.lat + nn / kEarthRadius * kDegree);
                v.longitude = static_cast<float>(k.lon + ne / (kEarthRadius * std::cos(k.lat / kDegree)) * kDegree);
                v.altitude = static_cast<float>(k.z + nu);
                if (v.extended) {
                    v.velocityEast = static_cast<float>(k.vEast + rng.gauss(0.05));
                    v.velocityNorth = static_cast<float>(k.vNorth + rng.gauss(0.05));
                    v.velocityUp = static_cast<float>(k.vUp + rng.gauss(0.05));
                }
            }
            m_frames.push_back({ms, encodeGps(v), v});
            if (ms < m_markMs)
                lastSurface = v;
        }
        // With a valid fix the acquisition program takes the station position from the GPS.
        if (lastSurface.satellites >= kFixSatellites) {
            m_config.stationLat = lastSurface.latitude;
            m_config.stationLon = lastSurface.longitude;
            m_config.stationAlt = std::round(static_cast<double>(lastSurface.altitude));
        }
    }

    // Ozonesondes: the cell current that the post-processor turns back into the true profile.
    const double surfaceReference = m_options.noPressure ? m_config.standardPressure : m_config.surfacePressure;
    for (int slot = 0; slot < m_options.sondes; ++slot) {
        Random rng(m_options.seed, 10 + static_cast<std::uint64_t>(slot));
        const double pump0 = rng.uniform(22.5, 25.5) + 0.3 * m_options.surfaceOffset;
        const double pumpDrift = rng.uniform(-14.0, -8.0);
        const double relativeNoise = rng.uniform(0.002, 0.005);
        const double battery0 = rng.uniform(16.0, 17.0);
        std::vector<double> surfaceOzone;
        const Gaw268::Parameters cellPar;
        const Gaw268::SondeInputs& cellIn = m_truth.sondeInputs[static_cast<std::size_t>(slot)];
        const Gaw268::CellModel& cellModel = m_truth.cellModels[static_cast<std::size_t>(slot)];
        Gaw268::CellResponse cell(cellModel, cellIn.ib0);
        std::int64_t previousMs = -1;
        for (std::int64_t s = 0; s <= lastSecond; ++s) {
            const std::int64_t ms =
                s * 1000 + kOzoneOffsetMs + kOzoneSpacingMs * slot + rng.integer(-kJitterMs, kJitterMs);
            if (ms > endMs)
                break;
            const double t = secondsOf(ms);
            const Knot k = at(t);
            const double ozone =
                air.ozone(k.z) * (1.0 + descentOzone * descentShare(t)) * (1.0 + rng.gauss(relativeNoise)) +
                rng.gauss(0.15);
            const double p = ms < m_markMs ? surfaceReference : air.pressure(k.z);
            OzoneSample v;
            v.subtype = m_options.ozoneSubtype;
            v.ozonesonde = slot + 1;
            v.pumpTemperature = pump0 + pumpDrift * (1.0 - std::exp(-sinceLaunch(t) / 2500.0)) + rng.gauss(0.02);
            // The current is computed for the pump temperature as the frame carries it.
            if (m_options.cellResponse) {
                // The ozone current the time-response correction gives back, through the cell's reactions.
                const double x =
                    Gaw268::currentForOzone(cellPar, cellIn, cellModel, ozone, p, quantize(v.pumpTemperature, 0.01));
                if (previousMs < 0) {
                    // The slow current left of the preparation, decayed from the I_B1 reading.
                    Gaw268::Parameters decay = cellPar;
                    decay.tauSlow = cellModel.tauSlow;
                    cell.start(x, Gaw268::initialSlowCurrent(decay, cellIn, cellIn.ib1Seconds - (m_launchSeconds - t)));
                } else
                    static_cast<void>(cell.step(static_cast<double>(ms - previousMs) / 1000.0, x));
                previousMs = ms;
                v.cellCurrent = std::clamp(cell.current(), 0.0, 65.535);
            } else {
                v.cellCurrent = std::clamp(cellCurrentFor(m_config, slot, p, ozone, quantize(v.pumpTemperature, 0.01)),
                                           0.0, 65.535);
            }
            v.pumpCurrent = 55.0 + 35.0 * (1.0 - air.pressure(k.z) / groundPressure) + rng.gauss(0.5);
            v.battery = battery0 - 1.2 * t / 10800.0;
            if (v.subtype == 2) {
                v.extra1 = v.pumpTemperature - 3.0;  // interface board temperature
                v.extra2 = 12.0 - 0.5 * t / 10800.0; // pump motor voltage
            }
            if (ms < m_markMs)
                surfaceOzone.push_back(ozone);
            m_frames.push_back({ms, encodeOzone(v), v});
        }
        // The acquisition program fills its surface ozone window only with a pressure sensor.
        double sum = 0.0;
        const std::size_t n = std::min(kSurfaceWindow, surfaceOzone.size());
        for (std::size_t i = surfaceOzone.size() - n; i < surfaceOzone.size(); ++i)
            sum += surfaceOzone[i];
        m_config.surfaceOzone[static_cast<std::size_t>(slot)] =
            m_config.pressureInstalled ? asWritten(sum / static_cast<double>(kSurfaceWindow), "%1.1f") : 0.0;
    }

    std::stable_sort(m_frames.begin(), m_frames.end(),
                     [](const SimFrame& a, const SimFrame& b) { return a.ms < b.ms; });
    m_surfaceFrames =
        static_cast<std::size_t>(std::lower_bound(m_frames.begin(), m_frames.end(), m_markMs,
                                                  [](const SimFrame& f, std::int64_t ms) { return f.ms < ms; }) -
                                 m_frames.begin());
}

void Flight::buildTruth()
{
    const Atmosphere& air = m_atmosphere;
    const double ground = air.groundAltitude();
    const double top = m_knots[static_cast<std::size_t>(m_burstSeconds)].z;
    Truth& t = m_truth;
    t.launch = timeOf(static_cast<std::int64_t>(m_launchSeconds * 1000.0));
    t.burst = timeOf(static_cast<std::int64_t>(m_burstSeconds * 1000.0));
    t.burstAltitude = top;
    t.burstPressure = air.pressure(top);
    t.surfacePressure = air.pressure(ground);
    t.surfaceTemperature = air.temperature(ground);
    t.surfaceHumidity = air.humidity(ground);
    t.surfaceOzone = air.ozone(ground);
    t.column = air.ozoneColumn(ground, top);
    t.above = air.ozoneColumn(top, air.topAltitude());
    // Where the payload touched the ground, when the data go that far.
    t.landed = m_options.endHpa <= 0.0;
    if (t.landed) {
        t.landingLat = m_knots.back().lat;
        t.landingLon = m_knots.back().lon;
    }
    // The thermal tropopauses of the air the ascent went through, by the same
    // rule the post-processor applies, on the model itself every 20 m.
    std::vector<SoundingLevel> levels;
    for (double z = ground; z <= top; z += 20.0)
        levels.push_back({air.pressure(z), z, air.temperature(z), 0.0});
    t.tropopauses = thermalTropopauses(levels);
    for (const double altitude : {2000.0, 3000.0, 5000.0, 10000.0, 15000.0, 20000.0, 25000.0, 30000.0}) {
        if (altitude <= ground + 100.0 || altitude > top)
            continue;
        double east = 0.0;
        double north = 0.0;
        air.wind(altitude, east, north);
        TruthWind w;
        w.altitude = altitude;
        w.speed = std::hypot(east, north);
        // Meteorological direction: where the wind comes from.
        w.direction = std::fmod(std::atan2(-east, -north) * kDegree + 360.0, 360.0);
        t.winds.push_back(w);
    }
}

} // namespace sondesim

} // namespace oz
