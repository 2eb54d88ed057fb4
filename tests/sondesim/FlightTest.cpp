#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "Atmosphere.h"
#include "Crc.h"
#include "DateTime.h"
#include "Frames.h"
#include "OzonePhysics.h"
#include "Sondesim.h"

namespace oz {

using namespace sondesim;

namespace {

Options shortFlight()
{
    Options o;
    o.surfaceMinutes = 1.0;
    o.burstHpa = 300.0;
    return o;
}

// Midpoint sums over 1 m layers: no use of the generator's own grid or trapezoids.
double independentColumn(const Atmosphere& air, double z1, double z2)
{
    constexpr double kDuPerNbLnP = 0.7890727; // 1 nb over one unit of ln p
    double sum = 0.0;
    for (double za = z1; za < z2; za += 1.0) {
        const double zb = std::min(z2, za + 1.0);
        sum += air.ozone(0.5 * (za + zb)) * (std::log(air.pressure(za)) - std::log(air.pressure(zb)));
    }
    return sum * kDuPerNbLnP;
}

} // namespace

TEST(SondesimFlight, EveryFrameDecodesToItsGeneratedValuesWithARightCheckValue)
{
    struct Case {
        const char* name;
        Options o;
    };
    Options plain = shortFlight();
    Options extended = shortFlight();
    extended.extendedPtu = true;
    extended.extendedGps = true;
    extended.ozoneSubtype = 2;
    extended.sondes = 4;
    Options bare = shortFlight();
    bare.noPressure = true;
    bare.noGps = true;
    bare.sondes = 2;
    const Case cases[] = {{"kinds 1, 2, 3/1", plain}, {"kinds 4, 5, 3/2, four sondes", extended}, {"no sensors", bare}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Flight flight(c.o);
        int counts[6] = {};
        std::int64_t lastMs = -1;
        for (const SimFrame& f : flight.frames()) {
            ASSERT_GT(f.ms, lastMs) << "raw log times must differ to the millisecond";
            lastMs = f.ms;
            const std::uint8_t* b = f.frame.bytes.data();
            ASSERT_EQ(crc16(b, f.frame.length), 0);
            ASSERT_LT(b[1], 6);
            ++counts[b[1]];
            if (const auto* v = std::get_if<PtuSample>(&f.values)) {
                const PtuSample d = decodePtu(b, f.frame.length);
                ASSERT_NEAR(d.pressure, v->pressure, 0.005 + 1e-9);
                ASSERT_NEAR(d.temperature, v->temperature, 0.005 + 1e-9);
                ASSERT_NEAR(d.humidity, v->humidity, 0.005 + 1e-9);
                ASSERT_NEAR(d.battery, v->battery, 0.05 + 1e-9);
                ASSERT_NEAR(d.tHumidity, v->tHumidity, 0.005 + 1e-9);
                ASSERT_GE(d.pressure, 1.0);
                ASSERT_LE(d.pressure, 1200.0);
            } else if (const auto* g = std::get_if<GpsSample>(&f.values)) {
                const GpsSample d = decodeGps(b, f.frame.length);
                ASSERT_EQ(d.latitude, g->latitude);
                ASSERT_EQ(d.longitude, g->longitude);
                ASSERT_NEAR(d.altitude, g->altitude, 0.5 + 1e-3);
                ASSERT_EQ(d.satellites, g->satellites);
                ASSERT_EQ(d.gpsTime, g->gpsTime);
                ASSERT_EQ(d.velocityUp, g->velocityUp);
            } else {
                const auto& o = std::get<OzoneSample>(f.values);
                OzoneSample d;
                ASSERT_TRUE(decodeOzone(b, f.frame.length, d));
                ASSERT_EQ(d.ozonesonde, o.ozonesonde);
                ASSERT_EQ(d.subtype, c.o.ozoneSubtype);
                ASSERT_NEAR(d.cellCurrent, o.cellCurrent, 0.0005 + 1e-9);
                ASSERT_NEAR(d.pumpTemperature, o.pumpTemperature, 0.005 + 1e-9);
                ASSERT_NEAR(d.pumpCurrent, o.pumpCurrent, 0.5 + 1e-9);
                ASSERT_NEAR(d.extra1, o.extra1, 0.005 + 1e-9);
            }
        }
        const int seconds = static_cast<int>(flight.frames().back().ms / 1000);
        const int ptu = counts[c.o.extendedPtu ? 4 : 1];
        EXPECT_NEAR(ptu, seconds, 1) << "one PTU frame a second";
        EXPECT_EQ(counts[c.o.extendedPtu ? 1 : 4], 0);
        EXPECT_EQ(counts[2] + counts[5], c.o.noGps ? 0 : ptu);
        EXPECT_EQ(counts[c.o.extendedGps ? 2 : 5], 0);
        EXPECT_EQ(counts[3], ptu * c.o.sondes);
    }
}

TEST(SondesimFlight, GpsHasNoFixForTheFirstTensOfSecondsThenSixToTenSatellites)
{
    const Flight flight(shortFlight());
    double firstFix = -1.0;
    for (const SimFrame& f : flight.frames()) {
        const auto* g = std::get_if<GpsSample>(&f.values);
        if (g == nullptr)
            continue;
        if (firstFix < 0.0 && g->satellites >= 5)
            firstFix = static_cast<double>(f.ms) / 1000.0;
        if (firstFix >= 0.0) {
            ASSERT_GE(g->satellites, 6);
            ASSERT_LE(g->satellites, 10);
        } else {
            ASSERT_LT(g->satellites, 5);
        }
    }
    EXPECT_GE(firstFix, 20.0);
    EXPECT_LE(firstFix, 51.0);
}

// The ozone equation used backwards must give the wanted partial pressure
// when the post-processor uses it forwards.
TEST(SondesimFlight, OzoneEquationInverts)
{
    FlightConfig cfg;
    cfg.ozonesondes[1] = {"2Z00001", 0.05, 28.0};
    // Both tables empty: the example of the post-processor's ozone equation.
    EXPECT_NEAR(partialPressure(cfg, 1, 500.0, 5.0, 30.0), 180.97, 0.005);

    cfg.backgroundTable.count = 3;
    cfg.efficiencyTable.count = 3;
    const double p[] = {1000.0, 100.0, 10.0};
    const double f[] = {1.00, 1.02, 1.10};
    for (int i = 0; i < 3; ++i) {
        cfg.backgroundTable.pressure[i] = cfg.efficiencyTable.pressure[i] = p[i];
        cfg.backgroundTable.factor[i] = cfg.efficiencyTable.factor[i] = f[i];
    }
    EXPECT_NEAR(Ozone::post::efficiencyFactor(cfg.efficiencyTable, 55.0), 1.06, 1e-12);
    EXPECT_NEAR(Ozone::post::efficiencyFactor(cfg.efficiencyTable, 4.5), 1.1049, 1e-4);
    EXPECT_NEAR(Ozone::post::backgroundFactor(cfg.backgroundTable, 4.5), 1.10, 1e-12);
    EXPECT_EQ(Ozone::post::backgroundFactor(cfg.backgroundTable, 0.4), 1.0);

    // Background referred to the surface pressure: factor 0.8 there, 0.04 uA configured -> 0.05.
    cfg.backgroundTable.factor[1] = 0.8;
    cfg.surfacePressure = 100.0;
    cfg.ozonesondes[1].background = 0.04;
    EXPECT_NEAR(normalizedBackground(cfg, 1), 0.05, 1e-12);
    cfg.surfacePressure = 0.0; // no pressure sensor: the configured background as it stands
    EXPECT_EQ(normalizedBackground(cfg, 1), 0.04);

    for (const double ps : {0.0, 830.0}) {
        cfg.surfacePressure = ps;
        for (const double pressure : {900.0, 300.0, 55.0, 8.0, 4.5}) {
            for (const double ozone : {0.0, 35.0, 150.0}) {
                SCOPED_TRACE(testing::Message() << ps << " " << pressure << " " << ozone);
                const double current = cellCurrentFor(cfg, 1, pressure, ozone, 21.5);
                EXPECT_NEAR(partialPressure(cfg, 1, pressure, current, 21.5), ozone, 1e-9);
            }
        }
    }
}

// A minimal post-processing of the decoded frames: ozone computed at the
// PTU pressure interpolated in time recovers the true profile, and so does
// the column from launch to burst.
TEST(SondesimFlight, DecodedFramesGiveBackTheTrueOzoneProfileAndColumn)
{
    Options o;
    o.sondes = 2;
    o.surfaceMinutes = 1.0;
    const Flight flight(o);
    const FlightConfig& cfg = flight.config();
    const Atmosphere& air = flight.atmosphere();
    const Truth& truth = flight.truth();
    const double launchMs = (truth.launch - flight.startTime()) * kMillisecondsPerDay;
    const double burstMs = (truth.burst - flight.startTime()) * kMillisecondsPerDay;

    struct Point {
        double ms;
        double p;
    };
    std::vector<Point> ptu;
    for (const SimFrame& f : flight.frames())
        if (f.frame.bytes[1] == 1)
            ptu.push_back({static_cast<double>(f.ms), decodePtu(f.frame.bytes.data(), f.frame.length).pressure});

    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        double column = 0.0;
        double lastP = cfg.surfacePressure;
        double lastO3 = truth.surfaceOzone;
        double sumError = 0.0;
        int count = 0;
        std::size_t j = 0;
        for (std::size_t i = flight.surfaceFrameCount(); i < flight.frames().size(); ++i) {
            const SimFrame& f = flight.frames()[i];
            OzoneSample d;
            if (f.frame.bytes[1] != 3 || !decodeOzone(f.frame.bytes.data(), f.frame.length, d) ||
                d.ozonesonde != slot + 1)
                continue;
            const auto t = static_cast<double>(f.ms);
            while (j + 1 < ptu.size() && ptu[j + 1].ms < t)
                ++j;
            if (j + 1 >= ptu.size() || ptu[j].ms > t)
                continue;
            const double p = ptu[j].p + (t - ptu[j].ms) * (ptu[j + 1].p - ptu[j].p) / (ptu[j + 1].ms - ptu[j].ms);
            const double o3 = partialPressure(cfg, slot, p, d.cellCurrent, d.pumpTemperature);
            const double expected = air.ozone(air.altitudeAt(p));
            ASSERT_NEAR(o3, expected, 1.5 + 0.03 * expected) << "at " << p << " hPa";
            sumError += (o3 - expected) / expected;
            ++count;
            if (t >= launchMs && t < burstMs && p < lastP) {
                column += std::log(lastP / p) * (lastO3 + o3) * 0.39453635;
                lastP = p;
                lastO3 = o3;
            }
        }
        EXPECT_GT(count, 5000);
        EXPECT_LT(std::fabs(sumError / count), 0.002) << "no bias";
        EXPECT_NEAR(column, truth.column, 0.01 * truth.column);
    }
}

