// The port test's counts: the flight's own frame scan over whatever the line
// brought, in pieces of any size, and the summary the operator reads.
#include "PortCheck.h"

#include <gtest/gtest.h>

#include "FrameBuilders.h"

namespace oz {

namespace {

using frames::Bytes;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes damaged(Bytes f)
{
    f[4] ^= 0x10;
    return f;
}

TEST(PortCheck, CountsFramesCrcFailuresAndNoise)
{
    const Bytes ptu = frames::ptuFrame(1013.2, 21.5, 45.0);
    const Bytes ozone = frames::ozoneFrame(1, 2.5);
    const Bytes noise{0x55, 0xAA, 0x7E, 0x00};
    struct Case {
        const char* name;
        Bytes stream;
        std::size_t piece; // bytes per feed
        std::uint64_t frames, crcFailures;
        bool noisy;
        const char* hint; // in the summary, or nullptr for none
    };
    const Case cases[] = {
        {"clean frames in one piece", ptu + ozone + ptu, 1000, 3, 0, false, nullptr},
        {"clean frames byte by byte", ptu + ozone + ptu, 1, 3, 0, false, nullptr},
        {"damaged frames among good ones", ptu + damaged(ozone) + damaged(ptu) + ozone, 7, 2, 2, true,
         "Many frames are damaged"},
        {"noise between frames", noise + ptu + noise + ozone, 3, 2, 0, true, nullptr},
        {"only noise", noise + noise + damaged(ptu), 5, 0, 1, true, "no frame"},
        {"nothing", Bytes{}, 1, 0, 0, false, "Nothing arrived"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTally tally;
        for (std::size_t at = 0; at < c.stream.size(); at += c.piece)
            tally.feed(c.stream.data() + at, std::min(c.piece, c.stream.size() - at));
        EXPECT_EQ(tally.stats().framesAccepted, c.frames);
        EXPECT_EQ(tally.stats().checkFailures, c.crcFailures);
        EXPECT_EQ(tally.stats().bytesDiscarded > 0, c.noisy);
        EXPECT_EQ(tally.bytesRead(), c.stream.size());
        const std::string text = portTestSummary("/dev/ttyUSB0", 9600, 3.0, tally);
        EXPECT_EQ(text.rfind("/dev/ttyUSB0 at 9600 baud, 3 s: " + std::to_string(c.frames) + " valid frame", 0), 0u)
            << text;
        EXPECT_NE(text.find(std::to_string(c.crcFailures) + " failed their CRC"), std::string::npos) << text;
        EXPECT_EQ(text.find("of noise") != std::string::npos, c.noisy) << text;
        for (const char* hint : {"Many frames are damaged", "no frame", "Nothing arrived"})
            EXPECT_EQ(text.find(hint) != std::string::npos, c.hint && std::string(c.hint) == hint) << text;
    }
}

// More than the queue holds in one feed: nothing is lost on the way.
TEST(PortCheck, ALongBurstIsCountedWhole)
{
    Bytes stream;
    for (int i = 0; i < 1000; ++i)
        stream = stream + frames::ptuFrame(1000.0 - i * 0.5, 20.0, 50.0);
    FrameTally tally;
    tally.feed(stream.data(), stream.size());
    EXPECT_EQ(tally.stats().framesAccepted, 1000u);
    EXPECT_EQ(tally.stats().bytesDiscarded, 0u);
}

} // namespace

} // namespace oz
