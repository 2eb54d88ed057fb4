// ozproc-screenshots: every ozproc window with a simulated flight imported, as PNG files. A developer program: it
// links the simulator, so it is built beside the programs and never installed.
// `ozproc --screenshots DIR` starts it in a build tree.

#include "SafeApplication.h"
#include "Screenshots.h"

int main(int argc, char** argv)
{
    return oz::screenshotProgramMain(argc, argv, "ozproc", oz::renderOzprocScreenshots);
}
