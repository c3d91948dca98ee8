#pragma once

#include "PrinterSimBehaviour.h"
#include "PrinterSimOptions.h"
#include "SimFrame.h"
#include "SimRecorder.h"
#include "SimStep.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pelmo::printersim {

class SimSession;

// Runs on the simulator's I/O thread for every received frame of its flag, in place of the
// built-in handling; later features (file push and pull) plug in here.
using FrameHandler = std::function<void(SimSession&, const SimFrame&)>;

// What the simulator and its connections share: the fixed options, the behaviour that tests
// change while connections run, the frame handlers, and the record.
class SimState {
public:
    explicit SimState(PrinterSimOptions options);

    const PrinterSimOptions& Options() const { return options_; }
    SimRecorder& Recorder() { return recorder_; }

    PrinterSimBehaviour Behaviour() const;
    void SetBehaviour(PrinterSimBehaviour behaviour);
    FrameHandler Handler(std::uint16_t flag) const;
    void SetHandler(std::uint16_t flag, FrameHandler handler);
    std::vector<SimStep> AfterHandshake() const;
    void SetAfterHandshake(std::vector<SimStep> steps);

    void Log(const std::string& line) const;

private:
    const PrinterSimOptions options_;
    SimRecorder recorder_;
    mutable std::mutex mutex_;
    PrinterSimBehaviour behaviour_;
    std::map<std::uint16_t, FrameHandler> handlers_;
    std::vector<SimStep> afterHandshake_;
};

} // namespace pelmo::printersim
