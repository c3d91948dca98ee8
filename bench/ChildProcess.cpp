/*
 * Forks a child that runs a function between two pipes and is reaped by its parent. The
 * constructor leaves each process only its own pipe ends; Close, which the destructor also calls,
 * shuts the parent's ends and then waits.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace pelmo::bench {

ChildProcess::ChildProcess(const Body& body) {
    int down[2];
    int up[2];
    if (::pipe2(down, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(up, O_CLOEXEC) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        throw std::runtime_error("pipe failed");
    }
    // Output still buffered here would be duplicated into the child and could appear twice.
    std::fflush(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
        ::close(down[1]);
        ::close(up[0]);
        int status = 1;
        try {
            status = body(down[0], up[1]);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "child process: %s\n", failure.what());
        }
        ::_exit(status);
    }
    ::close(down[0]);
    ::close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
    // The ends are stored before this check so that Close can release them: the destructor does
    // not run when the constructor throws.
    if (child_ < 0) {
        Close();
        throw std::runtime_error("fork failed");
    }
}

ChildProcess::~ChildProcess() {
    Close();
}

void ChildProcess::Close() {
    // Closing comes before the wait, because a child reading until end of input exits only then.
    for (int* fd : {&toChild_, &fromChild_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    if (child_ > 0) {
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }
}

} // namespace pelmo::bench
