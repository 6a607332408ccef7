#pragma once
#include <ctime>
#include <string>

namespace ow::http {

// The HTTP date form, e.g. "Sun, 06 Nov 1994 08:49:37 GMT": always UTC with English names,
// whatever the process locale says.
std::string FormatHttpDate(std::time_t ATime);

} // namespace ow::http
