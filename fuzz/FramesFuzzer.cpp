// Arbitrary bytes through the byte queue, the frame scan and the decoders.

#include <cstdint>

#include "ByteQueue.h"
#include "Frames.h"

using namespace oz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A small queue as well as the real one: the scan must cope with a full ring.
    for (const unsigned capacity : {kQueueCapacity, 37u}) {
        bQueue queue(capacity);
        ScanStats stats;
        std::uint8_t frame[kFrameBufferSize];
        std::size_t offset = 0;
        for (;;) {
            // Bytes arrive in chunks, as reads from a serial port do.
            const std::size_t chunk = offset < size ? 1 + data[offset] % 97 : 0;
            for (std::size_t i = 0; i < chunk && offset < size; ++i)
                (void)queue.put(data[offset++]);
            ScanOutcome outcome;
            std::size_t length = 0;
            while ((outcome = scanFrame(queue, frame, length, &stats)) != ScanOutcome::Waiting) {
                if (outcome != ScanOutcome::Accepted)
                    continue;
                if (length > kFrameBufferSize)
                    __builtin_trap();
                switch (static_cast<FrameKind>(frame[1])) {
                case FrameKind::Ptu:
                case FrameKind::PtuExtended:
                    (void)decodePtu(frame, length);
                    break;
                case FrameKind::Gps:
                case FrameKind::GpsExtended:
                    (void)decodeGps(frame, length);
                    break;
                case FrameKind::Ozone: {
                    OzoneSample s;
                    (void)decodeOzone(frame, length, s);
                    break;
                }
                default:
                    break;
                }
            }
            if (offset >= size)
                break;
        }
        // The decoders on the raw input too, at every short length.
        if (size > 0 && size <= kFrameBufferSize) {
            (void)decodePtu(data, size);
            (void)decodeGps(data, size);
            OzoneSample s;
            (void)decodeOzone(data, size, s);
        }
    }
    return 0;
}
