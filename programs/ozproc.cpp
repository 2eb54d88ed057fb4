// ozproc: the post-processor. --batch runs here without windows; anything
// else is the windows' business.

#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Batch.h"
#include "Launch.h"

int main(int argc, char** argv)
{
    std::setlocale(LC_NUMERIC, "C");
    if (argc >= 2 && std::strcmp(argv[1], "--batch") == 0) {
        const std::vector<std::string> args(argv + 2, argv + argc);
        return runBatch(args, std::cout, std::cerr);
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs("usage: ozproc [SETTINGS_FILE]        post-process flights with the windows\n"
                   "       ozproc --batch [options] FLIGHT.raw...   without windows (ozproc --batch --help)\n"
                   "       ozproc --screenshots DIR     render every window with a sample flight into DIR\n"
                   "A settings file named without a directory lives in ~/.config/ozonesounding/ (default "
                   "ozproc.ini).\n",
                   stdout);
        return 0;
    }
    return runWindowsProgram("ozproc", "ozproc-windows", argc, argv);
}
