#pragma once
// A port test before a flight: the bytes read from the line go through the
// same frame scan as a flight's, and what came of them is counted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ByteQueue.h"
#include "Frames.h"

namespace oz {

class FrameTally {
public:
    FrameTally();
    void feed(const std::uint8_t* data, std::size_t count);
    [[nodiscard]] const ScanStats& stats() const { return m_stats; }
    [[nodiscard]] std::uint64_t bytesRead() const { return m_bytes; }

private:
    bQueue m_queue;
    std::array<std::uint8_t, kFrameBufferSize> m_frame{};
    ScanStats m_stats;
    std::uint64_t m_bytes = 0;
};

// What the operator reads after a test of device at baud for seconds: the
// frames, the CRC failures, the bytes that were no frame, and a hint when
// nothing or only noise arrived.
[[nodiscard]] std::string portTestSummary(const std::string& device, int baud, double seconds, const FrameTally& tally);

} // namespace oz
