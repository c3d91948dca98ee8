/*
 * Checks which texts IPHost accepts, what host, port and full address it makes of them, and which
 * schemes the socket configuration then turns down.
 */
#include "dmtp/tcp/IPHost.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/tcp/SocketConfig.h"

#include <gtest/gtest.h>

namespace pelmo::dmtp {
namespace {

TEST(IPHostTest, TextsBecomeAddressesWithTheirPorts) {
    struct Case {
        const char* text;
        const char* address;
        const char* host;
        int port;
    };
    for (const auto& c : {
             Case{"192.168.1.20:7789", "tcp://192.168.1.20:7789", "192.168.1.20", 7789},
             Case{"printer-3.office.local:7789", "tcp://printer-3.office.local:7789",
                  "printer-3.office.local", 7789},
             Case{"127.0.0.1", "tcp://127.0.0.1", "127.0.0.1", 8080},
             Case{"tcp://127.0.0.5:0", "tcp://127.0.0.5:0", "127.0.0.5", 0},
             Case{"http://example.test", "http://example.test", "example.test", 80},
             Case{"HTTPS://example.test", "HTTPS://example.test", "example.test", 443},
             Case{"https://example.test:8443/x", "https://example.test:8443/x", "example.test", 8443},
             Case{"TCP://h:12", "TCP://h:12", "h", 12},
             Case{"[::1]:7789", "tcp://[::1]:7789", "::1", 7789},
         }) {
        const IPHost host(c.text);
        EXPECT_EQ(host.ToString(), c.address) << c.text;
        EXPECT_EQ(host.Host(), c.host) << c.text;
        EXPECT_EQ(host.Port(), c.port) << c.text;
    }
}

TEST(IPHostTest, TextsThatAreNoAddressAreRefused) {
    // 70000 is above 65535, the highest port.
    for (const char* text : {"", ":7789", "host:port", "host:70000", "a b:1", "user@host:1", "[::1:7789"}) {
        EXPECT_THROW(IPHost{text}, ArgumentError) << text;
    }
}

TEST(IPHostTest, AddressesThatAskForTlsAreRefusedByTheConfiguration) {
    SocketConfig config;
    // These parse as addresses; it is the configuration that refuses them, whatever the scheme's
    // letter case.
    for (const char* text : {"https://h:1", "WSS://h:1", "ssl://h:1", "tls://h:1"}) {
        EXPECT_THROW(SocketConfigExtension::SetRemoteIPHost(config, IPHost(text)), NotSupported) << text;
    }
    // A refused address leaves the setting empty.
    EXPECT_FALSE(config.RemoteIPHost);
    SocketConfigExtension::SetRemoteIPHost(config, IPHost("127.0.0.1:7789"));
    EXPECT_EQ(config.RemoteIPHost->Port(), 7789);
}

} // namespace
} // namespace pelmo::dmtp
