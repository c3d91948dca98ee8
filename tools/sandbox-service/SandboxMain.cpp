/*
 * Runs the fake service as a command-line program until SIGINT or SIGTERM. Options are read first,
 * since --printers changes the data the service is built from. The update feed is then signed with
 * a key made for this run, the service starts, and only after that is the client configuration
 * written, because it needs the service's address and the public key. The exit status is 2 for
 * wrong usage, 1 when a step fails and 0 after a requested stop.
 */
#include "SandboxConfig.h"
#include "SandboxService.h"
#include "SandboxUpdateFeed.h"
#include "SandboxWebPages.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// This is the one thing the signal handler touches: volatile sig_atomic_t is a type that a handler
// may write while the main loop reads it.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

// Returns the exit status, so that main can print the help and leave in one statement.
int usage() {
    std::cerr << "usage: pelmo-sandbox-service [--host 127.0.0.1] [--port N] [--write-config PATH]\n"
                 "                             [--printers ADDRESS,ADDRESS,ADDRESS]\n"
                 "Serves a fake of the print-and-scan REST service on a loopback address, with its\n"
                 "help page, a stand-in of the WeChat QR page and an update feed. --printers moves the\n"
                 "demo printers P1, P2 and P3 (127.0.0.1-3) to these loopback addresses. The written\n"
                 "configuration carries PELMO_SANDBOX_DMTP_TOKEN as the verify token when it is set.\n";
    return 2;
}

std::vector<std::string> commaSeparated(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    // An empty part between commas is kept, so "a,,b" gives three parts, and placePrinters then
    // refuses the empty one as an address. A comma at the very end adds no part.
    for (std::string part; std::getline(stream, part, ',');)
        parts.push_back(part);
    return parts;
}

void describePrinters(const Pelmo::Sandbox::SandboxData& data) {
    std::cout << "printers (port 7789):";
    const char* separator = " ";
    for (const auto& account : data.accounts) {
        for (const auto& printer : account.printers) {
            std::cout << separator << printer.name << " " << printer.address << " (" << account.loginName
                      << ")";
            // The separator is a blank before the first printer and a comma from then on, across
            // accounts too.
            separator = ", ";
        }
    }
    std::cout << "\n";
}

} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string configPath;
    auto data = Pelmo::Sandbox::SandboxData::demo();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Each option takes a value, so a name standing last on the command line is an error, and
        // so is a lone --help.
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (option == "--host") {
            host = value;
        } else if (option == "--port") {
            port = std::atoi(value.c_str());
        } else if (option == "--write-config") {
            configPath = value;
        } else if (option == "--printers") {
            // On refusal the data is unchanged, but the program ends anyway instead of running
            // with the default addresses.
            if (!data.placePrinters(commaSeparated(value))) {
                std::cerr
                    << "pelmo-sandbox-service: --printers needs three different loopback IPv4 addresses\n";
                return usage();
            }
        } else {
            return usage();
        }
    }
    // The range is checked after the loop, so it applies to the last --port given; 70000 ends in
    // the usage text.
    if (port < 0 || port > 65535)
        return usage();

    Pelmo::Sandbox::RunValues values;
    // A variable that is set but empty counts as unset, and the template's token stays.
    if (const char* token = std::getenv("PELMO_SANDBOX_DMTP_TOKEN"); token && *token)
        values.dmtpVerifyToken = token;
    Pelmo::Sandbox::SandboxService service(data);
    try {
        const Pelmo::Sandbox::FeedSigningKey key;
        service.serveUpdateFeed(Pelmo::Sandbox::makeUpdateFeed(key, PELMO_RELEASE_VERSION));
        // The configuration must carry the public half of the very key that signed the feed, so
        // both are taken from the same object.
        values.updatePublicKey = key.publicKeyBase64();
    } catch (const std::exception& error) {
        std::cerr << "pelmo-sandbox-service: " << error.what() << "\n";
        return 1;
    }
    if (!service.start(host, port)) {
        std::cerr << "pelmo-sandbox-service: cannot listen on " << host << ":" << port
                  << " (only loopback addresses are served)\n";
        return 1;
    }
    // Writing after start means that a service that can't listen leaves an existing configuration
    // file untouched.
    if (!configPath.empty() &&
        !Pelmo::Sandbox::writeClientConfiguration(configPath, service.address(), values)) {
        std::cerr << "pelmo-sandbox-service: cannot write " << configPath << "\n";
        return 1;
    }
    const std::string address = service.address();
    std::cout << "pelmo-sandbox-service listening on " << address << "\n"
              << "port " << service.port() << "\n"
              << "accounts: 13800138000 / 123456 (signs in directly), "
                 "13900139000 / 123456 (chooses between 甲公司 and 乙公司)\n";
    describePrinters(data);
    // The closing std::endl flushes, so a program reading this output through a pipe gets the
    // address and port before the process goes to sleep below.
    std::cout << "help page: " << address << Pelmo::Sandbox::kHelpPagePath << "\n"
              << "WeChat QR page (a stand-in offering the pelmo: callback): " << address
              << Pelmo::Sandbox::kQrConnectPath << "\n"
              << "update feed: " << address << Pelmo::Sandbox::kUpdateFeedFolder << "/manifest.json (release "
              << PELMO_RELEASE_VERSION << ", signed with a key made for this run)" << std::endl;

    // Without these handlers, either signal would end the process at once and service.stop() would
    // not run.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    // pause returns after a handler has run; the loop goes back to sleep if that was for some
    // other signal.
    while (!stopRequested)
        ::pause();
    service.stop();
    return 0;
}
