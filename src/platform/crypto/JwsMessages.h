#pragma once
// Why a token was refused: the texts that a refused client reads in the 401 body.
#include <string_view>

namespace ow::crypto {

inline constexpr std::string_view kJwtBadFormat = "Invalid token format";
inline constexpr std::string_view kJwtBadHeader = "Invalid token header";
inline constexpr std::string_view kJwtUnsigned = "Unsigned tokens are not accepted";
inline constexpr std::string_view kJwtBadAlgorithm = "Unsupported token algorithm";
inline constexpr std::string_view kJwtBadSignature = "Invalid token signature";
inline constexpr std::string_view kJwtBadPayload = "Invalid token payload";
inline constexpr std::string_view kJwtBadExpiry = "Invalid token expiry";
inline constexpr std::string_view kJwtExpired = "Token expired";

} // namespace ow::crypto
