/*
 * Loads a certificate chain and private key into a TLS server context and turns each failure into
 * an EHttpListenerError naming the URL and, where one is at fault, the file. Load reads both files
 * into memory first, then installs the certificate, its chain and the key in that order, since the
 * key is checked against the certificate. OpenSSL reports through a per-thread error queue, so
 * Load clears it at the start and on every way out. The remaining functions serve the handshake:
 * one selects the protocol, the other recognises plain HTTP sent to a TLS port.
 */
#include "platform/http/listener/TlsContext.h"

#include "platform/http/listener/HttpListenerError.h"

#include <boost/asio/ssl/error.hpp>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace ow::http {

namespace {

// Far above any certificate chain; a path that names something endless (a device) must not
// read for ever.
constexpr std::size_t MaxPemBytes = 1024 * 1024;

// Callers rely on this not returning: they go on to use what they have just tested without an
// else. AWhy is already built as text, so clearing the queue loses no reason.
[[noreturn]] void Fail(const std::string& AUrl, const std::string& AWhy)
{
    ERR_clear_error();
    throw EHttpListenerError("Cannot listen at \"" + AUrl + "\": " + AWhy);
}

// Peeks instead of taking the error off the queue; Fail clears it afterwards.
std::string LastOpenSslReason()
{
    const unsigned long error = ERR_peek_last_error();
    const char* reason = error ? ERR_reason_error_string(error) : nullptr;
    return reason ? reason : "unknown error";
}

// The key's bytes are wiped when they go.
struct TPemText {
    std::string Text;
    mode_t Mode = 0;
    ~TPemText() { OPENSSL_cleanse(Text.data(), Text.size()); }
};

// Problems found after the open are collected in error instead of thrown at once, so that the
// descriptor is closed on a single path before Fail throws.
void ReadPemFile(const std::string& AUrl, const std::string& AWhat, const std::string& APath, TPemText& AOut)
{
    if (APath.empty())
        Fail(AUrl, "an https URL needs a " + AWhat + " file, and none is configured");
    const std::string named = "the " + AWhat + " file \"" + APath + "\"";
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        Fail(AUrl, named + " cannot be read: " + std::strerror(errno));
    struct stat status {};
    std::string error;
    // Asks the open descriptor, not the path, so the type and mode belong to the very file that is
    // read.
    if (::fstat(fd, &status) != 0)
        error = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        error = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    // Any error text ends the loop. The limit is tested before appending, so a file of exactly
    // 1048576 bytes is accepted and one byte more is not.
    while (error.empty()) {
        char buffer[16384];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = std::strerror(errno);
        else if (got == 0)
            break;
        else if (AOut.Text.size() + std::size_t(got) > MaxPemBytes)
            error = "larger than any PEM file of certificates or keys";
        else
            AOut.Text.append(buffer, std::size_t(got));
        OPENSSL_cleanse(buffer, sizeof buffer);
    }
    ::close(fd);
    if (!error.empty())
        Fail(AUrl, named + " cannot be read: " + error);
    AOut.Mode = status.st_mode;
}

struct TBioFree {
    void operator()(BIO* ABio) const noexcept { BIO_free(ABio); }
};
struct TX509Free {
    void operator()(X509* ACertificate) const noexcept { X509_free(ACertificate); }
};
struct TKeyFree {
    void operator()(EVP_PKEY* AKey) const noexcept { EVP_PKEY_free(AKey); }
};
using TBio = std::unique_ptr<BIO, TBioFree>;
using TX509 = std::unique_ptr<X509, TX509Free>;
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;

// The BIO reads AText in place without copying it, so the string must outlive the BIO and stay
// unchanged. MaxPemBytes keeps the size well within int.
TBio MemoryBio(const std::string& AText)
{
    return TBio(BIO_new_mem_buf(AText.data(), static_cast<int>(AText.size())));
}

// Never a prompt on the terminal: an encrypted key fails the start instead.
int RefusePassphrase(char*, int, int, void* AAsked)
{
    *static_cast<bool*>(AAsked) = true;
    // A negative result makes the PEM read fail; the flag lets Load tell a passphrase from a
    // missing key.
    return -1;
}

// At the end of the PEM blocks, reading one more fails with "no start line"; anything else
// is a damaged block.
bool AtEndOfPem()
{
    // Looks only at the newest error, so it must run right after the failed read. Any other error
    // stays queued.
    const unsigned long error = ERR_peek_last_error();
    const bool end = ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
    if (end)
        ERR_clear_error();
    return end;
}

// The client's list holds names each preceded by a length byte. For 2 "h2" 8 "http/1.1" the first
// name is passed over, i becomes 3, and the match starts at byte 4. AOut points into the client's
// list, which the ALPN callback allows. OpenSSL does not call this for a client that sends no
// ALPN, so such a client connects without a protocol chosen.
int SelectHttp11(SSL*, const unsigned char** AOut, unsigned char* AOutLength, const unsigned char* AIn,
                 unsigned AInLength, void*)
{
    constexpr std::string_view http11 = "http/1.1";
    for (unsigned i = 0; i < AInLength;) {
        const unsigned length = AIn[i];
        // A length running past the end of the list stops the search before the name is read.
        if (i + 1 + length > AInLength)
            break;
        if (std::string_view(reinterpret_cast<const char*>(AIn + i + 1), length) == http11) {
            *AOut = AIn + i + 1;
            *AOutLength = static_cast<unsigned char>(length);
            return SSL_TLSEXT_ERR_OK;
        }
        i += 1 + length;
    }
    // A client that offers only protocols this server does not speak (h2) gets the alert that
    // says so, not a connection it would misread.
    return SSL_TLSEXT_ERR_ALERT_FATAL;
}

} // namespace

