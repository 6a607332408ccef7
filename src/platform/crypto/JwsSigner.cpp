#include "platform/crypto/JwsSigner.h"

#include "platform/crypto/Base64Url.h"
#include "platform/crypto/CryptoErrors.h"
#include "platform/crypto/Hmac.h"
#include "platform/crypto/JwsHeader.h"
#include "platform/crypto/JwsMessages.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace ow::crypto {

std::string JwsSign(std::string_view AHeaderJson, std::string_view AClaimsJson, std::string_view AKey)
{
    THmacHash hash = JwsHeaderHash(AHeaderJson);
    boost::system::error_code ec;
    auto claims = boost::json::parse(AClaimsJson, ec);
    if (ec || !claims.is_object())
        throw EJwtError(std::string(JwtBadPayload));

    std::string token = Base64UrlEncode(AHeaderJson);
    token += '.';
    token += Base64UrlEncode(AClaimsJson);
    std::string signature = Hmac(hash, AKey, token);
    token += '.';
    token += Base64UrlEncode(signature);
    return token;
}

std::string JwsSign(const boost::json::object& AHeader, const boost::json::object& AClaims, std::string_view AKey)
{
    return JwsSign(boost::json::serialize(AHeader), boost::json::serialize(AClaims), AKey);
}

} // namespace ow::crypto
