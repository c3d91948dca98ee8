#pragma once

#include "PrinterSimulator.h"

#include <memory>

namespace pelmo::bench {

// A printer simulator on 127.0.0.1 with a port the system picks, expecting the benchmarks'
// token. Without `record` it keeps no frames, so that its memory stays flat however long a
// benchmark runs. Throws when it cannot start.
std::unique_ptr<printersim::PrinterSimulator> StartBenchSimulator(bool record = false);

} // namespace pelmo::bench
