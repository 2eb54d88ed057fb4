// o3 killed (SIGKILL) during the flight of a live stream, started again and
// resumed: nothing it logged is lost, and the flight ends as an uninterrupted
// run of the same frames ends.

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "E2eFixture.h"
#include "Replay.h"

namespace oz {

namespace e2e {
namespace {

constexpr std::uint64_t kSeed = 13;
// About 2 s of surface phase, 10 s of ascent at the stream's speed.
const std::vector<std::string> kFlight = simArgs(kSeed, 5, 300, 500);
// What the killed program may have read but not yet logged: one read of the
// pseudo-terminal (its line buffer holds 4096 bytes) and a frame begun in the
// scan queue.
constexpr std::size_t kOneReadBytes = 4096 + 260;

using Crash = LiveFlight;

TEST_F(Crash, KilledAfterLaunchResumesWithEveryLoggedFrameAndTheSameFlightValues)
{
    writeSimFlight(kFlight);
    if (HasFatalFailure())
        return;
    startOperator(newFlightOptions(base, 60));
    if (HasFatalFailure())
        return;
    // While nobody reads the pseudo-terminal its buffer fills and sondesim
    // waits: the frames sent while o3 is down reach the restarted o3.
    startStream(kFlight, {"--speed", "150"});
    if (HasFatalFailure())
        return;
    expectLine("phase surface", kStartTimeout);
    expectLine("phase flight", Millis(30000));
    const std::string launch = expectLine("launch ", Millis(30000));
    ASSERT_FALSE(launch.empty());
    std::this_thread::sleep_for(Millis(500));
    ASSERT_TRUE(op.running());
    op.kill();
    EXPECT_EQ(op.transcript().find("burst"), std::string::npos) << "killed too late:\n" << op.transcript();

    // Every line written before the kill is whole, and they are the frames sent, in order.
    const RawLog before = readRawLog(base + ".raw");
    ASSERT_TRUE(before.opened);
    EXPECT_EQ(before.unreadable, 0u);
    ASSERT_EQ(before.marks, 1u);
    const std::size_t kept = before.frames.size();
    ASSERT_GT(kept, before.markPosition);
    ASSERT_LE(kept, sent.frames.size());
    for (std::size_t i = 0; i < kept; ++i)
        ASSERT_EQ(before.frames[i], sent.frames[i]) << "frame " << i;

    // QSerialPort puts the line into exclusive mode. A real device drops it on
    // its last close; sondesim holds this pseudo-terminal open and drops the
    // mode once the line is full (nobody reads), so wait for that.
    const auto openDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const int fd = ::open(ptyDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        ASSERT_EQ(errno, EBUSY) << ptyDevice << ": " << std::strerror(errno);
        ASSERT_LT(std::chrono::steady_clock::now(), openDeadline)
            << "the killed program's exclusive mode stays on " << ptyDevice;
        std::this_thread::sleep_for(Millis(50));
    }

    startOperator({"--resume", "--quiet", "3", "--timeout", "60"}, "resumed.err");
    const std::string resumed = expectLine("resumed ", kStartTimeout);
    EXPECT_NE(resumed.find("launched 1 burst 0"), std::string::npos) << resumed;
    expectLine("burst ", Millis(60000));
    const std::string end = expectLine("end ", Millis(60000));
    EXPECT_EQ(operatorStatus(Millis(10000)), 0) << op.transcript();
    EXPECT_EQ(sim.wait(Millis(15000)), 0);

    // The log goes on after what it held: at most what the killed program had
    // in hand is missing (sondesim waited while nobody read), the rest of the
    // stream follows in order.
    const RawLog after = readRawLog(base + ".raw");
    EXPECT_EQ(after.unreadable, 0u);
    EXPECT_EQ(after.marks, 1u);
    ASSERT_GT(after.frames.size(), kept);
    for (std::size_t i = 0; i < kept; ++i) {
        ASSERT_EQ(after.frames[i], before.frames[i]) << "frame " << i;
        ASSERT_EQ(after.times[i], before.times[i]) << "frame " << i;
    }
    const std::size_t rest = after.frames.size() - kept;
    ASSERT_LE(rest, sent.frames.size() - kept);
    const std::size_t skipped = sent.frames.size() - kept - rest;
    std::size_t skippedBytes = 0;
    for (std::size_t i = kept; i < kept + skipped; ++i)
        skippedBytes += sent.frames[i].size();
    RecordProperty("frames_before_kill", static_cast<int>(kept));
    RecordProperty("frames_lost_across_restart", static_cast<int>(skipped));
    EXPECT_LE(skippedBytes, kOneReadBytes) << skipped << " frames lost across the restart";
    for (std::size_t i = 0; i < rest; ++i)
        ASSERT_EQ(after.frames[kept + i], sent.frames[kept + skipped + i]) << "frame " << kept + i;

    // The reference: the same frames, with the same times, replayed without interruption.
    const std::string settingsCopy = dir.file("replay.ini");
    std::filesystem::copy_file(ini, settingsCopy);
    ReplayOptions options;
    options.raw = base + ".raw";
    options.out = dir.file("replay");
    options.settings = settingsCopy;
    ReplaySummary reference;
    std::string error;
    ASSERT_TRUE(runReplay(options, reference, error)) << error;
    ASSERT_TRUE(reference.launched);
    ASSERT_TRUE(reference.burst);
    EXPECT_EQ(field(end, "launched"), "1") << end;
    EXPECT_EQ(field(end, "launch"), formatDateTimeText(reference.launchTime)) << end;
    EXPECT_EQ(launch, "launch " + formatDateTimeText(reference.launchTime));
    EXPECT_EQ(field(end, "burst"), "1") << end;
    EXPECT_EQ(field(end, "burst-time"), formatDateTimeText(reference.burstTime)) << end;
    EXPECT_NEAR(std::atof(field(end, "height").c_str()), reference.lastHeight, 1.0) << end;
    EXPECT_EQ(field(end, "wind-points"), std::to_string(reference.windPoints)) << end;
}

} // namespace
} // namespace e2e

} // namespace oz
