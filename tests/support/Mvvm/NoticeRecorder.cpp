/*
 * Reduces the recorded notices to their texts, in the order shown, duplicates kept.
 */
#include "support/Mvvm/NoticeRecorder.h"

namespace Pelmo::Mvvm {

QStringList NoticeRecorder::texts() const {
    QStringList result;
    for (const Notice& notice : shown_)
        result.append(notice.text);
    return result;
}

} // namespace Pelmo::Mvvm
