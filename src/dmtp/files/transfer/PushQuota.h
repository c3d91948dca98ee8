#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace pelmo::dmtp {

// What one connection may hold open of pushes at a time: their number (each holds a file
// open) and the memory of their section lists. A push takes its share before its section
// list is built and gives it back when it is in place or disposed, so one printer cannot
// exhaust the client's memory or descriptors.
class PushQuota : public std::enable_shared_from_this<PushQuota> {
public:
    static constexpr std::size_t MaxOpenPushes = 16;
    static constexpr std::size_t MaxSectionListBytes = std::size_t{64} << 20;

    static std::shared_ptr<PushQuota> Create() { return std::shared_ptr<PushQuota>(new PushQuota()); }

    // The share of one more push whose section list takes `sectionListBytes`; it is given back
    // when the last copy is dropped. Null, with `refusal` set to the text to answer, when
    // either limit would be passed.
    std::shared_ptr<void> TryTake(std::size_t sectionListBytes, std::string_view& refusal);

    std::size_t OpenPushes() const;
    std::size_t SectionListBytes() const;

private:
    class Share {
    public:
        Share(std::weak_ptr<PushQuota> quota, std::size_t bytes) : quota_(std::move(quota)), bytes_(bytes) {}
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        std::weak_ptr<PushQuota> quota_;
        std::size_t bytes_;
    };

    PushQuota() = default;
    void GiveBack(std::size_t sectionListBytes);

    mutable std::mutex lock_;
    std::size_t pushes_ = 0;
    std::size_t bytes_ = 0;
};

} // namespace pelmo::dmtp
