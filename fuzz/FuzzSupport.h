#pragma once
// Helpers shared by the fuzz targets: a per-process temporary file that the
// readers under test open by path.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace oz {

class FuzzFile {
public:
    explicit FuzzFile(const char* tag)
        : m_path(std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/ozfuzz-" +
                 std::to_string(::getpid()) + "-" + tag)
    {
    }
    ~FuzzFile() { std::remove(m_path.c_str()); }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    // Replaces the file's content; the path stays the same for the whole run.
    const std::string& write(const std::uint8_t* data, std::size_t size)
    {
        std::FILE* f = std::fopen(m_path.c_str(), "wb");
        if (f) {
            if (size > 0)
                (void)std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        return m_path;
    }

    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace oz
