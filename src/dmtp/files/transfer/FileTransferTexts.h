#pragma once

#include <string_view>

namespace pelmo::dmtp {

// The fixed texts the file-transfer responders answer with. They are Chinese in every
// language, like the statuses they go with.
struct FileTransferTexts {
    static constexpr std::string_view ResumeLengthWrong = "续传文件长度错误";
    static constexpr std::string_view FileInfoMissing = "文件描述缺失";
    static constexpr std::string_view ResumeIndexOutOfRange = "续传位置超出范围";
    static constexpr std::string_view TooManySections = "分块数量超出限制";
    static constexpr std::string_view TooManyOpenPushes = "未完成的文件传输过多";
    static constexpr std::string_view SectionListsTooLarge = "未完成的文件传输分块总量超出限制";
    static constexpr std::string_view NotEnoughDiskSpace = "磁盘空间不足";
};

} // namespace pelmo::dmtp
