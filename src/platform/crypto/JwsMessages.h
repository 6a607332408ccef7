#pragma once
// Why a token was refused: the texts that a refused client reads in the 401 body.
#include <string_view>

namespace ow::crypto {

inline constexpr std::string_view JwtBadFormat = "Invalid token format";
inline constexpr std::string_view JwtBadHeader = "Invalid token header";
inline constexpr std::string_view JwtUnsigned = "Unsigned tokens are not accepted";
inline constexpr std::string_view JwtBadAlgorithm = "Unsupported token algorithm";
inline constexpr std::string_view JwtBadSignature = "Invalid token signature";
inline constexpr std::string_view JwtBadPayload = "Invalid token payload";
inline constexpr std::string_view JwtBadExpiry = "Invalid token expiry";
inline constexpr std::string_view JwtExpired = "Token expired";

} // namespace ow::crypto
