#pragma once

#include "SimStep.h"

#include <string_view>
#include <vector>

namespace pelmo::printersim {

// The text form of a script, for the program's command line: steps separated by ';',
//   wait MS | ping MS | close [REASON] | drop | hostile NAME | frame FLAG [BODY]
//   | push FILE [sections=SIZE] [as=PATH] [from=K] [drop-after=N] [window=W]
//   | pull PATH [sections=SIZE]
//   | announce NAME [length=N] [sections=SIZE] [count=K] | takeover NAME [length=N] [sections=SIZE]
// e.g. "wait 500; ping 1000; close bye". A push sends the printer's FILE (opened when the
// script is read) whole, or in sections of SIZE bytes, asking for it to be saved as PATH
// (the file's name by default); from=K resumes after K sections, drop-after=N cuts the
// connection once N sections were acknowledged, window=W keeps up to W sections (1 to 64,
// one by default) in flight before their replies come back. A pull reads PATH from the
// client whole or in sections. An announce step announces K pushes (NAME, NAME.1, ...) of a
// patterned file of N bytes and leaves them open; a takeover step pushes NAME twice, the
// first push going on with its old handle after the second took the target over. A
// malformed script, or a FILE that cannot be read, throws std::invalid_argument.
struct SimScript {
    static std::vector<SimStep> Parse(std::string_view text);
};

} // namespace pelmo::printersim
