#include "platform/http/listener/HttpAcceptor.h"

#include "platform/http/HttpHeaders.h"
#include "platform/http/listener/ConnectionBudget.h"
#include "platform/http/listener/HttpConnection.h"
#include "platform/http/listener/HttpListenerError.h"
#include "platform/http/listener/ListenerSettings.h"
#include "platform/http/listener/UrlPrefix.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <future>

namespace ow::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {
bool NoIpv6(const error_code& AError)
{
    const int code = AError.value();
    return AError.category() == boost::system::system_category() &&
           (code == EAFNOSUPPORT || code == EADDRNOTAVAIL || code == EPROTONOSUPPORT || code == EOPNOTSUPP);
}

constexpr std::size_t ConnectionsPerTurn = 2;

[[noreturn]] void Fail(const std::string& AUrl, const error_code& AError)
{
    throw EHttpListenerError("Cannot listen at \"" + AUrl + "\": " + AError.message());
}
} // namespace

THttpAcceptor::THttpAcceptor(net::io_context& AIo, std::uint16_t APort, const std::string& AUrl,
                             std::shared_ptr<TTlsContext> ATls)
    : FIo(AIo), FStrand(net::make_strand(AIo)), FAcceptor(FStrand), FRetry(FStrand), FTls(std::move(ATls)),
      FRoutes(std::make_shared<TRoutes>())
{
    // One socket for both families: [::] with v6_only off also takes IPv4 clients, which then
    // appear as IPv4-mapped addresses.
    error_code error;
    FAcceptor.open(tcp::v6(), error);
    if (!error) {
        FAcceptor.set_option(net::ip::v6_only(false), error);
        if (!error)
            FAcceptor.set_option(net::socket_base::reuse_address(true), error);
        if (!error)
            FAcceptor.bind(tcp::endpoint(net::ip::address_v6::any(), APort), error);
        if (error && NoIpv6(error)) {
            error_code ignored;
            FAcceptor.close(ignored);
        }
    }
    if (error && NoIpv6(error)) {
        error = {};
        FAcceptor.open(tcp::v4(), error);
        if (!error)
            FAcceptor.set_option(net::socket_base::reuse_address(true), error);
        if (!error)
            FAcceptor.bind(tcp::endpoint(net::ip::address_v4::any(), APort), error);
    }
    if (!error)
        FAcceptor.listen(net::socket_base::max_listen_connections, error);
    if (!error)
        FPort = FAcceptor.local_endpoint(error).port();
    if (error)
        Fail(AUrl, error);
}

THttpAcceptor::~THttpAcceptor() = default;

bool THttpAcceptor::AddRoute(const std::shared_ptr<TRoute>& ARoute)
{
    std::lock_guard lock(FLock);
    for (const auto& route : *FRoutes)
        if (EqualsNoCase(route->Path(), ARoute->Path()))
            return false;
    auto routes = std::make_shared<TRoutes>(*FRoutes);
    routes->push_back(ARoute);
    // Longest first: the first prefix that matches is the longest one.
    std::stable_sort(routes->begin(), routes->end(),
                     [](const auto& a, const auto& b) { return a->Path().size() > b->Path().size(); });
    FRoutes = std::move(routes);
    return true;
}

std::size_t THttpAcceptor::RemoveRoute(const TRoute* ARoute)
{
    std::lock_guard lock(FLock);
    auto routes = std::make_shared<TRoutes>(*FRoutes);
    std::erase_if(*routes, [&](const auto& route) { return route.get() == ARoute; });
    FRoutes = std::move(routes);
    return FRoutes->size();
}

std::vector<std::shared_ptr<TRoute>> THttpAcceptor::Routes() const
{
    std::lock_guard lock(FLock);
    return *FRoutes;
}

std::shared_ptr<TRoute> THttpAcceptor::Enter(std::string_view APath, bool& AStopping) const
{
    std::shared_ptr<const TRoutes> routes;
    {
        std::lock_guard lock(FLock);
        routes = FRoutes;
    }
    AStopping = false;
    for (const auto& route : *routes) {
        if (!PathHasPrefix(APath, route->Path()))
            continue;
        // Not a shorter prefix instead: the request is for the stopping one.
        if (route->Enter())
            return route;
        AStopping = true;
        return nullptr;
    }
    return nullptr;
}

bool THttpAcceptor::AllRoutesStopping() const
{
    std::lock_guard lock(FLock);
    return std::all_of(FRoutes->begin(), FRoutes->end(), [](const auto& route) { return route->Stopping(); });
}

