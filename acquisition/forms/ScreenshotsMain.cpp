// o3-screenshots: every o3 window with a simulated flight run through it, as PNG files. A developer program: it
// links the simulator, so it is built beside the programs and never installed.
// `o3 --screenshots DIR` starts it in a build tree.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SafeApplication.h"
#include "Screenshots.h"

using namespace oz;

int main(int argc, char** argv)
{
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::string> args(argv + 1, argv + argc);
    // o3 hands its own arguments over unchanged.
    if (!args.empty() && args[0] == "--screenshots")
        args.erase(args.begin());
    if (args.size() != 1) {
        std::fputs("usage: o3-screenshots DIR (or o3 --screenshots DIR in a build tree)\n", stderr);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SafeApplication app(argc, argv);
    return renderO3Screenshots(args[0]) ? 0 : 1;
}
