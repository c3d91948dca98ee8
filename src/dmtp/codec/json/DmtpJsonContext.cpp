/*
 * Turns the handshake, id-reset and ping records into JSON text and back. Writing appends straight
 * to one string through ObjectWriter, which fixes the member order and layout. Reading goes
 * through ParseObject, which limits and parses the text, and then walks the members:
 * ReadResultMember takes the shared ones first and each Deserialize picks out its own. Values pass
 * through the Read helpers, which throw DmtpError on a wrong type or range.
 */
#include "dmtp/codec/json/DmtpJsonContext.h"

#include "Common/JsonDepth.h"
#include "Common/JsonText.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/Utf8.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace pelmo::dmtp {

namespace {

using Json = nlohmann::ordered_json;

// Writes one object level: `{`, members each on their own line, `}` at the opening indent.
class ObjectWriter {
public:
    ObjectWriter(std::string& out, int indent) : out_(out), indent_(indent) { out_ += '{'; }

    // The separator is written before a member rather than after it, so no trailing comma can
    // appear. The caller must append exactly one value next, either through the other methods or
    // directly to the shared string.
    void Name(std::string_view name) {
        out_ += first_ ? "\n" : ",\n";
        first_ = false;
        out_.append(static_cast<std::size_t>(indent_ + 2), ' ');
        out_ += json::quoted(name);
        out_ += ": ";
    }
    void Text(std::string_view name, const std::optional<std::string>& value) {
        Name(name);
        out_ += value ? json::quoted(*value) : "null";
    }
    void Number(std::string_view name, long long value) {
        Name(name);
        out_ += std::to_string(value);
    }
    void Boolean(std::string_view name, bool value) {
        Name(name);
        out_ += value ? "true" : "false";
    }
    // An object without members closes on the same line as "{}"; otherwise the brace gets its own
    // line at the opening indent.
    void Close() {
        if (!first_) {
            out_ += '\n';
            out_.append(static_cast<std::size_t>(indent_), ' ');
        }
        out_ += '}';
    }

private:
    std::string& out_;
    int indent_;
    bool first_ = true;
};

// Keeps absent and empty apart: no metadata becomes null, metadata without entries becomes {}. The
// indent is that of the line holding the opening brace, so 2 puts entries at column 4 and the
// closing brace at column 2.
void WriteMetadata(std::string& out, const std::optional<Metadata>& metadata, int indent) {
    if (!metadata) {
        out += "null";
        return;
    }
    ObjectWriter writer(out, indent);
    for (const auto& [key, value] : *metadata) {
        writer.Text(key, value);
    }
    writer.Close();
}

[[noreturn]] void Fail(const std::string& member, const char* expected) {
    throw DmtpError("JSON member '" + member + "' must be " + expected);
}

std::optional<std::string> ReadText(const Json& value, const std::string& member) {
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_string()) {
        Fail(member, "a string or null");
    }
    return value.get_ref<const std::string&>();
}

// Reads an integer and checks it against an inclusive range. The maximum must not be negative,
// because it is cast to unsigned for the first comparison. A fraction such as 1.5, a string or
// null is refused.
long long ReadInteger(const Json& value, const std::string& member, long long minimum, long long maximum) {
    long long number = 0;
    // The parser stores non-negative integers as unsigned, and these are compared before the cast,
    // since a value above the signed 64-bit maximum would turn negative. For Sign, 3000000000
    // exceeds 2147483647 and fails here, while -5 takes the signed branch.
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(maximum)) {
            Fail(member, "an integer in range");
        }
        number = static_cast<long long>(raw);
    } else if (value.is_number_integer()) {
        number = value.get<std::int64_t>();
    } else {
        Fail(member, "an integer");
    }
    if (number < minimum || number > maximum) {
        Fail(member, "an integer in range");
    }
    return number;
}

std::optional<Metadata> ReadMetadata(const Json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_object()) {
        Fail("Metadata", "an object or null");
    }
    Metadata metadata;
    // Json is the ordered variant, so entries are added in the order of the text. A null entry
    // stays in the metadata as a key without a value.
    for (const auto& [key, entry] : value.items()) {
        metadata.Add(key, ReadText(entry, "Metadata." + key));
    }
    return metadata;
}

// Real bodies are well under 1 KiB. A peer's body is parsed on its connection's receive path,
// so anything far beyond that, or nested deeper than any body is, is refused unparsed.
constexpr std::size_t kMaxBodyLength = 64 * 1024;
constexpr std::size_t kMaxNesting = 32;

// Null for the literal null; otherwise the parsed object. Received bodies have already been
// made valid UTF-8, but a caller's text may not be. No failure quotes the text: a handshake
// body carries the verify token.
std::optional<Json> ParseObject(std::string_view text) {
    if (text.empty()) {
        throw DmtpError("JSON body is empty");
    }
    // The limit is inclusive: 65536 bytes pass and 65537 fail. Length is tested before nesting, so
    // the nesting scan runs over a bounded text.
    if (text.size() > kMaxBodyLength) {
        throw DmtpError("JSON body is longer than " + std::to_string(kMaxBodyLength) + " bytes");
    }
    if (json::nestsDeeperThan(text, kMaxNesting)) {
        throw DmtpError("JSON body nests deeper than " + std::to_string(kMaxNesting) + " levels");
    }
    Json root;
    try {
        // The parser rejects invalid UTF-8, so such text is repaired first. A reported error
        // position then counts bytes of the repaired text, which can differ from the caller's.
        root = Json::parse(IsValidUtf8(text) ? std::string(text) : ToValidUtf8(text));
    } catch (const Json::parse_error& e) {
        // Only the position is passed on, because the library's own message can include the last
        // text it read. This handler must stand before the one for the base class Json::exception.
        throw DmtpError("JSON body is not valid: syntax error at byte " + std::to_string(e.byte));
    } catch (const Json::exception& e) {
        throw DmtpError("JSON body is not valid: error " + std::to_string(e.id));
    }
    if (root.is_null()) {
        return std::nullopt;
    }
    if (!root.is_object()) {
        throw DmtpError("JSON body is neither an object nor null");
    }
    return root;
}

