// Every flight file on a full device: one warning, and the acquisition goes on
// through the surface, the flight mark and the flight.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <unistd.h>

#include "AcqTestSupport.h"
#include "O3Settings.h"
#include "ProfileFile.h"
#include "RawLog.h"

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

// The raw-log warning tells that nothing is being recorded: it stays until a
// write succeeds again, with the time the trouble began.
TEST(DiskFull, RawLogWarningLastsUntilAWriteSucceedsAgain)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full cannot be written here";
    Harness h;
    h.startSurface();
    FilePtr& raw = h.s().files.raw;
    const auto frameAt = [&](int second) { h.feed(ptuFrame(840, 20, 50, 6), at(12, 0, second)); };
    raw.reset(std::fopen("/dev/full", "wb"));
    frameAt(1);
    frameAt(2);
    raw.reset(std::fopen(h.dir.file("again.raw").c_str(), "wb"));
    frameAt(3);
    raw.reset(std::fopen("/dev/full", "wb"));
    frameAt(4);
    // Each warning call cut after its time.
    std::vector<std::string> warnings;
    for (const std::string& call : h.view.calls) {
        if (call.rfind("warning ", 0) == 0) {
            warnings.push_back(call.substr(0, call.find(' ', std::string("warning 0 ").size())));
        } else if (call.rfind("clearwarning", 0) == 0) {
            warnings.push_back(call);
        }
    }
    const std::vector<std::string> expected{formatC("warning 0 %.17g", at(12, 0, 1)), "clearwarning 0",
                                            formatC("warning 0 %.17g", at(12, 0, 4))};
    EXPECT_EQ(warnings, expected);
}

// A disk full across Next: the flight mark is written as soon as the disk
// takes records again, before any flight record.
TEST(DiskFull, FlightMarkIsWrittenAgainUntilItIsOnTheDisk)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full cannot be written here";
    Harness h;
    h.startSurface();
    h.feed(ptuFrame(850, 20, 50, 6), at(12, 0, 1));
    FilePtr& raw = h.s().files.raw;
    raw.reset(std::fopen("/dev/full", "wb"));
    h.startFlight(850.0, at(12, 0, 2));
    h.feed(ptuFrame(849, 20, 50, 6), at(12, 0, 3)); // lost with the mark
    raw.reset(std::fopen(h.dir.file("flt.raw").c_str(), "ab"));
    h.feed(ptuFrame(848, 20, 50, 6), at(12, 0, 4));
    h.engine->onTick(at(12, 0, 5));
    const std::vector<std::string> records = lines(readFile(h.dir.file("flt.raw")));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], "2024/06/01, 12:00:02.000, 00");
    EXPECT_EQ(records[2].substr(0, 24), "2024/06/01, 12:00:04.000");
    EXPECT_EQ(h.view.count("clearwarning 0"), 1u);
}

