#include "platform/crypto/Sha512.h"

#include "platform/crypto/CryptoErrors.h"

#include <openssl/evp.h>

namespace ow::crypto {

std::string Sha512Hex(std::string_view ABytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(ABytes.data(), ABytes.size(), digest, &length, EVP_sha512(), nullptr) != 1 || length != 64)
        throw ECryptoError("SHA-512 computation failed");
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

} // namespace ow::crypto
