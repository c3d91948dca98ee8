/*
 * Fixes the outer layout of a routed record: router part first, then body, in both directions.
 * Package and Unpackage only call the four virtual steps, which derived records extend with their
 * own fields; the body steps here add nothing.
 */
#include "dmtp/codec/packages/RouterPackage.h"

#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/texts/Utf8.h"

namespace pelmo::dmtp {

namespace {

// The view borrows the text, so it must not outlive the optional it was made from.
std::optional<std::string_view> View(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

} // namespace

bool RouterPackage::Route() const {
    return SourceId && TargetId && !IsNullOrWhiteSpace(*SourceId) && !IsNullOrWhiteSpace(*TargetId);
}

void RouterPackage::Package(ByteBlock& block) const {
    PackageRouter(block);
    PackageBody(block);
}

void RouterPackage::Unpackage(ByteBlock& block) {
    UnpackageRouter(block);
    UnpackageBody(block);
}

void RouterPackage::PackageRouter(ByteBlock& block) const {
    block.WriteString(View(SourceId), FixedHeaderType::Byte);
    block.WriteString(View(TargetId), FixedHeaderType::Byte);
}

void RouterPackage::UnpackageRouter(ByteBlock& block) {
    SourceId = block.ReadString(FixedHeaderType::Byte);
    TargetId = block.ReadString(FixedHeaderType::Byte);
}

void RouterPackage::PackageBody(ByteBlock&) const {}

void RouterPackage::UnpackageBody(ByteBlock&) {}

} // namespace pelmo::dmtp
