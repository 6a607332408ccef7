#include "platform/crypto/Guid.h"

#include "platform/crypto/CryptoErrors.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ow::crypto {

std::string NewGuid()
{
    unsigned char b[16];
    // The thread's own public generator, which RAND_bytes would reach only after taking the
    // library's global lock for the legacy method table; the bytes are the same.
    EVP_RAND_CTX* generator = RAND_get0_public(nullptr);
    if (!generator || EVP_RAND_generate(generator, b, sizeof b, 0, 0, nullptr, 0) != 1)
        throw ECryptoError("The random generator failed");
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

} // namespace ow::crypto
