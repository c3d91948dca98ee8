/*
 * Repairs invalid UTF-8 first, then escapes the control characters in the repaired text.
 */
#include "dmtp/codec/texts/DmtpLogText.h"

#include "Common/LogText.h"
#include "dmtp/codec/texts/Utf8.h"

namespace pelmo::dmtp {

std::string DmtpLogText::Escape(std::string_view text) {
    return logtext::escapeControls(ToValidUtf8(text));
}

} // namespace pelmo::dmtp
