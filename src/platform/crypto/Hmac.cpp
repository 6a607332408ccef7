#include "platform/crypto/Hmac.h"

#include "platform/crypto/CryptoErrors.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <mutex>
#include <vector>

namespace ow::crypto {

namespace {

const char* DigestName(THmacHash AHash) noexcept
{
    switch (AHash) {
    case THmacHash::Sha384: return "SHA384";
    case THmacHash::Sha512: return "SHA512";
    case THmacHash::Sha256: break;
    }
    return "SHA256";
}

// OpenSSL treats a null key as "keep the previous key", so the empty key needs a real pointer.
const unsigned char* KeyBytes(std::string_view AKey) noexcept
{
    static const unsigned char kEmpty = 0;
    return AKey.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(AKey.data());
}

struct TMacCtxDeleter {
    void operator()(EVP_MAC_CTX* ACtx) const noexcept { EVP_MAC_CTX_free(ACtx); }
};
using TMacCtxPtr = std::unique_ptr<EVP_MAC_CTX, TMacCtxDeleter>;

TMacCtxPtr NewKeyedContext(THmacHash AHash, std::string_view AKey)
{
    // Fetched once: each fetch looks the algorithm up under the library's global lock.
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac)
        throw ECryptoError("HMAC is not available from the crypto library");
    TMacCtxPtr ctx(EVP_MAC_CTX_new(mac));
    if (!ctx)
        throw ECryptoError("Cannot create an HMAC context");
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(DigestName(AHash)), 0),
        OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(ctx.get(), KeyBytes(AKey), AKey.size(), params) != 1)
        throw ECryptoError("Cannot set up the HMAC key");
    return ctx;
}

std::string Finish(EVP_MAC_CTX* ACtx, THmacHash AHash, std::string_view AData)
{
    std::string out(HmacSize(AHash), '\0');
    std::size_t length = 0;
    if (EVP_MAC_update(ACtx, reinterpret_cast<const unsigned char*>(AData.data()), AData.size()) != 1 ||
        EVP_MAC_final(ACtx, reinterpret_cast<unsigned char*>(out.data()), &length, out.size()) != 1 ||
        length != out.size())
        throw ECryptoError("HMAC computation failed");
    return out;
}

} // namespace

std::size_t HmacSize(THmacHash AHash) noexcept
{
    switch (AHash) {
    case THmacHash::Sha384: return 48;
    case THmacHash::Sha512: return 64;
    case THmacHash::Sha256: break;
    }
    return 32;
}

std::string Hmac(THmacHash AHash, std::string_view AKey, std::string_view AData)
{
    // Each thread keeps the context of the last key it used: keying a new one fetches the digest
    // again, under the library's global lock, and a server signs every token with one secret.
    struct TLastKey {
        THmacHash Hash = THmacHash::Sha256;
        std::string Key;
        TMacCtxPtr Ctx;
    };
    thread_local TLastKey last;
    if (last.Ctx && last.Hash == AHash && last.Key == AKey) {
        // A null key restarts the computation with the key already set.
        if (EVP_MAC_init(last.Ctx.get(), nullptr, 0, nullptr) != 1)
            throw ECryptoError("Cannot restart an HMAC context");
    } else {
        last.Ctx.reset();
        last.Ctx = NewKeyedContext(AHash, AKey);
        last.Hash = AHash;
        last.Key.assign(AKey);
    }
    return Finish(last.Ctx.get(), AHash, AData);
}

// A keyed context cannot serve two threads at once, and copying one costs about as much as the
// HMAC of a token, so finished contexts are kept for reuse. The pool grows to the number of
// threads that compute at the same time.
struct THmacKey::TPool {
    static constexpr std::size_t MaxIdle = 64;

    std::mutex Lock;
    TMacCtxPtr Template;              // keyed, never updated; only copied, under Lock
    std::vector<TMacCtxPtr> Idle;     // keyed, ready for EVP_MAC_init without a key

    TMacCtxPtr Acquire()
    {
        std::lock_guard guard(Lock);
        if (!Idle.empty()) {
            auto ctx = std::move(Idle.back());
            Idle.pop_back();
            return ctx;
        }
        TMacCtxPtr ctx(EVP_MAC_CTX_dup(Template.get()));
        if (!ctx)
            throw ECryptoError("Cannot copy an HMAC context");
        return ctx;
    }

    void Release(TMacCtxPtr ACtx) noexcept
    {
        std::lock_guard guard(Lock);
        if (Idle.size() < MaxIdle)
            Idle.push_back(std::move(ACtx));
    }
};

THmacKey::THmacKey(THmacHash AHash, std::string_view AKey) : FHash(AHash), FPool(std::make_unique<TPool>())
{
    FPool->Template = NewKeyedContext(AHash, AKey);
    FPool->Idle.reserve(TPool::MaxIdle); // Release() must not allocate
}

THmacKey::~THmacKey() = default;

std::string THmacKey::Compute(std::string_view AData) const
{
    auto ctx = FPool->Acquire();
    // A null key restarts the computation with the key already set.
    if (EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) != 1)
        throw ECryptoError("Cannot restart an HMAC context");
    auto out = Finish(ctx.get(), FHash, AData);
    FPool->Release(std::move(ctx));
    return out;
}

} // namespace ow::crypto
