#include "platform/http/listener/HttpRoute.h"

#include "platform/http/listener/WorkerPool.h"

namespace ow::http {

namespace {
thread_local const TRoute* currentRoute = nullptr;
}

TRoute::TRoute(std::string APath, THttpHandler AHandler, THandlerThreads AThreads, unsigned AWorkers)
    : FPath(std::move(APath)), FHandler(std::move(AHandler)), FThreads(AThreads),
      FWorkers(AThreads == THandlerThreads::Workers ? std::make_shared<TWorkerPool>(AWorkers) : nullptr)
{
}

bool TRoute::Enter() noexcept
{
    if (FStopping.load())
        return false;
    FInFlight.fetch_add(1);
    // Checked again after counting: StopAndWait sets the flag before it reads the count, so
    // either it sees this request or this request sees the flag.
    if (FStopping.load()) {
        Leave();
        return false;
    }
    return true;
}

void TRoute::Leave() noexcept
{
    if (FInFlight.fetch_sub(1) == 1 && FStopping.load()) {
        std::lock_guard lock(FLock);
        FIdle.notify_all();
    }
}

void TRoute::StopAndWait()
{
    FStopping.store(true);
    const std::int64_t own = currentRoute == this ? 1 : 0;
    std::unique_lock lock(FLock);
    FIdle.wait(lock, [&] { return FInFlight.load() <= own; });
}

void TRoute::SetCurrent(const TRoute* ARoute) noexcept
{
    currentRoute = ARoute;
}

} // namespace ow::http
