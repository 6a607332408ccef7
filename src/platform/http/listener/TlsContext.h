#pragma once
#include "platform/http/listener/ListenerSettings.h"

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace ow::http {

// The TLS side of an https port: one context for all its connections, holding the certificate
// chain and key, TLS 1.2 and 1.3 only, the server's cipher order, ALPN "http/1.1" and session
// tickets. Any server name a client asks for gets the one certificate.
class TTlsContext {
public:
    // Reads and checks both files. Throws EHttpListenerError naming AUrl when a file is missing,
    // unreadable, holds no PEM certificate or key, or the key does not belong to the certificate.
    // A key file that every user may read is used, and reported at level 2.
    static std::shared_ptr<TTlsContext> Load(const std::string& AUrl, const TTlsFiles& AFiles);

    boost::asio::ssl::context& Native() noexcept { return FContext; }
    const TTlsFiles& Files() const noexcept { return FFiles; }

private:
    explicit TTlsContext(TTlsFiles AFiles);

    boost::asio::ssl::context FContext;
    TTlsFiles FFiles;
};

// Whether a failed handshake met a plain HTTP request instead of a ClientHello.
bool IsPlainHttpOnTlsPort(const boost::system::error_code& AError) noexcept;

} // namespace ow::http
