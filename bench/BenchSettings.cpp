/*
 * Reads a duration in seconds, fractions allowed, from the arguments or the environment:
 * SecondsSetting picks the source and Parse converts its text.
 */
#include "BenchSettings.h"

#include <cstdlib>
#include <string_view>

namespace pelmo::bench {

namespace {

// "0.25" gives 250 ms; zero, a negative number or text that is no number gives the fallback.
std::chrono::milliseconds Parse(const std::string& text, std::chrono::milliseconds fallback) {
    try {
        const double seconds = std::stod(text);
        return seconds > 0 ? std::chrono::milliseconds(static_cast<long long>(seconds * 1000)) : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

} // namespace

std::chrono::milliseconds SecondsSetting(int argc, char** argv, const std::string& name, const char* variable,
                                         std::chrono::milliseconds fallback) {
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument.starts_with(prefix)) {
            // The first match decides: if its value is unusable, the fallback applies and the
            // environment is not consulted.
            return Parse(std::string(argument.substr(prefix.size())), fallback);
        }
    }
    if (const char* value = std::getenv(variable)) {
        return Parse(value, fallback);
    }
    return fallback;
}

} // namespace pelmo::bench
