#pragma once
// A station climatology made as a station makes its own, from flights: here
// simulated ones, so the pictures have a band to draw behind their profile.

#include <optional>
#include <string>

#include "ClimatologyTable.h"
#include "Sondesim.h"

namespace oz::sondesim {

// count flights like the given one (the same month and station, each its own
// air), written into folder, imported, processed and read at the table's
// levels; nothing, with the reason, when one of them fails.
[[nodiscard]] std::optional<Climatology> sampleClimatology(const Options& like, int count, const std::string& folder,
                                                           std::string& error);

} // namespace oz::sondesim
