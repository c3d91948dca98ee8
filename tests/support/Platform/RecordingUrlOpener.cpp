/*
 * Records the URL first, so launches set to fail are listed too.
 */
#include "support/Platform/RecordingUrlOpener.h"

namespace Pelmo::Platform {

bool RecordingUrlOpener::launch(const QUrl& url) {
    opened_.append(url);
    return succeeds_;
}

} // namespace Pelmo::Platform
