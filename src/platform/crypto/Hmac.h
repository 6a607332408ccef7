#pragma once
// HMAC over the SHA-2 family (RFC 2104, RFC 4231). Results are the raw digest bytes.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ow::crypto {

enum class THmacHash { Sha256, Sha384, Sha512 };

// Digest length in bytes: 32, 48 or 64.
std::size_t HmacSize(THmacHash AHash) noexcept;

// One-off computation; a key of any length, the empty one included.
std::string Hmac(THmacHash AHash, std::string_view AKey, std::string_view AData);
inline std::string HmacSha256(std::string_view AKey, std::string_view AData)
{
    return Hmac(THmacHash::Sha256, AKey, AData);
}

// A key prepared once for many computations, from any number of threads at once. Cheaper than
// Hmac() per call: the algorithm lookup and key schedule happen at construction only.
class THmacKey {
public:
    THmacKey(THmacHash AHash, std::string_view AKey);
    ~THmacKey();
    THmacKey(const THmacKey&) = delete;
    THmacKey& operator=(const THmacKey&) = delete;

    THmacHash Hash() const noexcept { return FHash; }
    std::string Compute(std::string_view AData) const;

private:
    struct TPool;
    THmacHash FHash;
    std::unique_ptr<TPool> FPool;
};

} // namespace ow::crypto
