#include "PortCheck.h"

#include "TextFormat.h"

namespace oz {

FrameTally::FrameTally() : m_queue(kQueueCapacity) {}

void FrameTally::feed(const std::uint8_t* data, std::size_t count)
{
    m_bytes += count;
    std::size_t next = 0;
    while (true) {
        while (next < count && m_queue.put(data[next]) == 0)
            ++next;
        std::size_t length = 0;
        while (scanFrame(m_queue, m_frame.data(), length, &m_stats) != ScanOutcome::Waiting) {
        }
        // A frame is at most 260 bytes, so the scan always makes room.
        if (next >= count || m_queue.size() >= static_cast<long>(m_queue.capacity()) - 1)
            break;
    }
}

std::string portTestSummary(const std::string& device, int baud, double seconds, const FrameTally& tally)
{
    const ScanStats& s = tally.stats();
    std::string text = formatC("%s at %d baud, %.0f s: %llu valid frame%s, %llu failed their CRC", device.c_str(), baud,
                               seconds, static_cast<unsigned long long>(s.framesAccepted),
                               s.framesAccepted == 1 ? "" : "s", static_cast<unsigned long long>(s.checkFailures));
    if (s.bytesDiscarded > 0)
        text += formatC(", %llu byte%s of noise", static_cast<unsigned long long>(s.bytesDiscarded),
                        s.bytesDiscarded == 1 ? "" : "s");
    text += ".";
    if (tally.bytesRead() == 0)
        text += " Nothing arrived: is the receiver on and connected to this port?";
    else if (s.framesAccepted == 0)
        text += " Bytes arrived but no frame: check the rate and the cable.";
    else if (s.checkFailures * 10 > s.framesAccepted)
        text += " Many frames are damaged: check the rate, the cable and the reception.";
    return text;
}

} // namespace oz
