#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ow::logging {

// "[yyyy-mm-dd HH:nn:ss.zzz][L] T" in local time; the empty text gives the empty line.
std::string FormatLogLine(std::int32_t ALevel, std::string_view AText,
                          std::chrono::system_clock::time_point ATime = std::chrono::system_clock::now());

} // namespace ow::logging
