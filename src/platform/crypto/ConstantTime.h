#pragma once
#include <string_view>

namespace ow::crypto {

// Equality of two secrets' bytes in a time that depends on their length only, so that timing
// does not reveal how much of a guess was right. The lengths themselves are not hidden.
bool ConstantTimeEquals(std::string_view ALeft, std::string_view ARight) noexcept;

} // namespace ow::crypto
