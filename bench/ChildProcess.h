#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace pelmo::bench {

// A forked child joined to its parent by two pipes, one each way. The child runs the body and
// exits with its result (1 when it throws); the end of the parent's pipe tells it to stop.
class ChildProcess {
public:
    using Body = std::function<int(int fromParent, int toParent)>;

    // Forks: call it before the process starts any thread. Throws when a pipe or the fork
    // fails.
    explicit ChildProcess(const Body& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int ToChild() const { return toChild_; }
    int FromChild() const { return fromChild_; }

    // Closes both pipes and waits for the child to exit.
    void Close();

private:
    pid_t child_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

} // namespace pelmo::bench
