// What the listener makes of requests and how it sends responses: the request as received,
// framing of the three body kinds, keep-alive, pipelining, HTTP/1.0, HEAD and the last-resort
// error answer.
#include "ListenerTestSupport.h"

#include "HttpClient.h"
#include "RawConnection.h"
#include "TempDir.h"

#include "platform/http/listener/WorkerPool.h"
#include "platform/system/Exceptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>

using namespace ow::http;
using ow::test::TRawConnection;
using ow::test::TTestServer;

namespace {

// Answers "<method> <path><query> <body>" and keeps the last request.
class TEcho {
public:
    // The returned handler captures this, so the echo object must outlive the server. The tests
    // ensure that by declaring it before the server, as locals are destroyed in reverse order.
    THttpHandler Handler()
    {
        return [this](THttpServerContext& context) {
            const THttpRequest& request = context.Request();
            {
                // The handler runs on a server thread while the test reads the request from its
                // own, so both sides take the lock.
                std::lock_guard lock(FLock);
                FLast = request;
            }
            context.Response().SetBody(request.Method + " " + request.Path + request.Query + " " + request.Body,
                                       "text/plain");
        };
    }
    // Returns a copy made under the lock, which a later request cannot change while the test
    // inspects it.
    THttpRequest Last()
    {
        std::lock_guard lock(FLock);
        return FLast;
    }

private:
    std::mutex FLock;
    THttpRequest FLast;
};

// Pieces "0:...", "1:..." up to ACount, each APieceSize bytes long.
class TCountingStream : public IBodyStream {
public:
    // AOnPiece, when given, runs before each piece is produced.
    TCountingStream(int ACount, std::size_t APieceSize, std::atomic<int>* ADestroyed = nullptr,
                    std::function<void()> AOnPiece = {})
        : FCount(ACount), FPieceSize(APieceSize), FDestroyed(ADestroyed), FOnPiece(std::move(AOnPiece))
    {
    }
    ~TCountingStream() override
    {
        if (FDestroyed)
            ++*FDestroyed;
    }
    // The result says whether more pieces follow, so the last piece arrives together with false.
    // With a count of 2, the first call appends piece 0 and returns true, and the second appends
    // piece 1 and returns false.
    bool Next(std::string& AOut) override
    {
        if (FOnPiece)
            FOnPiece();
        // Reached with a count of zero, or when called again after the end: nothing is appended.
        if (FSent == FCount)
            return false;
        AOut += Piece(FSent++, FPieceSize);
        return FSent < FCount;
    }
    // Pads the index with a letter derived from it, so that lost or swapped pieces change the
    // bytes: Piece(3, 6) is "3:dddd". A size shorter than the prefix cuts the prefix.
    static std::string Piece(int AIndex, std::size_t ASize)
    {
        std::string piece = std::to_string(AIndex) + ":";
        piece.resize(ASize, char('a' + AIndex % 26));
        return piece;
    }
    // The bytes a stream built with the same count and piece size delivers in total, used as the
    // expected body.
    static std::string All(int ACount, std::size_t APieceSize)
    {
        std::string all;
        for (int i = 0; i < ACount; ++i)
            all += Piece(i, APieceSize);
        return all;
    }

private:
    int FCount;
    std::size_t FPieceSize;
    std::atomic<int>* FDestroyed;
    std::function<void()> FOnPiece;
    int FSent = 0;
};

// Builds the raw text of one request, so that several can be joined into a single send. AExtra
// must consist of whole header lines, each ending in CR LF, because the next line or the closing
// empty line follows directly.
std::string Request(const std::string& AMethod, const std::string& ATarget, const std::string& AExtra = "",
                    const std::string& ABody = "", const std::string& AVersion = "HTTP/1.1")
{
    std::string text = AMethod + " " + ATarget + " " + AVersion + "\r\nHost: test\r\n" + AExtra;
    // Without a body no Content-Length is written, and the request ends at its empty line.
    if (!ABody.empty())
        text += "Content-Length: " + std::to_string(ABody.size()) + "\r\n";
    return text + "\r\n" + ABody;
}

} // namespace

