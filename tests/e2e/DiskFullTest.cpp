// The flight's files on a device that fills up during the sounding: o3 shows
// its warning and goes on acquiring; nothing crashes.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/mount.h>
#include <unistd.h>

#include "E2eFixture.h"

namespace oz {

namespace e2e {
namespace {

constexpr std::uint64_t kSeed = 17;
const std::vector<std::string> kFlight = simArgs(kSeed, 6, 500, 650);

class DiskFull : public LiveFlight {
protected:
    void TearDown() override
    {
        LiveFlight::TearDown();
        if (m_mounted)
            (void)::umount2(m_full.c_str(), MNT_DETACH);
    }

    // A folder whose files cannot grow: a small tmpfs when mounting is
    // allowed, else the flight's files as links to /dev/full.
    std::string fullFolder()
    {
        m_full = dir.file("full");
        std::filesystem::create_directory(m_full);
        if (::mount("tmpfs", m_full.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") == 0) {
            m_mounted = true;
            return m_full;
        }
        m_mountError = std::strerror(errno);
        if (::access("/dev/full", W_OK) != 0)
            return {};
        for (const char* ext : {".raw", ".ptu", ".gps", ".o3", ".wnd"})
            std::filesystem::create_symlink("/dev/full", m_full + "/flight" + ext);
        return m_full;
    }

    std::string m_full;
    std::string m_mountError;
    bool m_mounted = false;
};

TEST_F(DiskFull, RawLogWriteFailureWarnsAndAcquisitionGoesOn)
{
    const std::string folder = fullFolder();
    if (folder.empty())
        GTEST_SKIP() << "neither a tmpfs can be mounted (" << m_mountError << ") nor /dev/full written";
    writeSimFlight(kFlight);
    if (HasFatalFailure())
        return;
    startOperator(newFlightOptions(folder + "/flight", 60));
    if (HasFatalFailure())
        return;
    startStream(kFlight, {"--speed", "200"});
    if (HasFatalFailure())
        return;
    expectLine("phase surface", kStartTimeout);
    const std::string warning = expectLine("warning Unable to write to the raw data file:", Millis(40000));
    EXPECT_NE(warning.find(folder + "/flight.raw"), std::string::npos) << warning;
    EXPECT_NE(warning.find("Acquisition goes on"), std::string::npos) << warning;
    expectLine("launch ", Millis(40000));
    const std::string end = expectLine("end ", Millis(40000));
    EXPECT_EQ(operatorStatus(Millis(10000)), 0) << op.transcript();
    EXPECT_EQ(sim.wait(Millis(15000)), 0);
    // Every frame was still taken in and processed.
    EXPECT_EQ(field(end, "frames"), std::to_string(sent.frames.size())) << end;
    EXPECT_EQ(field(end, "check-failures"), "0") << end;
    if (m_mounted) {
        // What did reach the file is the start of the stream; only the last
        // line may have been cut short where the device filled up.
        const RawLog got = readRawLog(folder + "/flight.raw");
        EXPECT_EQ(got.unreadable, 0u);
        ASSERT_FALSE(got.frames.empty());
        ASSERT_LT(got.frames.size(), sent.frames.size());
        const std::size_t last = got.frames.size() - 1;
        for (std::size_t i = 0; i < last; ++i)
            ASSERT_EQ(got.frames[i], sent.frames[i]) << "frame " << i;
        const Bytes& cut = got.frames[last];
        ASSERT_LE(cut.size(), sent.frames[last].size());
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), sent.frames[last].begin())) << "frame " << last;
    }
}

} // namespace
} // namespace e2e

} // namespace oz
