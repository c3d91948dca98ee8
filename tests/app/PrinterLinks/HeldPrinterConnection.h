#pragma once

#include "PrinterSimulator.h"
#include "SimSession.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// One connection of a printer simulator, held so that requests keep reaching it after newer
// connections opened (the simulator's own requests always go to its newest one). The session
// lives on the simulator's I/O thread: the test thread queues work, which the held session
// takes up every few milliseconds while it is open. Holding answers a ping of the simulator
// itself, so PingClient no longer succeeds on that simulator afterwards.
class HeldPrinterConnection : public std::enable_shared_from_this<HeldPrinterConnection> {
public:
    using SimSession = pelmo::printersim::SimSession;

    // The simulator's newest connection, found through the answer to a ping; none when it has
    // no open connection or the answer did not come.
    static std::shared_ptr<HeldPrinterConnection> holdNewest(pelmo::printersim::PrinterSimulator& simulator) {
        constexpr std::uint16_t kPingResponse = 6;
        const int number = simulator.Record().connections - 1;
        auto held = std::make_shared<HeldPrinterConnection>();
        // Every later answer to the printer's pings lands here too; the one the session is
        // held with stays unanswered, and ends only when the session does.
        simulator.SetFrameHandler(kPingResponse, [held, number](SimSession& session, const auto&) {
            if (session.Number() == number)
                held->take(session);
        });
        simulator.PingClient(std::chrono::milliseconds(1));
        std::unique_lock lock(held->lock_);
        if (!held->changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held->taken_; }))
            return nullptr;
        return held;
    }

    // The simulator's RequestFile, on the held session; none at once when it has closed.
    template <class Record>
    std::optional<Record> RequestFile(pelmo::printersim::SimFileMessage request, Record record,
                                      std::chrono::milliseconds timeout) {
        auto answer = std::make_shared<std::promise<std::optional<Record>>>();
        auto future = answer->get_future();
        const bool queued = post(
            [answer, request, record, timeout](SimSession& session) {
                session.RequestFile<Record>(request, record, timeout, [answer](std::optional<Record> got) {
                    answer->set_value(std::move(got));
                });
            },
            [answer] { answer->set_value(std::nullopt); });
        if (!queued || future.wait_for(timeout + std::chrono::seconds(10)) != std::future_status::ready)
            return std::nullopt;
        return future.get();
    }

    bool closed() {
        std::lock_guard guard(lock_);
        return closed_;
    }

private:
    struct Work {
        std::function<void(SimSession&)> run;
        std::function<void()> onClosed;
    };

    // I/O thread.
    void take(SimSession& session) {
        {
            std::lock_guard guard(lock_);
            if (taken_)
                return;
            taken_ = true;
        }
        changed_.notify_all();
        std::weak_ptr<HeldPrinterConnection> weak = weak_from_this();
        session.Ping(std::chrono::hours(1), [weak](bool) {
            if (auto self = weak.lock())
                self->markClosed();
        });
        pump(session);
    }

    // I/O thread.
    void pump(SimSession& session) {
        std::deque<Work> queued;
        {
            std::lock_guard guard(lock_);
            queued.swap(queue_);
        }
        for (Work& work : queued)
            work.run(session);
        std::weak_ptr<HeldPrinterConnection> weak = weak_from_this();
        std::weak_ptr<SimSession> weakSession = session.weak_from_this();
        session.After(std::chrono::milliseconds(2), [weak, weakSession] {
            const auto self = weak.lock();
            const auto held = weakSession.lock();
            if (self && held)
                self->pump(*held);
        });
    }

    void markClosed() {
        std::deque<Work> dropped;
        {
            std::lock_guard guard(lock_);
            closed_ = true;
            dropped.swap(queue_);
        }
        for (Work& work : dropped)
            work.onClosed();
    }

    bool post(std::function<void(SimSession&)> run, std::function<void()> onClosed) {
        std::lock_guard guard(lock_);
        if (closed_)
            return false;
        queue_.push_back({std::move(run), std::move(onClosed)});
        return true;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool taken_ = false;
    bool closed_ = false;
    std::deque<Work> queue_;
};
