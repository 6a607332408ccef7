#pragma once
#include "platform/http/listener/HttpRoute.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ow::http {

class THttpConnection;
class TTlsContext;

// One listening port on every local address, with the URL prefixes registered on it.
class THttpAcceptor : public std::enable_shared_from_this<THttpAcceptor> {
public:
    // Binds and listens at once; throws EHttpListenerError naming AUrl and the system error.
    // ATls: the context its connections speak TLS with; none for http.
    THttpAcceptor(boost::asio::io_context& AIo, std::uint16_t APort, const std::string& AUrl,
                  std::shared_ptr<TTlsContext> ATls = nullptr);
    ~THttpAcceptor();

    std::uint16_t Port() const noexcept { return FPort; }
    const std::shared_ptr<TTlsContext>& Tls() const noexcept { return FTls; }

    // False when a route of the same path (any case) is registered already.
    bool AddRoute(const std::shared_ptr<TRoute>& ARoute);
    // Returns how many routes remain.
    std::size_t RemoveRoute(const TRoute* ARoute);
    std::vector<std::shared_ptr<TRoute>> Routes() const;
    // The route of the longest prefix that APath lies below, entered; null when none serves it,
    // or with AStopping set when that route is stopping.
    std::shared_ptr<TRoute> Enter(std::string_view APath, bool& AStopping) const;
    bool AllRoutesStopping() const;

    // Accepted connections are spread over AConnectionIo in turn.
    void StartAccepting(std::vector<boost::asio::io_context*> AConnectionIo);
    bool Listening() const;
    // Closes the listening socket, so that new clients are refused, and the connections that
    // wait between requests. AIoRunning: whether I/O threads run, so that the socket must be
    // closed on its strand (this call waits for that).
    void StopListening(bool AIoRunning);
    // Closes the connections that are answering a request of ARoute.
    void Cut(const TRoute* ARoute);
    // Stops listening and closes every connection.
    void Close(bool AIoRunning);

    // Connections register so that Close can reach them; false once closed. Each connection
    // holds a share of the connection budget until it forgets itself.
    bool Track(const std::shared_ptr<THttpConnection>& AConnection);
    void Forget(const THttpConnection* AConnection) noexcept;

private:
    using TRoutes = std::vector<std::shared_ptr<TRoute>>;

    std::vector<std::shared_ptr<THttpConnection>> Connections() const;
    void Accept();
    void OnAccept(const boost::system::error_code& AError, boost::asio::ip::tcp::socket ASocket);

    boost::asio::io_context& FIo;
    boost::asio::strand<boost::asio::io_context::executor_type> FStrand;
    boost::asio::ip::tcp::acceptor FAcceptor;
    boost::asio::steady_timer FRetry;
    std::uint16_t FPort = 0;
    std::shared_ptr<TTlsContext> FTls;
    std::vector<boost::asio::io_context*> FConnectionIo;
    std::size_t FAccepted = 0;  // on the strand
    bool FCapLogged = false;    // on the strand

    mutable std::mutex FLock;
    // Replaced, never changed in place: a request copies the pointer under the lock and matches
    // without it.
    std::shared_ptr<const TRoutes> FRoutes;
    std::unordered_map<const THttpConnection*, std::weak_ptr<THttpConnection>> FConnections;
    bool FClosed = false;
    bool FListening = true;
};

} // namespace ow::http
