#include "WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "TextFormat.h"

namespace oz {

WholeFile::WholeFile(std::string path) : m_path(std::move(path)) {}

WholeFile::~WholeFile()
{
    discard();
}

std::FILE* WholeFile::open()
{
    discard();
    // A device or a FIFO (or a link to one) is written as it is: renaming a
    // file over it would replace the device node itself.
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_file = std::fopen(m_path.c_str(), "wb");
        return m_file;
    }
    const std::size_t slash = m_path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    // Hidden, and named by process and thread so that no other writer's file
    // is taken; a long name is shortened to stay within the name limit.
    const std::size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000;
    m_temporary = dir + "." + base.substr(0, 200) + formatC(".%ld-%zu.tmp", static_cast<long>(::getpid()), thread);
    ::unlink(m_temporary.c_str()); // left by a killed process of the same id
    const int fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        m_temporary.clear();
        return nullptr;
    }
    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        ::close(fd);
        discard();
    }
    return m_file;
}

bool WholeFile::commit()
{
    if (!m_file)
        return false;
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    // Only the close shows that the last buffered part reached the disk.
    ok = std::fclose(std::exchange(m_file, nullptr)) == 0 && ok;
    if (m_temporary.empty())
        return ok; // written in place
    if (!ok || std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        discard();
        return false;
    }
    m_temporary.clear();
    return true;
}

void WholeFile::discard()
{
    if (m_file)
        std::fclose(std::exchange(m_file, nullptr));
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool writeWholeFile(const std::string& path, const std::string& text, bool* cannotOpen)
{
    WholeFile file(path);
    std::FILE* f = file.open();
    if (cannotOpen)
        *cannotOpen = f == nullptr;
    if (!f)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return file.commit() && written;
}

} // namespace oz
