#pragma once
// A live sounding: sondesim streams into a pseudo-terminal and the scripted
// operator runs the o3 windows on it. Every child is killed at the end of the
// test, whatever path it took.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "ProfileFile.h"

namespace oz {

namespace e2e {

inline constexpr Millis kStartTimeout{15000};

class LiveFlight : public testing::Test {
protected:
    LiveFlight() : dir(testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        ini = dir.file("o3.ini");
        base = dir.file("flight");
        // The workspace keeps its layout per user: here, in the test's folder.
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        // No device until the stream is up: the operator waits for the port.
        EXPECT_TRUE(ProfileWriteString("ports", "COM1", dir.file("no-port-yet"), ini));
    }

    void TearDown() override
    {
        op.kill();
        sim.kill();
    }

    // sondesim --write with the stream's options: the frames it sends, the
    // configuration the operator types in, the truth.
    void writeSimFlight(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv{SONDESIM_EXE, "--write", dir.file("sim")};
        argv.insert(argv.end(), options.begin(), options.end());
        std::string out;
        const auto status = runProgram(argv, out, Millis(30000));
        ASSERT_EQ(status, 0) << out;
        sent = readRawLog(dir.file("sim.raw"));
        ASSERT_TRUE(sent.opened);
        ASSERT_EQ(sent.marks, 1u);
        ASSERT_GT(sent.frames.size(), 100u);
    }

    // sondesim --pty; COM1 of the settings names its pseudo-terminal. The
    // operator, started before, presses Start as soon as it sees the port, so
    // the stream is read from its first frame on.
    void startStream(const std::vector<std::string>& options, const std::vector<std::string>& streamOptions)
    {
        std::vector<std::string> argv{SONDESIM_EXE, "--pty"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), streamOptions.begin(), streamOptions.end());
        ASSERT_TRUE(sim.start(argv, dir.file("sondesim.err")));
        const auto device = sim.readLine(kStartTimeout);
        ASSERT_TRUE(device && device->rfind("/dev/", 0) == 0) << readText(dir.file("sondesim.err"));
        EXPECT_TRUE(ProfileWriteString("ports", "COM1", *device, ini));
        ptyDevice = *device;
    }

    void startOperator(const std::vector<std::string>& options, const std::string& errName = "operator.err")
    {
        std::vector<std::string> argv{O3_OPERATOR_EXE, ini};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(op.start(argv, dir.file(errName)));
        m_opErr = errName;
        ASSERT_TRUE(op.waitFor("ready", kStartTimeout)) << op.transcript() << readText(dir.file(errName));
    }

    // The operator's options for a new flight typed from sondesim's configuration.
    // Next is pressed once the frames of sondesim's surface phase are in
    // (nextAfter of them, all by default).
    [[nodiscard]] std::vector<std::string> newFlightOptions(const std::string& flightBase, double timeoutSeconds,
                                                            std::size_t nextAfter = 0) const
    {
        return {"--flight-config",
                dir.file("sim.cfg"),
                "--base",
                flightBase,
                "--next-after-frames",
                std::to_string(nextAfter > 0 ? nextAfter : sent.markPosition),
                "--quiet",
                "3",
                "--timeout",
                std::to_string(static_cast<int>(timeoutSeconds))};
    }

    // The next line of the operator starting with prefix.
    std::string expectLine(const std::string& prefix, Millis timeout)
    {
        const auto line = op.waitFor(prefix, timeout);
        EXPECT_TRUE(line) << "no '" << prefix << "' from the operator:\n"
                          << op.transcript() << readText(dir.file(m_opErr));
        return line.value_or(std::string());
    }

    // Waits for the operator to exit; its status.
    int operatorStatus(Millis timeout)
    {
        const auto status = op.wait(timeout);
        EXPECT_TRUE(status) << "the operator did not exit:\n" << op.transcript();
        return status.value_or(-1);
    }

    // A value after "key " in the operator's end line.
    static std::string field(const std::string& line, const std::string& key)
    {
        const std::string k = " " + key + " ";
        const auto at = line.find(k);
        if (at == std::string::npos)
            return {};
        const auto from = at + k.size();
        // Times hold one space: "yyyy/mm/dd hh:nn:ss.zzz".
        auto end = line.find(' ', from);
        if (end != std::string::npos && end - from == 10 && line[from + 4] == '/')
            end = line.find(' ', end + 1);
        return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }

    ScratchDir dir;
    std::string ini;
    std::string base;
    std::string ptyDevice;
    RawLog sent; // the frames sondesim sends, in order
    Child sim;
    Child op;

private:
    std::string m_opErr = "operator.err";
};

} // namespace e2e

} // namespace oz
