#include "BenchFlight.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace oz {

namespace fs = std::filesystem;

namespace bench {

namespace {
// Bump whenever flightOptions changes.
constexpr const char* kFlightVersion = "flight 3";
} // namespace

sondesim::Options flightOptions()
{
    sondesim::Options o;
    o.seed = 7;
    o.sondes = 4;
    o.extendedPtu = true;
    o.extendedGps = true;
    o.surfaceMinutes = 20.0;
    // Ascent to about 39 km and the descent to the ground: a little over 3 h.
    o.burstHpa = 3.0;
    o.endHpa = 0.0;
    return o;
}

double flightSeconds(const sondesim::Flight& flight)
{
    const auto& frames = flight.frames();
    if (frames.empty())
        return 0.0;
    return static_cast<double>(frames.back().ms - frames.front().ms) / 1000.0;
}

std::string workDir()
{
    const char* env = std::getenv("OZ_BENCH_DIR");
    return env && *env ? std::string(env) : std::string("/tmp/oz-bench");
}

std::string ensureFlight(const std::string& dir, std::string& error)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string base = (fs::path(dir) / "flight").string();
    // The stamp names the options the files were written with.
    const std::string stamp = base + ".bench";
    bool current = true;
    for (const char* ext : {".raw", ".cfg", ".bkg", ".eff"})
        current = current && fs::exists(base + ext, ec);
    if (current) {
        std::ifstream in(stamp);
        std::string text;
        current = std::getline(in, text) && text == kFlightVersion;
    }
    if (!current) {
        if (!sondesim::writeFlight(flightOptions(), base, error))
            return {};
        std::ofstream(stamp) << kFlightVersion << "\n";
    }
    return base;
}

} // namespace bench

} // namespace oz
