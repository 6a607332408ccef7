// Clients that break the rules: garbage, oversized or slow requests, and clients that vanish.
// The listener answers or closes, and keeps serving everyone else.
#include "ListenerTestSupport.h"

#include "HttpClient.h"
#include "RawConnection.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// Answers with the number of body bytes the handler received, after any chunked framing is
// removed: a 1000-byte chunk gives "1000", and a request without a body gives "0".
THttpHandler BodySize()
{
    return [](THttpServerContext& context) {
        context.Response().SetBody(std::to_string(context.Request().Body.size()), "text/plain");
    };
}

// Called last in a test. A handler that treats paths differently has to give "/base/after" a plain
// 200.
void ExpectStillServing(const TTestServer& AServer)
{
    auto reply = ow::test::Get(AServer.Url("/base/after"));
    EXPECT_EQ(reply.Status, 200);
}

// One answer only: anything after it would be a second request taken from the first one's bytes.
void ExpectClosedWithNothingMore(TRawConnection& AConnection)
{
    // The read returns what arrives up to the close, which must be nothing, and throws when the
    // close does not come; the two outcomes are reported as different failures.
    try {
        EXPECT_EQ(AConnection.ReadUntilClosed(), "") << "more than one answer";
    } catch (const std::runtime_error&) {
        ADD_FAILURE() << "the connection stayed open";
    }
}

class TListenerRobustness : public ow::test::TListenerTest {};

} // namespace

TEST_F(TListenerRobustness, MalformedRequestsGetOneAnswerAndAClose)
{
    TTestServer server(BodySize());
    // What follows a refused head must never run as a request of its own.
    const std::string next = "GET /base/smuggled HTTP/1.1\r\nHost: t\r\n\r\n";
    // The TLS row gives its length because the bytes contain zeros, where a plain C string would
    // end. It has no line end either, so the refusal can't wait for one. The last row announces 32
    // MiB plus one byte and sends no body: the 413 has to come from the header alone.
    struct TCase {
        std::string Bytes;
        int Status;
    } cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400},  // a TLS client hello
        {"GET /base/x HTTP/1.1\r\nHost: t\r\nNo colon here\r\n\r\n", 400},
        {"GET /base/x HTTP/1.1\r\nHost: t\r\nContent-Length: 1x\r\n\r\n", 400},
        {"GET /base/x HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab", 400},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        // Two framings at once is how requests are smuggled past proxies: refused.
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n", 400},
        // Unless "chunked" is the last coding, nothing says where the body ends.
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n" + next, 400},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, identity\r\nContent-Length: 0\r\n\r\n" + next, 400},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: identity\r\n\r\n" + next, 400},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: \r\n\r\n" + next, 400},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked;x=1\r\n\r\n0\r\n\r\n" + next, 400},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n" + next, 400},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"POST /base/x HTTP/1.0\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next, 400},
        // Codings the server does not undo would reach the handler still encoded.
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" + next, 501},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next, 501},
        // An HTTP/1.1 request names exactly one host, and a host is what it names.
        {"GET /base/x HTTP/1.1\r\n\r\n" + next, 400},
        {"GET /base/x HTTP/1.1\r\nHost: t\r\nHost: t\r\n\r\n" + next, 400},
        {"GET /base/x HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n" + next, 400},
        {"GET /base/x HTTP/1.1\r\nHost: a@b\r\n\r\n" + next, 400},
        {"GET /base/x HTTP/1.1\r\nHost: a b\r\n\r\n" + next, 400},
        {"GET /base/x HTTP/1.1\r\nHost: t:80x\r\n\r\n" + next, 400},
        {"GET /base/x HTTP/1.1\r\nHost: [::1\r\n\r\n" + next, 400},
        {"GET /base/x HTTP/1.1\r\nHost: t/path\r\n\r\n" + next, 400},
        {"GET /base/%zz HTTP/1.1\r\nHost: t\r\n\r\n", 400},
        {"GET base HTTP/1.1\r\nHost: t\r\n\r\n", 400},
        // A malformed request line is the client's error; only a version the server does not
        // speak is 505.
        {"GET /base/a b HTTP/1.1\r\nHost: t\r\n\r\n" + next, 400},
        {"GET /base/x HTTP/1.1\nHost: t\n\n" + next, 400},
        {"GET /base/x HTTP/1.1\rHost: t\r\n\r\n" + next, 400},
        {"GET /base/x http/1.1\r\nHost: t\r\n\r\n" + next, 400},
        {"GET /base/x HTTP/1\r\nHost: t\r\n\r\n" + next, 400},
        {"GET  /base/x HTTP/1.1\r\nHost: t\r\n\r\n" + next, 400},
        {"GET /base/x HTTP/2.0\r\nHost: t\r\n\r\n", 505},
        {"GET /base/x HTTP/1.2\r\nHost: t\r\n\r\n", 505},
        {"GET /base/x HTTP/0.9\r\nHost: t\r\n\r\n", 505},
        {"GET /base/x HTTP/1.1\r\nHost: t\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"GET /base/" + std::string(17000, 'a') + " HTTP/1.1\r\nHost: t\r\n\r\n", 414},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nContent-Length: 33554433\r\n\r\n", 413},
    };
    for (const auto& c : cases) {
        // Some rows are many kilobytes long; the first 90 bytes are enough to tell them apart.
        SCOPED_TRACE(c.Bytes.substr(0, 90));
        // Each row needs a connection of its own, since each must end with a close.
        TRawConnection connection(server.Port());
        ASSERT_TRUE(connection.Send(c.Bytes));
        auto response = connection.ReadResponse();
        EXPECT_EQ(response.Status, c.Status);
        EXPECT_EQ(response.Header("connection"), "close");
        // Where a row ends in the "smuggled" request, a server that went on reading after the
        // refusal would answer it too, and that second answer would turn up here.
        ExpectClosedWithNothingMore(connection);
    }
    ExpectStillServing(server);
}

