#pragma once

#include <QString>

#include <optional>

namespace Pelmo::Platform {

// Reads the text on the system clipboard. Any other program may put anything there, so the
// text is bounded: a longer one is read as empty.
class ClipboardReader {
public:
    static constexpr qsizetype kMaxTextLength = 16 * 1024;

    virtual ~ClipboardReader() = default;

    // Nothing when there is no clipboard (no GUI application); otherwise its plain text,
    // empty when it holds none or too much.
    virtual std::optional<QString> text() = 0;

protected:
    static QString bounded(QString text) { return text.size() > kMaxTextLength ? QString() : text; }
};

} // namespace Pelmo::Platform
