#pragma once
// The flight every benchmark uses: four ozonesondes, extended PTU and GPS
// frames, a little over three hours from the first surface frame to the end.

#include <string>

#include "Sondesim.h"

namespace oz {

namespace bench {

[[nodiscard]] sondesim::Options flightOptions();

// Writes the flight into dir (once; later calls reuse the files) and returns
// the base name (dir/flight). Empty on failure, with the reason in error.
[[nodiscard]] std::string ensureFlight(const std::string& dir, std::string& error);

// Seconds from the first to the last frame of the flight.
[[nodiscard]] double flightSeconds(const sondesim::Flight& flight);

// The folder the benchmarks write into: $OZ_BENCH_DIR or /tmp/oz-bench.
[[nodiscard]] std::string workDir();

} // namespace bench

} // namespace oz