TEST(SondesimFlight, TruthColumnsMatchAnIndependentIntegral)
{
    for (const std::uint64_t seed : {1u, 7u, 2024u}) {
        SCOPED_TRACE(seed);
        Options o = shortFlight();
        o.seed = seed;
        o.burstHpa = 8.0;
        const Flight flight(o);
        const Atmosphere& air = flight.atmosphere();
        const Truth& t = flight.truth();
        const double ground = air.groundAltitude();
        EXPECT_NEAR(t.burstPressure, 8.0, 0.01);
        EXPECT_NEAR(t.burstAltitude, air.altitudeAt(8.0), 0.01);
        EXPECT_NEAR(t.column, independentColumn(air, ground, t.burstAltitude), 0.02);
        EXPECT_NEAR(t.above, independentColumn(air, t.burstAltitude, air.topAltitude()), 0.02);
        EXPECT_GT(t.column + t.above, 260.0);
        EXPECT_LT(t.column + t.above, 340.0);
        EXPECT_NEAR(t.surfacePressure, air.pressure(ground), 1e-9);
        EXPECT_NEAR(t.surfaceOzone, air.ozone(ground), 1e-9);
    }
}

TEST(SondesimFlight, AtmosphereIsPlausibleAndHypsometric)
{
    // A burst high enough to leave the whole natural ozone peak below it.
    Options o = shortFlight();
    o.burstHpa = 3.0;
    const Atmosphere air(o, o.seed);
    const double ground = air.groundAltitude();
    EXPECT_NEAR(air.pressure(ground), 823.0, 8.0);
    EXPECT_NEAR(air.temperature(20000.0), -56.5, 2.0); // standard atmosphere
    EXPECT_GT(air.humidity(ground), 30.0);
    EXPECT_LT(air.humidity(15000.0), 6.0);
    double peak = 0.0;
    double peakAltitude = 0.0;
    for (double z = ground; z < 40000.0; z += 100.0) {
        if (air.ozone(z) > peak) {
            peak = air.ozone(z);
            peakAltitude = z;
        }
        // Pressure falls by the hypsometric relation with the virtual temperature.
        const double z2 = z + 100.0;
        const double tv = 0.5 * (virtualTemperature(air.pressure(z), air.temperature(z), air.humidity(z)) +
                                 virtualTemperature(air.pressure(z), air.temperature(z2), air.humidity(z2)));
        ASSERT_NEAR(std::log(air.pressure(z) / air.pressure(z2)), 9.80665 * 100.0 / (287.04 * tv), 2e-5) << z;
    }
    EXPECT_GT(peak, 120.0);
    EXPECT_LT(peak, 170.0);
    EXPECT_GT(peakAltitude, 19000.0);
    EXPECT_LT(peakAltitude, 26000.0);
    EXPECT_LT(air.ozone(ground + 500.0), 60.0);
}

