#pragma once
#include <string_view>

namespace ow {

// The release's file version, e.g. "0.9.11.0".
std::string_view FileVersionText();

} // namespace ow
