#include "NeutralTable.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TextFormat.h"

namespace oz {

namespace {

// From above any station down to the top of the highest soundings.
constexpr double kNeutralPressures[] = {1100.0, 1000.0, 850.0, 700.0, 500.0, 300.0, 200.0, 150.0, 100.0, 70.0,
                                        50.0,   30.0,   20.0,  15.0,  10.0,  7.0,   5.0,   3.0,   2.0,   1.0};

} // namespace

CorrectionTable neutralTable()
{
    CorrectionTable t;
    for (const double p : kNeutralPressures) {
        t.pressure[t.count] = p;
        t.factor[t.count] = 1.0;
        ++t.count;
    }
    return t;
}

std::string correctionTableText(const CorrectionTable& table)
{
    std::string text;
    const std::size_t rows = table.count < kTableRows ? table.count : kTableRows;
    for (std::size_t i = 0; i < rows; ++i)
        text += formatC("%-8.1lf %1.3lf\r\n", table.pressure[i], table.factor[i]);
    return text;
}

bool writeTableFileWhole(const CorrectionTable& table, const std::string& path, std::string& error)
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::error_code ec;
    if (fs::is_directory(target, ec)) {
        error = path + " is a folder";
        return false;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A name of our own, created afresh: never an existing file or a link.
    std::string temporary = (folder / ".table-XXXXXX").string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write in " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = correctionTableText(table);
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    int saved = ok ? 0 : errno;
    // Readable by the other accounts of the station (mkstemp gives 0600).
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    if (!ok && saved == 0)
        saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error = "cannot write " + path + ": " + std::strerror(saved);
    }
    return ok;
}

} // namespace oz