TTlsContext::TTlsContext(TTlsFiles AFiles)
    : FContext(boost::asio::ssl::context::tls_server), FFiles(std::move(AFiles))
{
}

std::shared_ptr<TTlsContext> TTlsContext::Load(const std::string& AUrl, const TTlsFiles& AFiles)
{
    // Leftovers from earlier work on this thread could otherwise be reported as the reason for a
    // failure here.
    ERR_clear_error();
    TPemText certificateText;
    TPemText keyText;
    ReadPemFile(AUrl, "TLS certificate", AFiles.CertificateFile, certificateText);
    ReadPemFile(AUrl, "TLS private key", AFiles.PrivateKeyFile, keyText);
    const std::string certificateNamed = "the TLS certificate file \"" + AFiles.CertificateFile + "\"";
    const std::string keyNamed = "the TLS private key file \"" + AFiles.PrivateKeyFile + "\"";

    std::shared_ptr<TTlsContext> context(new TTlsContext(AFiles));
    SSL_CTX* ctx = context->FContext.native_handle();

    bool asked = false;
    TBio certificates = MemoryBio(certificateText.Text);
    TX509 leaf(PEM_read_bio_X509_AUX(certificates.get(), nullptr, &RefusePassphrase, &asked));
    if (!leaf)
        Fail(AUrl, certificateNamed + " holds no PEM certificate");
    // The context takes its own reference, so leaf stays valid for the key comparison below.
    if (SSL_CTX_use_certificate(ctx, leaf.get()) != 1)
        Fail(AUrl, certificateNamed + " holds a certificate that cannot be used: " + LastOpenSslReason());
    // The rest of the file is the chain up to the authority, sent along with the certificate.
    while (TX509 next{PEM_read_bio_X509(certificates.get(), nullptr, &RefusePassphrase, &asked)}) {
        // On success the context takes over this reference without adding one, hence the release
        // below. On failure ownership stays here, and next frees the certificate as Fail throws.
        if (SSL_CTX_add0_chain_cert(ctx, next.get()) != 1)
            Fail(AUrl, certificateNamed + " holds a chain certificate that cannot be used: " + LastOpenSslReason());
        (void)next.release();  // the context owns it now
    }
    // The loop ends on any failed read, so the end of the file has to be told from a broken block;
    // otherwise a cut chain would be served without a word.
    if (!AtEndOfPem())
        Fail(AUrl, certificateNamed + " holds a damaged certificate after the first one");

    // Reading the certificates may have set the flag, and a file without a key would then be
    // blamed on a passphrase.
    asked = false;
    TBio keyBio = MemoryBio(keyText.Text);
    TKey key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, &RefusePassphrase, &asked));
    if (!key && asked)
        Fail(AUrl, keyNamed + " holds a key protected by a passphrase, which a server started unattended cannot "
                              "give; store it without one (openssl pkey -in old.pem -out new.pem)");
    if (!key)
        Fail(AUrl, keyNamed + " holds no PEM private key");
    // Compared before the key is installed, so that a mismatch gets a message naming both files
    // instead of a general OpenSSL reason.
    if (X509_check_private_key(leaf.get(), key.get()) != 1)
        Fail(AUrl, "the TLS private key in \"" + AFiles.PrivateKeyFile + "\" does not belong to the certificate in \"" +
                       AFiles.CertificateFile + "\"");
    if (SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1)
        Fail(AUrl, keyNamed + " holds a key that cannot be used: " + LastOpenSslReason());

    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Resumption by session tickets alone, which need no table shared by the I/O threads.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_alpn_select_cb(ctx, &SelectHttp11, nullptr);
    // Entries left in the queue could make a later TLS operation on this thread look failed.
    ERR_clear_error();

    // Only a warning: the context is still returned. The mask drops the file type bits, so a
    // regular file of mode 0100644 is shown as "0644". Read access for the group alone does not
    // trigger it.
    if (keyText.Mode & S_IROTH) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(keyText.Mode & 07777));
        ListenerLog(2, "The TLS private key file \"" + AFiles.PrivateKeyFile + "\" can be read by every user (mode " +
                           mode + "); make it readable by its owner only (chmod 600)");
    }
    return context;
}

bool IsPlainHttpOnTlsPort(const boost::system::error_code& AError) noexcept
{
    // The value is a packed OpenSSL code only in this category; a system errno unpacked the same
    // way would mean nothing.
    if (AError.category() != boost::asio::error::get_ssl_category())
        return false;
    const auto code = static_cast<unsigned long>(AError.value());
    return ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_HTTP_REQUEST;
}

} // namespace ow::http
