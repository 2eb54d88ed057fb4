// sondesim: a synthetic sonde payload for tests, demonstrations and benchmarks.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "Sondesim.h"

using namespace oz;

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    sondesim::Command command;
    std::string error;
    if (!sondesim::parseCommandLine(args, command, error)) {
        std::fprintf(stderr, "sondesim: %s\nTry 'sondesim --help' for the options.\n", error.c_str());
        return 2;
    }
    // A receiver that goes away is a write error to report, not a signal that kills us.
    std::signal(SIGPIPE, SIG_IGN);
    bool ok = true;
    switch (command.mode) {
    case sondesim::Mode::Help:
        std::fputs(sondesim::usageText().c_str(), stdout);
        return 0;
    case sondesim::Mode::Write:
        ok = sondesim::writeFlight(command.options, command.target, error);
        break;
    case sondesim::Mode::Stream:
        ok = sondesim::streamToDevice(command.options, command.target, error);
        break;
    case sondesim::Mode::Pty:
        ok = sondesim::streamToPty(command.options, stdout, error);
        break;
    }
    if (!ok) {
        std::fprintf(stderr, "sondesim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
