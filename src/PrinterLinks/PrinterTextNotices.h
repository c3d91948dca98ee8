#pragma once

#include "Mvvm/Notice.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Pelmo::PrinterLinks {

// The notifications of one printer's texts. A printer can send texts far faster than anybody
// reads them, and each would wait its turn in the window: so at most kMaxWaiting of its
// notices are with the window at a time (waiting or on screen). Texts arriving meanwhile are
// counted; when one of its notices leaves the window, the count is shown as one notice
// "还有N条消息" and logged. Every text itself is logged by the caller, so nothing is lost.
class PrinterTextNotices : public std::enable_shared_from_this<PrinterTextNotices> {
public:
    static constexpr int kMaxWaiting = 3;

    // Runs on the UI thread; false when no window took the notice.
    using Show = std::function<bool(const Mvvm::Notice& notice)>;

    static std::shared_ptr<PrinterTextNotices> create(std::string host, Show show);

    // A text the printer sent, from any thread.
    void offer(const QString& text);

    // "还有N条消息".
    static QString mergedText(std::int64_t count);

private:
    PrinterTextNotices(std::string host, Show show);

    Mvvm::Notice noticeOf(const QString& text);
    void postShow(Mvvm::Notice notice);
    // One of this printer's notices left the window; on the UI thread.
    void released();

    const std::string host_;
    const Show show_;
    std::mutex mutex_;
    int withWindow_ = 0;
    std::int64_t merged_ = 0;
};

} // namespace Pelmo::PrinterLinks
