#pragma once
#include <string>

namespace ow::http {

// Opens ARelativePath for reading below the folder ARootFd, following symbolic links only while
// they stay below it. Returns the descriptor (close-on-exec, non-blocking so that a FIFO cannot
// stall a worker), or -errno; a path that leaves the folder gives -ENOENT.
int OpenBeneath(int ARootFd, const std::string& ARelativePath) noexcept;

} // namespace ow::http
