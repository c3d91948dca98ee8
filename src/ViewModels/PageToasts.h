#pragma once

#include "Mvvm/Notice.h"

#include <QString>

#include <chrono>

namespace Pelmo::ViewModels {

// The short messages of the pending-jobs and devices pages, with the kind, duration and
// style each is shown with.
struct PageToasts {
    static constexpr std::chrono::milliseconds kDuration{3000};

    static Mvvm::Notice cancelled() { return make("已取消", Mvvm::NoticeKind::Success, light()); }
    static Mvvm::Notice cancelFailed() { return make("取消失败", Mvvm::NoticeKind::Error); }
    static Mvvm::Notice fileListFailed() { return make("获取文件列表失败", Mvvm::NoticeKind::Error); }
    static Mvvm::Notice deviceListFailed() { return make("获取设备列表失败", Mvvm::NoticeKind::Error); }
    static Mvvm::Notice loadFilesFailed() {
        return make("加载待处理文件失败", Mvvm::NoticeKind::Error, light());
    }

private:
    static QString light() { return QStringLiteral("Light"); }

    static Mvvm::Notice make(const char* text, Mvvm::NoticeKind kind, const QString& styleClass = {}) {
        return Mvvm::Notice{
            .text = QString::fromUtf8(text), .kind = kind, .duration = kDuration, .styleClass = styleClass};
    }
};

} // namespace Pelmo::ViewModels
