// Raw logs through the reader in both dialects, with a frame buffer that fits
// and one that does not, and through the post-processor's import.

#include <cstdint>
#include <cstdio>
#include <span>

#include "FuzzSupport.h"
#include "K4.h"
#include "Frames.h"
#include "RawLogReader.h"

using namespace oz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzFile file("rawlog.raw");
    const std::string& path = file.write(data, size);

    std::uint8_t buffer[kFrameBufferSize];
    for (const RawLogDialect dialect : {RawLogDialect::Strict, RawLogDialect::Lenient}) {
        // A small frame buffer as well, so that records overflow it.
        for (const std::size_t capacity : {sizeof buffer, std::size_t{4}}) {
            std::FILE* f = std::fopen(path.c_str(), "rb");
            if (f == nullptr)
                continue;
            RawLogReader reader(f, dialect);
            RawLogRecord record;
            // Every line, malformed ones included: the reader must always advance.
            for (std::size_t lines = 0; lines <= size + 1; ++lines) {
                const RawLogStep step = reader.next(std::span<std::uint8_t>(buffer, capacity), record);
                if (step == RawLogStep::End)
                    break;
                if (step == RawLogStep::Record && record.bytes.size() > capacity)
                    __builtin_trap();
            }
            std::fclose(f);
        }
    }
    for (const bool pressure : {true, false}) {
        K4 k4;
        k4.config.pressureInstalled = pressure;
        (void)k4.importRaw(path);
    }
    return 0;
}
