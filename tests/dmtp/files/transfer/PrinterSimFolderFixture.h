#pragma once

// The real client against the printer simulator, with the file transfer on and a folder of
// the test's own for what it receives.
#include "dmtp/tcp/PrinterSimClientFixture.h"

#include "dmtp/files/transfer/DmtpFileTransferFeature.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace pelmo::printersim::test {

class PrinterSimFolderFixture : public PrinterSimClientFixture {
protected:
    void SetUp() override {
        PrinterSimClientFixture::SetUp();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ =
            std::filesystem::temp_directory_path() / ("pelmo-sim-files-" + std::to_string(::getpid()) + "-" +
                                                      test->test_suite_name() + "-" + test->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }

    // The client is gone before its folder.
    void TearDown() override {
        PrinterSimClientFixture::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Sets the client up with the file transfer and the test's `plugins`, and connects it.
    dmtp::TcpDmtpClient& ConnectWith(std::function<void(dmtp::PluginManager&)> plugins) {
        auto config = MakeConfig();
        auto recording = config->ConfigurePlugins;
        config->ConfigurePlugins = [recording, plugins = std::move(plugins)](dmtp::PluginManager& manager) {
            manager.Emplace<dmtp::DmtpFileTransferFeature>();
            plugins(manager);
            recording(manager);
        };
        client_ = dmtp::TcpDmtpClient::Create();
        Await(client_->SetupAsync(config));
        Await(client_->ConnectAsync(5000ms));
        return *client_;
    }

    std::filesystem::path folder_;
};

} // namespace pelmo::printersim::test