TEST(SondesimFlight, AboveTheBurstOzoneKeepsItsMixingRatio)
{
    const Flight flight(shortFlight());
    const Atmosphere& air = flight.atmosphere();
    const double zb = flight.truth().burstAltitude;
    const double ratio = air.ozone(zb) / air.pressure(zb);
    for (double z : {zb + 1000.0, zb + 5000.0, zb + 20000.0}) {
        SCOPED_TRACE(z);
        EXPECT_NEAR(air.ozone(z) / air.pressure(z), ratio, ratio * 1e-6);
    }
}

TEST(SondesimFlight, PhasesLaunchBurstAndLanding)
{
    const Options o = shortFlight();
    const Flight flight(o);
    const Truth& t = flight.truth();
    EXPECT_EQ(flight.flightMarkMs(), 60 * 1000 - 50);
    EXPECT_NEAR((t.launch - flight.startTime()) * kSecondsPerDay, 120.0, 1e-3);
    const double ascent = (t.burst - t.launch) * kSecondsPerDay;
    EXPECT_NEAR(ascent, (t.burstAltitude - flight.atmosphere().groundAltitude()) / 5.1, 0.1 * ascent);

    // Surface frames stand on the ground; the lowest PTU pressure is at the burst.
    double lowest = 1e9;
    std::int64_t lowestMs = 0;
    for (std::size_t i = 0; i < flight.frames().size(); ++i) {
        const SimFrame& f = flight.frames()[i];
        if (const auto* v = std::get_if<PtuSample>(&f.values)) {
            if (i < flight.surfaceFrameCount()) {
                ASSERT_NEAR(v->pressure, t.surfacePressure, 0.5);
            }
            if (v->pressure < lowest) {
                lowest = v->pressure;
                lowestMs = f.ms;
            }
        }
    }
    EXPECT_NEAR(static_cast<double>(lowestMs), (t.burst - flight.startTime()) * kMillisecondsPerDay, 3000.0);
    EXPECT_NEAR(lowest, o.burstHpa, 0.5);
    // The descent lands: the last PTU pressure is the ground's again.
    for (auto it = flight.frames().rbegin(); it != flight.frames().rend(); ++it)
        if (const auto* v = std::get_if<PtuSample>(&it->values)) {
            EXPECT_NEAR(v->pressure, t.surfacePressure, 1.0);
            break;
        }

    Options ending = o;
    ending.endHpa = 500.0;
    const Flight shorter(ending);
    for (auto it = shorter.frames().rbegin(); it != shorter.frames().rend(); ++it)
        if (const auto* v = std::get_if<PtuSample>(&it->values)) {
            EXPECT_NEAR(v->pressure, 500.0, 1.0);
            break;
        }
}

