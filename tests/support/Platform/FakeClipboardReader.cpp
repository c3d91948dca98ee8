/*
 * Counts each read, even one that finds no text, and bounds the rest.
 */
#include "support/Platform/FakeClipboardReader.h"

namespace Pelmo::Platform {

std::optional<QString> FakeClipboardReader::text() {
    ++reads_;
    if (!text_)
        return std::nullopt;
    return bounded(*text_);
}

} // namespace Pelmo::Platform
