// o3-screenshots: every o3 window with a simulated flight run through it, as PNG files. A developer program: it
// links the simulator, so it is built beside the programs and never installed.
// `o3 --screenshots DIR` starts it in a build tree.

#include "SafeApplication.h"
#include "Screenshots.h"

int main(int argc, char** argv)
{
    return oz::screenshotProgramMain(argc, argv, "o3", oz::renderO3Screenshots);
}
