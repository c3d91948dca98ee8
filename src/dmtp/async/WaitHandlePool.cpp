/*
 * Matches answers to waiting requests by Sign. GetWaitDataAsync stores a waiter under the
 * request's Sign, SetRun finds and wakes it, and Destroy takes it out and resets it for a later
 * request. One lock covers the map, the recycled queue and the counter; waiters take their own
 * lock inside it, so code that holds a waiter's lock must not call the pool.
 */
#include "dmtp/async/WaitHandlePool.h"

#include "dmtp/codec/texts/DmtpErrors.h"

#include <typeinfo>

namespace pelmo::dmtp {

WaitHandlePool::~WaitHandlePool() {
    Dispose();
}

std::int32_t WaitHandlePool::CurrentSign() const {
    std::lock_guard guard(lock_);
    return currentSign_;
}

void WaitHandlePool::SetCurrentSign(std::int32_t sign) {
    std::lock_guard guard(lock_);
    currentSign_ = sign;
}

std::shared_ptr<WaitDataAsync> WaitHandlePool::GetWaitDataAsync(std::shared_ptr<IWaitResult> request,
                                                                bool assignSign) {
    if (!request) {
        throw ArgumentNull::ForParameter("result");
    }
    std::lock_guard guard(lock_);
    if (disposed_) {
        throw ObjectDisposed("WaitHandlePool", this);
    }
    std::int32_t sign = request->GetSign();
    if (assignSign) {
        sign = currentSign_;
        // The counter wraps before it reaches MaxSign: after 2147483646 the next Sign is 0. It
        // moves on even when the Sign turns out to be taken, so another try gets another number.
        currentSign_ = sign + 1 >= MaxSign ? MinSign : sign + 1;
    }
    if (waiters_.contains(sign)) {
        throw DuplicateKey("Sign " + std::to_string(sign) + " is already registered");
    }
    request->SetSign(sign);
    std::shared_ptr<WaitDataAsync> waiter;
    if (!recycled_.empty()) {
        waiter = std::move(recycled_.front());
        recycled_.pop_front();
    } else {
        waiter = std::make_shared<WaitDataAsync>();
    }
    waiter->SetResult(std::move(request));
    waiters_.emplace(sign, waiter);
    return waiter;
}

bool WaitHandlePool::SetRun(std::shared_ptr<IWaitResult> answer) {
    if (!answer) {
        return false;
    }
    std::lock_guard guard(lock_);
    const auto found = waiters_.find(answer->GetSign());
    if (found == waiters_.end()) {
        return false;
    }
    // Until an answer is set, the waiter's data is the request itself, so its type is the one to
    // compare with.
    const auto request = found->second->Data();
    if (request) {
        const IWaitResult& registered = *request;
        const IWaitResult& arrived = *answer;
        if (typeid(registered) != typeid(arrived)) {
            return false;
        }
    }
    // Still under lock_, so Destroy cannot recycle the waiter for another request between the
    // lookup and this call.
    found->second->Set(std::move(answer));
    return true;
}

void WaitHandlePool::Destroy(std::int32_t sign) {
    std::lock_guard guard(lock_);
    const auto found = waiters_.find(sign);
    if (found == waiters_.end()) {
        return;
    }
    auto waiter = std::move(found->second);
    waiters_.erase(found);
    // The recycled object is the one the requester held, so the requester must not use it after
    // Destroy.
    if (!waiter->IsDisposed() && !disposed_) {
        waiter->Reset();
        recycled_.push_back(std::move(waiter));
    }
}

void WaitHandlePool::CancelAll() {
    std::lock_guard guard(lock_);
    for (auto& [sign, waiter] : waiters_) {
        waiter->Cancel();
    }
}

void WaitHandlePool::Dispose() {
    std::lock_guard guard(lock_);
    if (disposed_) {
        return;
    }
    disposed_ = true;
    for (auto& [sign, waiter] : waiters_) {
        waiter->Dispose();
    }
    for (auto& waiter : recycled_) {
        waiter->Dispose();
    }
    recycled_.clear();
}

} // namespace pelmo::dmtp
