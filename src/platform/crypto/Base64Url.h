#pragma once
// base64url (RFC 4648 section 5) without padding, the form JWS uses.
#include <optional>
#include <string>
#include <string_view>

namespace ow::crypto {

std::string Base64UrlEncode(std::string_view ABytes);

// Empty when AText holds a character outside the url alphabet (padding included), has a length
// that no encoding produces, or sets bits past the last byte: a token then has exactly one
// spelling, so a changed character never decodes to the same bytes.
std::optional<std::string> Base64UrlDecode(std::string_view AText);

} // namespace ow::crypto
