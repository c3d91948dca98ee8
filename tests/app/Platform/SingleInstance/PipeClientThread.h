#pragma once

#include "Platform/SingleInstance/InstancePipeClient.h"

#include <QString>
#include <QTest>

#include <chrono>
#include <future>
#include <utility>

// A pipe client waits for the server to close its connection, and the tests' servers live on
// the test's own event loop: the client runs on another thread while this one serves.
template <typename Work> auto runWhileServing(Work work) {
    auto result = std::async(std::launch::async, std::move(work));
    // Should it not end in time, get() still returns: the client's own time-outs bound it.
    static_cast<void>(QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
    return result.get();
}

inline Pelmo::Platform::InstancePipeClient::Delivery deliverWhileServing(const QString& socketPath,
                                                                         const QString& text) {
    return runWhileServing(
        [socketPath, text] { return Pelmo::Platform::InstancePipeClient(socketPath).deliverLine(text); });
}
