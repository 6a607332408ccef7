#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ow::http {

// A fixed set of threads running posted tasks in order of posting. Each registered prefix whose
// handlers may block (database, disk) has a pool of its own, so that they neither stall network
// I/O nor take the workers of another prefix.
class TWorkerPool {
public:
    using TTask = std::function<void()>;

    explicit TWorkerPool(unsigned AThreads);
    ~TWorkerPool();  // Stop()
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    void Post(TTask ATask);
    // Runs what is queued, then joins the threads. Tasks posted afterwards are dropped.
    void Stop();

    // Whether the calling thread is one of any pool's workers.
    static bool InWorker() noexcept;
    // Whether it is one of this pool's.
    bool RunsThisThread() const noexcept;

private:
    void Run();

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TTask> FTasks;
    bool FStopping = false;
    std::atomic<std::size_t> FQueued{0};    // FTasks.size(), readable without the lock
    std::atomic<unsigned> FSpinning{0};     // workers looking for work before they sleep
    unsigned FSleeping = 0;                 // under FLock
    std::vector<std::thread> FThreads;
};

} // namespace ow::http