// The raw log reaches the disk at the flight's milestones and at least every
// ten seconds, so a power cut loses seconds, not the flight.
TEST(RawLogSync, AtMarkLaunchBurstEndAndEveryTenSeconds)
{
    Harness h;
    h.startSurface();
    h.feed(ptuFrame(850, 20, 50, 6), at(12, 0, 1));
    struct Step {
        const char* name;
        std::function<void()> run;
        double synced;
    };
    const Step steps[] = {
        {"flight mark", [&] { h.startFlight(850.0, at(12, 1, 0)); }, at(12, 1, 0)},
        {"launch", [&] { h.feed(ptuFrame(840, 20, 50, 6), at(12, 1, 5)); }, at(12, 1, 5)},
        {"tick within ten seconds", [&] { h.engine->onTick(at(12, 1, 14)); }, at(12, 1, 5)},
        {"tick ten seconds on", [&] { h.engine->onTick(at(12, 1, 15)); }, at(12, 1, 15)},
        {"burst",
         [&] {
             h.s().burstDet = 0;
             h.feed(ptuFrame(845, 20, 50, 6), at(12, 1, 17));
         },
         at(12, 1, 17)},
        {"end",
         [&] {
             h.clock.set(at(12, 1, 19));
             h.engine->endFlight();
         },
         at(12, 1, 19)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        EXPECT_EQ(h.s().rawSyncTime, step.synced);
    }
    EXPECT_TRUE(h.s().launched);
    EXPECT_TRUE(h.s().burst);
}

// After a failed write the next record starts a line of its own, whether or
// not part of the failed one reached the file.
TEST(DiskFull, RecordAfterAFailedWriteStartsANewLine)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full cannot be written here";
    for (const char* landed : {"2024/06/01, 12:00:0", ""}) {
        SCOPED_TRACE(*landed ? "part of the record landed" : "nothing landed");
        Harness h;
        h.startSurface();
        FilePtr& raw = h.s().files.raw;
        raw.reset(std::fopen("/dev/full", "wb"));
        h.feed(ptuFrame(850, 20, 50, 6), at(12, 0, 1));
        raw.reset(std::fopen(h.dir.file("flt.raw").c_str(), "ab"));
        std::fputs(landed, raw.get());
        std::fflush(raw.get());
        const Bytes next = ptuFrame(849, 20, 50, 6);
        h.feed(next, at(12, 0, 2));
        std::vector<std::string> expected;
        if (*landed) {
            expected.emplace_back(landed);
        }
        expected.push_back(formatRawRecord(at(12, 0, 2), next.data(), next.size()));
        EXPECT_EQ(lines(readFile(h.dir.file("flt.raw"))), expected);
    }
}

// A settings file or .cfg that cannot be written (here: made read-only, which
// the save refuses instead of replacing the file) warns, is written again on
// the timer, and the warning ends when a write succeeds.
TEST(WriteFailures, ConfigurationAndCheckpointAreWarnedAndWrittenAgain)
{
    struct Case {
        const char* name;
        int warning;
        std::function<std::string(Harness&)> blockedFile;
        std::function<void(Harness&)> write;
        std::function<bool(Harness&)> written;
    };
    const Case cases[] = {
        {"flight configuration", static_cast<int>(WarningId::ConfigFile),
         [](Harness& h) { return h.dir.file("flt.cfg"); },
         [](Harness& h) {
             h.cfg().surfacePressure = 0;
             h.feed(ptuFrame(850, 20, 50, 6), at(12, 0, 1));
             h.engine->SurfaceMeans();
         },
         [](Harness& h) { return ProfileReadFloat("surface", "p", -1.0f, h.dir.file("flt.cfg")) > 50.0f; }},
        {"recovery checkpoint", static_cast<int>(WarningId::Checkpoint), [](Harness& h) { return h.settings; },
         [](Harness& h) {
             h.startFlight(850.0, at(12, 0, 2));
             h.feed(ptuFrame(840, 20, 50, 6), at(12, 0, 3));
             ASSERT_TRUE(h.s().launched);
         },
         [](Harness& h) { return recoveryActive(h.settings); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(ProfileWriteInt("acq", "port", 1, h.settings));
        h.startSurface();
        const std::string file = c.blockedFile(h);
        const std::string before = readFile(file);
        std::filesystem::permissions(file, std::filesystem::perms::owner_read);
        c.write(h);
        EXPECT_EQ(readFile(file), before);
        EXPECT_FALSE(c.written(h));
        EXPECT_EQ(h.view.count(formatC("warning %d ", c.warning)), 1u);
        h.engine->onTick(at(12, 0, 4)); // still refused: one warning
        EXPECT_EQ(h.view.count(formatC("warning %d ", c.warning)), 1u);
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        h.engine->onTick(at(12, 0, 5));
        EXPECT_TRUE(c.written(h));
        EXPECT_EQ(h.view.count(formatC("clearwarning %d", c.warning)), 1u);
    }
}

} // namespace oz
