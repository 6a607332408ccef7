#pragma once
#include <string>
#include <string_view>

namespace ow::logging {

// Appends AText with every control character written as "%" and two upper-case hex digits, so
// that text from a client cannot break a log line or forge one of its own.
void AppendEscapingControls(std::string& AOut, std::string_view AText);
std::string EscapeControls(std::string_view AText);

} // namespace ow::logging
