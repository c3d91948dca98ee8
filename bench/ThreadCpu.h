#pragma once

#include <sys/types.h>

#include <string>

namespace pelmo::bench {

// What one thread of this process has spent so far, from the scheduler's own accounting
// (/proc/self/task/<tid>/schedstat): time on a CPU and time runnable but waiting for one.
struct ThreadCpu {
    double runSeconds = 0;
    double waitSeconds = 0;

    static ThreadCpu Take(pid_t thread);
    // The id of the thread that runs the protocol's pool (it has one thread).
    static pid_t ProtocolThread();
};

// The name of the file system that holds `folder` ("ext4", "tmpfs", ...), or its magic number.
std::string FileSystemName(const std::string& folder);

} // namespace pelmo::bench
