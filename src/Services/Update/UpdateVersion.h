#pragma once

#include <QString>

#include <array>
#include <compare>
#include <optional>

namespace Pelmo::Services {

// A release number: one to four dot-separated decimal parts ("1.4", "1.4.0.12"). Missing
// parts count as 0, so "1.4" and "1.4.0" are the same release.
class UpdateVersion {
public:
    static constexpr int kMaxParts = 4;

    // None for anything else: empty parts, signs, letters, more than 9 digits in a part.
    static std::optional<UpdateVersion> parse(const QString& text);

    QString toString() const { return text_; }

    friend bool operator==(const UpdateVersion& a, const UpdateVersion& b) { return a.parts_ == b.parts_; }
    friend std::strong_ordering operator<=>(const UpdateVersion& a, const UpdateVersion& b) {
        return a.parts_ <=> b.parts_;
    }

private:
    std::array<quint32, kMaxParts> parts_{};
    QString text_;
};

} // namespace Pelmo::Services
