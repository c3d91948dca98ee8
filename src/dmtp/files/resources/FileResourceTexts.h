/*
 * Compile-time string constants only; the views point at literals, which live as long as the
 * program, so they can be passed on without copying.
 */
#pragma once

#include <string_view>

namespace pelmo::dmtp {

// The fixed texts of file resources. They are Chinese in every language.
struct FileResourceTexts {
    static constexpr std::string_view ReadOnlyLocator = "该定位器是只读的。";
    // Says that the block index is out of range and the file being written may have changed.
    static constexpr std::string_view SectionIndexOutOfRange =
        "实际数据块索引超出，可能写入的文件已经发生变化。";
    static constexpr std::string_view SectionLengthMismatch = "实际数据长度与期望长度不一致。";
    static constexpr std::string_view SectionMismatch = "数据块不一致。";
    static constexpr std::string_view UnfinishedSections = "还有文件块没有完成。";
    static constexpr std::string_view FileLengthMismatch = "文件长度不一致。";
    static constexpr std::string_view FileNotExists = "文件不存在";
    static constexpr std::string_view LocatorPathEmpty = "“locatorPath”不能为 null 或空。";
    static constexpr std::string_view TargetBeingWritten = "目标文件正在被另一台打印机写入";
    static constexpr std::string_view TargetIsLink = "目标文件或其临时文件是符号链接";
};

} // namespace pelmo::dmtp