TEST(SondesimFlight, ConfigurationHoldsSurfaceMeansAndCalibrations)
{
    Options o = shortFlight();
    o.sondes = 3;
    const Flight flight(o);
    const FlightConfig& c = flight.config();
    const Truth& t = flight.truth();
    EXPECT_TRUE(c.pressureInstalled);
    EXPECT_TRUE(c.gpsInstalled);
    EXPECT_NEAR(c.surfacePressure, t.surfacePressure, 0.1);
    EXPECT_NEAR(c.surfaceTemperature, t.surfaceTemperature, 0.1);
    EXPECT_NEAR(c.surfaceHumidity, t.surfaceHumidity, 0.5);
    EXPECT_NEAR(c.standardPressure, t.surfacePressure, 0.01);
    EXPECT_NEAR(c.stationAlt, o.stationAlt, 15.0); // from the GPS fix
    EXPECT_NEAR(c.stationLat, o.stationLat, 0.001);
    EXPECT_GT(c.backgroundTable.count, 1);
    EXPECT_GT(c.efficiencyTable.count, 1);
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        if (k < 3) {
            EXPECT_FALSE(c.ozonesondes[k].serial.empty());
            EXPECT_GT(c.ozonesondes[k].background, 0.0);
            EXPECT_GT(c.ozonesondes[k].flowTime, 25.0);
            EXPECT_NEAR(c.surfaceOzone[k], t.surfaceOzone, 1.0);
        } else {
            EXPECT_TRUE(c.ozonesondes[k].serial.empty());
        }
    }
    EXPECT_NE(c.ozonesondes[0].serial, c.ozonesondes[1].serial);

    Options bare = o;
    bare.noPressure = true;
    bare.noGps = true;
    const Flight without(bare);
    EXPECT_FALSE(without.config().pressureInstalled);
    EXPECT_FALSE(without.config().gpsInstalled);
    EXPECT_EQ(without.config().surfacePressure, 0.0); // the acquisition program leaves it 0
    EXPECT_EQ(without.config().stationAlt, o.stationAlt);
    // Surface ozone frames were made for the standard pressure the post-processor uses then.
    for (std::size_t i = 0; i < without.surfaceFrameCount(); ++i) {
        const SimFrame& f = without.frames()[i];
        OzoneSample d;
        if (f.frame.bytes[1] == 3 && decodeOzone(f.frame.bytes.data(), f.frame.length, d)) {
            ASSERT_NEAR(partialPressure(without.config(), d.ozonesonde - 1, without.config().standardPressure,
                                        d.cellCurrent, d.pumpTemperature),
                        without.truth().surfaceOzone, 2.0);
        }
    }
}

