#pragma once

#include "dmtp/async/AsyncEvent.h"
#include "dmtp/async/Cancellation.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/link/ReconnectionLog.h"
#include "dmtp/link/ReconnectionTiming.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace pelmo::dmtp {

// The connect actions a reconnection plugin can be given. They are coroutines with every
// argument taken by value, so an action outlives neither its plugin's settings nor the
// std::function that started it. `disposal` is cancelled when the plugin is disposed.
template <class TClient> struct ReconnectionConnectActions {
    using SuccessCallback = std::function<void(std::shared_ptr<TClient>)>;
    using FailCallback = std::function<bool(std::shared_ptr<TClient>, std::int32_t, std::exception_ptr)>;

    // Every failure answers false, unlogged: the next cycle or attempt tries again.
    static asio::awaitable<bool> Default(std::shared_ptr<ReconnectionTiming> timing,
                                         std::shared_ptr<TClient> client) {
        try {
            co_await client->ConnectAsync(timing->ConnectTimeout);
            co_return true;
        } catch (...) {
        }
        co_return false;
    }

    static asio::awaitable<bool> WithCallbacks(std::shared_ptr<ReconnectionTiming> timing,
                                               std::shared_ptr<TClient> client,
                                               std::chrono::milliseconds sleep, FailCallback failCallback,
                                               SuccessCallback successCallback) {
        std::int32_t attempt = 0;
        while (!client->Online()) {
            const auto error = co_await Attempt(timing, client, successCallback);
            if (!error) {
                break;
            }
            co_await timing->Sleep(sleep);
            if (!failCallback) {
                break;
            }
            ++attempt;
            if (!failCallback(client, attempt, error)) {
                break;
            }
        }
        co_return true;
    }

    static asio::awaitable<bool> Counted(std::shared_ptr<ReconnectionTiming> timing,
                                         CancellationToken disposal, std::shared_ptr<TClient> client,
                                         std::int32_t tryCount, bool printLog, std::int32_t sleepTime,
                                         SuccessCallback successCallback) {
        for (std::int64_t tried = 0; tryCount < 0 || tried < tryCount; ++tried) {
            if (client->Online()) {
                break;
            }
            const auto error = co_await Attempt(timing, client, successCallback);
            if (!error) {
                break;
            }
            if (printLog) {
                ReconnectionLog::Error(client->Logger(), error);
            }
            if (sleepTime < -1) {
                throw ArgumentOutOfRange("sleepTime must be -1 or more, not " + std::to_string(sleepTime) +
                                         ".");
            }
            if (sleepTime == -1) {
                co_await WaitForDisposal(disposal);
                break;
            }
            co_await timing->Sleep(std::chrono::milliseconds(sleepTime));
        }
        co_return true;
    }

    static asio::awaitable<bool> Immediate(std::function<bool(std::shared_ptr<TClient>)> connect,
                                           std::shared_ptr<TClient> client) {
        co_return connect(client);
    }

private:
    // One attempt: the pause, the connect and the success callback. The error, or none.
    static asio::awaitable<std::exception_ptr> Attempt(std::shared_ptr<ReconnectionTiming> timing,
                                                       std::shared_ptr<TClient> client,
                                                       SuccessCallback successCallback) {
        std::exception_ptr error;
        try {
            co_await timing->Sleep(timing->AttemptDelay);
            co_await client->ConnectAsync(timing->ConnectTimeout);
            if (successCallback) {
                successCallback(client);
            }
        } catch (...) {
            error = std::current_exception();
        }
        co_return error;
    }

    // "For ever" lasts until the plugin is disposed, so that a disposed plugin leaves no
    // action behind that holds its client.
    static asio::awaitable<void> WaitForDisposal(CancellationToken disposal) {
        auto wake = std::make_shared<AsyncEvent>(false);
        const auto registration = disposal.Register([wake] { wake->Set(); });
        co_await wake->WaitAsync();
    }
};

} // namespace pelmo::dmtp
