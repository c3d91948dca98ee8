/*
 * Builds a JSON object by appending members to one string that starts as an open brace. The
 * closing brace goes only into the copy that bytes() returns, so members can still be added
 * afterwards.
 */
#include "Services/RequestBody.h"

#include "Common/JsonText.h"

namespace Pelmo::Services {

void RequestBody::beginMember(std::string_view name) {
    // A length of 1 is the brace alone, so the first member gets no comma.
    if (json_.size() > 1)
        json_ += ',';
    json_ += pelmo::json::quoted(name);
    json_ += ':';
}

RequestBody& RequestBody::text(std::string_view name, const QString& value) {
    beginMember(name);
    if (value.isNull()) {
        json_ += "null";
    } else {
        const QByteArray utf8 = value.toUtf8();
        json_ +=
            pelmo::json::quoted(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    }
    return *this;
}

RequestBody& RequestBody::integer(std::string_view name, qint64 value) {
    beginMember(name);
    json_ += std::to_string(value);
    return *this;
}

QByteArray RequestBody::bytes() const {
    QByteArray out(json_.data(), static_cast<qsizetype>(json_.size()));
    out += '}';
    return out;
}

} // namespace Pelmo::Services
