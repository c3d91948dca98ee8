#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace Pelmo::PrinterLinks {

// Where MyFilePlugin stores scans and writes its metadata lines; empty members take the
// program's own.
struct MyFilePluginOptions {
    // The scans folder; the user's documents + "Pelmo" when empty.
    std::function<std::filesystem::path()> saveFolder;
    // Receives all metadata lines of one transfer at once; the process's standard output when
    // empty.
    std::function<void(std::string_view)> standardOutput;
};

} // namespace Pelmo::PrinterLinks
