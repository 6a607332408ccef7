/*
 * Makes a P-256 key and a certificate signed with that same key, entirely in memory, and returns
 * them as PEM texts. MakeSelfSignedPem fills in the certificate, adds the extensions, signs it,
 * and then writes the certificate and two forms of the key through Pem. OpenSSL objects are held
 * by smart pointers, so a failed Check, which throws, still frees them.
 */
#include "TlsTestFiles.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace ow::test {

namespace {

// The free function is a template argument, so the deleter holds no state and one template serves
// all the OpenSSL types.
template <class T, void (*AFree)(T*)>
struct TFree {
    void operator()(T* APointer) const noexcept { AFree(APointer); }
};
using TKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using TCertificate = std::unique_ptr<X509, TFree<X509, X509_free>>;
using TExtension = std::unique_ptr<X509_EXTENSION, TFree<X509_EXTENSION, X509_EXTENSION_free>>;

void Check(bool AOk, const char* AWhat)
{
    if (!AOk)
        throw std::runtime_error(std::string("making a test certificate failed at ") + AWhat);
}

std::string Pem(const std::function<int(BIO*)>& AWrite)
{
    std::unique_ptr<BIO, TFree<BIO, BIO_free_all>> bio(BIO_new(BIO_s_mem()));
    Check(bio && AWrite(bio.get()) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO, which is freed on return, so they are copied out by length.
    return std::string(data, static_cast<std::size_t>(size));
}

void AddExtension(X509* ACertificate, int ANid, const char* AValue)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject, because it is self-signed.
    X509V3_set_ctx(&context, ACertificate, ACertificate, nullptr, nullptr, 0);
    TExtension extension(X509V3_EXT_conf_nid(nullptr, &context, ANid, AValue));
    Check(extension && X509_add_ext(ACertificate, extension.get(), -1) == 1, "extension");
}

} // namespace

TTlsPem MakeSelfSignedPem()
{
    TKey key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key");
    TCertificate certificate(X509_new());
    X509* x = certificate.get();
    std::uint32_t serial = 0;
    Check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "serial");
    X509_set_version(x, X509_VERSION_3);
    // The shift drops one bit so that the serial stays non-negative even where long has 32 bits:
    // 0xFFFFFFFF becomes 2147483647.
    ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(serial >> 1));
    // Starting an hour back tolerates clocks that differ slightly.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
    X509_set_pubkey(x, key.get());
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer equal to subject, together with CA:TRUE below, lets a client use this certificate as
    // its own trust anchor.
    X509_set_issuer_name(x, name);
    AddExtension(x, NID_basic_constraints, "critical,CA:TRUE");
    // Clients match the host against these names, so both ways of addressing the local server are
    // listed.
    AddExtension(x, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    // Signing comes last because the signature covers every field set above; X509_sign returns the
    // signature's size, hence the test for more than 0.
    Check(X509_sign(x, key.get(), EVP_sha256()) > 0, "signature");

    TTlsPem pem;
    pem.Certificate = Pem([&](BIO* ABio) { return PEM_write_bio_X509(ABio, x); });
    pem.Key = Pem([&](BIO* ABio) {
        // Without a cipher the key is written unencrypted.
        return PEM_write_bio_PrivateKey(ABio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    pem.EncryptedKey = Pem([&](BIO* ABio) {
        // The length of 6 passed below leaves out the terminating zero.
        static char passphrase[] = "secret";
        return PEM_write_bio_PrivateKey(ABio, key.get(), EVP_aes_128_cbc(), reinterpret_cast<unsigned char*>(passphrase),
                                        6, nullptr, nullptr);
    });
    return pem;
}

} // namespace ow::test
