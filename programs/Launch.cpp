#include "Launch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

namespace oz {

namespace fs = std::filesystem;

std::string findWindowsProgram(const std::string& self, const std::string& name)
{
    const fs::path dir = fs::path(self).parent_path();
    for (const fs::path& p : {dir / name, (dir / OZ_BIN_TO_LIBEXEC / name).lexically_normal()}) {
        if (::access(p.c_str(), X_OK) == 0)
            return p.string();
    }
    return {};
}

int runWindowsProgram(const char* programName, const std::string& windowsName, int argc, char** argv)
{
    // Our own file, not argv[0]: a name found on PATH or a symlink says nothing
    // about where the installation is.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const std::string path = ec ? std::string() : findWindowsProgram(self.string(), windowsName);
    if (path.empty()) {
        std::fprintf(stderr, "%s: the windows are not installed (%s not found beside %s or in its libexec folder)\n",
                     programName, windowsName.c_str(), ec ? "this program" : self.c_str());
        return 1;
    }
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    ::execv(path.c_str(), args.data());
    std::fprintf(stderr, "%s: cannot start %s: %s\n", programName, path.c_str(), std::strerror(errno));
    return 1;
}

} // namespace oz
