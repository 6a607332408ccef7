/*
 * Turns a compact JWS into its claims, or refuses it by throwing from Refuse. Verify splits the
 * token at its dots, lets the decoded header pick one of three HMAC keys prepared in the
 * constructor, and compares signatures before it decodes or parses the payload. The order matters:
 * nothing in the payload influences the outcome until the HMAC has matched.
 */
#include "platform/crypto/JwsVerifier.h"

#include "platform/crypto/Base64Url.h"
#include "platform/crypto/ConstantTime.h"
#include "platform/crypto/CryptoErrors.h"
#include "platform/crypto/JwsHeader.h"
#include "platform/crypto/JwsMessages.h"

#include <boost/json/parse.hpp>


namespace ow::crypto {

namespace {

[[noreturn]] void Refuse(std::string_view AMessage)
{
    throw EJwtError(std::string(AMessage));
}

} // namespace

TJwsVerifier::TJwsVerifier(std::string_view AKey)
    : FHs256(THmacHash::Sha256, AKey), FHs384(THmacHash::Sha384, AKey), FHs512(THmacHash::Sha512, AKey)
{
}

const THmacKey& TJwsVerifier::KeyFor(THmacHash AHash) const noexcept
{
    switch (AHash) {
    case THmacHash::Sha384: return FHs384;
    case THmacHash::Sha512: return FHs512;
    case THmacHash::Sha256: break;
    }
    // Sha256 leaves the switch to end here, so a value outside the enumeration also gets a key.
    return FHs256;
}

boost::json::object TJwsVerifier::Verify(std::string_view AToken) const
{
    return Verify(AToken, std::chrono::system_clock::now());
}

boost::json::object TJwsVerifier::Verify(std::string_view AToken, std::chrono::system_clock::time_point ANow) const
{
    auto firstDot = AToken.find('.');
    // A missing first dot stays npos, because npos + 1 would wrap to 0 and search from the start
    // again. For "a.b.c" the dots are at 1 and 3; "a.b" and "a.b.c.d" are both refused.
    auto secondDot = firstDot == AToken.npos ? AToken.npos : AToken.find('.', firstDot + 1);
    if (secondDot == AToken.npos || AToken.find('.', secondDot + 1) != AToken.npos)
        Refuse(JwtBadFormat);
    // The HMAC covers the encoded text as received, including the dot between header and payload,
    // so it must not be rebuilt from decoded parts.
    std::string_view signingInput = AToken.substr(0, secondDot);
    std::string_view headerPart = AToken.substr(0, firstDot);
    std::string_view payloadPart = AToken.substr(firstDot + 1, secondDot - firstDot - 1);
    std::string_view signaturePart = AToken.substr(secondDot + 1);

    auto header = Base64UrlDecode(headerPart);
    if (!header)
        Refuse(JwtBadFormat);
    THmacHash hash = JwsHeaderHash(*header);

    // The payload is not looked at before the signature vouches for it.
    if (signaturePart.empty())
        Refuse(JwtUnsigned);
    auto signature = Base64UrlDecode(signaturePart);
    if (!signature)
        Refuse(JwtBadFormat);
    std::string expected = KeyFor(hash).Compute(signingInput);
    // The length is public (it follows from "alg").
    if (!ConstantTimeEquals(*signature, expected))
        Refuse(JwtBadSignature);

    auto payload = Base64UrlDecode(payloadPart);
    if (!payload)
        Refuse(JwtBadFormat);
    boost::system::error_code ec;
    auto claims = boost::json::parse(*payload, ec);
    if (ec || !claims.is_object())
        Refuse(JwtBadPayload);

    if (const auto* exp = claims.get_object().if_contains("exp")) {
        if (!exp->is_number())
            Refuse(JwtBadExpiry);
        // Fractions of a second count: with "exp" 1000, a time of 999.5 passes and 1000.0 is
        // refused.
        double now = std::chrono::duration<double>(ANow.time_since_epoch()).count();
        // RFC 7519: the current time must be before "exp"; no leeway.
        if (!(now < exp->to_number<double>()))
            Refuse(JwtExpired);
    }
    return std::move(claims.get_object());
}

boost::json::object JwsVerify(std::string_view AToken, std::string_view AKey)
{
    return TJwsVerifier(AKey).Verify(AToken);
}

} // namespace ow::crypto
