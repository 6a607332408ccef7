// Stopping a prefix: no new requests, a bounded wait for the answers in flight, then a cut; never
// before the handlers still running are done, since they use what the host frees next.
#include "ListenerTestSupport.h"

#include "HttpClient.h"
#include "RawConnection.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace ow::http;
using namespace std::chrono_literals;
using ow::test::TRawConnection;
using ow::test::TTestServer;
using ow::test::WaitFor;

namespace {

constexpr std::uint64_t BigSize = 32 * 1024 * 1024;

// Handlers that wait until the test lets them go; released at the latest when it ends.
class TGate {
public:
    ~TGate() { Open(); }
    void Pass()
    {
        std::unique_lock guard(FLock);
        ++FWaiting;
        FChanged.notify_all();
        FChanged.wait(guard, [&] { return FOpen; });
    }
    bool AwaitWaiting(int ACount)
    {
        std::unique_lock guard(FLock);
        return FChanged.wait_for(guard, 10s, [&] { return FWaiting >= ACount; });
    }
    void Open()
    {
        std::lock_guard guard(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    int FWaiting = 0;
    bool FOpen = false;
};

// Stop on a thread of its own, so that the test can look at the listener meanwhile. AUnblock
// ends whatever the stop may still wait for, before it is joined, also when a check failed.
class TStopper {
public:
    TStopper(THttpDispatcher& ADispatcher, std::function<void()> AUnblock)
        : FUnblock(std::move(AUnblock)), FThread([this, &ADispatcher] {
              ADispatcher.Stop();
              FReturned = true;
          })
    {
    }
    ~TStopper()
    {
        FUnblock();
        FThread.join();
    }
    bool Returned() const { return FReturned; }

private:
    std::function<void()> FUnblock;
    std::atomic<bool> FReturned{false};
    std::thread FThread;
};

bool Refused(std::uint16_t APort)
{
    try {
        TRawConnection probe(APort);
        return false;
    } catch (const std::runtime_error&) {
        return true;
    }
}

// A client that asks for a large file and reads only its first bytes.
std::unique_ptr<TRawConnection> SlowReader(std::uint16_t APort, const std::string& APath)
{
    auto reader = std::make_unique<TRawConnection>(APort);
    reader->SetReceiveBuffer(4096);
    reader->Send("GET " + APath + " HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_TRUE(reader->DataArrives(10s));
    return reader;
}

class ListenerStop : public ow::test::TListenerTest {
protected:
    void SetUp() override
    {
        TListenerTest::SetUp();
        ow::test::WriteFile(Folder / "big.bin", std::string(BigSize, 'f'));
    }
    void SetDrain(std::chrono::milliseconds ADrain)
    {
        auto settings = ListenerSettings();
        settings.DrainTimeout = ADrain;
        settings.WriteTimeout = 1h;  // only the stop may end a slow reader here
        SetListenerSettings(settings);
    }
    void SendBigFile(THttpServerContext& AContext)
    {
        const int fd = ::open((Folder / "big.bin").c_str(), O_RDONLY | O_CLOEXEC);
        AContext.Response().SetFileBody(TFileBody::FromDescriptor(fd, BigSize));
    }

    ow::test::TTempDir Folder;
    TGate Gate;
};

} // namespace

TEST_F(ListenerStop, RefusesNewRequestsLetsAnswersFinishAndCutsSlowReaders)
{
    // Long enough that a loaded machine gets the checks below done before the drain ends and
    // the connections are cut.
    SetDrain(2s);
    // What a request's service objects hold, such as a database connection.
    struct TTracked {
        explicit TTracked(std::atomic<int>* AReleased) : Released(AReleased) {}
        ~TTracked() { ++*Released; }
        std::atomic<int>* Released;
    };
    std::atomic<int> released{0};
    auto server = std::make_unique<TTestServer>([&](THttpServerContext& context) {
        const std::string& path = context.Request().Path;
        if (path == "/base/slow") {
            Gate.Pass();
            context.Response().SetBody("finished");
        } else if (path == "/base/file") {
            auto tracked = std::make_shared<TTracked>(&released);
            context.Items["tracked"] = tracked;
            context.Response().OnHeaders([tracked](THttpResponse&) {});
            SendBigFile(context);
        } else {
            context.Response().SetBody("fast");
        }
    });
    const std::uint16_t port = server->Port();
    TRawConnection keptAlive(port);
    ASSERT_TRUE(keptAlive.Send("GET /base/fast HTTP/1.1\r\nHost: t\r\n\r\n"));
    ASSERT_EQ(keptAlive.ReadResponse().Body, "fast");
    TRawConnection midRequest(port);
    ASSERT_TRUE(midRequest.Send("GET /base/fast HTTP/1.1\r\nHo"));
    auto reader = SlowReader(port, "/base/file");
    // Produced, not yet read: what the request held is released already.
    EXPECT_TRUE(WaitFor([&] { return released == 1; })) << "held until a slow client reads the answer";
    auto inFlight = std::async(std::launch::async, [&] { return ow::test::Get(server->Url("/base/slow")); });
    ASSERT_TRUE(Gate.AwaitWaiting(1));

    {
        TStopper stopper(server->Dispatcher, [&] {
            Gate.Open();
            reader->Close(true);
        });
        EXPECT_TRUE(WaitFor([&] { return Refused(port); })) << "the port stayed open";
        // Between requests a connection is closed; a request begun is answered, and closed.
        EXPECT_TRUE(keptAlive.WaitClosed());
        ASSERT_TRUE(midRequest.Send("st: t\r\n\r\n"));
        auto refused = midRequest.ReadResponse();
        EXPECT_EQ(refused.Status, 503);
        EXPECT_EQ(refused.Header("connection"), "close");
        EXPECT_TRUE(midRequest.WaitClosed());
        EXPECT_FALSE(stopper.Returned()) << "a handler still runs";

        Gate.Open();
        auto answer = inFlight.get();
        EXPECT_EQ(answer.Status, 200);
        EXPECT_EQ(answer.Body, "finished");
        // The slow reader reads no more: it is cut once the drain time is over.
        EXPECT_TRUE(WaitFor([&] { return stopper.Returned(); })) << "the stop waited for a slow reader";
        EXPECT_TRUE(reader->WaitClosed(10s));
    }
}

TEST_F(ListenerStop, WaitsForHandlersStillRunningAfterTheDrain)
{
    SetDrain(100ms);
    auto server = std::make_unique<TTestServer>([&](THttpServerContext& context) {
        Gate.Pass();
        context.Response().SetBody("late");
    });
    TRawConnection client(server->Port());
    ASSERT_TRUE(client.Send("GET /base/x HTTP/1.1\r\nHost: t\r\n\r\n"));
    ASSERT_TRUE(Gate.AwaitWaiting(1));
    TStopper stopper(server->Dispatcher, [&] { Gate.Open(); });
    // The connection is cut after the drain time, the handler goes on.
    EXPECT_TRUE(client.WaitClosed(10s));
    EXPECT_FALSE(stopper.Returned()) << "returned while a handler still used the host";
    Gate.Open();
    EXPECT_TRUE(WaitFor([&] { return stopper.Returned(); }));
}

TEST_F(ListenerStop, CutDrainsEndsTheWaitAtOnce)
{
    SetDrain(1h);
    auto server = std::make_unique<TTestServer>([&](THttpServerContext& context) { SendBigFile(context); });
    // Read before the stop, which forgets it on its own thread.
    const auto port = server->Port();
    auto reader = SlowReader(port, "/base/file");
    {
        TStopper stopper(server->Dispatcher, [&] { reader->Close(true); });
        EXPECT_TRUE(WaitFor([&] { return Refused(port); }));
        THttpDispatcher::CutDrains();
        EXPECT_TRUE(WaitFor([&] { return stopper.Returned(); }));
        EXPECT_TRUE(reader->WaitClosed(10s));
    }
}

TEST_F(ListenerStop, APortClosesOnceEveryPrefixOnItIsStopping)
{
    SetDrain(1h);
    TTestServer stopping([&](THttpServerContext& context) {
        if (context.Request().Path == "/base/x")  // not the probes, which may come before the stop
            Gate.Pass();
        context.Response().SetBody("stopping");
    });
    const std::uint16_t port = stopping.Port();
    TTestServer other([](THttpServerContext& context) { context.Response().SetBody("other"); },
                      "http://127.0.0.1:" + std::to_string(port) + "/other");
    auto inFlight = std::async(std::launch::async, [&] { return ow::test::Get(stopping.Url("/base/x")); });
    ASSERT_TRUE(Gate.AwaitWaiting(1));
    {
        TStopper stopper(stopping.Dispatcher, [&] { Gate.Open(); });
        // The other prefix still serves on the port; this one refuses.
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        EXPECT_TRUE(WaitFor([&] { return ow::test::Get(base + "/base/y").Status == 503; }));
        EXPECT_EQ(ow::test::Get(base + "/other/z").Body, "other");
        other.Dispatcher.BeginStop();
        EXPECT_TRUE(WaitFor([&] { return Refused(port); }));
        Gate.Open();
        EXPECT_EQ(inFlight.get().Body, "stopping");
    }
    other.Dispatcher.Stop();
    EXPECT_FALSE(other.Dispatcher.Active());
}
