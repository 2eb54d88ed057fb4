// oz_bench_floor RAW: the floor as a program of its own, so the whole-program
// figures compare process with process.
#include "Floor.h"

#include <cstdio>

using namespace oz;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: oz_bench_floor FLIGHT.raw\n");
        return 2;
    }
    const bench::FloorResult r = bench::readAndDecode(argv[1]);
    if (!r.ok) {
        std::fprintf(stderr, "%s: unreadable\n", argv[1]);
        return 1;
    }
    std::printf("%llu lines, %llu bytes, checksum %016llx\n", static_cast<unsigned long long>(r.lines),
                static_cast<unsigned long long>(r.bytes), static_cast<unsigned long long>(r.checksum));
    return 0;
}
