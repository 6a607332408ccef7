#pragma once
#include <string_view>

namespace ow::http {

// The media type of a file by its extension, compared without regard to case;
// "application/octet-stream" for names without a known extension.
std::string_view MediaTypeForFileName(std::string_view AFileName) noexcept;

} // namespace ow::http
