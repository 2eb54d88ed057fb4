// The operator's workspace under a real window manager: Xvfb with openbox,
// at a laptop's 1366 x 768 and at 1920 x 1080. A live sounding flies through
// it; the flight view, once closed, comes back with the alarm of a stream
// that stopped; no window's frame leaves the screen, not even after a resume
// with a layout saved on the larger screen.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "E2eFixture.h"

namespace oz {

namespace e2e {
namespace {

constexpr std::uint64_t kSeed = 17;
// About 2 s of surface phase and 10 s of ascent at the stream's speed.
const std::vector<std::string> kFlight = simArgs(kSeed, 5, 300, 500);
constexpr const char* kSpeed = "150";
// A stream silent this long raises its alarm (red age), s; and some to spare.
constexpr Millis kAlarmWait{45000};

// An X server of its own, managed by openbox.
class Display {
public:
    ~Display() { stop(); }

    void start(const std::string& size, const ScratchDir& dir)
    {
        ASSERT_TRUE(m_server.start(
            {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp", "-nolisten", "unix"},
            dir.file("xvfb-" + size + ".err")))
            << "Xvfb is needed (scripts/deps.sh installs it)";
        const auto number = m_server.readLine(Millis(15000));
        ASSERT_TRUE(number && !number->empty()) << readText(dir.file("xvfb-" + size + ".err"));
        setenv("DISPLAY", (":" + *number).c_str(), 1);
        // openbox runs its start-up command once it manages the screen.
        ASSERT_TRUE(m_manager.start({"/usr/bin/openbox", "--sm-disable", "--startup", "/bin/echo managing"},
                                    dir.file("openbox-" + size + ".err")))
            << "openbox is needed (scripts/deps.sh installs it)";
        ASSERT_TRUE(m_manager.waitFor("managing", Millis(15000))) << readText(dir.file("openbox-" + size + ".err"));
    }

    void stop()
    {
        m_manager.stop();
        m_server.stop();
    }

private:
    Child m_server;
    Child m_manager;
};

class Workspace : public LiveFlight {
protected:
    void SetUp() override
    {
        LiveFlight::SetUp();
        for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"}) {
            const char* v = std::getenv(name);
            m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        // The operator's windows go to the X server; the layout to a settings folder of the test.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    }

    void TearDown() override
    {
        LiveFlight::TearDown();
        display.stop();
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // QSerialPort puts the line into exclusive mode; a killed o3 leaves it on
    // until sondesim's full line drops it.
    void waitForTheLine()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const int fd = ::open(ptyDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            ASSERT_EQ(errno, EBUSY) << ptyDevice << ": " << std::strerror(errno);
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the killed program's exclusive mode stays on";
            std::this_thread::sleep_for(Millis(50));
        }
    }

    Display display;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(Workspace, AnAlarmBringsTheFlightViewBackAndNoWindowLeavesTheScreen)
{
    writeSimFlight(kFlight);
    if (HasFatalFailure())
        return;

    // A laptop: the surface phase starts with plots and a monitor open.
    display.start("1366x768", dir);
    if (HasFatalFailure())
        return;
    std::vector<std::string> options = newFlightOptions(base, 90);
    options.insert(options.end(), {"--check-frames", "--open-plots"});
    startOperator(options, "laptop.err");
    if (HasFatalFailure())
        return;
    startStream(kFlight, {"--speed", kSpeed});
    if (HasFatalFailure())
        return;
    expectLine("phase surface", kStartTimeout);
    EXPECT_EQ(expectLine("frames start", Millis(10000)), "frames start ok");
    expectLine("phase flight", Millis(30000));
    // Launched: the flight is one to resume.
    expectLine("launch ", Millis(30000));
    op.kill();
    display.stop();
    waitForTheLine();
    if (HasFatalFailure())
        return;

    // The station's big screen: the flight resumed there, an ozone plot
    // floated at its far corner, the layout saved.
    display.start("1920x1080", dir);
    if (HasFatalFailure())
        return;
    startOperator({"--resume", "--float-plot", "--timeout", "60"}, "station.err");
    if (HasFatalFailure())
        return;
    expectLine("resumed ", kStartTimeout);
    EXPECT_EQ(expectLine("layout saved", Millis(10000)), "layout saved 1");
    op.kill();
    display.stop();
    waitForTheLine();
    if (HasFatalFailure())
        return;

    // Back on the laptop with that layout: resumed, the flight view closed,
    // the stream runs out and stops.
    display.start("1366x768", dir);
    if (HasFatalFailure())
        return;
    startOperator({"--resume", "--check-frames", "--open-plots", "--close-flight-view", "--await-alarm", "--quiet", "3",
                   "--timeout", "100"},
                  "resumed.err");
    if (HasFatalFailure())
        return;
    expectLine("resumed ", kStartTimeout);
    EXPECT_EQ(expectLine("flight view closed", Millis(10000)), "flight view closed visible 0");
    EXPECT_EQ(expectLine("frames resumed", Millis(10000)), "frames resumed ok");
    const std::string alarm = expectLine("alarm ", kAlarmWait);
    EXPECT_NE(alarm.find("No data from"), std::string::npos) << alarm;
    EXPECT_EQ(expectLine("frames alarm", Millis(10000)), "frames alarm ok");
    const std::string view = expectLine("view ", Millis(10000));
    EXPECT_EQ(view.rfind("view 1 status ALARM", 0), 0u) << view;
    expectLine("end ", Millis(10000));
    // End clears the live state: no port warning, no alarm, no stream age.
    const std::string after = expectLine("after end", Millis(10000));
    EXPECT_EQ(after.find("Serial port"), std::string::npos) << after;
    EXPECT_NE(after.find("banner [] status [] ages PTU | \u2014 GPS | \u2014"), std::string::npos) << after;
    EXPECT_EQ(operatorStatus(Millis(10000)), 0) << op.transcript();
}

} // namespace
} // namespace e2e

} // namespace oz
