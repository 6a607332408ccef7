#pragma once
#include <string>
#include <string_view>

namespace ow {

// Appends AText so that it cannot break a log line or pass for a line of its own: the bytes of
// control characters (C0, DEL, C1), of the line and paragraph separators U+2028 and U+2029, and
// every byte that is not part of a valid UTF-8 sequence are written as "%" and two upper-case
// hex digits. Everything else, other UTF-8 text included, is kept as it is.
void AppendLogSafe(std::string& AOut, std::string_view AText);
std::string LogSafe(std::string_view AText);

} // namespace ow
