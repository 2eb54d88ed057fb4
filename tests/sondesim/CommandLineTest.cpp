#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "ByteQueue.h"
#include "Frames.h"
#include "Sondesim.h"

namespace oz {

using namespace sondesim;

TEST(SondesimCommandLine, OptionsAreParsed)
{
    Command c;
    std::string error;
    ASSERT_TRUE(parseCommandLine({"--write",
                                  "out/f",
                                  "--station",
                                  "-33.9,18.6,42",
                                  "--date",
                                  "2004/03/05",
                                  "--time",
                                  "07:08:09",
                                  "--seed=42",
                                  "--surface-minutes",
                                  "2.5",
                                  "--burst-hpa",
                                  "10",
                                  "--end-hpa",
                                  "400",
                                  "--sondes",
                                  "4",
                                  "--extended-ptu",
                                  "--extended-gps",
                                  "--ozone-subtype",
                                  "2",
                                  "--no-pressure",
                                  "--no-gps",
                                  "--surface-offset",
                                  "-3"},
                                 c, error))
        << error;
    EXPECT_EQ(c.mode, Mode::Write);
    EXPECT_EQ(c.target, "out/f");
    const Options& o = c.options;
    EXPECT_EQ(o.stationLat, -33.9);
    EXPECT_EQ(o.stationLon, 18.6);
    EXPECT_EQ(o.stationAlt, 42.0);
    EXPECT_EQ(o.year * 10000 + o.month * 100 + o.day, 20040305);
    EXPECT_EQ(o.hour * 10000 + o.minute * 100 + o.second, 70809);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.surfaceMinutes, 2.5);
    EXPECT_EQ(o.burstHpa, 10.0);
    EXPECT_EQ(o.endHpa, 400.0);
    EXPECT_EQ(o.sondes, 4);
    EXPECT_TRUE(o.extendedPtu && o.extendedGps && o.noPressure && o.noGps);
    EXPECT_EQ(o.ozoneSubtype, 2);
    EXPECT_EQ(o.surfaceOffset, -3.0);

    ASSERT_TRUE(parseCommandLine({"--pty", "--speed", "50", "--faults", "0.01"}, c, error)) << error;
    EXPECT_EQ(c.mode, Mode::Pty);
    EXPECT_EQ(c.options.speed, 50.0);
    EXPECT_EQ(c.options.faults, 0.01);
    ASSERT_TRUE(parseCommandLine({"--stream", "/dev/ttyUSB0", "--baud", "9600"}, c, error)) << error;
    EXPECT_EQ(c.mode, Mode::Stream);
    EXPECT_EQ(c.options.baud, 9600);
    ASSERT_TRUE(parseCommandLine({"--help"}, c, error));
    EXPECT_EQ(c.mode, Mode::Help);
}

TEST(SondesimCommandLine, LiveStreamsStartAtThePcClockUnlessDateOrTimeAreGiven)
{
    const std::time_t now = 1781000000; // 2026-06-09 10:13:20 UTC
    struct Case {
        std::vector<std::string> args;
        int date, time; // YYYYMMDD, HHMMSS
    };
    const Case cases[] = {
        {{"--pty"}, 20260609, 101320},
        {{"--stream", "/dev/ttyUSB0"}, 20260609, 101320},
        {{"--pty", "--date", "2004/03/05"}, 20040305, 101320},
        {{"--pty", "--time", "07:08:09"}, 20260609, 70809},
        {{"--pty", "--date", "2004/03/05", "--time", "07:08"}, 20040305, 70800},
        {{"--write", "out/f"}, 20250615, 170000}, // files stay the same whenever they are made
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args.front() + " " + std::to_string(k.args.size()));
        Command c;
        std::string error;
        ASSERT_TRUE(parseCommandLine(k.args, c, error, now)) << error;
        const Options& o = c.options;
        EXPECT_EQ(o.year * 10000 + o.month * 100 + o.day, k.date);
        EXPECT_EQ(o.hour * 10000 + o.minute * 100 + o.second, k.time);
    }
}

