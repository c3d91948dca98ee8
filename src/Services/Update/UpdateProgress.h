#pragma once

#include <functional>

namespace Pelmo::Services {

// How far a long step of an update has come, in percent (0 to 100). Called on the thread that
// does the work, and only when the figure changes; an empty callback is never called.
using UpdateProgressCallback = std::function<void(int percent)>;

// Turns done/total into the calls of `callback`, each figure once.
class UpdateProgressMeter {
public:
    explicit UpdateProgressMeter(const UpdateProgressCallback& callback, long long total)
        : callback_(callback), total_(total) {}

    void advance(long long done) {
        if (!callback_ || total_ <= 0)
            return;
        const int percent = done >= total_ ? 100 : int(done * 100 / total_);
        if (percent == last_)
            return;
        last_ = percent;
        callback_(percent);
    }

private:
    const UpdateProgressCallback& callback_;
    long long total_;
    int last_ = -1;
};

} // namespace Pelmo::Services