TEST_F(TListenerRobustness, LimitsAreInclusiveHoweverTheBytesArrive)
{
    auto settings = ListenerSettings();
    // Small enough to test both sides of the limit cheaply: 1000 bytes pass, 1001 do not. In the
    // chunked rows 3e8 is hexadecimal for 1000, and a further chunk of one byte goes over the
    // limit with no Content-Length to announce it.
    settings.BodyLimit = 1000;
    SetListenerSettings(settings);
    TTestServer server(BodySize());

    // Heads of exactly 16 KiB pass, in one field or in many; a byte more does not.
    const std::string start = "GET /base/x HTTP/1.1\r\nHost: t\r\n";
    // The 7 is "X: " plus the two line ends. The start takes 31 bytes, so 16346 times "h" brings
    // the head to 31 + 3 + 16346 + 4 = 16384.
    const std::string oneField = start + "X: " + std::string(16 * 1024 - start.size() - 7, 'h') + "\r\n\r\n";
    // Filled with fields of ten bytes as long as seven more would still fit. From 31 bytes, 1634
    // fields lead to 16371, and 13 are left for the last one.
    std::string manyFields = start;
    while (manyFields.size() + 10 + 7 <= 16 * 1024)
        manyFields += "X-F: vvv\r\n";
    // The last field takes up the rest: six bytes for ":v" and the line ends, and a name of 16384
    // - 16371 - 6 = 7 letters. The seven bytes kept free by the loop ensure that the name has at
    // least one letter.
    manyFields += std::string(16 * 1024 - manyFields.size() - 6, 'w') + ":v\r\n\r\n";
    // Checks the sums above, since a head one byte off would no longer test the limit.
    ASSERT_EQ(oneField.size(), 16u * 1024);
    ASSERT_EQ(manyFields.size(), 16u * 1024);
    // 2048 fields of nine bytes make 18432 bytes, so this head is over the limit although each
    // field is tiny.
    std::string fields2048 = start;
    for (int i = 0; i < 2048; ++i)
        fields2048 += "X-F" + std::to_string(i % 10) + ": v\r\n";
    fields2048 += "\r\n";
    // The first 431 row is oneField with one more "h", 16385 bytes in all. A request target that
    // is too long by itself gets 414 instead.
    struct TCase {
        std::string Bytes;
        int Status;
        std::string Body;
    } cases[] = {
        {oneField, 200, "0"},
        {manyFields, 200, "0"},
        {start + "X: " + std::string(16 * 1024 - start.size() - 6, 'h') + "\r\n\r\n", 431, ""},
        {fields2048, 431, ""},
        {"GET /base/" + std::string(17000, 'a') + " HTTP/1.1\r\nHost: t\r\n\r\n", 414, ""},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'), 200, "1000"},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nContent-Length: 1001\r\n\r\n", 413, ""},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + std::string(1000, 'c') +
             "\r\n0\r\n\r\n",
         200, "1000"},
        {"POST /base/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + std::string(1000, 'c') +
             "\r\n1\r\nc\r\n0\r\n\r\n",
         413, ""},
    };
    // The first size is larger than any row, so everything goes out in one call. Pieces of 7 bytes
    // split names, line ends and chunk sizes at arbitrary places, and the result must not depend
    // on that.
    for (const std::size_t piece : {std::size_t(1) << 20, std::size_t(1000), std::size_t(7)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("pieces of " + std::to_string(piece) + ": " + c.Bytes.substr(0, 60));
            TRawConnection connection(server.Port());
            // A refusal may come before the last piece is sent.
            for (std::size_t at = 0; at < c.Bytes.size() && connection.Send(c.Bytes.substr(at, piece)); at += piece) {
            }
            auto response = connection.ReadResponse();
            EXPECT_EQ(response.Status, c.Status);
            // The body of a refusal is not compared, so the empty strings in those rows say
            // nothing about it.
            if (c.Status == 200) {
                EXPECT_EQ(response.Body, c.Body);
            }
        }
    }
}

