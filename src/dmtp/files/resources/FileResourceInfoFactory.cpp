/*
 * Splits a file length into the section list of a transfer and joins it with the file's
 * description in a FileResourceInfo. Both ways of creating a resource go through BuildSections, so
 * its limits hold for either, and SetHandle later replaces the handle 0 they start with.
 */
#include "dmtp/files/resources/FileResourceInfoFactory.h"

#include "dmtp/codec/texts/DmtpErrors.h"

#include <algorithm>

namespace pelmo::dmtp {

std::vector<FileSection> FileResourceInfoFactory::BuildSections(std::int64_t length, std::int32_t sectionSize,
                                                                std::int32_t handle) {
    if (sectionSize <= 0) {
        throw ValueLessThanError("fileSectionSize", sectionSize, 1);
    }
    if (length < 0) {
        throw ValueLessThanError("Length", length, 0);
    }
    // Length 10 with size 4 gives 10 / 4 + 1 = 3 sections at 0, 4 and 8 with lengths 4, 4 and 2.
    // Length 8 also gives 3, the last at 8 with length 0.
    const std::int64_t count = length / sectionSize + 1;
    if (count > MaxSectionCount) {
        throw ValueMoreThanError("FileSections", count, MaxSectionCount);
    }
    std::vector<FileSection> sections(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        auto& section = sections[static_cast<std::size_t>(i)];
        section.Index = static_cast<std::int32_t>(i);
        section.Offset = i * sectionSize;
        // i never exceeds length / sectionSize, so the remainder is not negative, and the cap at
        // sectionSize makes the narrowing cast fit.
        section.Length =
            static_cast<std::int32_t>(std::min<std::int64_t>(sectionSize, length - section.Offset));
        section.ResourceHandle = handle;
        section.Status = FileSection::kStatusDefault;
    }
    return sections;
}

std::shared_ptr<FileResourceInfo> FileResourceInfoFactory::Create(std::shared_ptr<RemoteFileInfo> fileInfo,
                                                                  std::int32_t sectionSize) {
    if (!fileInfo) {
        throw ArgumentNull::ForParameter("fileInfo");
    }
    auto info = std::make_shared<FileResourceInfo>();
    // Length has to be read before fileInfo is moved into the resource below.
    info->FileSections = BuildSections(fileInfo->Length, sectionSize, 0);
    info->FileSectionSize = sectionSize;
    info->FileInfo = std::move(fileInfo);
    return info;
}

std::shared_ptr<FileResourceInfo> FileResourceInfoFactory::CreateForLocalFile(const std::string& path,
                                                                              std::int32_t sectionSize) {
    return Create(std::make_shared<RemoteFileInfo>(path), sectionSize);
}

// Takes no lock, so it belongs before the resource is shared with a locator in use.
void FileResourceInfoFactory::SetHandle(FileResourceInfo& info, std::int32_t handle) {
    info.ResourceHandle = handle;
    for (auto& section : info.FileSections) {
        section.ResourceHandle = handle;
    }
}

} // namespace pelmo::dmtp
