#pragma once
#include "platform/http/HttpMiddleware.h"
#include "platform/http/listener/HttpRoute.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ow::http {

class THttpAcceptor;
class TWorkerPool;

// The process-wide table (scheme, port) -> acceptor, each carrying its URL prefixes, and the
// threads that serve them: one thread for the acceptors and I/O threads with an io_context each
// that the connections are spread over, which run while anything is registered; and a worker
// pool per prefix whose handlers may block, which lives as long as its registration.
class TListenerRegistry {
public:
    static TListenerRegistry& Instance();

    struct TRegistration {
        std::shared_ptr<TRoute> Route;
        std::uint16_t Port = 0;  // the one listened on (chosen by the system for port 0)
    };
    // AWorkers: the prefix's share of worker threads (0: the listener settings' WorkerThreads).
    // ATls: the files of an https port, read when the port opens; the prefixes added to it later
    // must name the same. Throws EHttpListenerError naming AUrl and the system error.
    TRegistration Register(const std::string& AUrl, THttpHandler AHandler,
                           THandlerThreads AThreads = THandlerThreads::Workers, unsigned AWorkers = 0,
                           const TTlsFiles& ATls = {});
    // Refuses the route's further requests and starts its drain; closes the port once every route
    // on it is stopping.
    void BeginStop(const std::shared_ptr<TRoute>& ARoute);
    // BeginStop; waits for the answers in flight until the drain ends, cuts the rest, waits for
    // the handlers still running; closes the port with its last route.
    void Unregister(const std::shared_ptr<TRoute>& ARoute);
    // Ends every drain in progress, and those begun until nothing is registered any more.
    void CutDrains();

private:
    TListenerRegistry() = default;
    void StartThreads();
    void StopThreads();
    // Stops a route's workers, or, called from one of them, leaves them for a later stop.
    void StopWorkers(const std::shared_ptr<TRoute>& ARoute);
    void ShutDown();

    std::mutex FLock;  // the tables and the threads; never held while a handler runs
    std::map<std::pair<std::string, std::uint16_t>, std::shared_ptr<THttpAcceptor>> FAcceptors;
    using TWorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    boost::asio::io_context FIo;  // the acceptors
    // One per I/O thread: a context run by several threads serialises them on its own lock,
    // which capped a 1 KiB page at the rate of about three threads whatever their number.
    std::vector<std::unique_ptr<boost::asio::io_context>> FConnectionIo;
    std::vector<TWorkGuard> FWork;
    std::vector<std::thread> FIoThreads;
    // Pools of routes stopped from one of their own threads, which cannot join themselves.
    std::vector<std::shared_ptr<TWorkerPool>> FLeftPools;
    bool FRunning = false;
    bool FCutting = false;
};

} // namespace ow::http
