// realdata_flight CSV LAT LON BASE: a real sounding of tests/data/realdata as a
// flight's BASE.raw and BASE.cfg (the tests' conversion), for the pictures.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RealSounding.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: realdata_flight CSV LAT LON BASE\n", stderr);
        return 2;
    }
    std::vector<oz::realdata::Level> levels;
    std::string error;
    if (!oz::realdata::readSounding(argv[1], levels, error) ||
        !oz::realdata::writeSoundingFlight(levels, std::atof(argv[2]), std::atof(argv[3]), argv[4], 1.0, error)) {
        std::fprintf(stderr, "realdata_flight: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
