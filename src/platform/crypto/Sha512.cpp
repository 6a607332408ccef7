#include "platform/crypto/Sha512.h"

#include "platform/crypto/CryptoErrors.h"

#include <openssl/evp.h>

namespace ow::crypto {

namespace {

// Fetched once: EVP_sha512() makes every digest look the algorithm up again, under the library's
// global lock, which all request threads of a login burst take at once.
const EVP_MD* Sha512Md()
{
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    return md;
}

}  // namespace

std::string Sha512Hex(std::string_view ABytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const EVP_MD* md = Sha512Md();
    if (!md || EVP_Digest(ABytes.data(), ABytes.size(), digest, &length, md, nullptr) != 1 || length != 64)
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