TEST_F(TListenerRobustness, SlowAndIdleClientsAreClosed)
{
    // Long enough that a loaded machine still sends each request well within it.
    constexpr auto timeout = 1s;
    auto settings = ListenerSettings();
    settings.IdleTimeout = timeout;
    settings.ReadTimeout = timeout;
    SetListenerSettings(settings);
    TTestServer server(BodySize());

    // Taken before the first connection opens, so that it lies before the start of any of the
    // server's timers; taken later, the measured time could fall short of the time-out on a
    // correct server.
    const auto opened = std::chrono::steady_clock::now();
    // Four states in which a client can stall: before its first request, between requests, within
    // a head, and within a body with 3 of 10 bytes sent.
    TRawConnection idle(server.Port());  // never sends
    TRawConnection afterRequest(server.Port());
    ASSERT_TRUE(afterRequest.Send("GET /base/x HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_EQ(afterRequest.ReadResponse().Status, 200);
    TRawConnection slowHeader(server.Port());
    ASSERT_TRUE(slowHeader.Send("GET /base/x HTTP/1.1\r\nHo"));
    TRawConnection slowBody(server.Port());
    ASSERT_TRUE(slowBody.Send("POST /base/x HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc"));
    for (auto* connection : {&idle, &afterRequest, &slowHeader, &slowBody})
        EXPECT_TRUE(connection->WaitClosed());
    EXPECT_GE(std::chrono::steady_clock::now() - opened, timeout) << "closed before the time-out";

    // A byte now and then, each well within the time-out: the body as a whole still has to
    // arrive within it, or such clients could hold connections for ever.
    for (const char* head : {"GET /base/x HTTP/1.1\r\n", "POST /base/x HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n"}) {
        SCOPED_TRACE(head);
        const auto started = std::chrono::steady_clock::now();
        TRawConnection trickle(server.Port());
        ASSERT_TRUE(trickle.Send(head));
        bool closed = false;
        // At most 200 rounds of 50 ms, with the wait for a close serving as the pause between
        // bytes. That sends 200 bytes at most, so neither the unfinished header line nor the
        // 1000-byte body can complete, and only the time-out can end the request. A failed send
        // also counts as closed.
        for (int i = 0; i < 200 && !closed; ++i)
            closed = !trickle.Send("x") || trickle.WaitClosed(50ms);
        EXPECT_TRUE(closed) << "still open after 10 s of trickling";
        EXPECT_GE(std::chrono::steady_clock::now() - started, timeout) << "closed before the time-out";
    }
    ExpectStillServing(server);
}

TEST_F(TListenerRobustness, ClientsThatVanishDoNotHurtTheServer)
{
    ow::test::TTempDir folder;
    // Far more than the socket buffers hold, so the server is still sending when the client goes
    // away.
    ow::test::WriteFile(folder / "big.bin", std::string(32 * 1024 * 1024, 'f'));
    // Counted on the server's threads while the test polls it, hence atomic.
    std::atomic<int> streamsDestroyed{0};
    // Next always reports more to come, so the stream never ends by itself. Its destructor is the
    // sign that the server has let go of it.
    struct TEndless : IBodyStream {
        std::atomic<int>* Destroyed;
        explicit TEndless(std::atomic<int>* ADestroyed) : Destroyed(ADestroyed) {}
        ~TEndless() override { ++*Destroyed; }
        bool Next(std::string& AOut) override
        {
            AOut.assign(64 * 1024, 's');
            return true;
        }
    };
    TTestServer server([&](THttpServerContext& context) {
        const std::string& path = context.Request().Path;
        if (path == "/base/file") {
            int fd = ::open((folder / "big.bin").c_str(), O_RDONLY | O_CLOEXEC);
            context.Response().SetFileBody(TFileBody::FromDescriptor(fd, 32 * 1024 * 1024));
        } else if (path == "/base/stream") {
            context.Response().SetStreamBody(std::make_unique<TEndless>(&streamsDestroyed));
        } else {
            context.Response().SetBody(std::to_string(context.Request().Body.size()));
        }
    });

    {
        TRawConnection halfBody(server.Port());
        ASSERT_TRUE(halfBody.Send("POST /base/x HTTP/1.1\r\nHost: t\r\nContent-Length: 100000\r\n\r\n" +
                                  std::string(50000, 'x')));
        // With a reset, as in the second round of the loop below, when only half of the announced
        // body has arrived.
        halfBody.Close(true);
    }
    for (const char* path : {"/base/file", "/base/stream"}) {
        SCOPED_TRACE(path);
        // An orderly close and a reset reach the server differently: after the first it can still
        // write for a while, after the second its socket fails. The two rounds on "/base/stream"
        // create the two streams whose end is awaited below.
        for (bool reset : {false, true}) {
            TRawConnection reader(server.Port());
            ASSERT_TRUE(reader.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: t\r\n\r\n"));
            // Makes sure that the response is under way, so the client vanishes in the middle of
            // it and the stream exists by then.
            ASSERT_TRUE(reader.DataArrives(10s));
            reader.Close(reset);
        }
    }
    // The endless streams end with their connections; no worker keeps pulling them.
    EXPECT_TRUE(ow::test::WaitFor([&] { return streamsDestroyed == 2; }));
    ExpectStillServing(server);
}

// Both places a handler can run.
class TListenerPlacedRobustness : public TListenerRobustness,
                                  public testing::WithParamInterface<THandlerThreads> {};

// Runs each TEST_P once per place, and the lambda gives the two runs readable names. The tests
// hand the parameter on to their server.
INSTANTIATE_TEST_SUITE_P(Threads, TListenerPlacedRobustness,
                         testing::Values(THandlerThreads::Workers, THandlerThreads::Io),
                         [](const auto& AInfo) { return AInfo.param == THandlerThreads::Io ? "Io" : "Workers"; });

TEST_P(TListenerPlacedRobustness, AClientThatStopsReadingTimesOut)
{
    constexpr auto timeout = 1s;
    auto settings = ListenerSettings();
    settings.WriteTimeout = timeout;
    SetListenerSettings(settings);
    ow::test::TTempDir folder;
    ow::test::WriteFile(folder / "big.bin", std::string(32 * 1024 * 1024, 'f'));
    // Guards the pointer below, which the handler sets on a server thread while the test polls it.
    std::mutex lock;
    // Weak, so that watching the descriptor does not keep it open.
    std::weak_ptr<const ow::TFileDescriptor> file;  // closed once the connection is gone
    std::atomic<int> streamsDestroyed{0};
    struct TEndless : IBodyStream {
        std::atomic<int>* Destroyed;
        explicit TEndless(std::atomic<int>* ADestroyed) : Destroyed(ADestroyed) {}
        ~TEndless() override { ++*Destroyed; }
        bool Next(std::string& AOut) override
        {
            AOut.assign(64 * 1024, 's');
            return true;
        }
    };
    TTestServer server([&](THttpServerContext& context) {
        // The final check asks for this path and needs a short answer; without this branch it
        // would be sent the big file.
        if (context.Request().Path == "/base/after") {
            context.Response().SetBody("after");
            return;
        }
        if (context.Request().Path == "/base/stream") {
            context.Response().SetStreamBody(std::make_unique<TEndless>(&streamsDestroyed));
            return;
        }
        int fd = ::open((folder / "big.bin").c_str(), O_RDONLY | O_CLOEXEC);
        auto body = TFileBody::FromDescriptor(fd, 32 * 1024 * 1024);
        {
            // Has to come before the body is moved into the response, as the local no longer holds
            // the descriptor after that.
            std::lock_guard guard(lock);
            file = body.Fd;
        }
        context.Response().SetFileBody(std::move(body));
    }, "http://127.0.0.1:0/base", GetParam());

    for (const char* path : {"/base/file", "/base/stream"}) {
        SCOPED_TRACE(path);
        const auto started = std::chrono::steady_clock::now();
        TRawConnection stalled(server.Port());
        // A small buffer fills soon, so the server's writes stall early instead of being taken up
        // by the client's kernel.
        stalled.SetReceiveBuffer(4096);
        ASSERT_TRUE(stalled.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: t\r\n\r\n"));
        // Also guards the check below: once data has arrived, the handler has set the file
        // pointer. A weak pointer that was never set counts as expired too, and the wait would end
        // at once.
        ASSERT_TRUE(stalled.DataArrives(10s));
        // Never read: the server must give up on its own.
        if (std::string_view(path) == "/base/file") {
            EXPECT_TRUE(ow::test::WaitFor([&] {
                std::lock_guard guard(lock);
                return file.expired();
            }));
        } else {
            EXPECT_TRUE(ow::test::WaitFor([&] { return streamsDestroyed == 1; }));
        }
        // The client is still connected here, so the server let go by itself. This lower bound
        // rules out that it did so for some other, earlier reason than the time-out.
        EXPECT_GE(std::chrono::steady_clock::now() - started, timeout) << "given up before the time-out";
    }
    ExpectStillServing(server);
}

TEST_F(TListenerRobustness, ServesManyClientsAtOnce)
{
    // Handlers run on several threads at once, so a plain int could lose counts.
    std::atomic<int> served{0};
    TTestServer server([&](THttpServerContext& context) {
        ++served;
        context.Response().SetBody(context.Request().Path, "text/plain");
    });
    // Sixteen clients with 25 requests each. The async policy gives each its own thread; the
    // default one may put the work off until get, and the clients would then run one after
    // another.
    std::vector<std::future<int>> clients;
    for (int c = 0; c < 16; ++c)
        clients.push_back(std::async(std::launch::async, [&, c] {
            int good = 0;
            for (int i = 0; i < 25; ++i) {
                std::string path = "/base/" + std::to_string(c) + "/" + std::to_string(i);
                // Each path is unique, so an answer that went to the wrong client would not match.
                // The comparison adds 1 or 0.
                good += ow::test::Get(server.Url(path)).Body == path;
            }
            return good;
        }));
    int good = 0;
    for (auto& client : clients)
        good += client.get();
    EXPECT_EQ(good, 16 * 25);
    // Exactly 400 calls: no request was lost and none was handled twice.
    EXPECT_EQ(served, 16 * 25);
}

// A stream produced on the I/O thread shares the thread with every other connection on it.
TEST_F(TListenerRobustness, AStreamOnTheIoThreadTakesTurnsWithOthers)
{
    auto settings = ListenerSettings();
    // With a single I/O thread, the stream and the small request can't avoid each other.
    settings.IoThreads = 1;
    SetListenerSettings(settings);
    // An upper bound, so that a server that never takes turns still finishes the stream and fails
    // the check instead of hanging.
    constexpr int maxPieces = 20000;
    std::atomic<bool> smallServed{false};
    std::atomic<int> produced{0};
    // Addresses of the highest and lowest stack frame seen. They start at opposite extremes, so
    // the first piece that counts sets both. The stack grows downwards on the usual platforms, so
    // the lowest address is the deepest call, and pieces nested in each other would widen the gap.
    std::atomic<std::uintptr_t> deepest{~std::uintptr_t(0)}, shallowest{0};
    // Made on the I/O thread from within the stream and used by the test only after the download
    // has been read.
    std::unique_ptr<TRawConnection> small;
    // Known only once the server exists, so the handler refers to this variable. It is set before
    // the first request is sent.
    std::uint16_t port = 0;
    struct TTiny : IBodyStream {
        std::function<bool()> Piece;
        bool Next(std::string& AOut) override
        {
            AOut.assign(100, 't');
            return Piece();
        }
    };
    TTestServer server([&](THttpServerContext& context) {
        if (context.Request().Path != "/base/stream") {
            smallServed = true;
            context.Response().SetBody("small");
            return;
        }
        auto stream = std::make_unique<TTiny>();
        stream->Piece = [&] {
            const int piece = ++produced;
            const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
            if (piece > 2) {  // past the first pieces, which come from the handler's own call
                // Load and store are separate steps here, which is enough because only the one I/O
                // thread writes these values.
                deepest = std::min(deepest.load(), frame);
                shallowest = std::max(shallowest.load(), frame);
            }
            // The kernel completes the connection from the listen queue, so connecting does not
            // wait for the server to accept, which it could not do while its only I/O thread is in
            // this call.
            if (piece == 10) {
                // Arrives while the stream is being written, on the same I/O thread.
                small = std::make_unique<TRawConnection>(port);
                small->Send("GET /base/small HTTP/1.1\r\nHost: t\r\n\r\n");
            }
            // The stream ends as soon as the small request has been served. If that can't happen
            // in between, it runs to 20000 pieces and the check on the count fails.
            return piece < maxPieces && !smallServed;
        };
        context.Response().SetStreamBody(std::move(stream));
    }, "http://127.0.0.1:0/base", THandlerThreads::Io);
    port = server.Port();

    TRawConnection download(port);
    ASSERT_TRUE(download.Send("GET /base/stream HTTP/1.1\r\nHost: t\r\n\r\n"));
    // Reads the whole stream, so the values checked below no longer change.
    EXPECT_EQ(download.ReadResponse().Status, 200);
    EXPECT_LT(produced, maxPieces) << "the small request waited for the whole stream";
    // If the stream ended before its tenth piece, there is no second connection to read from.
    ASSERT_TRUE(small);
    EXPECT_EQ(small->ReadResponse().Body, "small");
    // Each piece produced and written in turn, not one call inside the other.
    EXPECT_LT(shallowest - deepest, 16u * 1024) << "pieces nested " << (shallowest - deepest) << " bytes deep";
}
