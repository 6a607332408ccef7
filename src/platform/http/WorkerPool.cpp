#include "platform/http/WorkerPool.h"

namespace ow::http {

namespace {
thread_local bool inWorker = false;
}

TWorkerPool::TWorkerPool(unsigned AThreads)
{
    FThreads.reserve(AThreads ? AThreads : 1);
    for (unsigned i = 0; i < (AThreads ? AThreads : 1); ++i)
        FThreads.emplace_back([this] { Run(); });
}

TWorkerPool::~TWorkerPool()
{
    Stop();
}

void TWorkerPool::Post(TTask ATask)
{
    {
        std::lock_guard lock(FLock);
        if (FStopping)
            return;
        FTasks.push_back(std::move(ATask));
    }
    FWake.notify_one();
}

void TWorkerPool::Stop()
{
    {
        std::lock_guard lock(FLock);
        if (FStopping && FThreads.empty())
            return;
        FStopping = true;
    }
    FWake.notify_all();
    for (auto& thread : FThreads)
        if (thread.joinable())
            thread.join();
    FThreads.clear();
}

bool TWorkerPool::InWorker() noexcept
{
    return inWorker;
}

void TWorkerPool::Run()
{
    inWorker = true;
    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FStopping || !FTasks.empty(); });
        if (FTasks.empty())
            return;  // stopping and drained
        TTask task = std::move(FTasks.front());
        FTasks.pop_front();
        lock.unlock();
        task();  // tasks catch their own errors; one that escapes ends the process, as it should
        task = nullptr;  // release what it holds before taking the lock again
        lock.lock();
    }
}

} // namespace ow::http
