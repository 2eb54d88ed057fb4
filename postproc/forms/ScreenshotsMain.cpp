// ozproc-screenshots: every ozproc window with a simulated flight imported, as PNG files. A developer program: it
// links the simulator, so it is built beside the programs and never installed.
// `ozproc --screenshots DIR` starts it in a build tree.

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
    // ozproc hands its own arguments over unchanged.
    if (!args.empty() && args[0] == "--screenshots")
        args.erase(args.begin());
    if (args.size() != 1) {
        std::fputs("usage: ozproc-screenshots DIR (or ozproc --screenshots DIR in a build tree)\n", stderr);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SafeApplication app(argc, argv);
    return renderOzprocScreenshots(args[0]) ? 0 : 1;
}