TEST(SondesimCommandLine, BadOptionsAreRefusedWithAReason)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--write"},
        {"--bogus", "--pty"},
        {"--write", "f", "--pty"},
        {"--write", "f", "--sondes", "5"},
        {"--write", "f", "--sondes", "two"},
        {"--write", "f", "--ozone-subtype", "3"},
        {"--write", "f", "--station", "40,-105"},
        {"--write", "f", "--date", "2025/02/30"},
        {"--write", "f", "--time", "25:00:00"},
        {"--write", "f", "--burst-hpa", "0"},
        {"--write", "f", "--end-hpa", "5"},
        {"--write", "f", "--surface-minutes", "0.1"},
        {"--write", "f", "--faults", "0.1"},
        {"--pty", "--faults", "0.9"},
        {"--pty", "--speed", "0"},
        {"--pty", "--baud", "1234"},
        {"--pty", "--no-gps=1"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        Command c;
        std::string error;
        EXPECT_FALSE(parseCommandLine(args, c, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(SondesimCommandLine, ProgramExitsWithTwoOnBadOptionsAndListsEveryOptionOnHelp)
{
    const std::string exe = SONDESIM_EXE;
    const int bad = std::system((exe + " --write /tmp/x --sondes 9 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(bad));
    EXPECT_EQ(WEXITSTATUS(bad), 2);

    std::FILE* p = ::popen((exe + " --help").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        text.append(buffer, n);
    const int status = ::pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* option : {"--write",
                               "--stream",
                               "--pty",
                               "--station",
                               "--date",
                               "--time",
                               "--seed",
                               "--surface-minutes",
                               "--burst-hpa",
                               "--end-hpa",
                               "--sondes",
                               "--extended-ptu",
                               "--extended-gps",
                               "--ozone-subtype",
                               "--no-pressure",
                               "--no-gps",
                               "--faults",
                               "--speed",
                               "--surface-offset",
                               "--baud"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

namespace {

// Runs `sondesim --pty ARGS`, reads the stream through the pseudo-terminal
// until the program closes it, and returns every byte.
std::vector<std::uint8_t> readPtyStream(const std::string& args)
{
    std::vector<std::uint8_t> bytes;
    std::FILE* p = ::popen((std::string(SONDESIM_EXE) + " --pty " + args).c_str(), "r");
    if (p == nullptr)
        return bytes;
    char line[256] = {};
    if (std::fgets(line, sizeof line, p) == nullptr) {
        ::pclose(p);
        return bytes;
    }
    std::string path = line;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) {
        termios t{};
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            (void)::tcsetattr(fd, TCSANOW, &t);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 200) < 0)
                break;
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break; // the program closed its side
        }
        ::close(fd);
    }
    ::pclose(p);
    return bytes;
}

struct Scanned {
    std::vector<std::vector<std::uint8_t>> frames;
    std::uint64_t dropped = 0;
};

Scanned scanAll(const std::vector<std::uint8_t>& bytes)
{
    Scanned s;
    bQueue queue(kQueueCapacity);
    std::uint8_t frame[kFrameBufferSize];
    std::size_t at = 0;
    for (;;) {
        while (at < bytes.size() && queue.size() < static_cast<long>(kQueueCapacity) - 1)
            (void)queue.put(bytes[at++]);
        std::size_t length = 0;
        const ScanOutcome outcome = scanFrame(queue, frame, length);
        if (outcome == ScanOutcome::Accepted)
            s.frames.emplace_back(frame, frame + length);
        else if (outcome == ScanOutcome::Dropped)
            ++s.dropped;
        else if (at >= bytes.size())
            break;
    }
    return s;
}

Options ptyOptions()
{
    Options o;
    o.surfaceMinutes = 0.5;
    o.burstHpa = 650.0;
    o.sondes = 2;
    return o;
}

// The flight compared against starts at the default date and time.
const char* kPtyArgs = "--date 2025/06/15 --time 17:00 --surface-minutes 0.5 --burst-hpa 650 --sondes 2 --speed 4000";

} // namespace

TEST(SondesimCommandLine, PtyStreamCarriesTheFlightsFramesInOrder)
{
    const std::vector<std::uint8_t> bytes = readPtyStream(kPtyArgs);
    const Scanned scanned = scanAll(bytes);
    const Flight flight(ptyOptions());
    ASSERT_EQ(scanned.frames.size(), flight.frames().size()) << bytes.size() << " bytes read";
    EXPECT_EQ(scanned.dropped, 0u);
    // Surface phase first; each second PTU, GPS, then ozonesondes 1 and 2; no flight mark.
    const std::uint8_t kinds[] = {1, 2, 3, 3};
    for (std::size_t i = 0; i < scanned.frames.size(); ++i) {
        const auto& f = scanned.frames[i];
        ASSERT_EQ(f[1], kinds[i % 4]) << "frame " << i;
        if (f[1] == 3) {
            ASSERT_EQ(f[4], i % 4 - 1) << "ozonesonde number";
        }
        const FrameBytes& expected = flight.frames()[i].frame;
        ASSERT_TRUE(std::equal(f.begin(), f.end(), expected.bytes.begin(), expected.bytes.begin() + expected.length));
    }
}

TEST(SondesimCommandLine, PtyStreamWithLineFaultsStillYieldsFramesInOrder)
{
    const std::vector<std::uint8_t> bytes = readPtyStream(std::string(kPtyArgs) + " --faults 0.002");
    const Scanned scanned = scanAll(bytes);
    const Flight flight(ptyOptions());
    EXPECT_GT(scanned.dropped, 0u);
    EXPECT_GT(scanned.frames.size(), flight.frames().size() * 8 / 10);
    EXPECT_LT(scanned.frames.size(), flight.frames().size());
    // Every accepted frame is one of the flight's, in the flight's order.
    std::size_t j = 0;
    for (const auto& f : scanned.frames) {
        while (j < flight.frames().size() &&
               !std::equal(f.begin(), f.end(), flight.frames()[j].frame.bytes.begin(),
                           flight.frames()[j].frame.bytes.begin() + flight.frames()[j].frame.length))
            ++j;
        ASSERT_LT(j, flight.frames().size()) << "a frame the flight never had was accepted";
        ++j;
    }
}

TEST(SondesimLineFaults, RateZeroPassesEverythingAndFaultsAreTheThreeKinds)
{
    std::vector<std::uint8_t> in(100000, 0x55);
    std::vector<std::uint8_t> out;
    LineFaults none(0.0, 1);
    none.apply(in.data(), in.size(), out);
    EXPECT_EQ(out, in);

    LineFaults some(0.03, 1);
    some.apply(in.data(), in.size(), out);
    std::size_t stray = 0, corrupted = 0;
    for (const std::uint8_t b : out) {
        stray += b == 0x01;
        corrupted += b != 0x01 && b != 0x55;
    }
    const double third = 0.01 * static_cast<double>(in.size());
    EXPECT_NEAR(static_cast<double>(stray), third, 0.2 * third);
    EXPECT_NEAR(static_cast<double>(corrupted), third, 0.2 * third);
    const double dropped =
        static_cast<double>(in.size()) + static_cast<double>(stray) - static_cast<double>(out.size());
    EXPECT_NEAR(dropped, third, 0.2 * third);
}

} // namespace oz
