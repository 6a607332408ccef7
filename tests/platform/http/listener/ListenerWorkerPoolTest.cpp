// The worker pool under the listener: blocking handlers must not queue behind each other.
#include "platform/http/listener/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using ow::http::TWorkerPool;

TEST(ListenerWorkerPool, EveryBlockingTaskGetsAThreadOfItsOwn)
{
    // Each task blocks until all have started: this only finishes if no task waits behind a
    // blocked one, whatever mix of spinning and sleeping workers the pool is in. Repeated with
    // pauses of different lengths between the rounds to meet the pool in different states.
    constexpr int threads = 8;
    TWorkerPool pool(threads);
    for (int round = 0; round < 30; ++round) {
        std::mutex lock;
        std::condition_variable changed;
        int started = 0, finished = 0;
        for (int i = 0; i < threads; ++i)
            pool.Post([&] {
                std::unique_lock guard(lock);
                ++started;
                changed.notify_all();
                bool all = changed.wait_for(guard, std::chrono::seconds(10), [&] { return started == threads; });
                EXPECT_TRUE(all) << "round " << round << ": only " << started << " tasks started";
                ++finished;
                changed.notify_all();
            });
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return finished == threads; }));
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(round * 40));  // 0 to 1.2 ms, not a wait for a result
    }
}

TEST(ListenerWorkerPool, StopRunsWhatIsQueuedAndRefusesMore)
{
    std::atomic<int> ran{0};
    TWorkerPool pool(2);
    for (int i = 0; i < 1000; ++i)
        pool.Post([&] { ++ran; });
    pool.Stop();
    EXPECT_EQ(ran, 1000);
    pool.Post([&] { ++ran; });
    pool.Stop();
    EXPECT_EQ(ran, 1000);
    EXPECT_FALSE(TWorkerPool::InWorker());
}
