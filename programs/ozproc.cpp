// ozproc: the post-processor. --batch runs here without windows; anything
// else is the windows' business.

#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Batch.h"
#include "Launch.h"

using namespace oz;

int main(int argc, char** argv)
{
    std::setlocale(LC_NUMERIC, "C");
    if (argc >= 2 && std::strcmp(argv[1], "--batch") == 0) {
        const std::vector<std::string> args(argv + 2, argv + argc);
        // The quick-look is drawn with the window toolkit: its program runs
        // the whole batch (same arguments), offscreen.
        if (batchNeedsDrawing(args)) {
            static_cast<void>(runWindowsProgram("ozproc", "ozproc-windows", argc, argv));
            std::fputs("ozproc: --export report needs ozproc-windows to draw its pages; nothing was exported\n",
                       stderr);
            return kBatchUsageOrLoad;
        }
        return runBatch(args, std::cout, std::cerr,
                        isatty(STDERR_FILENO) ? BatchProgress::Terminal : BatchProgress::Lines);
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kOzprocUsage, stdout);
        return 0;
    }
    return runWindowsProgram("ozproc", "ozproc-windows", argc, argv);
}
