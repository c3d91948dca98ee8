/*
 * Takes a snapshot of the calling process from getrusage and /proc, so it needs Linux. CPU times
 * and switches are totals since the process began and become useful as differences between two
 * snapshots.
 */
#include "ProcessSample.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace pelmo::bench {

namespace {

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

} // namespace

ProcessSample ProcessSample::Take() {
    ProcessSample sample;
    sample.at = std::chrono::steady_clock::now();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    sample.userSeconds = Seconds(usage.ru_utime);
    sample.systemSeconds = Seconds(usage.ru_stime);
    sample.voluntarySwitches = usage.ru_nvcsw;
    sample.involuntarySwitches = usage.ru_nivcsw;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++sample.threads;
    }
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    // The second field of statm counts pages: with 4096-byte pages, 1000 resident pages give 4000
    // KiB.
    sample.residentKiB = resident * (::sysconf(_SC_PAGESIZE) / 1024);
    return sample;
}

} // namespace pelmo::bench
