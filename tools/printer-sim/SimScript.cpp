/*
 * Turns the command-line script into steps in two stages: Parse cuts the text at ';', and
 * ParseStep picks a parser by the first word of each part. The push, pull, announce and takeover
 * parsers take a leading name and read the rest as NAME=VALUE options, checked against the list
 * that the parser allows. Bad input throws std::invalid_argument, so a script yields all of its
 * steps or none.
 */
#include "SimScript.h"

#include "HostileBytes.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

namespace pelmo::printersim {

namespace {

// The result is a view into the given text, empty when that holds nothing but blanks.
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
    // A text without a blank is all word and no rest. Trim swallows a run of several blanks
    // between the two.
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
    // from_chars stops at the first character it cannot use, so ptr must have reached the end:
    // "10x" and "10 20" are refused. An overflow comes back as an error, and a negative number
    // parses but fails the range check.
    if (text.empty() || error != std::errc{} || ptr != end || value < 0 || value > max) {
        throw std::invalid_argument("step '" + std::string(step) + "' needs a number from 0 to " +
                                    std::to_string(max));
    }
    return value;
}

// The words after a push's or pull's first one: NAME=VALUE options.
std::map<std::string, std::string, std::less<>> Options(std::string_view text, std::string_view step,
                                                        std::initializer_list<std::string_view> allowed) {
    std::map<std::string, std::string, std::less<>> options;
    while (!text.empty()) {
        const auto [word, rest] = SplitWord(text);
        // Only the first '=' splits the word, so a value may hold more of them, but no blank. A
        // word without '=', an unknown name and a repeated name are all refused.
        const auto equals = word.find('=');
        const auto name = word.substr(0, equals);
        if (equals == std::string_view::npos ||
            std::find(allowed.begin(), allowed.end(), name) == allowed.end() || options.contains(name)) {
            throw std::invalid_argument("step '" + std::string(step) + "' does not take '" +
                                        std::string(word) + "'");
        }
        options.emplace(std::string(name), std::string(word.substr(equals + 1)));
        text = rest;
    }
    return options;
}

std::int32_t SectionSize(const std::map<std::string, std::string, std::less<>>& options,
                         std::string_view step) {
    const auto found = options.find("sections");
    if (found == options.end()) {
        // 0 stands for a whole transfer, so a written sections=0 is refused below instead of being
        // taken for that.
        return 0;
    }
    const auto size = Number(found->second, std::numeric_limits<std::int32_t>::max(), step);
    if (size == 0) {
        throw std::invalid_argument("step '" + std::string(step) + "' needs sections of at least one byte");
    }
    return static_cast<std::int32_t>(size);
}

// Sections in flight at once: enough for any pipelining a printer does.
constexpr long long kMaxWindow = 64;

SimStep ParsePush(std::string_view rest, std::string_view text) {
    const auto [file, more] = SplitWord(rest);
    // A first word with '=' is an option, which means that the file was left out. A file whose
    // name holds a blank or '=' therefore cannot be given.
    if (file.empty() || file.find('=') != std::string_view::npos) {
        throw std::invalid_argument("step '" + std::string(text) + "' needs the file to push");
    }
    const auto options = Options(more, text, {"sections", "as", "from", "drop-after", "window"});
    SimStep step;
    step.kind = SimStep::Kind::Push;
    try {
        step.push.source = SimFileSource::File(std::string(file));
    } catch (const std::runtime_error& error) {
        // A std::runtime_error is not a std::invalid_argument, so it is thrown again as the one
        // type that a caller of Parse has to catch.
        throw std::invalid_argument(error.what());
    }
    if (const auto as = options.find("as"); as != options.end()) {
        step.push.path = as->second;
    } else {
        // models/part.gcode is saved as part.gcode; a name without a slash is used whole.
        const auto slash = file.find_last_of('/');
        step.push.path = std::string(slash == std::string_view::npos ? file : file.substr(slash + 1));
    }
    step.push.sectionSize = SectionSize(options, text);
    constexpr long long maxIndex = std::numeric_limits<std::int32_t>::max();
    if (const auto from = options.find("from"); from != options.end()) {
        step.push.continuationIndex = static_cast<std::int32_t>(Number(from->second, maxIndex, text));
    }
    if (const auto drop = options.find("drop-after"); drop != options.end()) {
        step.push.dropAfterSections = static_cast<int>(Number(drop->second, maxIndex, text));
    }
    if (const auto window = options.find("window"); window != options.end()) {
        step.push.window = static_cast<int>(Number(window->second, kMaxWindow, text));
        if (step.push.window == 0) {
            throw std::invalid_argument("step '" + std::string(text) +
                                        "' needs a window of at least one section");
        }
    }
    // sectionSize is 0 only when sections= was left out. The other three options count sections,
    // which a whole push does not have.
    if (step.push.sectionSize == 0 &&
        (options.contains("from") || options.contains("drop-after") || options.contains("window"))) {
        throw std::invalid_argument("step '" + std::string(text) +
                                    "': from=, drop-after= and window= need sections=");
    }
    return step;
}

// "announce NAME [length=N] [sections=S] [count=K]": K announcements of a patterned file of N
// bytes (default 1,000) in sections of S (default 1), to NAME, NAME.1, NAME.2 and so on, each
// left open. Many of them, or one whose section list is huge, are what a hostile printer sends.
SimStep ParseAnnounce(std::string_view rest, std::string_view text) {
    const auto [name, more] = SplitWord(rest);
    if (name.empty() || name.find('=') != std::string_view::npos) {
        throw std::invalid_argument("step '" + std::string(text) + "' needs the name to announce");
    }
    const auto options = Options(more, text, {"length", "sections", "count"});
    SimStep step;
    step.kind = SimStep::Kind::Announce;
    std::int64_t length = 1'000;
    if (const auto found = options.find("length"); found != options.end()) {
        length = Number(found->second, std::numeric_limits<std::int64_t>::max(), text);
    }
    step.push.source = SimFileSource::Pattern(length);
    step.push.path = std::string(name);
    // Without sections= the list is as long as the file: length=5000 alone means 5,000 sections.
    step.push.sectionSize = options.contains("sections") ? SectionSize(options, text) : 1;
    step.push.announceOnly = true;
    // count=0 is accepted and announces nothing; without the option, step.count keeps its default.
    if (const auto found = options.find("count"); found != options.end()) {
        step.count = static_cast<int>(Number(found->second, 100'000, text));
    }
    return step;
}

// "takeover NAME [length=N] [sections=S]": the announce step's file (default 1,000 bytes in
// sections of 100), pushed twice to NAME, the first push going on after the second took over.
SimStep ParseTakeover(std::string_view rest, std::string_view text) {
    auto step = ParseAnnounce(rest, text);
    if (step.count != 1) {
        throw std::invalid_argument("step '" + std::string(text) + "' does not take 'count='");
    }
    step.kind = SimStep::Kind::Takeover;
    step.push.announceOnly = false;
    // ParseAnnounce has already put 1 where sections= was missing, so only the text tells that
    // from a written sections=1. The search cannot hit NAME, since a name with '=' was refused.
    // The defaults give 1,000 / 100 = 10 sections.
    if (text.find("sections=") == std::string_view::npos) {
        step.push.sectionSize = 100;
    }
    return step;
}

SimStep ParsePull(std::string_view rest, std::string_view text) {
    const auto [path, more] = SplitWord(rest);
    if (path.empty() || path.find('=') != std::string_view::npos) {
        throw std::invalid_argument("step '" + std::string(text) + "' needs the path to pull");
    }
    const auto options = Options(more, text, {"sections"});
    SimStep step;
    step.kind = SimStep::Kind::Pull;
    step.pull.path = std::string(path);
    step.pull.sectionSize = SectionSize(options, text);
    return step;
}

SimStep ParseStep(std::string_view text) {
    const auto [word, rest] = SplitWord(text);
    constexpr long long maxMilliseconds = std::numeric_limits<int>::max();
    SimStep step;
    if (word == "wait" || word == "ping") {
        step.kind = word == "wait" ? SimStep::Kind::Wait : SimStep::Kind::Ping;
        // Number gets the whole rest, so a missing value or a second word is refused. For a wait
        // this is the pause, for a ping the time-out.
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
        // The body keeps its inner blanks and may be empty. It cannot hold a ';', because Parse
        // has cut the text there first.
        step.text = std::string(body);
    } else if (word == "push") {
        step = ParsePush(rest, text);
    } else if (word == "pull") {
        step = ParsePull(rest, text);
    } else if (word == "announce") {
        step = ParseAnnounce(rest, text);
    } else if (word == "takeover") {
        step = ParseTakeover(rest, text);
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
        // A missing separator makes substr take all that is left, so the last step needs no ';'.
        // Blank parts are skipped: "wait 5;; drop;" gives two steps.
        const auto part = Trim(text.substr(0, separator));
        if (!part.empty()) {
            steps.push_back(ParseStep(part));
        }
        text = separator == std::string_view::npos ? std::string_view{} : text.substr(separator + 1);
    }
    return steps;
}

} // namespace pelmo::printersim
