#pragma once
// Compact JWS (RFC 7515) signed with HMAC; the form of the login token.
#include <boost/json/object.hpp>

#include <string>
#include <string_view>

namespace ow::crypto {

// The login token's header, members in the order clients have always seen.
inline constexpr std::string_view JwtHs256Header = R"({"typ":"JWT","alg":"HS256"})";

// header.payload.signature, each base64url without padding. The texts are encoded byte for byte
// as given, so their member order survives. The header's "alg" (HS256, HS384 or HS512) picks the
// HMAC; the key may have any length. Throws EJwtError for a header the verifier would refuse or
// claims that are not a JSON object.
std::string JwsSign(std::string_view AHeaderJson, std::string_view AClaimsJson, std::string_view AKey);
// The objects are written compactly, members in their order; the header is checked as above.
std::string JwsSign(const boost::json::object& AHeader, const boost::json::object& AClaims, std::string_view AKey);

} // namespace ow::crypto
