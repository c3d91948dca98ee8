/*
 * Checks what the two static file handlers of the main view model log for a plugin's report, and
 * that a log which cannot be written lets no exception out of them. The failure is staged by a
 * sink that throws on chosen entries, behind a logger whose error handler throws again; that
 * logger is spdlog's default for the length of one test.
 */
#include "app/LogCapture.h"

#include "PrinterLinks/FileReceivedPluginEventArgs.h"
#include "ViewModels/MainViewModel.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <stdexcept>
#include <string>

using Pelmo::PrinterLinks::FileReceivedPluginEventArgs;
using Pelmo::ViewModels::MainViewModel;

namespace {

// A sink that fails on the entries starting with `prefix`; the logger's error handler passes
// the failure on, as a logger that cannot write would.
class FailingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit FailingSink(std::string prefix) : prefix_(std::move(prefix)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The bare message is compared, without level or time: "On" stops "OnFileReceived: a.pdf",
        // while "Failed OnFileReceived" gets through.
        if (std::string_view(msg.payload.data(), msg.payload.size()).starts_with(prefix_))
            throw std::runtime_error("log file gone");
    }
    void flush_() override {}

private:
    std::string prefix_;
};

class FailingDefaultLogger {
public:
    explicit FailingDefaultLogger(const std::string& prefix) : saved_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("failing", std::make_shared<FailingSink>(prefix));
        // spdlog catches what a sink throws and hands the text to this handler, so without the
        // second throw the logging call would simply return.
        logger->set_error_handler([](const std::string& message) { throw std::runtime_error(message); });
        spdlog::set_default_logger(logger);
    }
    ~FailingDefaultLogger() { spdlog::set_default_logger(saved_); }
    FailingDefaultLogger(const FailingDefaultLogger&) = delete;
    FailingDefaultLogger& operator=(const FailingDefaultLogger&) = delete;

private:
    std::shared_ptr<spdlog::logger> saved_;
};

TEST(FileHandlers, LogWhatThePluginReports) {
    LogCapture log;
    MainViewModel::OnFilePluginComplete("文件传输完成");
    FileReceivedPluginEventArgs args;
    args.FileName = "a\n.pdf";
    MainViewModel::OnFileReceived(args);
    EXPECT_TRUE(log.contains("[info] OnFilePluginComplete: 文件传输完成\n"));
    // The line break in the file name is expected as a backslash and an n, which keeps one report
    // on one line.
    EXPECT_TRUE(log.contains("[info] OnFileReceived: a\\n.pdf\n"));
}

TEST(FileHandlers, AFailureToLogIsCaughtAndReported) {
    FailingDefaultLogger failing("On");
    LogCapture log;
    EXPECT_NO_THROW(MainViewModel::OnFilePluginComplete("文件传输完成"));
    FileReceivedPluginEventArgs args;
    args.FileName = "a.pdf";
    EXPECT_NO_THROW(MainViewModel::OnFileReceived(args));
    EXPECT_TRUE(log.contains("[error] Failed OnFilePluginComplete\n"));
    EXPECT_TRUE(log.contains("[error] Failed OnFileReceived\n"));
}

} // namespace
