#include "SampleClimatology.h"

#include <cmath>
#include <vector>

#include "Batch.h"
#include "Climatology.h"
#include "K4.h"
#include "Preferences.h"

namespace oz::sondesim {

namespace {

// Answers no question and keeps no error: a flight that fails says so by its result.
class QuietUi final : public ProcessUi {
public:
    bool askYesNo(const std::string&, const std::string&) override { return false; }
    void showError(const std::string&) override {}
};

} // namespace

std::optional<Climatology> sampleClimatology(const Options& like, int count, const std::string& folder,
                                             std::string& error)
{
    std::vector<ClimatologyProfile> profiles;
    for (int n = 0; n < count; ++n) {
        Options o = like;
        o.sondes = 1;
        o.seed = like.seed + 1000 + static_cast<std::uint64_t>(n);
        o.day = 1 + n % 28;
        // Each flight's own ground temperature, up to 5 degC either way.
        o.surfaceOffset = like.surfaceOffset + 5.0 * std::sin(1.7 * n);
        o.endHpa = 300.0;
        const std::string base = folder + "/climatology-" + std::to_string(n);
        if (!writeFlight(o, base, error))
            return std::nullopt;
        K4 k4;
        QuietUi ui;
        if (importFlight(k4, PostPreferences{}, base + ".raw", base + ".cfg") != FlightLoad::Loaded ||
            !k4.process(ui)) {
            error = "cannot process " + base + ".raw";
            return std::nullopt;
        }
        if (const std::optional<ClimatologyProfile> p = climatologyProfile(k4))
            profiles.push_back(*p);
    }
    return buildClimatology(profiles);
}

} // namespace oz::sondesim
