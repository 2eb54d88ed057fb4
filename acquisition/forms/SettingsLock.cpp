#include "SettingsLock.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace oz {

SettingsLock::~SettingsLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SettingsLock::Outcome SettingsLock::acquire(const std::string& settingsFile)
{
    const std::string path = lockPath(settingsFile);
    // The settings folder is made on first write; the lock comes first.
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ignored);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Outcome::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Outcome::HeldByAnother : Outcome::Unavailable;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return Outcome::Held;
}

std::string settingsInUseMessage(const std::string& settingsFile)
{
    return "Another o3 is already running with the settings file\n" + settingsFile +
           "\nClose that one first, or start this one with another settings file.";
}

} // namespace oz
