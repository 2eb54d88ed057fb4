#pragma once
// What the end-to-end tests share: child processes followed line by line,
// a scratch folder, raw logs read back as frames, sondesim's own flight.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace oz {

namespace e2e {

using Bytes = std::vector<std::uint8_t>;
using Millis = std::chrono::milliseconds;

// A program started with its standard output on a pipe and its standard error
// in a file. Killed (SIGKILL) and reaped when destroyed.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { kill(); }

    [[nodiscard]] bool start(const std::vector<std::string>& argv, const std::string& stderrPath);
    // The next line of standard output; nullopt at its end or when the time is up.
    [[nodiscard]] std::optional<std::string> readLine(Millis timeout);
    // Reads lines until one starts with prefix (returned) or the time is up.
    [[nodiscard]] std::optional<std::string> waitFor(const std::string& prefix, Millis timeout);
    // The exit status (128 + signal when killed by one); nullopt when still
    // running after the timeout. Standard output is read meanwhile.
    [[nodiscard]] std::optional<int> wait(Millis timeout);
    void kill();
    // SIGTERM, and SIGKILL when it has not ended within a few seconds.
    void stop();
    [[nodiscard]] bool running() const { return m_pid > 0; }
    // Every line read so far, for failure messages.
    [[nodiscard]] const std::string& transcript() const { return m_transcript; }

private:
    bool drain(int timeoutMs);

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    std::string m_transcript;
    bool m_eof = false;
};

// Runs a program to its end; its standard output in out.
[[nodiscard]] std::optional<int> runProgram(const std::vector<std::string>& argv, std::string& out, Millis timeout);

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct RawLog {
    std::vector<Bytes> frames;    // in order, without the flight marks
    std::vector<double> times;    // each frame's time
    std::size_t marks = 0;        // flight marks
    std::size_t markPosition = 0; // frames before the first flight mark
    std::size_t unreadable = 0;   // lines that did not parse
    bool opened = false;
};
[[nodiscard]] RawLog readRawLog(const std::string& path);

// Lines of a text file: all of them, and the empty ones.
struct LineCount {
    std::size_t lines = 0;
    std::size_t empty = 0;
};
[[nodiscard]] LineCount countLines(const std::string& path);

// Frames of one instrument: 1/4 PTU, 2/5 GPS, 3 ozone.
[[nodiscard]] std::size_t countKind(const std::vector<Bytes>& frames, std::initializer_list<std::uint8_t> kinds);

// sondesim's options of a test flight, as command-line arguments.
[[nodiscard]] std::vector<std::string> simArgs(std::uint64_t seed, double surfaceMinutes, double burstHpa,
                                               double endHpa);

// The columns of the batch summary of ozproc, per ozonesonde.
struct Columns {
    std::vector<double> measured;
    std::vector<double> total;
};
[[nodiscard]] Columns parseBatchColumns(const std::string& summary);

// Whether small is a subsequence of big, element by element.
[[nodiscard]] bool isSubsequence(const std::vector<Bytes>& small, const std::vector<Bytes>& big);

[[nodiscard]] std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

} // namespace e2e

} // namespace oz
