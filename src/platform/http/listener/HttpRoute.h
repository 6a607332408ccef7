#pragma once
#include "platform/http/HttpMiddleware.h"
#include "platform/http/listener/ListenerSettings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace ow::http {

class THttpAcceptor;
class TWorkerPool;

// One registered URL prefix and its handler. Counts its requests twice: while they are open
// (until answered in full, or their connection is gone) and while they are busy (until their
// response is produced and no more of the host's code runs for them), so that a stop can give
// slow readers a bounded time but must wait for the host's code.
class TRoute {
public:
    using TClock = std::chrono::steady_clock;

    // AWorkers: the size of its own worker pool, for a Workers route.
    TRoute(std::string APath, THttpHandler AHandler, THandlerThreads AThreads, unsigned AWorkers);

    const std::string& Path() const noexcept { return FPath; }  // decoded, no trailing "/"
    const THttpHandler& Handler() const noexcept { return FHandler; }
    THandlerThreads Threads() const noexcept { return FThreads; }
    // Its handlers' threads; null for an Io route. Stopped by the registry, never by the route's
    // last holder, which may be one of them.
    const std::shared_ptr<TWorkerPool>& Workers() const noexcept { return FWorkers; }

    // Counts one more request, open and busy; false once stopping.
    bool Enter() noexcept;
    void Produced() noexcept;
    void Finished() noexcept;

    // Refuses new requests from now on; the first call fixes the end of the drain. False when
    // it was stopping already.
    bool BeginStop(TClock::time_point ADrainEnd);
    bool Stopping() const noexcept { return FStopping.load(); }
    // Waits until every open request is over, the drain has ended or Cut was called. A request of
    // this route that is stopping it is not waited for: it would wait for itself.
    void WaitAnswered();
    // Waits until no request is busy, however long that takes.
    void WaitProduced();
    // Ends WaitAnswered at once.
    void Cut();

    // Marks the route whose handler the calling thread runs, so that a stop from inside it does
    // not wait for itself.
    static void SetCurrent(const TRoute* ARoute) noexcept;

    std::weak_ptr<THttpAcceptor> Acceptor;

private:
    void Changed() noexcept;

    const std::string FPath;
    const THttpHandler FHandler;
    const THandlerThreads FThreads;
    const std::shared_ptr<TWorkerPool> FWorkers;
    std::atomic<std::int64_t> FOpen{0};
    std::atomic<std::int64_t> FBusy{0};
    std::atomic<bool> FStopping{false};
    std::mutex FLock;
    std::condition_variable FChanged;
    TClock::time_point FDrainEnd;  // under FLock
    bool FCut = false;             // under FLock
};

// One entered request of a route: busy until Produced, open until released or destroyed.
class TRouteUse {
public:
    TRouteUse() = default;
    explicit TRouteUse(std::shared_ptr<TRoute> ARoute) noexcept : FRoute(std::move(ARoute)), FBusy(FRoute != nullptr) {}
    TRouteUse(TRouteUse&& AOther) noexcept
        : FRoute(std::move(AOther.FRoute)), FBusy(std::exchange(AOther.FBusy, false))
    {
    }
    TRouteUse& operator=(TRouteUse&& AOther) noexcept
    {
        if (this != &AOther) {
            Release();
            FRoute = std::move(AOther.FRoute);
            FBusy = std::exchange(AOther.FBusy, false);
        }
        return *this;
    }
    ~TRouteUse() { Release(); }

    TRoute* operator->() const noexcept { return FRoute.get(); }
    TRoute* Get() const noexcept { return FRoute.get(); }
    explicit operator bool() const noexcept { return FRoute != nullptr; }
    void Produced() noexcept
    {
        if (FBusy) {
            FBusy = false;
            FRoute->Produced();
        }
    }
    void Release() noexcept
    {
        if (FRoute) {
            Produced();
            FRoute->Finished();
            FRoute.reset();
        }
    }

private:
    std::shared_ptr<TRoute> FRoute;
    bool FBusy = false;
};

} // namespace ow::http
