#pragma once
#include "platform/http/HttpMiddleware.h"
#include "platform/http/listener/ListenerSettings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ow::http {

class THttpAcceptor;
class TWorkerPool;

// One registered URL prefix and its handler. Counts the requests it is serving so that
// unregistering can wait for them.
class TRoute {
public:
    // AWorkers: the size of its own worker pool, for a Workers route.
    TRoute(std::string APath, THttpHandler AHandler, THandlerThreads AThreads, unsigned AWorkers);

    const std::string& Path() const noexcept { return FPath; }  // decoded, no trailing "/"
    const THttpHandler& Handler() const noexcept { return FHandler; }
    THandlerThreads Threads() const noexcept { return FThreads; }
    // Its handlers' threads; null for an Io route. Stopped by the registry, never by the route's
    // last holder, which may be one of them.
    const std::shared_ptr<TWorkerPool>& Workers() const noexcept { return FWorkers; }

    // Counts one more request; false once stopping.
    bool Enter() noexcept;
    void Leave() noexcept;
    // Refuses new requests and waits until those entered are done (a request of this route that
    // is calling this is not waited for: it would wait for itself).
    void StopAndWait();

    // Marks the route whose handler the calling thread runs, so that a stop from inside it does
    // not wait for itself.
    static void SetCurrent(const TRoute* ARoute) noexcept;

    std::weak_ptr<THttpAcceptor> Acceptor;

private:
    const std::string FPath;
    const THttpHandler FHandler;
    const THandlerThreads FThreads;
    const std::shared_ptr<TWorkerPool> FWorkers;
    std::atomic<std::int64_t> FInFlight{0};
    std::atomic<bool> FStopping{false};
    std::mutex FLock;
    std::condition_variable FIdle;
};

// One entered request of a route; leaves it when destroyed.
class TRouteUse {
public:
    TRouteUse() = default;
    explicit TRouteUse(std::shared_ptr<TRoute> ARoute) noexcept : FRoute(std::move(ARoute)) {}
    TRouteUse(TRouteUse&& AOther) noexcept = default;
    TRouteUse& operator=(TRouteUse&& AOther) noexcept
    {
        if (this != &AOther) {
            Release();
            FRoute = std::move(AOther.FRoute);
        }
        return *this;
    }
    ~TRouteUse() { Release(); }

    TRoute* operator->() const noexcept { return FRoute.get(); }
    TRoute* Get() const noexcept { return FRoute.get(); }
    explicit operator bool() const noexcept { return FRoute != nullptr; }
    void Release() noexcept
    {
        if (FRoute) {
            FRoute->Leave();
            FRoute.reset();
        }
    }

private:
    std::shared_ptr<TRoute> FRoute;
};

} // namespace ow::http
