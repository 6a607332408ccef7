#pragma once
#include <string_view>

namespace ow {

// Writes AContent whole to AFd, again after a short write or a signal. False on a failure (errno
// tells which) or when the descriptor takes nothing more.
bool WriteAll(int AFd, std::string_view AContent) noexcept;

}  // namespace ow
