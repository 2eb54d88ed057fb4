#pragma once
// What the batch summary says of a flight's quality after its totals: the
// tropopauses, the quality flags counted and, with a station climatology,
// the levels outside its band.

#include <string>

namespace oz {

class K4;
struct Climatology;

// Lines with "\n" ends; climatology may be null.
[[nodiscard]] std::string flightReviewText(const K4& k4, const Climatology* climatology);

} // namespace oz
