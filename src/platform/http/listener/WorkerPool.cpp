#include "platform/http/listener/WorkerPool.h"
#include "platform/system/CpuRelax.h"

#include <pthread.h>

#include <atomic>
#include <chrono>

namespace ow::http {

namespace {
thread_local const TWorkerPool* currentPool = nullptr;
// Waking a sleeping thread (futex call, inter-processor interrupt) cost more than the whole
// request on the development machine: with workers that spin a while for the next task, a 1 KiB
// page went from ~25k to 55k-95k requests/s at 64 connections; 50 us of spinning was too short
// to keep that gain. More than one spinner bought no throughput and cost CPU (61 against 78 us
// per request of the web-app host); the others sleep, and an idle pool spins not at all.
constexpr unsigned MaxSpinning = 1;
constexpr auto SpinTime = std::chrono::microseconds(500);

} // namespace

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
        FQueued.store(FTasks.size());
        // No wake-up while a spinning worker will take the task, or none sleeps.
        if (FSleeping == 0 || FTasks.size() <= FSpinning.load())
            return;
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
    return currentPool != nullptr;
}

bool TWorkerPool::RunsThisThread() const noexcept
{
    return currentPool == this;
}

void TWorkerPool::Run()
{
    currentPool = this;
    pthread_setname_np(pthread_self(), "ow-http-worker");
    std::unique_lock lock(FLock);
    for (;;) {
        if (FTasks.empty() && !FStopping) {
            if (FSpinning.load() < MaxSpinning) {
                FSpinning.fetch_add(1);
                lock.unlock();
                const auto until = std::chrono::steady_clock::now() + SpinTime;
                for (unsigned round = 1; FQueued.load(std::memory_order_relaxed) == 0; ++round) {
                    CpuRelax();
                    if (round % 64 == 0 && std::chrono::steady_clock::now() >= until)
                        break;
                }
                // Leaves the spinners before looking under the lock: a Post that still counted
                // this worker as spinning has queued its task by then, and it is found below.
                FSpinning.fetch_sub(1);
                lock.lock();
            }
            ++FSleeping;
            FWake.wait(lock, [this] { return FStopping || !FTasks.empty(); });
            --FSleeping;
        }
        if (FTasks.empty())
            return;  // stopping and drained
        TTask task = std::move(FTasks.front());
        FTasks.pop_front();
        FQueued.store(FTasks.size());
        lock.unlock();
        task();  // tasks catch their own errors; one that escapes ends the process, as it should
        task = nullptr;  // release what it holds before taking the lock again
        lock.lock();
    }
}

} // namespace ow::http
