// ozproc: the batch front end now; the windows come later.

#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Batch.h"

int main(int argc, char** argv)
{
    std::setlocale(LC_NUMERIC, "C");
    if (argc >= 2 && std::strcmp(argv[1], "--batch") == 0) {
        const std::vector<std::string> args(argv + 2, argv + argc);
        return runBatch(args, std::cout, std::cerr);
    }
    std::cerr << "ozproc: the windows are not built yet; run ozproc --batch (ozproc --batch --help)\n";
    return 2;
}