TEST(SondesimFlight, SameSeedSameFramesOtherSeedOtherFrames)
{
    const Options o = shortFlight();
    const Flight a(o);
    const Flight b(o);
    Options other = o;
    other.seed = 2;
    const Flight c(other);
    ASSERT_EQ(a.frames().size(), b.frames().size());
    bool allSame = true;
    for (std::size_t i = 0; i < a.frames().size(); ++i)
        allSame =
            allSame && a.frames()[i].ms == b.frames()[i].ms && a.frames()[i].frame.bytes == b.frames()[i].frame.bytes;
    EXPECT_TRUE(allSame);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < std::min(a.frames().size(), c.frames().size()); ++i)
        differ += a.frames()[i].frame.bytes != c.frames()[i].frame.bytes;
    EXPECT_GT(differ, a.frames().size() / 2);
}

TEST(SondesimFlight, WindsAreLightBelowAJetNearTheTropopause)
{
    const Flight flight(shortFlight());
    const Atmosphere& air = flight.atmosphere();
    double e = 0.0, n = 0.0;
    air.wind(air.groundAltitude(), e, n);
    EXPECT_LT(std::hypot(e, n), 5.0);
    double fastest = 0.0, fastestAltitude = 0.0;
    for (double z = air.groundAltitude(); z < 35000.0; z += 250.0) {
        air.wind(z, e, n);
        if (std::hypot(e, n) > fastest) {
            fastest = std::hypot(e, n);
            fastestAltitude = z;
        }
    }
    air.wind(fastestAltitude, e, n);
    EXPECT_GT(e, 0.0) << "westerly";
    EXPECT_GT(fastest, 18.0);
    EXPECT_NEAR(fastestAltitude, 11500.0, 1500.0);
    air.wind(30000.0, e, n);
    EXPECT_LT(std::hypot(e, n), 10.0);
}

