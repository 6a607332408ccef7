#pragma once
// Verification of compact JWS tokens signed with HMAC (RFC 7515, 7518, 7519).
#include "platform/crypto/Hmac.h"

#include <boost/json/object.hpp>

#include <chrono>
#include <string_view>

namespace ow::crypto {

// Holds the key, prepared once; Verify may run on any number of threads at once.
//
// A token passes when it has three base64url parts, its header names HS256, HS384 or HS512
// (never "none"), the HMAC of "header.payload" under the key matches the signature, the payload
// is a JSON object and, when it has "exp" (seconds since 1970 UTC), that moment still lies ahead.
// "iat" and "nbf" are not required; audience and issuer are not examined.
class TJwsVerifier {
public:
    explicit TJwsVerifier(std::string_view AKey);

    // The claims. Throws EJwtError, with a message for the client, for any refused token;
    // ECryptoError and std::bad_alloc are failures of the verifier itself.
    boost::json::object Verify(std::string_view AToken) const;
    boost::json::object Verify(std::string_view AToken, std::chrono::system_clock::time_point ANow) const;

private:
    const THmacKey& KeyFor(THmacHash AHash) const noexcept;

    THmacKey FHs256;
    THmacKey FHs384;
    THmacKey FHs512;
};

// One-off verification against the current time.
boost::json::object JwsVerify(std::string_view AToken, std::string_view AKey);

} // namespace ow::crypto
