/*
 * Turns the record flag into simulator options and starts the simulator; a failed start becomes an
 * exception with the simulator's last error, so callers get a started one or none.
 */
#include "BenchSimulator.h"

#include "BenchLink.h"

#include <stdexcept>

namespace pelmo::bench {

std::unique_ptr<printersim::PrinterSimulator> StartBenchSimulator(bool record) {
    printersim::PrinterSimOptions options;
    options.port = 0;
    options.recordFrames = record;
    options.behaviour.verifyToken = kBenchToken;
    auto simulator = std::make_unique<printersim::PrinterSimulator>(std::move(options));
    if (!simulator->Start()) {
        throw std::runtime_error(simulator->LastError());
    }
    return simulator;
}

} // namespace pelmo::bench
