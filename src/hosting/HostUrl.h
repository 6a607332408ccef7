#pragma once
#include <string>
#include <string_view>

namespace ow::hosting {

// A server's base URL below the configured url: "/" appended when missing, then the segment.
std::string ServerBaseUrl(const std::string& ABaseUrl, std::string_view ASegment);

} // namespace ow::hosting
