#pragma once
// A program run as a child process, with what the kernel counts for it.

#include <string>
#include <vector>

namespace oz {

namespace bench {

struct ChildRun {
    bool ok = false;   // exited with status 0 (or okStatus)
    int status = -1;   // exit status; -1 when it did not exit
    double wall = 0.0; // seconds
    long maxRssKb = 0; // peak resident set of the child
    // With sampleAnon, the peak of its anonymous pages (heap, stacks), sampled
    // every 5 ms: what it allocated, without the program and libraries mapped
    // from files, which every process running them shares.
    long maxAnonKb = 0;
    double cpu = 0.0; // user + system seconds of the child
};

// Runs args[0] with the arguments after it, its output thrown away. The
// sampling makes the wall time up to 5 ms late: for long runs only.
[[nodiscard]] ChildRun runChild(const std::vector<std::string>& args, int okStatus = 0, bool sampleAnon = false);

} // namespace bench

} // namespace oz
