// o3: the acquisition program. Its command-line modes (--replay, --help) run
// here without windows; anything else is the windows' business.

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "Launch.h"
#include "Replay.h"

using namespace oz;

int main(int argc, char** argv)
{
    std::setlocale(LC_NUMERIC, "C");
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0].rfind("--", 0) == 0 && args[0] != "--screenshots")
        return o3Command(args, stdout, stderr);
    return runWindowsProgram("o3", "o3-windows", argc, argv);
}
