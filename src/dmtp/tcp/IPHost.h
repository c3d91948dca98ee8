#pragma once

#include <string>
#include <string_view>

namespace pelmo::dmtp {

// A remote address given as text: "host:port", or an absolute address with a scheme.
// Without a scheme, "tcp://" is put in front.
class IPHost {
public:
    // Fails with ArgumentError when the text is not a valid absolute address.
    explicit IPHost(std::string_view text);

    const std::string& ToString() const { return text_; }
    const std::string& Scheme() const { return scheme_; }
    // The authority: host and, when written, port.
    const std::string& Authority() const { return authority_; }
    // The host without brackets, ready for name resolution.
    const std::string& Host() const { return host_; }
    // 0 when the written port is 0; otherwise the written port or the scheme's default
    // (-1 for a scheme without one).
    int Port() const { return port_; }

private:
    std::string text_;
    std::string scheme_;
    std::string authority_;
    std::string host_;
    int port_ = -1;
};

} // namespace pelmo::dmtp
