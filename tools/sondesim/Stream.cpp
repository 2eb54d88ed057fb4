#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "Random.h"
#include "Sondesim.h"

namespace oz {

namespace sondesim {

namespace {

constexpr std::uint64_t kFaultStream = 99;
constexpr auto kDrainLimit = std::chrono::seconds(10);
constexpr int kQuietChecks = 15; // 20 ms each

// A receiver that dies leaves a pseudo-terminal in exclusive mode while we
// hold its other side; a real device drops the mode on the receiver's last
// close. So while the line stays full (nobody reads), the mode is dropped and
// a restarted receiver can open the line again.
void waitWritable(int fd, int exclusiveHolder)
{
    if (exclusiveHolder < 0)
        return;
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready != 0)
            return; // writable, or an error the write reports
        (void)::ioctl(exclusiveHolder, TIOCNXCL);
    }
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t count, int exclusiveHolder, std::string& error)
{
    while (count > 0) {
        waitWritable(fd, exclusiveHolder);
        const ssize_t n = ::write(fd, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            (void)::poll(&p, 1, 100);
            continue;
        }
        error = std::string("write failed: ") + std::strerror(n < 0 ? errno : EIO);
        return false;
    }
    return true;
}

speed_t baudConstant(int baud)
{
    switch (baud) {
    case 300:
        return B300;
    case 600:
        return B600;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B1200;
    }
}

// 8 data bits, no parity, 1 stop bit, no translation of any byte.
bool makeRaw(int fd, int baud)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL;
    ::cfsetispeed(&t, baudConstant(baud));
    ::cfsetospeed(&t, baudConstant(baud));
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

LineFaults::LineFaults(double rate, std::uint64_t seed) : m_rate(rate), m_state(seed ^ 0x5DEECE66Dull) {}

void LineFaults::apply(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out)
{
    out.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const double u = static_cast<double>(splitMix64(m_state) >> 11) * 0x1.0p-53;
        if (u >= m_rate) {
            out.push_back(bytes[i]);
            continue;
        }
        const std::uint64_t r = splitMix64(m_state);
        switch (r % 3) {
        case 0: // a corrupted byte: at least one bit flipped
            out.push_back(static_cast<std::uint8_t>(bytes[i] ^ (1u + (r >> 8) % 255u)));
            break;
        case 1: // a dropped byte
            break;
        default: // a stray start byte before it
            out.push_back(kStartByte);
            out.push_back(bytes[i]);
            break;
        }
    }
}

bool streamFlight(const Options& options, int fd, std::string& error, int exclusiveHolder)
{
    if (!validateOptions(options, error))
        return false;
    const Flight flight(options);
    LineFaults faults(options.faults, options.seed + kFaultStream);
    std::vector<std::uint8_t> line;
    const auto start = std::chrono::steady_clock::now();
    for (const SimFrame& f : flight.frames()) {
        const auto due =
            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double, std::milli>(static_cast<double>(f.ms) / options.speed));
        std::this_thread::sleep_until(due);
        const std::uint8_t* data = f.frame.bytes.data();
        std::size_t count = f.frame.length;
        if (options.faults > 0.0) {
            faults.apply(data, count, line);
            data = line.data();
            count = line.size();
        }
        if (!writeAll(fd, data, count, exclusiveHolder, error))
            return false;
    }
    return true;
}

bool streamToDevice(const Options& options, const std::string& device, std::string& error)
{
    const int fd = ::open(device.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + device + ": " + std::strerror(errno);
        return false;
    }
    if (::isatty(fd) != 0 && !makeRaw(fd, options.baud)) {
        error = "cannot set up the serial line " + device;
        ::close(fd);
        return false;
    }
    const bool ok = streamFlight(options, fd, error);
    if (::isatty(fd) != 0)
        (void)::tcdrain(fd);
    ::close(fd);
    return ok;
}

bool streamToPty(const Options& options, std::FILE* out, std::string& error)
{
    if (!validateOptions(options, error))
        return false;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0)
            ::close(master);
        return false;
    }
    const char* name = ::ptsname(master);
    if (name == nullptr) {
        error = "cannot name the pseudo-terminal";
        ::close(master);
        return false;
    }
    const std::string path = name;
    // Holding the other side open keeps the line up while no receiver is
    // attached (bytes wait in it instead of being lost), and sets it raw so the
    // line discipline passes every byte unchanged.
    const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0 || !makeRaw(slave, options.baud)) {
        error = "cannot set up " + path;
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return false;
    }
    std::fprintf(out, "%s\n", path.c_str());
    std::fflush(out);
    const bool ok = streamFlight(options, master, error, slave);
    // Give the receiver time to take the last bytes before the line goes down:
    // bytes pass the pseudo-terminal asynchronously, so its input must stay
    // empty for a while, not just once.
    const auto limit = std::chrono::steady_clock::now() + kDrainLimit;
    int quiet = 0;
    while (ok && quiet < kQuietChecks && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int waiting = 0;
        if (::ioctl(slave, FIONREAD, &waiting) != 0)
            break;
        quiet = waiting > 0 ? 0 : quiet + 1;
    }
    ::close(slave);
    ::close(master);
    return ok;
}

} // namespace sondesim

} // namespace oz
