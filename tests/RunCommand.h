#pragma once
// A command run through the shell, its standard output and error together,
// for tests of the programs as a user starts them.

#include <array>
#include <cstdio>
#include <string>

#include <sys/wait.h>

namespace oz::test {

struct CommandOutput {
    int status = -1; // exit status; -1 when it did not exit
    std::string output;
};

inline CommandOutput runCommand(const std::string& command)
{
    CommandOutput r;
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0)
        r.output.append(buffer.data(), n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace oz::test
