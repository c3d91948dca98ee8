#pragma once

#include <string>
#include <string_view>

namespace pelmo::dmtp {

// Texts that come from the peer (close reasons, refusal messages, parse errors) go into
// the log through this, so that a peer can neither forge log lines nor hide control
// characters in them. Invalid UTF-8 becomes U+FFFD; control characters become \n, \r, \t
// or \xHH.
struct DmtpLogText {
    static std::string Escape(std::string_view text);
};

} // namespace pelmo::dmtp
