#include "SandboxConfig.h"
#include "SandboxService.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

int usage() {
    std::cerr << "usage: pelmo-sandbox-service [--host 127.0.0.1] [--port N] [--write-config PATH]\n"
                 "Serves a fake of the print-and-scan REST service on a loopback address.\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string configPath;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (option == "--host")
            host = value;
        else if (option == "--port")
            port = std::atoi(value.c_str());
        else if (option == "--write-config")
            configPath = value;
        else
            return usage();
    }
    if (port < 0 || port > 65535)
        return usage();

    Pelmo::Sandbox::SandboxService service;
    if (!service.start(host, port)) {
        std::cerr << "pelmo-sandbox-service: cannot listen on " << host << ":" << port
                  << " (only loopback addresses are served)\n";
        return 1;
    }
    if (!configPath.empty() && !Pelmo::Sandbox::writeClientConfiguration(configPath, service.address())) {
        std::cerr << "pelmo-sandbox-service: cannot write " << configPath << "\n";
        return 1;
    }
    std::cout << "pelmo-sandbox-service listening on " << service.address() << "\n"
              << "port " << service.port() << "\n"
              << "accounts: 13800138000 / 123456 (signs in directly), "
                 "13900139000 / 123456 (chooses between 甲公司 and 乙公司)"
              << std::endl;

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    while (!stopRequested)
        ::pause();
    service.stop();
    return 0;
}
