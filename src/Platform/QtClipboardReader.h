#pragma once

#include "Platform/ClipboardReader.h"

namespace Pelmo::Platform {

// QGuiApplication's clipboard; the same on Linux and macOS.
class QtClipboardReader : public ClipboardReader {
public:
    std::optional<QString> text() override;
};

} // namespace Pelmo::Platform
