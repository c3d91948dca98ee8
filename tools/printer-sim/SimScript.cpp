#include "SimScript.h"

#include "HostileBytes.h"

#include <charconv>
#include <limits>
#include <stdexcept>
#include <string>

namespace pelmo::printersim {

namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Splits "word rest of it" into the word and the trimmed rest.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
    const auto space = text.find_first_of(" \t");
    if (space == std::string_view::npos) {
        return {text, {}};
    }
    return {text.substr(0, space), Trim(text.substr(space))};
}

long long Number(std::string_view text, long long max, std::string_view step) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || ptr != end || value < 0 || value > max) {
        throw std::invalid_argument("step '" + std::string(step) + "' needs a number from 0 to " +
                                    std::to_string(max));
    }
    return value;
}

SimStep ParseStep(std::string_view text) {
    const auto [word, rest] = SplitWord(text);
    constexpr long long maxMilliseconds = std::numeric_limits<int>::max();
    SimStep step;
    if (word == "wait" || word == "ping") {
        step.kind = word == "wait" ? SimStep::Kind::Wait : SimStep::Kind::Ping;
        step.milliseconds = static_cast<int>(Number(rest, maxMilliseconds, text));
    } else if (word == "close") {
        step.kind = SimStep::Kind::Close;
        step.text = std::string(rest);
    } else if (word == "drop" && rest.empty()) {
        step.kind = SimStep::Kind::Drop;
    } else if (word == "hostile") {
        auto bytes = HostileBytes::ByName(rest);
        if (!bytes) {
            throw std::invalid_argument("unknown hostile case '" + std::string(rest) + "'");
        }
        step.kind = SimStep::Kind::Raw;
        step.bytes = std::move(*bytes);
    } else if (word == "frame") {
        const auto [flag, body] = SplitWord(rest);
        step.kind = SimStep::Kind::Frame;
        step.flag = static_cast<std::uint16_t>(Number(flag, std::numeric_limits<std::uint16_t>::max(), text));
        step.text = std::string(body);
    } else {
        throw std::invalid_argument("unknown step '" + std::string(text) + "'");
    }
    return step;
}

} // namespace

std::vector<SimStep> SimScript::Parse(std::string_view text) {
    std::vector<SimStep> steps;
    while (!text.empty()) {
        const auto separator = text.find(';');
        const auto part = Trim(text.substr(0, separator));
        if (!part.empty()) {
            steps.push_back(ParseStep(part));
        }
        text = separator == std::string_view::npos ? std::string_view{} : text.substr(separator + 1);
    }
    return steps;
}

} // namespace pelmo::printersim
