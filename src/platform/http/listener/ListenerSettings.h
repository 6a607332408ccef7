#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ow::http {

// Where a listener runs a handler and produces its stream bodies. Workers: the prefix's own share
// of worker threads, for handlers that may block (a database). Io: the I/O thread of the
// connection, for handlers whose work is short and bounded, such as serving files from the page
// cache: a worker hand-off costs two thread switches, more than such a whole request.
enum class THandlerThreads { Workers, Io };

// The PEM files an https URL is served with: the certificate chain (the server's own certificate
// first) and its private key. An http URL ignores them.
struct TTlsFiles {
    std::string CertificateFile;
    std::string PrivateKeyFile;
    bool operator==(const TTlsFiles&) const = default;
};

// Limits and sizes of the listener layer, the values a kernel listener would set.
struct TListenerSettings {
    // Keep-alive connection with no request started.
    std::chrono::milliseconds IdleTimeout{std::chrono::minutes(2)};
    // From the accept of a TLS connection to the end of its handshake: a client that opens
    // connections and sends nothing, or a ClientHello byte by byte, holds each for this long.
    std::chrono::milliseconds HandshakeTimeout{std::chrono::seconds(10)};
    // From the first byte of a request to the end of its head, and again from there to the end
    // of its body.
    std::chrono::milliseconds ReadTimeout{std::chrono::seconds(30)};
    // Longest time a response may make no progress because the client does not read.
    std::chrono::milliseconds WriteTimeout{std::chrono::seconds(30)};
    // After an error answer or "Connection: close": how long unread input is drained so that the
    // client sees the answer instead of a reset.
    std::chrono::milliseconds LingerTimeout{std::chrono::seconds(2)};
    // How long a stop lets the answers in flight finish before it cuts their connections: a slow
    // reader must not hold the program's end.
    std::chrono::milliseconds DrainTimeout{std::chrono::seconds(5)};
    std::size_t HeaderLimit = 16 * 1024;          // request line plus header fields
    std::uint64_t BodyLimit = 32 * 1024 * 1024;
    // The share of worker threads of a registration that names none. Each request of a service
    // server holds one MySQL connection while it runs, so the shares bound the database
    // connections this process opens; the hosts name their own.
    unsigned WorkerThreads = 16;
    // These two apply when the listener threads start (first registration after none).
    unsigned IoThreads = 0;  // 0: chosen from the number of cores
    // Open connections of all ports together; past it, new ones wait in the backlog. 0: as many
    // as the descriptor limit leaves room for, beside the files they send and the database
    // connections of the workers.
    std::size_t MaxConnections = 0;
};

// Process-wide; connections accepted after a change use the new values.
TListenerSettings ListenerSettings();
void SetListenerSettings(const TListenerSettings& ASettings);

// Where the listener reports what an operator must know, with the program's log levels; nowhere
// until set.
using TListenerLog = std::function<void(int ALevel, const std::string& AText)>;
void SetListenerLog(TListenerLog ALog);
void ListenerLog(int ALevel, const std::string& AText);

} // namespace ow::http
