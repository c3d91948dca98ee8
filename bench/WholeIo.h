#pragma once

#include <cstddef>

namespace pelmo::bench {

// Whole reads and writes on a descriptor (a pipe or a blocking socket), retried when a signal
// interrupts them; false at the end of the stream or on an error.
bool ReadAll(int fd, void* data, std::size_t size);
bool WriteAll(int fd, const void* data, std::size_t size);

} // namespace pelmo::bench
