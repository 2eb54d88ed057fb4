// o3 entry point. Until the windows exist, only the headless replay runs.

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "Replay.h"

int main(int argc, char** argv)
{
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::string> args(argv + 1, argv + argc);
    return o3Command(args, stdout, stderr);
}