TEST(ListenerProtocol, FillsTheRequestAsReceived)
{
    TEcho echo;
    TTestServer server(echo.Handler());
    TRawConnection connection(server.Port());
    ASSERT_TRUE(connection.Send("PATCH /base/a%20b/c?x=%41&y HTTP/1.1\r\n"
                                "Host: test\r\n"
                                "X-First: 1\r\n"
                                "x-second:  two words \r\n"
                                "X-First: again\r\n"
                                "Content-Length: 5\r\n"
                                "\r\n"
                                "hello"));
    auto response = connection.ReadResponse();
    EXPECT_EQ(response.Status, 200);
    // The echo shows the decoded form: %20 became a blank and %41 became A, while the parameter y
    // without a value stays as it was.
    EXPECT_EQ(response.Body, "PATCH /base/a b/c?x=A&y hello");

    THttpRequest request = echo.Last();
    EXPECT_EQ(request.RawTarget, "/base/a%20b/c?x=%41&y");
    EXPECT_EQ(request.RawPath, "/base/a%20b/c");
    EXPECT_EQ(request.RawQuery, "x=%41&y");
    EXPECT_EQ(request.Protocol, "HTTP/1.1");
    EXPECT_EQ(request.RemoteIp, "127.0.0.1");
    EXPECT_EQ(request.ContentLength(), 5);
    // Order, repeated names and the spelling of names are kept; only the blanks around a value are
    // trimmed.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", "test"}, {"X-First", "1"}, {"x-second", "two words"}, {"X-First", "again"}, {"Content-Length", "5"}};
    std::vector<std::pair<std::string, std::string>> received;
    for (const auto& field : request.Headers.Fields())
        received.emplace_back(field.Name, field.Value);
    EXPECT_EQ(received, expected);

    // A chunked body arrives decoded; a body larger than curl sends without waiting for
    // "100 Continue" arrives whole.
    ASSERT_TRUE(connection.Send("POST /base/chunked HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nTrailer: x\r\n\r\n"));
    // The chunks of 5 and 6 bytes are joined. The chunk extension and the trailer field leave no
    // mark on the body.
    EXPECT_EQ(connection.ReadResponse().Body, "POST /base/chunked hello world");

    ow::test::THttpCall call;
    call.Method = "POST";
    call.Url = server.Url("/base/big");
    call.Body = std::string(3 * 1024 * 1024, 'z');
    auto big = ow::test::Send(call);
    EXPECT_EQ(big.Status, 200);
    EXPECT_EQ(echo.Last().Body, *call.Body);
}

