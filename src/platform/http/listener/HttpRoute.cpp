/*
 * Tracks a route's requests in two atomic counts and lets a stopping thread wait for them to fall.
 * Requests pass through Enter, Produced and Finished without locking until the stopping flag is
 * set. From then on each decrement wakes the waiters, which test the counts under the lock.
 */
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
    FOpen.fetch_add(1);
    FBusy.fetch_add(1);
    // Checked again after counting: BeginStop sets the flag before a stop reads the counts, so
    // either the stop sees this request or this request sees the flag.
    if (FStopping.load()) {
        // Takes back both counts and wakes a stop that may have seen them raised.
        Produced();
        Finished();
        return false;
    }
    return true;
}

void TRoute::Produced() noexcept
{
    FBusy.fetch_sub(1);
    Changed();
}

void TRoute::Finished() noexcept
{
    FOpen.fetch_sub(1);
    Changed();
}

void TRoute::Changed() noexcept
{
    if (FStopping.load()) {
        // Without the lock, the notification could fall between a waiter's test and its sleep and
        // be lost.
        std::lock_guard lock(FLock);
        FChanged.notify_all();
    }
}

bool TRoute::BeginStop(TClock::time_point ADrainEnd)
{
    std::lock_guard lock(FLock);
    if (FStopping.exchange(true))
        return false;
    FDrainEnd = ADrainEnd;
    return true;
}

void TRoute::WaitAnswered()
{
    // Called from this route's own handler, three open requests need only fall to one.
    const std::int64_t own = currentRoute == this ? 1 : 0;
    std::unique_lock lock(FLock);
    FChanged.wait_until(lock, FDrainEnd, [&] { return FCut || FOpen.load() <= own; });
}

void TRoute::WaitProduced()
{
    const std::int64_t own = currentRoute == this ? 1 : 0;
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return FBusy.load() <= own; });
}

void TRoute::Cut()
{
    std::lock_guard lock(FLock);
    FCut = true;
    FChanged.notify_all();
}

void TRoute::SetCurrent(const TRoute* ARoute) noexcept
{
    currentRoute = ARoute;
}

} // namespace ow::http
