#pragma once
// A pseudo-terminal standing in for the radiosonde's serial port: we hold the
// sending side, the program under test opens path() as its device.

#include <cstddef>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace oz {

class PtyMaster {
public:
    PtyMaster()
    {
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd >= 0 && ::grantpt(m_fd) == 0 && ::unlockpt(m_fd) == 0)
            m_path = ::ptsname(m_fd);
    }
    ~PtyMaster() { close(); }
    PtyMaster(const PtyMaster&) = delete;
    PtyMaster& operator=(const PtyMaster&) = delete;

    // The device vanishes, as an adapter pulled out.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Every byte written (blocking while the line is full); false on an error.
    [[nodiscard]] bool send(const std::uint8_t* data, std::size_t count) const
    {
        while (count > 0) {
            const ssize_t n = ::write(m_fd, data, count);
            if (n < 0)
                return false;
            data += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }
    [[nodiscard]] bool send(const std::string& bytes) const
    {
        return send(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    // Empty when the pseudo-terminal could not be made.
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

} // namespace oz
