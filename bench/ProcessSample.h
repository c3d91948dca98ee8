#pragma once

#include <chrono>

namespace pelmo::bench {

// What the whole process costs at one moment: CPU time so far (getrusage), context switches,
// threads (/proc/self/task) and resident memory (/proc/self/statm).
struct ProcessSample {
    std::chrono::steady_clock::time_point at;
    double userSeconds = 0;
    double systemSeconds = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
    int threads = 0;
    long residentKiB = 0;

    static ProcessSample Take();
};

} // namespace pelmo::bench
