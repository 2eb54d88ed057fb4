#include "FlightSteps.h"

#include <array>
#include <cmath>

#include "Atmosphere.h"
#include "DateTime.h"
#include "O3Settings.h"
#include "OzoneCalc.h"
#include "TextFormat.h"
#include "Wind.h"

namespace oz {

namespace {

constexpr const char* kOzoneLabels[5] = {"%1.2f", "%1.1f", "%1.0f", "%1.1f", "%1.1f"};

std::string gpsTimeText(double gpsTime)
{
    const DateTimeFields f = decodeDateTime(gpsTime);
    return formatC("%02d:%02d:%02d", f.hour, f.minute, f.second);
}

void smoothAscentRate(AcquisitionState& s)
{
    const double dt = ascentInterval(s.lastHeightTime, s.frameTime);
    if (dt > 0.0) {
        const double r = (s.height - s.lastHeight) / dt;
        s.ascentRate += (r - s.ascentRate) * (1.0 - std::exp(-dt));
        s.lastHeightTime = s.frameTime;
    }
}

void ptuSurfaceStep(FlightStep& step, bool extended)
{
    AcquisitionState& s = step.state;
    AcquisitionView& view = step.view;
    const PtuSample& p = s.ptu;
    const double x = s.elapsedMinutes;
    if (step.config.pressureInstalled) {
        s.sfcPressure[s.ptuIndex] = p.pressure;
        view.plotPoint(PlotId::SfcPr, 0, x, p.pressure);
        view.plotAnnotation(PlotId::SfcPr, 0, formatC("%1.2f", p.pressure));
    }
    view.plotPoint(PlotId::SfcTa, 0, x, p.temperature);
    view.plotAnnotation(PlotId::SfcTa, 0, formatC("%1.2f", p.temperature));
    view.plotPoint(PlotId::SfcU, 0, x, p.humidity);
    view.plotAnnotation(PlotId::SfcU, 0, formatC("%1.1f", p.humidity));
    view.plotPoint(PlotId::SfcVb, 0, x, p.battery);
    view.plotAnnotation(PlotId::SfcVb, 0, formatC("%1.1f", p.battery));
    if (extended) {
        view.plotPoint(PlotId::SfcTi, 0, x, p.tInternal);
        view.plotAnnotation(PlotId::SfcTi, 0, formatC("%1.1f", p.tInternal));
    }
    s.sfcTemperature[s.ptuIndex] = p.temperature;
    s.sfcHumidity[s.ptuIndex] = p.humidity;
    s.ptuIndex = (s.ptuIndex + 1) % kSurfaceWindow;
    if (s.ptuIndex == 0) {
        s.ptuWindowFull = true;
    }
}

void burstStep(FlightStep& step)
{
    AcquisitionState& s = step.state;
    if (s.burst) {
        return;
    }
    if (s.flightPressure > s.lastPressure) {
        ++s.descentCount;
        if (s.descentCount > s.burstDet) {
            s.burst = true;
            s.burstTime = s.frameTime;
            step.plots.showDescentTraces();
            step.events.burst();
        }
    } else if (s.descentCount > 0) {
        --s.descentCount;
        if (s.descentCount == 0) {
            step.plots.clearDescentTraces();
        }
    }
}

void ptuFlightStep(FlightStep& step)
{
    AcquisitionState& s = step.state;
    const FlightConfig& c = step.config;
    const PtuSample& p = s.ptu;
    const bool validPressure = p.pressure >= 1.0 && p.pressure <= 1200.0;
    if (c.pressureInstalled && validPressure) {
        s.flightPressure = p.pressure;
        if (!c.gpsInstalled) {
            s.height =
                heightStep(s.lastHeight, s.previousPtu.pressure, s.previousPtu.temperature, s.previousPtu.humidity,
                           p.pressure, p.temperature, p.humidity, StepValidity::Acquisition);
        }
    }
    const bool wasLaunched = s.launched;
    // A pressure outside the sensor's range (a zero from a dropout) never
    // marks launch.
    if (!s.launched && c.pressureInstalled && validPressure && p.pressure < c.surfacePressure - s.launchDetPr) {
        steps::MarkLaunch(s);
        step.events.launched();
    }
    if (wasLaunched) {
        if (!c.gpsInstalled) {
            smoothAscentRate(s);
            // Frames handled at the same time still chain their height
            // steps, or a step would be lost.
            s.lastHeight = s.height;
        }
        burstStep(step);
    }
    const std::array<double, 5> values{s.ascentRate, p.temperature, p.humidity, p.tInternal, p.battery};
    constexpr const char* kLabels[5] = {"%1.0f", "%1.2f", "%1.1f", "%1.1f", "%1.1f"};
    for (std::size_t i = 0; i < kPtuFlightPlots.size(); ++i) {
        step.plots.flightPoint(s, kPtuFlightPlots[i].overPressure, values[i], values[i], kLabels[i]);
    }
    for (std::size_t i = 0; i < kPtuFlightPlots.size(); ++i) {
        step.plots.flightPoint(s, kPtuFlightPlots[i].overHeight, values[i], values[i], kLabels[i]);
    }
}

} // namespace

std::string formatClockText(double dateTime)
{
    // Whole seconds with carry: 59.6 s shows 00:01:00.
    const long long ms = std::llround(timeOfDay(dateTime) * kMillisecondsPerDay);
    long long s = (ms + 500) / 1000;
    s %= 86400;
    return formatC("%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                   static_cast<int>(s % 60));
}

double minutesOfDay(double elapsed)
{
    const DateTimeFields f = decodeDateTime(elapsed);
    return f.hour * 60.0 + f.minute + (f.second + f.millisecond * 0.001) / 60.0;
}

double elapsedTime(double now, double start)
{
    const double elapsed = now - start;
    return elapsed < 0.0 ? elapsed + 1.0 : elapsed;
}

double ascentInterval(double from, double to)
{
    return std::fabs((to - from) * 1440.0);
}

namespace steps {

void MarkLaunch(AcquisitionState& s)
{
    s.launched = true;
    s.launchTime = s.frameTime;
    s.lastHeightTime = s.frameTime;
    s.lastHeight = s.height;
}

void PtuProcessing(FlightStep& step, bool extended)
{
    AcquisitionState& s = step.state;
    const PtuSample& p = s.ptu;
    if (extended) {
        step.view.monitorRow(Monitor::Ptu,
                             formatC("%7.2f\n%6.2f\n%5.2f\n%3.1f\n%5.1f\n%5.1f\n%5.1f", p.pressure, p.temperature,
                                     p.humidity, p.battery, p.tInternal, p.tPressure, p.tHumidity));
    } else {
        step.view.monitorRow(Monitor::Ptu, formatC("%7.2f\n%6.2f\n%5.2f\n%3.1f\n\n\n", p.pressure, p.temperature,
                                                   p.humidity, p.battery));
    }
    if (s.phase == kPhaseSurface) {
        ptuSurfaceStep(step, extended);
    } else if (s.phase == kPhaseFlight) {
        ptuFlightStep(step);
    }
    if (step.config.pressureInstalled) {
        s.lastPressure = s.flightPressure;
    }
    s.previousPtu = {p.pressure, p.temperature, p.humidity};
}

void GpsProcessing(FlightStep& step, bool extended)
{
    AcquisitionState& s = step.state;
    const FlightConfig& c = step.config;
    AcquisitionView& view = step.view;
    const double lat = s.gps.latitude;
    const double lon = s.gps.longitude;
    const double alt = s.gps.altitude;
    const int n = s.gps.satellites;
    const std::string timeText = gpsTimeText(s.gpsTime);

    if (extended) {
        view.monitorRow(Monitor::Gps,
                        formatC("%8.4f\n%10.5f\n%6.0f\n%8.3f\n%8.3f\n%8.3f\n%02d\n%s", lat, lon, alt,
                                static_cast<double>(s.gps.velocityEast), static_cast<double>(s.gps.velocityNorth),
                                static_cast<double>(s.gps.velocityUp), n, timeText.c_str()));
    } else {
        view.monitorRow(Monitor::Gps,
                        formatC("%8.4f\n%10.5f\n%6.0f\n\n\n\n%02d\n%s", lat, lon, alt, n, timeText.c_str()));
    }
    // A frame without a fix (or with an impossible position) is shown as
    // such and never used as a position.
    const bool fix = hasFix(s.gps);
    if (fix) {
        s.gpsValid = true;
        s.fixKnown = true;
        s.fixLat = lat;
        s.fixLon = lon;
        s.fixAlt = alt;
    }
    if (s.phase == kPhaseSurface) {
        view.gpsDisplay(PhaseWindow::Surface, fix, lat, lon, alt * 0.001, n, timeText);
        if (fix) {
            s.windRefLat = lat;
            s.windRefLon = lon;
            s.windRefAlt = alt;
            s.windRefTime = s.gpsTime;
        }
    } else if (s.phase == kPhaseFlight) {
        const bool wasLaunched = s.launched;
        if (fix && !s.launched && !c.pressureInstalled && alt > c.stationAlt + s.launchDetHgt) {
            MarkLaunch(s);
            step.events.launched();
        }
        if (fix && wasLaunched) {
            s.height = alt;
            smoothAscentRate(s);
            if (!c.pressureInstalled) {
                s.flightPressure = pressureStep(s.lastPressure, s.lastHeight, s.previousPtu.temperature,
                                                s.previousPtu.humidity, s.height, s.ptu.temperature, s.ptu.humidity);
                s.lastPressure = s.flightPressure;
            }
            s.lastHeight = s.height;
        }
        view.gpsDisplay(PhaseWindow::Flight, fix, lat, lon, alt * 0.001, n, timeText);
        step.events.gpsFix();
    }
}

bool WindCheck(FlightStep& step)
{
    AcquisitionState& s = step.state;
    const FlightConfig& c = step.config;
    // A frame without a fix is neither a wind end point nor a reference.
    if (s.phase != kPhaseFlight || !hasFix(s.gps)) {
        return false;
    }
    double delta = s.gpsTime - s.windRefTime;
    if (delta < 0.0) {
        delta += 1.0;
    }
    // Whole milliseconds first: 10 s apart often comes out as 9.9999999 s.
    const long long deltaMs = std::llround(delta * kMillisecondsPerDay);
    const long deltaS = static_cast<long>(deltaMs / 1000);
    const DateTimeFields pc = decodeDateTime(s.frameTime);
    const long clock = pc.hour * 3600L + pc.minute * 60L + pc.second;
    // An interval of 0 or below would divide by zero; the settings read
    // already takes it as 10.
    const long interval = s.windInterval > 0 ? s.windInterval : O3Defaults::kWindInterval;
    if (clock % interval > 1 || deltaS <= 2) {
        return false;
    }
    const double lat = s.gps.latitude;
    const double lon = s.gps.longitude;
    const double alt = s.gps.altitude;
    bool result = false;
    if (s.launched) {
        const Wind::WindResult w =
            Wind::acq::WindFromPositions(deltaS, s.windRefLat, s.windRefLon, s.windRefAlt, lat, lon, alt);
        s.windSpeed = w.speed;
        s.windDirection = w.direction;
        step.view.windDisplay(s.windSpeed, s.windDirection);
        result = true;
        ++s.windPoints;
        Wind::acq::LookAngles(c.stationLat, c.stationLon, c.stationAlt, lat, lon, alt, s.azimuth, s.elevation, s.range);
        if (s.azimuth >= 0.0 && s.azimuth < 360.0) {
            step.view.azimuthDisplay(s.azimuth);
        }
        if (s.elevation > -90.0 && s.elevation <= 90.0) {
            step.view.elevationDisplay(s.elevation);
        }
        // The wind belongs to the middle of its two fixes.
        step.events.windPoint(0.5 * (s.windRefAlt + alt));
    }
    s.windRefLat = lat;
    s.windRefLon = lon;
    s.windRefAlt = alt;
    s.windRefTime = s.gpsTime;
    return result;
}

void OzoneProcessing(FlightStep& step)
{
    AcquisitionState& s = step.state;
    const FlightConfig& c = step.config;
    FlightPlots& plots = step.plots;
    const OzoneSample& o = s.ozone;
    const int sonde = o.ozonesonde;
    const int k = sonde - 1;
    step.view.monitorRow(Monitor::Ozone, formatC("%2d\n%5.2f\n%5.1f\n%3.0f\n%4.1f", sonde, o.cellCurrent,
                                                 o.pumpTemperature, o.pumpCurrent, o.battery));
    if (sonde < 1 || sonde > 4) {
        return;
    }
    const std::array<double, 4> values{o.cellCurrent, o.pumpTemperature, o.pumpCurrent, o.battery};
    if (s.phase == kPhaseSurface) {
        const double x = s.elapsedMinutes;
        for (std::size_t i = 0; i < values.size(); ++i) {
            plots.ozonePoint(s, kOzoneSurfacePlots[i], k, x, values[i], values[i], kOzoneLabels[i], true, sonde);
        }
        if (c.pressureInstalled && s.ptu.pressure > 0.0) {
            s.ozonePressure =
                OzonePartialPressure(c, s.normalizedBackground, s.ptu.pressure, o.cellCurrent, o.pumpTemperature, k);
            unsigned& slot = s.ozoneIndex[k];
            s.sfcOzone[k][slot] = s.ozonePressure;
            slot = (slot + 1) % kSurfaceWindow;
            if (s.ozoneCount[k] < kSurfaceWindow) {
                ++s.ozoneCount[k];
            }
            plots.ozonePoint(s, PlotId::SfcO3, k, x, s.ozonePressure, s.ozonePressure, kOzoneLabels[4], true, sonde);
        }
    } else if (s.phase == kPhaseFlight && s.flightPressure > 0.0) {
        s.ozonePressure =
            OzonePartialPressure(c, s.normalizedBackground, s.flightPressure, o.cellCurrent, o.pumpTemperature, k);
        const std::array<double, 5> all{values[0], values[1], values[2], values[3], s.ozonePressure};
        for (std::size_t i = 0; i < kOzoneFlightPlots.size(); ++i) {
            plots.ozonePoint(s, kOzoneFlightPlots[i].overPressure, k, all[i], s.flightPressure, all[i], kOzoneLabels[i],
                             false, sonde);
        }
        for (std::size_t i = 0; i < kOzoneFlightPlots.size(); ++i) {
            plots.ozonePoint(s, kOzoneFlightPlots[i].overHeight, k, all[i], s.height * 0.001, all[i], kOzoneLabels[i],
                             false, sonde);
        }
    }
}

void resetFlightState(AcquisitionState& s, const FlightConfig& c)
{
    s.sfcPressure.fill(0.0);
    s.sfcTemperature.fill(0.0);
    s.sfcHumidity.fill(0.0);
    s.ptuIndex = 0;
    for (auto& ring : s.sfcOzone) {
        ring.fill(0.0);
    }
    s.ozoneIndex.fill(0);
    s.ozoneCount.fill(0);
    s.ptu = PtuSample{};
    s.gps = GpsSample{};
    s.ozone = OzoneSample{};
    s.previousPtu = PreviousPtu{};
    s.ozonePressure = 0.0;
    s.ascentRate = 0.0;
    // The previous flight's pressures would otherwise meet the next flight.
    s.flightPressure = 0.0;
    s.lastPressure = 0.0;
    s.windRefLat = s.windRefLon = s.windRefAlt = 0.0;
    s.windSpeed = s.windDirection = 0.0;
    s.azimuth = s.elevation = s.range = 0.0;
    s.windPoints = 0;
    s.height = s.lastHeight = c.stationAlt;
    s.frameTime = s.lastHeightTime = s.gpsTime = s.windRefTime = 0.0;
    s.normalizedBackground.fill(0.0);
    s.launched = s.burst = s.gpsValid = s.ptuWindowFull = false;
    s.fixKnown = false;
    s.fixLat = s.fixLon = s.fixAlt = 0.0;
    s.descentCount = 0;
    s.launchTime = s.burstTime = 0.0;
    s.startTime = s.elapsed = s.elapsedMinutes = 0.0;
    s.link = LinkQuality{};
    s.writeFailures = WriteFailures{};
}

void SurfaceMeans(AcquisitionState& s, FlightConfig& c)
{
    double pressure = 0.0;
    double temperature = 0.0;
    double humidity = 0.0;
    for (std::size_t i = 0; i < kSurfaceWindow; ++i) {
        if (c.pressureInstalled) {
            pressure += s.sfcPressure[i];
        }
        temperature += s.sfcTemperature[i];
        humidity += s.sfcHumidity[i];
    }
    constexpr double kInverse = 1.0 / 15.0;
    c.surfacePressure = 0.0;
    if (c.pressureInstalled) {
        c.surfacePressure = pressure * kInverse;
    } else {
        s.ptu.pressure = c.standardPressure;
        s.previousPtu.pressure = c.standardPressure;
    }
    c.surfaceTemperature = temperature * kInverse;
    c.surfaceHumidity = humidity * kInverse;
    // The station is where the last fix put it; without any, as configured.
    if (c.gpsInstalled && s.fixKnown) {
        s.height = s.lastHeight = s.fixAlt;
        c.stationLat = s.fixLat;
        c.stationLon = s.fixLon;
        c.stationAlt = s.fixAlt;
    } else {
        s.height = s.lastHeight = c.stationAlt;
    }
    for (std::size_t k = 0; k < 4; ++k) {
        // Only the values the window received count: 5 values are not
        // averaged with 10 empty slots.
        double sum = 0.0;
        for (double v : s.sfcOzone[k]) {
            sum += v;
        }
        c.surfaceOzone[k] = s.ozoneCount[k] > 0 ? sum / s.ozoneCount[k] : 0.0;
    }
}

} // namespace steps

} // namespace oz
