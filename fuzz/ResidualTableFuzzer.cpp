// Arbitrary residual tables (.toz) through the post-processor's reader. The
// first 16 bytes choose the station latitude and the burst pressure.

#include <cstdint>
#include <cstring>

#include "DateTime.h"
#include "FuzzSupport.h"
#include "K4.h"

using namespace oz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzFile file("residual.toz");
    double latitude = 40.0;
    double burstPressure = 8.0;
    if (size >= 16) {
        std::memcpy(&latitude, data, 8);
        std::memcpy(&burstPressure, data + 8, 8);
        data += 16;
        size -= 16;
    }
    const std::string& path = file.write(data, size);

    for (const bool byGps : {false, true}) {
        K4 k4;
        k4.config.stationLat = latitude;
        k4.config.ozonesondes[0].serial = "Z1";
        k4.config.ozonesondes[2].serial = "Z3";
        k4.residualByTable = true;
        k4.residualTablePath = path;
        k4.launchByGps = byGps;
        FlightRecord burst;
        burst.time = encodeDate(2025, 6, 15) + 0.5;
        burst.pressure = burstPressure;
        burst.gpsPressure = burstPressure;
        k4.topLayerRatio = {0.01, 0.02, 0.03, 0.04};
        k4.burstRecord = &burst;
        (void)k4.residualOzoneColumn();
        k4.burstRecord = nullptr;
    }
    return 0;
}