void THttpAcceptor::StartAccepting(std::vector<net::io_context*> AConnectionIo)
{
    FConnectionIo = std::move(AConnectionIo);
    net::post(FStrand, [self = shared_from_this()] { self->Accept(); });
}

void THttpAcceptor::Accept()
{
    // The connection about to be accepted counts already. At the cap, clients wait in the
    // backlog until a connection closes.
    auto& budget = TConnectionBudget::Instance();
    const bool taken = budget.Take([weak = weak_from_this()] {
        if (auto self = weak.lock())
            net::post(self->FStrand, [self] {
                if (self->FAcceptor.is_open())
                    self->Accept();
            });
    });
    if (!taken) {
        if (!FCapLogged) {
            FCapLogged = true;
            ListenerLog(2, "HTTP port " + std::to_string(FPort) + ": " + std::to_string(budget.Cap()) +
                               " connections open, the most allowed (descriptor limit " +
                               std::to_string(budget.DescriptorLimit()) + "); new ones wait until one closes");
        }
        return;
    }
    // Two connections a thread, in turn: a thread with two connections batches their events and
    // sleeps less than two threads with one each (a 1 KiB page at 16 connections: 30 against 45 us
    // of CPU a request), and past twice the threads every thread has work anyway.
    const std::size_t turn = FAccepted++ / ConnectionsPerTurn;
    net::io_context& io = FConnectionIo.empty() ? FIo : *FConnectionIo[turn % FConnectionIo.size()];
    FAcceptor.async_accept(net::make_strand(io), [self = shared_from_this()](const error_code& error, tcp::socket socket) {
        self->OnAccept(error, std::move(socket));
    });
}

void THttpAcceptor::OnAccept(const error_code& AError, tcp::socket ASocket)
{
    if (AError || !FAcceptor.is_open())
        TConnectionBudget::Instance().Give();  // no connection holds it
    if (AError == net::error::operation_aborted || !FAcceptor.is_open())
        return;
    if (AError) {
        // Out of descriptors or memory: trying again at once would spin.
        FRetry.expires_after(std::chrono::milliseconds(50));
        FRetry.async_wait([self = shared_from_this()](const error_code& error) {
            if (!error && self->FAcceptor.is_open())
                self->Accept();
        });
        return;
    }
    auto connection = std::make_shared<THttpConnection>(std::move(ASocket), shared_from_this(), ListenerSettings(), FTls);
    if (Track(connection))
        connection->Start();
    Accept();
}

bool THttpAcceptor::Listening() const
{
    std::lock_guard lock(FLock);
    return FListening;
}

void THttpAcceptor::StopListening(bool AIoRunning)
{
    {
        std::lock_guard lock(FLock);
        if (!FListening)
            return;
        FListening = false;
    }
    auto closeAcceptor = [this] {
        error_code ignored;
        FAcceptor.close(ignored);
        FRetry.cancel();
    };
    if (AIoRunning && !FIo.get_executor().running_in_this_thread()) {
        // The port must be free when this returns, and the acceptor belongs to its strand. On
        // the acceptors' own thread no other handler of it can run meanwhile, and waiting for
        // the strand there would wait for itself.
        std::promise<void> closed;
        net::post(FStrand, [&] {
            closeAcceptor();
            closed.set_value();
        });
        closed.get_future().wait();
    } else {
        closeAcceptor();
    }
    for (const auto& connection : Connections())
        connection->CloseIfIdle();
}

void THttpAcceptor::Cut(const TRoute* ARoute)
{
    for (const auto& connection : Connections())
        connection->CloseIfServing(ARoute);
}

void THttpAcceptor::Close(bool AIoRunning)
{
    StopListening(AIoRunning);
    {
        std::lock_guard lock(FLock);
        FClosed = true;
    }
    for (const auto& connection : Connections())
        connection->Close();
}

std::vector<std::shared_ptr<THttpConnection>> THttpAcceptor::Connections() const
{
    std::vector<std::shared_ptr<THttpConnection>> connections;
    std::lock_guard lock(FLock);
    connections.reserve(FConnections.size());
    for (const auto& [key, weak] : FConnections)
        if (auto connection = weak.lock())
            connections.push_back(std::move(connection));
    return connections;
}

bool THttpAcceptor::Track(const std::shared_ptr<THttpConnection>& AConnection)
{
    std::lock_guard lock(FLock);
    if (FClosed)
        return false;
    FConnections.emplace(AConnection.get(), AConnection);
    return true;
}

void THttpAcceptor::Forget(const THttpConnection* AConnection) noexcept
{
    {
        std::lock_guard lock(FLock);
        FConnections.erase(AConnection);
    }
    TConnectionBudget::Instance().Give();
}

} // namespace ow::http
