#include "platform/crypto/ConstantTime.h"

#include <openssl/crypto.h>

namespace ow::crypto {

bool ConstantTimeEquals(std::string_view A, std::string_view B) noexcept
{
    return A.size() == B.size() && CRYPTO_memcmp(A.data(), B.data(), A.size()) == 0;
}

} // namespace ow::crypto
