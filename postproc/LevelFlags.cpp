#include "LevelFlags.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "K4.h"
#include "TextFormat.h"

namespace oz {

namespace {

using namespace QualityLimits;

constexpr double kSecondsPerDay = 86400.0;

void set(FlightRecord& r, QualityFlag f)
{
    r.flags = static_cast<std::uint16_t>(r.flags | static_cast<std::uint16_t>(f));
}

// The rules of one ozone frame on its own and against the sonde's previous frame.
void markOzoneList(const K4& k4, RecordList& list)
{
    std::array<const FlightRecord*, 4> previous{};
    for (FlightRecord* r = list.first; r; r = r->next) {
        if (!r->isOzone() || r->ozonesonde < 1 || r->ozonesonde > 4)
            continue;
        const std::size_t k = r->ozonesonde - 1;
        if (r->cellCurrent < k4.config.ozonesondes[k].background)
            set(*r, QualityFlag::BelowBackground);
        if (!(r->pumpTemperature >= kPumpTemperatureLow && r->pumpTemperature <= kPumpTemperatureHigh))
            set(*r, QualityFlag::PumpTemperature);
        if (!(r->battery >= kBatteryLow && r->battery <= kBatteryHigh) ||
            !(r->pumpCurrent >= kPumpCurrentLow && r->pumpCurrent <= kPumpCurrentHigh))
            set(*r, QualityFlag::Power);
        if (const FlightRecord* p = previous[k]) {
            const double gap = (r->time - p->time) * kSecondsPerDay;
            if (gap > kOzoneGap)
                set(*r, QualityFlag::OzoneGap);
            if (gap <= kJumpWindow && std::fabs(r->pumpTemperature - p->pumpTemperature) > kPumpTemperatureJump)
                set(*r, QualityFlag::PumpTemperature);
        }
        previous[k] = r;
    }
}

// The PTU record after a removed spike, and the ozone records between the
// PTU records around it (their pressure came from across the hole).
void markSpikes(const K4& k4, RecordList& list)
{
    if (k4.spikeTimes.empty())
        return;
    // File order is time order unless the PC clock stepped back.
    std::vector<double> spikes = k4.spikeTimes;
    std::sort(spikes.begin(), spikes.end());
    const auto spikeWithin = [&](double from, double to) {
        const auto it = std::upper_bound(spikes.begin(), spikes.end(), from);
        return it != spikes.end() && *it < to;
    };
    // Next PTU time for every record, from a walk backwards.
    double nextPtu = 1.0e300;
    for (FlightRecord* r = list.last; r; r = r->prev) {
        if (r->isPtu()) {
            nextPtu = r->time;
        } else if (r->isOzone()) {
            const double from = r->pairedPtu ? r->pairedPtu->time : -1.0e300;
            if (spikeWithin(from, nextPtu))
                set(*r, QualityFlag::PressureSpike);
        }
    }
    const FlightRecord* previousPtu = nullptr;
    for (FlightRecord* r = list.first; r; r = r->next) {
        if (!r->isPtu())
            continue;
        if (spikeWithin(previousPtu ? previousPtu->time : -1.0e300, r->time))
            set(*r, QualityFlag::PressureSpike);
        previousPtu = r;
    }
}

struct HeightPoint {
    double seconds;
    double height;
};

double heightAt(const std::vector<HeightPoint>& points, double s)
{
    const auto it =
        std::lower_bound(points.begin(), points.end(), s, [](const HeightPoint& p, double v) { return p.seconds < v; });
    if (it == points.begin())
        return it->height;
    if (it == points.end())
        return points.back().height;
    const HeightPoint& b = *it;
    const HeightPoint& a = *(it - 1);
    if (b.seconds == a.seconds)
        return b.height;
    return a.height + (s - a.seconds) * (b.height - a.height) / (b.seconds - a.seconds);
}

// The mean ascent rate over the minute around each record of the ascent,
// the minute cut at launch and burst (at least half of it left).
void markAscentRates(const K4& k4, RecordList& list)
{
    if (!k4.launchRecord || !k4.launchDetected || list.empty())
        return;
    const double t0 = k4.launchRecord->time;
    const double end = k4.burstRecord ? (k4.burstRecord->time - t0) * kSecondsPerDay : 1.0e300;
    const bool byPressure = k4.config.pressureInstalled;
    std::vector<HeightPoint> points;
    for (const FlightRecord* r = list.first; r; r = r->next) {
        const double s = (r->time - t0) * kSecondsPerDay;
        if (s < 0.0 || s > end)
            continue;
        if (byPressure && r->isPtu())
            points.push_back({s, r->height});
        else if (!byPressure && r->isGps() && r->hasFix())
            points.push_back({s, r->altitude});
    }
    // A clock that stepped back leaves the times out of order: no rates then.
    if (points.size() < 2 ||
        !std::is_sorted(points.begin(), points.end(),
                        [](const HeightPoint& a, const HeightPoint& b) { return a.seconds < b.seconds; }))
        return;
    const double last = points.back().seconds;
    for (FlightRecord* r = list.first; r; r = r->next) {
        const double s = (r->time - t0) * kSecondsPerDay;
        if (s < 0.0 || s > end || !(r->isPtu() || r->isGps() || r->isOzone()))
            continue;
        const double a = std::max(0.0, s - kAscentWindow / 2.0);
        const double b = std::min(last, s + kAscentWindow / 2.0);
        if (b - a < kAscentWindow / 2.0)
            continue;
        const double rate = (heightAt(points, b) - heightAt(points, a)) / (b - a);
        if (!(rate >= kAscentRateLow && rate <= kAscentRateHigh))
            set(*r, QualityFlag::AscentRate);
    }
}

// Heights from the pressure against the GPS altitude carried to the record,
// from the first GPS fix of the flight on.
void markHeightMismatch(const K4& k4, RecordList& list)
{
    if (!k4.config.pressureInstalled || !k4.config.gpsInstalled)
        return;
    bool fixed = false;
    for (FlightRecord* r = list.first; r; r = r->next) {
        if (r->isGps() && r->hasFix())
            fixed = true;
        if (!fixed || !(r->isPtu() || r->isOzone()))
            continue;
        if (std::fabs(r->height - r->gpsAltitude) > kHeightMismatch)
            set(*r, QualityFlag::HeightMismatch);
    }
}

} // namespace

void markQualityFlags(K4& k4)
{
    for (RecordList* list : {&k4.surfaceList, &k4.flightList}) {
        for (FlightRecord* r = list->first; r; r = r->next)
            r->flags = 0;
        markOzoneList(k4, *list);
        markSpikes(k4, *list);
    }
    markAscentRates(k4, k4.flightList);
    markHeightMismatch(k4, k4.flightList);
}

std::string flagLetters(std::uint16_t flags)
{
    std::string s;
    for (const QualityFlagInfo& f : kQualityFlags) {
        if (hasFlag(flags, f.flag))
            s += f.letter;
    }
    return s;
}

QualityCounts countQualityFlags(const K4& k4)
{
    QualityCounts c;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        if (!r->isOzone())
            continue;
        ++c.levels;
        if (r->flags != 0)
            ++c.flagged;
        for (std::size_t i = 0; i < kQualityFlags.size(); ++i) {
            if (hasFlag(r->flags, kQualityFlags[i].flag))
                ++c.perFlag[i];
        }
    }
    return c;
}

std::string qualityFlagLine(const K4& k4)
{
    const QualityCounts c = countQualityFlags(k4);
    std::string s = formatC("Quality flags: %zu of %zu ozone levels flagged (", c.flagged, c.levels);
    for (std::size_t i = 0; i < kQualityFlags.size(); ++i)
        s += formatC("%s%s %s %zu", i == 0 ? "" : ", ", std::string(1, kQualityFlags[i].letter).c_str(),
                     kQualityFlags[i].name, c.perFlag[i]);
    s += ")";
    return s;
}

} // namespace oz
