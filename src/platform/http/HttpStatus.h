#pragma once
#include <string_view>

namespace ow::http {

// The standard reason phrase of a status code ("Not Found"); "Unknown" for unlisted codes.
std::string_view ReasonPhrase(int AStatusCode) noexcept;

} // namespace ow::http
