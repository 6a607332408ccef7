#pragma once
#include <string>
#include <string_view>

namespace ow::crypto {

// SHA-512 of the bytes given (UTF-8 text as it is), as 128 upper-case hexadecimal digits: the
// form the users table stores password digests in.
std::string Sha512Hex(std::string_view ABytes);

} // namespace ow::crypto