// Kept as long long so that ReadInteger compares at full width before the result is narrowed to 32
// bits.
constexpr long long kSignMin = std::numeric_limits<std::int32_t>::min();
constexpr long long kSignMax = std::numeric_limits<std::int32_t>::max();

// Reads the members common to every body; answers whether `name` was one of them.
template <typename T> bool ReadResultMember(T& body, const std::string& name, const Json& value) {
    // Names match case-sensitively. A known name with an unsuitable value throws instead of
    // returning false, so false means only that the caller should try its own members.
    if (name == "Message") {
        body.Message = ReadText(value, name);
    } else if (name == "Sign") {
        body.Sign = static_cast<std::int32_t>(ReadInteger(value, name, kSignMin, kSignMax));
    } else if (name == "Status") {
        body.Status = static_cast<std::uint8_t>(ReadInteger(value, name, 0, 255));
    } else {
        return false;
    }
    return true;
}

} // namespace

// The record's own members come before the inherited ones. WriteMetadata appends its nested object
// to the same string, right after the name written for it.
std::string DmtpJsonContext::Serialize(const WaitVerify& body) {
    std::string out;
    ObjectWriter writer(out, 0);
    writer.Text("Token", body.Token);
    writer.Name("Metadata");
    WriteMetadata(out, body.Metadata, 2);
    writer.Text("Id", body.Id);
    writer.Text("Message", body.Message);
    writer.Number("Sign", body.Sign);
    writer.Number("Status", body.Status);
    writer.Close();
    return out;
}

std::string DmtpJsonContext::Serialize(const WaitSetId& body) {
    std::string out;
    ObjectWriter writer(out, 0);
    writer.Text("OldId", body.OldId);
    writer.Text("NewId", body.NewId);
    writer.Text("Message", body.Message);
    writer.Number("Sign", body.Sign);
    writer.Number("Status", body.Status);
    writer.Close();
    return out;
}

// The order differs from the other two bodies: Sign and Status precede Message, and the router
// members come last.
std::string DmtpJsonContext::Serialize(const WaitPing& body) {
    std::string out;
    ObjectWriter writer(out, 0);
    writer.Number("Sign", body.Sign);
    writer.Number("Status", body.Status);
    writer.Text("Message", body.Message);
    writer.Boolean("Route", body.Route());
    writer.Text("SourceId", body.SourceId);
    writer.Text("TargetId", body.TargetId);
    writer.Close();
    return out;
}

// Starts from a default record and overwrites only what the text names, so {"Sign":7} sets Sign
// and leaves Token, Metadata and Id without a value. If a member throws, the partly filled record
// is released and the caller gets nothing.
template <> std::unique_ptr<WaitVerify> DmtpJsonContext::Deserialize<WaitVerify>(std::string_view text) {
    const auto root = ParseObject(text);
    if (!root) {
        return nullptr;
    }
    auto body = std::make_unique<WaitVerify>();
    for (const auto& [name, value] : root->items()) {
        if (ReadResultMember(*body, name, value)) {
            continue;
        }
        if (name == "Token") {
            body->Token = ReadText(value, name);
        } else if (name == "Metadata") {
            body->Metadata = ReadMetadata(value);
        } else if (name == "Id") {
            body->Id = ReadText(value, name);
        }
    }
    return body;
}

// An id given as null and an id left out both end up as nullopt.
template <> std::unique_ptr<WaitSetId> DmtpJsonContext::Deserialize<WaitSetId>(std::string_view text) {
    const auto root = ParseObject(text);
    if (!root) {
        return nullptr;
    }
    auto body = std::make_unique<WaitSetId>();
    for (const auto& [name, value] : root->items()) {
        if (ReadResultMember(*body, name, value)) {
            continue;
        }
        if (name == "OldId") {
            body->OldId = ReadText(value, name);
        } else if (name == "NewId") {
            body->NewId = ReadText(value, name);
        }
    }
    return body;
}

template <> std::unique_ptr<WaitPing> DmtpJsonContext::Deserialize<WaitPing>(std::string_view text) {
    const auto root = ParseObject(text);
    if (!root) {
        return nullptr;
    }
    auto body = std::make_unique<WaitPing>();
    // Route is written by Serialize but matches no name here, so a received value is skipped and
    // does not affect the record.
    for (const auto& [name, value] : root->items()) {
        if (ReadResultMember(*body, name, value)) {
            continue;
        }
        if (name == "SourceId") {
            body->SourceId = ReadText(value, name);
        } else if (name == "TargetId") {
            body->TargetId = ReadText(value, name);
        }
    }
    return body;
}

} // namespace pelmo::dmtp
