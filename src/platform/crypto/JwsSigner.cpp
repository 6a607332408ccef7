#include "platform/crypto/JwsSigner.h"

#include "platform/crypto/Base64Url.h"
#include "platform/crypto/CryptoErrors.h"
#include "platform/crypto/Hmac.h"
#include "platform/crypto/JwsHeader.h"
#include "platform/crypto/JwsMessages.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace ow::crypto {

namespace {

std::string Sign(THmacHash AHash, std::string_view AHeaderJson, std::string_view AClaimsJson, std::string_view AKey)
{
    std::string token = Base64UrlEncode(AHeaderJson);
    token += '.';
    token += Base64UrlEncode(AClaimsJson);
    std::string signature = Hmac(AHash, AKey, token);
    token += '.';
    token += Base64UrlEncode(signature);
    return token;
}

}  // namespace

std::string JwsSign(std::string_view AHeaderJson, std::string_view AClaimsJson, std::string_view AKey)
{
    THmacHash hash = JwsHeaderHash(AHeaderJson);
    boost::system::error_code ec;
    auto claims = boost::json::parse(AClaimsJson, ec);
    if (ec || !claims.is_object())
        throw EJwtError(std::string(JwtBadPayload));
    return Sign(hash, AHeaderJson, AClaimsJson, AKey);
}

std::string JwsSign(const boost::json::object& AHeader, const boost::json::object& AClaims, std::string_view AKey)
{
    // Objects need no reading back: the claims are one by their type, and the header's checks
    // run on the object itself. Reading both back took a quarter of signing a login token.
    return Sign(JwsHeaderHash(AHeader), boost::json::serialize(AHeader), boost::json::serialize(AClaims), AKey);
}

} // namespace ow::crypto
