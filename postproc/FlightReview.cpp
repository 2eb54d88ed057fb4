#include "FlightReview.h"

#include "AscentProfile.h"
#include "Climatology.h"
#include "K4.h"
#include "LevelFlags.h"

namespace oz {

std::string flightReviewText(const K4& k4, const Climatology* climatology)
{
    std::string text = "\n";
    for (const std::string& line : tropopauseLines(k4, findTropopauses(k4)))
        text += line + "\n";
    text += qualityFlagLine(k4) + "\n";
    if (climatology) {
        if (const std::optional<ClimatologyProfile> profile = climatologyProfile(k4))
            text += comparisonLine(compareWithClimatology(*climatology, *profile)) + "\n";
        else
            text += "Climatology: no ascent to compare\n";
    }
    return text;
}

} // namespace oz