TEST(SondesimFlight, OptionsOutOfRangeAreBroughtIntoRangeNotTrusted)
{
    Options wild;
    wild.sondes = 9;
    wild.burstHpa = std::nan("");
    wild.stationAlt = 1.0e9;
    wild.surfaceMinutes = -3.0;
    wild.endHpa = 1.0; // below the burst
    wild.ozoneSubtype = 7;
    const Flight flight(wild);
    EXPECT_EQ(flight.options().sondes, 4);
    EXPECT_EQ(flight.options().ozoneSubtype, 1);
    EXPECT_EQ(flight.options().endHpa, 0.0);
    EXPECT_LE(flight.atmosphere().groundAltitude(), 5000.0);
    int highest = 0;
    for (const SimFrame& f : flight.frames())
        if (const auto* o = std::get_if<OzoneSample>(&f.values))
            highest = std::max(highest, o->ozonesonde);
    EXPECT_EQ(highest, 4);
    std::string error;
    EXPECT_FALSE(validateOptions(wild, error));
}

// A receiver counts rising pressures to find the burst: sensor noise must not
// make the ascent look like a descent, even at a few hPa.
TEST(SondesimFlight, PressureFallsFrameByFrameAllTheWayUpAndRisesOnTheWayDown)
{
    for (const bool noPressure : {false, true}) {
        SCOPED_TRACE(noPressure ? "from the GPS altitude" : "pressure sensor");
        Options o;
        o.surfaceMinutes = 1.0;
        o.noPressure = noPressure;
        const Flight flight(o);
        const double launchMs = (flight.truth().launch - flight.startTime()) * kMillisecondsPerDay + 20000.0;
        const double burstMs = (flight.truth().burst - flight.startTime()) * kMillisecondsPerDay;
        double last = 0.0;
        int rises = 0, ascent = 0, longestRun = 0, run = 0, descentRises = 0, descent = 0;
        for (const SimFrame& f : flight.frames()) {
            const auto* v = std::get_if<PtuSample>(&f.values);
            if (v == nullptr)
                continue;
            const double p = std::round(v->pressure * 100.0) / 100.0; // as the frame carries it
            const auto t = static_cast<double>(f.ms);
            if (t > launchMs && t < burstMs) {
                ++ascent;
                run = p > last ? run + 1 : 0;
                rises += p > last;
                longestRun = std::max(longestRun, run);
            } else if (t > burstMs + 5000.0) {
                ++descent;
                descentRises += p > last;
            }
            last = p;
        }
        EXPECT_LT(rises, ascent / 100);
        EXPECT_LT(longestRun, 3);
        EXPECT_GT(descentRises, descent * 9 / 10);
    }
}

} // namespace oz
