// Every flight file on a full device: one warning, and the acquisition goes on
// through the surface, the flight mark and the flight.

#include <gtest/gtest.h>

#include <unistd.h>

#include "AcqTestSupport.h"

namespace oz {

using namespace acqtest;

TEST(DiskFull, AllFlightFilesFullWarnOnceAndAcquisitionGoesOn)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full cannot be written here";
    Harness h;
    h.startSurface();
    DataFiles& f = h.s().files;
    for (FilePtr* file : {&f.raw, &f.ptu, &f.gps, &f.o3, &f.wnd}) {
        file->reset(std::fopen("/dev/full", "wb"));
        ASSERT_TRUE(*file);
    }
    int second = 1;
    const auto feedAll = [&](double p, int n) {
        for (int i = 0; i < n; ++i, ++second) {
            const double t = at(12, second / 60, second % 60);
            h.feed(ptuFrame(p - i, 20, 50, 6), t);
            h.feed(gpsFrame({.alt = 1720.0 + 5.0 * i, .minute = second / 60, .second = second % 60}), t);
            h.feed(ozoneFrame(1, 1.0, 25.0, 80, 6.0), t);
            h.engine->onTick(t);
        }
    };
    feedAll(840.0, 20);
    h.clock.set(at(12, 0, second));
    h.engine->MarkFlightStart();
    h.startFlight(840.0, at(12, 0, second));
    const std::size_t rowsBefore = h.view.count("row ");
    const std::size_t pointsBefore = h.view.count("point ");
    feedAll(830.0, 40);
    EXPECT_EQ(h.view.count("warning"), 1u);
    // The flight's monitors and plots still show every frame.
    EXPECT_GE(h.view.count("row ") - rowsBefore, 40u);
    EXPECT_GE(h.view.count("point ") - pointsBefore, 40u);
}

} // namespace oz
