// Raw logs through both programs' readers: the acquisition's line reader and
// parser, and the post-processor's import.

#include <cstdint>
#include <cstdio>

#include "FuzzSupport.h"
#include "K4.h"
#include "Frames.h"
#include "RawLog.h"

using namespace oz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzFile file("rawlog.raw");
    const std::string& path = file.write(data, size);

    std::uint8_t buffer[kFrameBufferSize];
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        double time = 0.0;
        std::size_t count = 0;
        // Every line, malformed ones included: the reader must always advance.
        for (std::size_t lines = 0; lines <= size + 1 && !std::feof(f); ++lines)
            (void)readRawRecord(f, time, buffer, sizeof buffer, count);
        std::fclose(f);
    }
    {
        double time = 0.0;
        std::size_t count = 0;
        (void)parseRawRecord(reinterpret_cast<const char*>(data), size, time, buffer, sizeof buffer, count);
        (void)parseRawRecord(reinterpret_cast<const char*>(data), size, time, buffer, 4, count);
    }
    for (const bool pressure : {true, false}) {
        K4 k4;
        k4.config.pressureInstalled = pressure;
        (void)k4.importRaw(path);
    }
    return 0;
}
