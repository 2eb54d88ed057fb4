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

namespace {

// Our own file, not argv[0]: a name found on PATH or a symlink says nothing
// about where the installation is. Empty when it cannot be read.
fs::path selfPath()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
}

int execProgram(const char* programName, const std::string& path, int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    ::execv(path.c_str(), args.data());
    std::fprintf(stderr, "%s: cannot start %s: %s\n", programName, path.c_str(), std::strerror(errno));
    return 1;
}

} // namespace

int runWindowsProgram(const char* programName, const std::string& windowsName, int argc, char** argv)
{
    const fs::path self = selfPath();
    const std::string path = self.empty() ? std::string() : findWindowsProgram(self.string(), windowsName);
    if (path.empty()) {
        std::fprintf(stderr, "%s: the windows are not installed (%s not found beside %s or in its libexec folder)\n",
                     programName, windowsName.c_str(), self.empty() ? "this program" : self.c_str());
        return 1;
    }
    return execProgram(programName, path, argc, argv);
}

int runDeveloperProgram(const char* programName, const std::string& name, int argc, char** argv)
{
    const fs::path self = selfPath();
    const fs::path path = self.parent_path() / name;
    if (self.empty() || ::access(path.c_str(), X_OK) != 0) {
        std::fprintf(stderr,
                     "%s: this mode is a developer tool and is not installed; build the %s target and run it from "
                     "the build tree (%s not found beside %s)\n",
                     programName, name.c_str(), name.c_str(), self.empty() ? "this program" : self.c_str());
        return 1;
    }
    return execProgram(programName, path.string(), argc, argv);
}

} // namespace oz
