// realdata_flight CSV LAT LON BASE [STATION YYYY/MM/DD HH:MM:SS [nogps]]: a real
// sounding of tests/data/realdata as a flight's BASE.raw and BASE.cfg (the
// tests' conversion), for the pictures. With the station, the date and the
// time of the first frame (the launch 30 s later) the flight says what the
// sounding's record says; nogps leaves out the positions the file does not have.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RealSounding.h"

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 8 && argc != 9) {
        std::fputs("usage: realdata_flight CSV LAT LON BASE [STATION YYYY/MM/DD HH:MM:SS [nogps]]\n", stderr);
        return 2;
    }
    oz::realdata::SoundingLabel label;
    if (argc >= 8) {
        label.station = argv[5];
        if (std::sscanf(argv[6], "%d/%d/%d", &label.year, &label.month, &label.day) != 3 ||
            std::sscanf(argv[7], "%d:%d:%d", &label.hour, &label.minute, &label.second) != 3) {
            std::fputs("realdata_flight: the date is YYYY/MM/DD and the time HH:MM:SS\n", stderr);
            return 2;
        }
        label.gps = !(argc == 9 && std::strcmp(argv[8], "nogps") == 0);
    }
    std::vector<oz::realdata::Level> levels;
    std::string error;
    if (!oz::realdata::readSounding(argv[1], levels, error) ||
        !oz::realdata::writeSoundingFlight(levels, std::atof(argv[2]), std::atof(argv[3]), argv[4], 1.0, error,
                                           label)) {
        std::fprintf(stderr, "realdata_flight: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
