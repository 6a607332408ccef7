#pragma once
// The protected header of a compact JWS: the part that signer and verifier read alike.
#include "platform/crypto/Hmac.h"

#include <boost/json/object.hpp>

#include <string_view>

namespace ow::crypto {

// The HMAC that a header's "alg" names. Throws EJwtError when the text is not a JSON object, has
// no "alg" text, names "none" or any algorithm other than HS256, HS384 and HS512, or lists
// critical extensions ("crit"), none of which this code understands (RFC 7515 section 4.1.11).
THmacHash JwsHeaderHash(std::string_view AHeaderJson);
// The same for a header already read.
THmacHash JwsHeaderHash(const boost::json::object& AHeader);

} // namespace ow::crypto
