#pragma once

#include "dmtp/plugins/PluginEventArgs.h"

#include <string>

namespace Pelmo::PrinterLinks {

// Raised by MyFilePlugin, under its own class as the key, once a pushed file is stored.
class FileReceivedPluginEventArgs : public pelmo::dmtp::PluginEventArgs {
public:
    // The name the printer gave the file.
    std::string FileName;
};

} // namespace Pelmo::PrinterLinks
