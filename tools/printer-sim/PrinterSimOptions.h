#pragma once

#include "PrinterSimBehaviour.h"
#include "SimFileTransferFlags.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pelmo::printersim {

struct PrinterSimOptions {
    // Only loopback addresses are accepted.
    std::string host = "127.0.0.1";
    // 0 picks a free port (tests); printers listen on 7789.
    std::uint16_t port = 7789;
    // The largest body the printer accepts from the client, as the client's own limit.
    std::int32_t bodyLimit = 10'485'760;
    // The first flag of the file-transfer block, as the client's feature is set up.
    std::uint16_t fileTransferStart = SimFileTransferFlags::DefaultStart;
    // The id the printer gives itself in the pings it sends.
    std::string printerId = "printer-sim";
    // Whether every received frame is kept in the record; a long-running printer turns it
    // off so that its memory stays flat.
    bool recordFrames = true;
    PrinterSimBehaviour behaviour;
    // Receives one line per notable event (the program prints them); peer texts in it have
    // their control characters escaped and verify tokens never appear.
    std::function<void(const std::string&)> log;
};

} // namespace pelmo::printersim
