#pragma once

#include "Platform/ClipboardReader.h"

namespace Pelmo::Platform {

// Test stand-in: returns what the test put there, bounded like the real one.
class FakeClipboardReader : public ClipboardReader {
public:
    void setText(std::optional<QString> text) { text_ = std::move(text); }
    int reads() const { return reads_; }

    std::optional<QString> text() override;

private:
    std::optional<QString> text_ = QString();
    int reads_ = 0;
};

} // namespace Pelmo::Platform
