/*
 * Compares the lengths first, because CRYPTO_memcmp reads the same number of bytes from both
 * buffers.
 */
#include "platform/crypto/ConstantTime.h"

#include <openssl/crypto.h>

namespace ow::crypto {

bool ConstantTimeEquals(std::string_view ALeft, std::string_view ARight) noexcept
{
    return ALeft.size() == ARight.size() && CRYPTO_memcmp(ALeft.data(), ARight.data(), ALeft.size()) == 0;
}

} // namespace ow::crypto
