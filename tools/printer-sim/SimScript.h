#pragma once

#include "SimStep.h"

#include <string_view>
#include <vector>

namespace pelmo::printersim {

// The text form of a script, for the program's command line: steps separated by ';',
//   wait MS | ping MS | close [REASON] | drop | hostile NAME | frame FLAG [BODY]
// e.g. "wait 500; ping 1000; close bye". A malformed script throws std::invalid_argument.
struct SimScript {
    static std::vector<SimStep> Parse(std::string_view text);
};

} // namespace pelmo::printersim
