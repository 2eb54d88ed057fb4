#include "Tropopause.h"

#include <cstddef>

namespace oz {

namespace {

using namespace Tropopause;

// K/km, positive when the temperature falls with height.
double lapseRate(const SoundingLevel& lower, const SoundingLevel& upper)
{
    return -(upper.temperature - lower.temperature) / (upper.height - lower.height) * 1000.0;
}

TropopauseLevel levelAt(const SoundingLevel& l)
{
    return {true, l.pressure, l.height, l.temperature};
}

// The WMO criterion at level i: the lapse rate to the next level within the
// limit and so is the mean lapse rate to every level of the next 2 km, which
// the sounding must reach (a sounding that ends sooner cannot show it).
bool meetsLapseCriterion(std::span<const SoundingLevel> levels, std::size_t i)
{
    if (i + 1 >= levels.size() || lapseRate(levels[i], levels[i + 1]) > kLapseLimit)
        return false;
    const double top = levels[i].height + kLapseDepth;
    if (levels.back().height < top)
        return false;
    for (std::size_t j = i + 1; j < levels.size() && levels[j].height <= top; ++j) {
        if (lapseRate(levels[i], levels[j]) > kLapseLimit)
            return false;
    }
    return true;
}

// A layer of at least 1 km from level k whose mean lapse rate to every level
// within it exceeds 3 K/km.
bool startsSteepLayer(std::span<const SoundingLevel> levels, std::size_t k)
{
    const double top = levels[k].height + kStableBreakDepth;
    if (levels.back().height < top)
        return false;
    for (std::size_t j = k + 1; j < levels.size() && levels[j].height <= top; ++j) {
        if (lapseRate(levels[k], levels[j]) <= kStableBreakLapse)
            return false;
    }
    return true;
}

bool ascending(std::span<const SoundingLevel> levels)
{
    for (std::size_t i = 1; i < levels.size(); ++i) {
        if (!(levels[i].height > levels[i - 1].height))
            return false;
    }
    return true;
}

} // namespace

ThermalTropopauses thermalTropopauses(std::span<const SoundingLevel> levels)
{
    ThermalTropopauses result;
    if (levels.size() < 2 || !ascending(levels))
        return result;
    std::size_t first = levels.size();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i].pressure <= kLowestPressure && meetsLapseCriterion(levels, i)) {
            first = i;
            break;
        }
    }
    if (first == levels.size())
        return result;
    result.first = levelAt(levels[first]);
    // A second one only above a steep layer above the first; it may lie within that layer.
    for (std::size_t k = first + 1; k < levels.size(); ++k) {
        if (!startsSteepLayer(levels, k))
            continue;
        for (std::size_t i = k + 1; i < levels.size(); ++i) {
            if (meetsLapseCriterion(levels, i)) {
                result.second = levelAt(levels[i]);
                return result;
            }
        }
        break;
    }
    return result;
}

TropopauseLevel ozoneTropopause(std::span<const SoundingLevel> levels)
{
    if (levels.size() < 2 || !ascending(levels))
        return {};
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        const SoundingLevel& l = levels[i];
        const double gradient =
            (levels[i + 1].mixingRatio - l.mixingRatio) / (levels[i + 1].height - l.height) * 1000.0;
        if (!(l.mixingRatio > kOzoneAtLevel) || !(gradient > kOzoneGradient))
            continue;
        // The rise must last: every level 0.5 to 1.5 km above stays above 110 ppbv.
        bool any = false;
        bool stays = true;
        for (std::size_t j = i + 1; j < levels.size() && levels[j].height <= l.height + kOzoneAboveTo; ++j) {
            if (levels[j].height < l.height + kOzoneAboveFrom)
                continue;
            any = true;
            if (!(levels[j].mixingRatio > kOzoneAbove)) {
                stays = false;
                break;
            }
        }
        if (any && stays && levels.back().height >= l.height + kOzoneAboveTo)
            return levelAt(l);
    }
    return {};
}

} // namespace oz
