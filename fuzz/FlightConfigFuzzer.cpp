// Arbitrary .cfg files through both flight-configuration readers.

#include <cstdint>

#include "FlightConfig.h"
#include "FuzzSupport.h"
#include "K4.h"

using namespace oz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzFile file("flight.cfg");
    const std::string& path = file.write(data, size);

    FlightConfig cfg;
    (void)readFlightConfigFile(cfg, path);

    K4 k4;
    k4.clearConfig();
    (void)k4.loadConfig(path);
    return 0;
}
