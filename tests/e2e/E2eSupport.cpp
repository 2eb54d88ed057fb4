#include "E2eSupport.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RawLog.h"
#include "RawLogReader.h"

extern char** environ;

namespace oz {

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

int statusCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

bool Child::start(const std::vector<std::string>& argv, const std::string& stderrPath)
{
    kill();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    m_pid = pid;
    m_out = pipeFds[0];
    m_buffer.clear();
    m_transcript.clear();
    m_eof = false;
    return true;
}

bool Child::drain(int timeoutMs)
{
    if (m_out < 0 || m_eof)
        return false;
    pollfd p{m_out, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready <= 0)
        return false;
    char chunk[4096];
    const ssize_t n = ::read(m_out, chunk, sizeof chunk);
    if (n <= 0) {
        if (n < 0 && errno == EINTR)
            return true;
        m_eof = true;
        return false;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    m_transcript.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> Child::readLine(Millis timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (const auto nl = m_buffer.find('\n'); nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        if (m_eof || m_out < 0)
            return std::nullopt;
        const int left = remainingMs(deadline);
        if (left == 0)
            return std::nullopt;
        (void)drain(left);
    }
}

std::optional<std::string> Child::waitFor(const std::string& prefix, Millis timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const int left = remainingMs(deadline);
        const auto line = readLine(Millis(left));
        if (!line)
            return std::nullopt;
        if (line->rfind(prefix, 0) == 0)
            return line;
        if (left == 0)
            return std::nullopt;
    }
}

std::optional<int> Child::wait(Millis timeout)
{
    if (m_pid <= 0)
        return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            while (drain(0)) {
            }
            return statusCode(status);
        }
        if (r < 0 && errno != EINTR) {
            m_pid = -1;
            return std::nullopt;
        }
        if (remainingMs(deadline) == 0)
            return std::nullopt;
        // Keep the pipe empty so the child never blocks on its output.
        if (!drain(10))
            std::this_thread::sleep_for(Millis(10));
    }
}

void Child::stop()
{
    // A server killed outright leaves its lock and socket files behind.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        if (wait(Millis(5000)))
            return;
    }
    kill();
}

void Child::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    if (m_out >= 0) {
        while (drain(0)) {
        }
        ::close(m_out);
        m_out = -1;
    }
}

std::optional<int> runProgram(const std::vector<std::string>& argv, std::string& out, Millis timeout)
{
    Child child;
    const std::string errPath = std::filesystem::temp_directory_path() / ("e2e-stderr-" + std::to_string(::getpid()));
    if (!child.start(argv, errPath))
        return std::nullopt;
    const auto status = child.wait(timeout);
    child.kill();
    out = child.transcript();
    const std::string err = readText(errPath);
    if (!err.empty())
        out += err;
    std::error_code ec;
    std::filesystem::remove(errPath, ec);
    return status;
}

ScratchDir::ScratchDir(const std::string& name)
{
    std::string clean = name;
    for (char& c : clean) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    std::string pattern = (std::filesystem::temp_directory_path() / ("oz-e2e-" + clean + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr)
        m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

RawLog readRawLog(const std::string& path)
{
    RawLog log;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return log;
    log.opened = true;
    Bytes buffer(kRawReadBufferSize);
    double time = 0.0;
    std::size_t count = 0;
    RawLogReader reader(f, RawLogDialect::Strict);
    RawLogRecord record;
    while (true) {
        if (reader.next(buffer, record) != RawLogStep::Record) {
            if (reader.atEnd())
                break;
            ++log.unreadable;
            continue;
        }
        time = record.time;
        count = record.bytes.size();
        if (count < 2) {
            if (log.marks++ == 0)
                log.markPosition = log.frames.size();
            continue;
        }
        log.frames.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
        log.times.push_back(time);
    }
    std::fclose(f);
    return log;
}

LineCount countLines(const std::string& path)
{
    LineCount c;
    std::istringstream in(readText(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++c.lines;
        if (line.empty())
            ++c.empty;
    }
    return c;
}

std::size_t countKind(const std::vector<Bytes>& frames, std::initializer_list<std::uint8_t> kinds)
{
    std::size_t n = 0;
    for (const Bytes& f : frames) {
        for (const std::uint8_t k : kinds)
            n += f.size() > 1 && f[1] == k;
    }
    return n;
}

std::vector<std::string> simArgs(std::uint64_t seed, double surfaceMinutes, double burstHpa, double endHpa)
{
    auto num = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    // A fixed start, so the stream and the files written for comparison are one flight.
    return {"--date",
            "2025/06/15",
            "--time",
            "17:00",
            "--sondes",
            "2",
            "--seed",
            std::to_string(seed),
            "--surface-minutes",
            num(surfaceMinutes),
            "--burst-hpa",
            num(burstHpa),
            "--end-hpa",
            num(endHpa)};
}

Columns parseBatchColumns(const std::string& summary)
{
    Columns c;
    std::istringstream in(summary);
    std::string line;
    while (std::getline(in, line)) {
        double v = 0.0;
        if (std::sscanf(line.c_str(), "  Measured = %lf", &v) == 1)
            c.measured.push_back(v);
        else if (std::sscanf(line.c_str(), "  Total = %lf", &v) == 1)
            c.total.push_back(v);
    }
    return c;
}

bool isSubsequence(const std::vector<Bytes>& small, const std::vector<Bytes>& big)
{
    std::size_t j = 0;
    for (const Bytes& s : small) {
        while (j < big.size() && big[j] != s)
            ++j;
        if (j == big.size())
            return false;
        ++j;
    }
    return true;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace e2e

} // namespace oz
