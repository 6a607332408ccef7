/*
 * Picks the HMAC for a token from its header. The text overload parses and then hands the object
 * to the other one, which makes the decision, so both forms pass the same checks.
 */
#include "platform/crypto/JwsHeader.h"

#include "platform/crypto/CryptoErrors.h"
#include "platform/crypto/JwsMessages.h"

#include <boost/json/parse.hpp>

namespace ow::crypto {

THmacHash JwsHeaderHash(std::string_view AHeaderJson)
{
    boost::system::error_code ec;
    auto header = boost::json::parse(AHeaderJson, ec);
    if (ec || !header.is_object())
        throw EJwtError(std::string(JwtBadHeader));
    return JwsHeaderHash(header.get_object());
}

THmacHash JwsHeaderHash(const boost::json::object& AHeader)
{
    // Its presence alone refuses the header, whatever its value and even with a supported "alg".
    if (AHeader.contains("crit"))
        throw EJwtError(std::string(JwtBadHeader));
    const auto* alg = AHeader.if_contains("alg");
    if (!alg || !alg->is_string())
        throw EJwtError(std::string(JwtBadHeader));
    std::string_view name = alg->get_string();
    // Names must match exactly, case included: "hs256" ends as an unsupported algorithm.
    if (name == "HS256")
        return THmacHash::Sha256;
    if (name == "HS384")
        return THmacHash::Sha384;
    if (name == "HS512")
        return THmacHash::Sha512;
    if (name == "none")
        throw EJwtError(std::string(JwtUnsigned));
    throw EJwtError(std::string(JwtBadAlgorithm));
}

} // namespace ow::crypto
