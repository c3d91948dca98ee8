#pragma once

#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/files/resources/FileResourceTexts.h"

#include <string>

namespace pelmo::dmtp {

// A file to be read by a transfer does not exist; the message is the fixed text alone.
class FileNotFoundError : public DmtpError {
public:
    explicit FileNotFoundError(std::string path)
        : DmtpError(std::string(FileResourceTexts::FileNotExists)), path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Another peer, still connected, is pushing to the same target.
class FileTargetBusyError : public DmtpError {
public:
    FileTargetBusyError() : DmtpError(std::string(FileResourceTexts::TargetBeingWritten)) {}
};

// A push's target or its temporary file is a symbolic link, which is never followed or
// replaced by a transfer.
class FileIsLinkError : public DmtpError {
public:
    FileIsLinkError() : DmtpError(std::string(FileResourceTexts::TargetIsLink)) {}
};

} // namespace pelmo::dmtp
