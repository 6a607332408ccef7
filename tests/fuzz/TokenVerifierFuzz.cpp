// The token verifier: any text as a bearer token. The first byte says whether the rest is a
// token as sent, or a header and payload (split at the first ".") that get a valid signature, so
// that the reading of headers and claims is tried as well as the refusal of bad signatures.
#include "FuzzCheck.h"

#include "platform/crypto/Base64Url.h"
#include "platform/crypto/CryptoErrors.h"
#include "platform/crypto/Hmac.h"
#include "platform/crypto/JwsVerifier.h"

#include <boost/json/parse.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view key = "a secret of thirty-two bytes....";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    static const ow::crypto::TJwsVerifier verifier(key);
    if (ASize == 0)
        return 0;
    std::string_view input(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
    std::string token(input);
    if (AData[0] & 1) {
        const auto dot = input.find('.');
        const std::string signingInput = ow::crypto::Base64UrlEncode(input.substr(0, dot)) + "." +
                                         ow::crypto::Base64UrlEncode(dot == input.npos ? "" : input.substr(dot + 1));
        const auto hash = AData[0] & 2 ? ow::crypto::THmacHash::Sha512 : ow::crypto::THmacHash::Sha256;
        token = signingInput + "." + ow::crypto::Base64UrlEncode(ow::crypto::Hmac(hash, key, signingInput));
    }
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    try {
        const auto claims = verifier.Verify(token, now);
        // Accepted: its header names an HMAC and no critical extension, and it has not expired.
        const auto header = ow::crypto::Base64UrlDecode(std::string_view(token).substr(0, token.find('.')));
        ow::fuzz::Check(header.has_value());
        boost::system::error_code error;
        const auto json = boost::json::parse(*header, error);
        ow::fuzz::Check(!error && json.is_object() && !json.get_object().contains("crit"));
        const auto* alg = json.get_object().if_contains("alg");
        ow::fuzz::Check(alg && alg->is_string() &&
                        (*alg == "HS256" || *alg == "HS384" || *alg == "HS512"));
        if (const auto* exp = claims.if_contains("exp"))
            ow::fuzz::Check(exp->is_number() && exp->to_number<double>() > 1'700'000'000.0);
    } catch (const ow::crypto::EJwtError&) {
    }
    return 0;
}
