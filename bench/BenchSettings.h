#pragma once

#include <chrono>
#include <string>

namespace pelmo::bench {

// A length of time for a whole-process benchmark: `--name=SECONDS` on the command line wins
// over the environment variable `variable`, which wins over `fallback`.
std::chrono::milliseconds SecondsSetting(int argc, char** argv, const std::string& name, const char* variable,
                                         std::chrono::milliseconds fallback);

} // namespace pelmo::bench