TEST(ListenerProtocol, AnswersExpectContinueBeforeTheBody)
{
    TEcho echo;
    TTestServer server(echo.Handler());
    TRawConnection connection(server.Port());
    ASSERT_TRUE(connection.Send("PUT /base/e HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
    // The body has not been sent yet, so a listener that waited for it before answering would
    // leave both sides waiting. The interim answer is read like a response of its own.
    EXPECT_EQ(connection.ReadResponse().StatusLine, "HTTP/1.1 100 Continue");
    ASSERT_TRUE(connection.Send("data"));
    EXPECT_EQ(connection.ReadResponse().Body, "PUT /base/e data");
}

TEST(ListenerProtocol, KeepsConnectionsAndAnswersPipelinedRequestsInOrder)
{
    TEcho echo;
    TTestServer server(echo.Handler());
    TRawConnection connection(server.Port());
    // All five requests go out in one send, so the listener has to find where each ends by itself.
    ASSERT_TRUE(connection.Send(Request("GET", "/base/1") + Request("POST", "/base/2", "", "two") +
                                Request("GET", "/nowhere") + Request("HEAD", "/base/4") + Request("GET", "/base/5")));
    EXPECT_EQ(connection.ReadResponse().Body, "GET /base/1 ");
    EXPECT_EQ(connection.ReadResponse().Body, "POST /base/2 two");
    // The echo handler answers with 200, so this 404 comes from the listener, for a path outside
    // /base. It must not end the connection, as two more answers are due.
    EXPECT_EQ(connection.ReadResponse().Status, 404);
    // The argument tells the reader that no body follows. The header still announces the 13 bytes
    // of "HEAD /base/4 ", as a GET would.
    auto head = connection.ReadResponse(true);
    EXPECT_EQ(head.Header("content-length"), std::to_string(std::string("HEAD /base/4 ").size()));
    // Had HEAD sent a body, this response would not parse.
    EXPECT_EQ(connection.ReadResponse().Body, "GET /base/5 ");

    ASSERT_TRUE(connection.Send(Request("GET", "/base/6")));
    EXPECT_EQ(connection.ReadResponse().Body, "GET /base/6 ");
    // No surplus bytes may be left over once the last answer has been read.
    EXPECT_FALSE(connection.DataArrives(std::chrono::milliseconds(0)));
}

TEST(ListenerProtocol, TakesEveryFormOfHostAndSkipsEmptyLinesBeforeARequest)
{
    TEcho echo;
    TTestServer server(echo.Handler());
    // An empty Host value is valid too, as is one with punctuation and a percent escape.
    for (const char* host : {"example.com", "example.com:8080", "127.0.0.1:80", "[::1]:2004", "xn--bcher-kva.example",
                             "a-b.c_d~e!$&'()*+,;=%41", ""}) {
        SCOPED_TRACE(host);
        TRawConnection connection(server.Port());
        ASSERT_TRUE(connection.Send(std::string("GET /base/h HTTP/1.1\r\nHost: ") + host + "\r\n\r\n"));
        EXPECT_EQ(connection.ReadResponse().Status, 200);
    }
    // HTTP/1.0 does not require a Host field, so its absence is no error here.
    TRawConnection old(server.Port());
    ASSERT_TRUE(old.Send("GET /base/old HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(old.ReadResponse().Body, "GET /base/old ");

    // Some clients end a body with an extra CR LF; a server skips it instead of failing the next
    // request.
    TRawConnection connection(server.Port());
    // There is one empty line before the first request and two after the body "ab". That body ends
    // by its Content-Length, so the line ends after it belong to no request.
    ASSERT_TRUE(connection.Send("\r\n" + Request("GET", "/base/1") + Request("POST", "/base/2", "", "ab") + "\r\n\r\n" +
                                Request("GET", "/base/3")));
    EXPECT_EQ(connection.ReadResponse().Body, "GET /base/1 ");
    EXPECT_EQ(connection.ReadResponse().Body, "POST /base/2 ab");
    EXPECT_EQ(connection.ReadResponse().Body, "GET /base/3 ");
    // Split between two reads.
    ASSERT_TRUE(connection.Send("\r"));
    // A lone CR is an unfinished empty line: the listener must keep waiting for the rest and not
    // answer with an error.
    EXPECT_FALSE(connection.DataArrives(std::chrono::milliseconds(50)));
    ASSERT_TRUE(connection.Send("\n" + Request("GET", "/base/4")));
    EXPECT_EQ(connection.ReadResponse().Body, "GET /base/4 ");
}

TEST(ListenerProtocol, ConnectionPersistenceFollowsTheVersion)
{
    TEcho echo;
    TTestServer server(echo.Handler());
    struct TCase {
        const char* Version;
        const char* Extra;
        const char* ConnectionHeader;  // in the response
        bool KeptOpen;
    } cases[] = {
        {"HTTP/1.1", "", "", true},
        {"HTTP/1.1", "Connection: close\r\n", "close", false},
        {"HTTP/1.0", "", "close", false},
        {"HTTP/1.0", "Connection: keep-alive\r\n", "keep-alive", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Version) + " " + c.Extra);
        TRawConnection connection(server.Port());
        ASSERT_TRUE(connection.Send(Request("GET", "/base/v", c.Extra, "", c.Version)));
        auto response = connection.ReadResponse();
        // The status line names HTTP/1.1 even when the request came as HTTP/1.0.
        EXPECT_EQ(response.StatusLine, "HTTP/1.1 200 OK");
        // Only a departure from the default of the request's version is announced: close for 1.1,
        // keep-alive for 1.0. A 1.0 connection that ends is also told so.
        EXPECT_EQ(response.Header("connection"), c.ConnectionHeader);
        EXPECT_EQ(echo.Last().Protocol, c.Version);
        // That the connection is still open is proved by a second request on it, not just by the
        // header.
        if (c.KeptOpen) {
            ASSERT_TRUE(connection.Send(Request("GET", "/base/again", c.Extra, "", c.Version)));
            EXPECT_EQ(connection.ReadResponse().Body, "GET /base/again ");
        } else {
            EXPECT_TRUE(connection.WaitClosed());
        }
    }
}

// Both places a handler can run: the worker pool, and the connection's I/O thread.
class ListenerPlacement : public testing::TestWithParam<THandlerThreads> {
protected:
    // Whether the calling thread is where the handlers of this placement must run.
    static bool OnExpectedThread() { return TWorkerPool::InWorker() == (GetParam() == THandlerThreads::Workers); }
};

// Runs each test of the fixture twice, once for each placement, and gives the runs readable names
// in place of indexes.
INSTANTIATE_TEST_SUITE_P(Threads, ListenerPlacement, testing::Values(THandlerThreads::Workers, THandlerThreads::Io),
                         [](const auto& AInfo) { return AInfo.param == THandlerThreads::Io ? "Io" : "Workers"; });

// The handler picks a body kind by path. Each kind is then fetched with curl, to check framing as
// a client sees it, and over a raw connection, where stray bytes after a HEAD would show.
TEST_P(ListenerPlacement, OwnsTheFramingOfEveryBodyKind)
{
    ow::test::TTempDir folder;
    const std::string fileBytes = TCountingStream::All(1000, 9000);  // 9 MB: more than any socket buffer
    ow::test::WriteFile(folder / "big.bin", fileBytes);
    // Counted on the server's threads and asserted at the end on the test's thread, hence atomic.
    std::atomic<int> misplaced{0};

    TTestServer server([&](THttpServerContext& context) {
        if (!OnExpectedThread())
            ++misplaced;
        auto& response = context.Response();
        const std::string& path = context.Request().Path;
        // A stage's own framing must not reach the client.
        response.Headers.Add("Content-Length", "999");
        response.Headers.Add("Transfer-Encoding", "gzip");
        // Shows that ordinary headers set by the handler do arrive, while the framing ones above
        // are replaced.
        response.Headers.Add("X-Kind", path);
        // Request data echoed into a header must not be able to end the header early.
        response.Headers.Add("X-Echo", "a\r\nX-Injected: 1\r\n\r\nbody");
        if (path == "/base/memory") {
            response.SetBody("twelve bytes");
        } else if (path == "/base/empty") {
            response.SetStatus(204);
        } else if (path == "/base/file" || path == "/base/part") {
            int fd = ::open((folder / "big.bin").c_str(), O_RDONLY | O_CLOEXEC);
            auto body = TFileBody::FromDescriptor(fd, fileBytes.size());
            if (path == "/base/part") {
                // The range starts at 27005, five bytes into piece 3, and ends at 47005, inside
                // piece 5. An offset or length that is ignored or rounded would therefore change
                // the body.
                body.Offset = 9000 * 3 + 5;
                body.Length = 20000;
            }
            response.SetFileBody(body);
        } else if (path == "/base/stream") {
            // 300 pieces of 30000 bytes make 9 MB. The hook repeats the thread check for each
            // piece, because pieces are pulled after the handler has returned.
            response.SetStreamBody(std::make_unique<TCountingStream>(300, 30000, nullptr, [&] {
                if (!OnExpectedThread())
                    ++misplaced;
            }));
        } else if (path == "/base/short-stream") {
            // The only piece comes with the end mark on the first call, so the whole length is
            // known before the header goes out. That is why Content-Length 10 is expected here and
            // not chunked coding.
            response.SetStreamBody(std::make_unique<TCountingStream>(1, 10));
        }
    }, "http://127.0.0.1:0/base", GetParam());

    struct TCase {
        std::string Path;
        long Status;
        std::string Body;
        std::string ContentLength;   // "" when absent
        std::string TransferCoding;  // "" when absent
    } cases[] = {
        {"/base/memory", 200, "twelve bytes", "12", ""},
        {"/base/empty", 204, "", "", ""},
        {"/base/file", 200, fileBytes, std::to_string(fileBytes.size()), ""},
        {"/base/part", 200, fileBytes.substr(9000 * 3 + 5, 20000), "20000", ""},
        {"/base/stream", 200, TCountingStream::All(300, 30000), "", "chunked"},
        {"/base/short-stream", 200, TCountingStream::All(1, 10), "10", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        auto reply = ow::test::Get(server.Url(c.Path));
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.Header("x-kind"), c.Path);
        EXPECT_EQ(reply.Body.size(), c.Body.size());
        // Compared as a truth value, since EXPECT_EQ would print both bodies on failure, up to 9
        // MB each. The size check before it gives the useful hint.
        EXPECT_TRUE(reply.Body == c.Body);
        EXPECT_EQ(reply.Header("content-length"), c.ContentLength);
        EXPECT_EQ(reply.Header("transfer-encoding"), c.TransferCoding);
        // CR and LF are dropped and the rest of the value stays, so the text that tried to become
        // a header remains part of X-Echo.
        EXPECT_EQ(reply.Header("x-echo"), "aX-Injected: 1body");
        EXPECT_FALSE(reply.HasHeader("x-injected"));
        EXPECT_FALSE(reply.HasHeader("server"));
        EXPECT_FALSE(reply.HasHeader("date"));

        // HEAD: the same header, no body; the connection stays usable.
        TRawConnection connection(server.Port());
        // Both requests are sent at once; body bytes wrongly sent for the HEAD would be taken for
        // the start of the second answer.
        ASSERT_TRUE(connection.Send(Request("HEAD", c.Path) + Request("GET", "/base/memory")));
        auto head = connection.ReadResponse(true);
        EXPECT_EQ(head.Status, c.Status);
        EXPECT_EQ(head.Header("content-length"), c.ContentLength);
        EXPECT_EQ(head.Header("transfer-encoding"), c.TransferCoding);
        EXPECT_EQ(connection.ReadResponse().Body, "twelve bytes");
    }

    // HTTP/1.0 has no chunks: the stream ends with the connection.
    TRawConnection old(server.Port());
    // Keep-alive is requested on purpose: the listener has to refuse it, because closing is the
    // only way left to mark the end of a body of unknown length.
    ASSERT_TRUE(old.Send(Request("GET", "/base/stream", "Connection: keep-alive\r\n", "", "HTTP/1.0")));
    auto response = old.ReadResponse();
    EXPECT_FALSE(response.HasHeader("content-length"));
    EXPECT_FALSE(response.HasHeader("transfer-encoding"));
    EXPECT_EQ(response.Header("connection"), "close");
    EXPECT_TRUE(response.Body == TCountingStream::All(300, 30000));
    EXPECT_EQ(misplaced.load(), 0) << "a handler or a stream piece ran on the wrong thread";
}

// Errors are raised at three points: in the handler, in a header callback and in the body stream.
// Each must yield the same kind of complete 500 answer, with the headers set so far discarded.
TEST_P(ListenerPlacement, AnswersAnEscapingErrorAsPlainText500)
{
    std::atomic<int> callbacks{0};
    std::atomic<int> statusSeen{0};
    TTestServer server([&](THttpServerContext& context) {
        auto& response = context.Response();
        response.Headers.Add("X-Early", "1");
        // Registered before anything is thrown. Unlike the X-Early header, the callback outlives
        // the failure and runs for the error answer.
        response.OnHeaders([&](THttpResponse& r) {
            ++callbacks;
            statusSeen = r.StatusCode();
        });
        const std::string& path = context.Request().Path;
        if (path == "/base/own")
            throw ow::EConvertError("'abc' is not a valid integer value");
        if (path == "/base/std")
            throw std::out_of_range("index 7");
        // Not derived from std::exception, so there is no message to report and the answer falls
        // back to a fixed text.
        if (path == "/base/other")
            throw 42;
        // Added after the counting callback, and throws while the response is being prepared, when
        // the handler has already returned.
        if (path == "/base/callback")
            response.OnHeaders([](THttpResponse&) { throw ow::EInOutError("disk full"); });
        if (path == "/base/stream") {
            struct TFailing : IBodyStream {
                // Fails on the very first piece, so the status can still become 500.
                bool Next(std::string&) override { throw ow::EInOutError("cannot read"); }
            };
            response.SetStreamBody(std::make_unique<TFailing>());
            return;
        }
        response.SetBody("fine", "text/html");
    }, "http://127.0.0.1:0/base", GetParam());

    // The class is reported without the ow namespace for the program's own exceptions but with std
    // for standard ones. The blank before CR LF is part of the expected text.
    struct TCase {
        const char* Path;
        const char* Body;
    } cases[] = {
        {"/base/own", "Exception Class: EConvertError \r\nMessage: 'abc' is not a valid integer value"},
        {"/base/std", "Exception Class: std::out_of_range \r\nMessage: index 7"},
        {"/base/other", "Exception Class: Exception \r\nMessage: Unknown error"},
        {"/base/callback", "Exception Class: EInOutError \r\nMessage: disk full"},
        {"/base/stream", "Exception Class: EInOutError \r\nMessage: cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        // Reset for each case, so that the count below belongs to one request.
        callbacks = 0;
        auto reply = ow::test::Get(server.Url(c.Path));
        EXPECT_EQ(reply.StatusLine, "HTTP/1.1 500 Internal Server Error");
        EXPECT_EQ(reply.Body, c.Body);
        EXPECT_EQ(reply.Header("content-type"), "text/plain");
        EXPECT_FALSE(reply.HasHeader("x-early"));
        // Exactly one run, even when a later callback or the stream fails: the error answer must
        // not run the callbacks a second time.
        EXPECT_EQ(callbacks, 1);
        // In these two cases the failure comes after the handler has returned, so the status the
        // callback saw is left unchecked.
        if (std::string_view(c.Path) != "/base/callback" && std::string_view(c.Path) != "/base/stream") {
            EXPECT_EQ(statusSeen, 500);
        }  // the callbacks see the answer that is sent
    }
    // After five failed requests the same server still answers normally.
    EXPECT_EQ(ow::test::Get(server.Url("/base/fine")).Body, "fine");
}
