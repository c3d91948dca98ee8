#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace Pelmo::Services {

// Writes a request body as the service expects it, byte for byte: compact JSON, members in
// the order they are added, texts escaped like the peers' own writer (a null QString as
// null), ids as exact integers.
class RequestBody {
public:
    RequestBody& text(std::string_view name, const QString& value);
    RequestBody& integer(std::string_view name, qint64 value);

    QByteArray bytes() const;

private:
    void beginMember(std::string_view name);

    std::string json_ = "{";
};

} // namespace Pelmo::Services
