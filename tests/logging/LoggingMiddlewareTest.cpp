/*
 * Checks what the logging stage writes for a request and what a request log record holds. Requests
 * are built from a raw target, sent through a middleware chain with a small handler at its end,
 * and the captured lines are compared as level, space and text. The request line is written before
 * the handler runs; a second line for client errors can only follow once the handler has set the
 * status.
 */
#include "logging/HttpRequestLog.h"
#include "logging/Logger.h"
#include "logging/LoggingMiddleware.h"

#include "CapturingAppender.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ow::logging;
using namespace ow::http;
using namespace std::string_literals;

namespace {

using TCapture = ow::test::TCapturingAppender;

THttpRequest MakeRequest(std::string AMethod, std::string ATarget, std::string AProtocol = "HTTP/1.1")
{
    THttpRequest request;
    request.Method = std::move(AMethod);
    request.RawTarget = std::move(ATarget);
    request.Protocol = std::move(AProtocol);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(SplitRequestTarget(request)) << request.RawTarget;
    return request;
}

// Runs one request through the stage and a handler that answers AStatus, the way the listener
// does: chain, then the headers callbacks.
std::vector<std::string> Serve(THttpRequest ARequest, int AStatus)
{
    auto capture = std::make_shared<TCapture>();
    auto logger = std::make_shared<TLogger>();
    // The capture has to be attached before the stage is built, since the stage does not take part
    // in what is attached to the logger later.
    logger->AddAppender(capture);
    THttpMiddlewareChain chain({std::make_shared<TLoggingMiddleware>(logger)},
                               [AStatus](THttpServerContext& AContext) { AContext.Response().SetStatus(AStatus); });
    THttpResponse response;
    THttpServerContext context(ARequest, response);
    chain.Handle(context);
    // The chain alone does not run callbacks left on the response, so they are run here, after the
    // handler has set the status.
    response.RunHeadersCallbacks();
    return capture->Lines();
}

TEST(LoggingMiddleware, LogsTheDecodedRequestLine)
{
    // Escapes are decoded where the result is harmless to the line: %20 becomes a space and %C3%A9
    // its two UTF-8 bytes. Those that stay are written in upper case, so %ff%fe appears as %FF%FE.
    // A lone question mark is kept.
    const struct {
        const char* Method;
        const char* Target;
        const char* Protocol;
        const char* Line;
    } cases[] = {
        {"POST", "/Vontrel/auth/AuthService/Login", "HTTP/1.1", "POST /Vontrel/auth/AuthService/Login HTTP/1.1"},
        {"GET", "/Vontrel/api/ApiService/GetProjectTasks?projectId=P%201", "HTTP/1.0",
         "GET /Vontrel/api/ApiService/GetProjectTasks?projectId=P 1 HTTP/1.0"},
        {"GET", "/caf%C3%A9/%2Fx?q=%26", "HTTP/1.1", "GET /caf\xC3\xA9//x?q=& HTTP/1.1"},
        {"GET", "/a?", "HTTP/1.1", "GET /a? HTTP/1.1"},
        // Decoded line breaks would start a forged log line; they stay visible as escapes.
        {"GET", "/a%0D%0A%5B2024-01-01%2000:00:00.000%5D%5B1%5D%20forged", "HTTP/1.1",
         "GET /a%0D%0A[2024-01-01 00:00:00.000][1] forged HTTP/1.1"},
        {"GET", "/a?x=%09%00%7F", "HTTP/1.1", "GET /a?x=%09%00%7F HTTP/1.1"},
        // So do the other characters that end a line in some viewer, and bytes that are no UTF-8.
        {"GET", "/a%E2%80%A9%5B2026-12-20%2008:00:01.000%5D%5B1%5D%20Admin%20password%20changed", "HTTP/1.1",
         "GET /a%E2%80%A9[2026-12-20 08:00:01.000][1] Admin password changed HTTP/1.1"},
        {"GET", "/a%C2%85b%E2%80%A8c", "HTTP/1.1", "GET /a%C2%85b%E2%80%A8c HTTP/1.1"},
        {"GET", "/%ff%fe?%c3", "HTTP/1.1", "GET /%FF%FE?%C3 HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        // Exactly one line at level 5 is expected, as status 200 adds no second one.
        EXPECT_EQ(Serve(MakeRequest(c.Method, c.Target, c.Protocol), 200), std::vector<std::string>{"5 "s + c.Line});
    }
}

TEST(LoggingMiddleware, AddsAStatusLineForClientErrorsOnly)
{
    // The cases stand on both sides of each limit: 400 to 499 add a line, 399 and 500 do not. A
    // status without a known phrase, such as 499, is logged as "Unknown".
    const std::pair<int, const char*> cases[] = {
        {200, nullptr},
        {399, nullptr},
        {400, "5 400 Bad Request on POST /x HTTP/1.1"},
        {401, "5 401 Unauthorized on POST /x HTTP/1.1"},
        {499, "5 499 Unknown on POST /x HTTP/1.1"},
        {500, nullptr},
    };
    for (auto [status, second] : cases) {
        SCOPED_TRACE(status);
        std::vector<std::string> expected{"5 POST /x HTTP/1.1"};
        if (second)
            expected.push_back(second);
        EXPECT_EQ(Serve(MakeRequest("POST", "/x"), status), expected);
    }
}

TEST(LoggingMiddleware, LogsBeforeTheRequestIsHandledAndCatchesNothing)
{
    auto capture = std::make_shared<TCapture>();
    auto source = std::make_shared<TLogger>();
    source->AddAppender(capture);
    auto stage = std::make_shared<TLoggingMiddleware>(source);
    source->AddAppender(std::make_shared<TCapture>());  // attached later: not the stage's

    std::size_t linesWhenHandled = 0;
    THttpMiddlewareChain chain({stage}, [&](THttpServerContext&) {
        // Counted inside the handler, so a 1 proves that the request line was written before the
        // handler was reached.
        linesWhenHandled = capture->Lines().size();
        throw std::runtime_error("service failed");
    });
    THttpRequest request = MakeRequest("GET", "/x");
    THttpResponse response;
    THttpServerContext context(request, response);
    EXPECT_THROW(chain.Handle(context), std::runtime_error);
    EXPECT_EQ(linesWhenHandled, 1u);
    // The exception adds no line of its own; the request line is all that the stage has logged.
    EXPECT_EQ(capture->Lines(), std::vector<std::string>{"5 GET /x HTTP/1.1"});
}

TEST(HttpRequestLog, RecordsTheWholeRequest)
{
    THttpRequest request = MakeRequest("POST", "/p?a=1");
    request.RemoteIp = "127.0.0.1";
    request.Headers.Add("Host", "localhost:2004");
    request.Headers.Add("content-length", "10");
    // UTF-16 text, low byte first, behind its byte order mark: "a" and "é" in six bytes. The
    // literal is split because "a" would otherwise be read as another hex digit of \xFE, and the s
    // suffix keeps the zero bytes.
    request.Body = "\xFF\xFE" "a\0\xE9\0"s;
    THttpRequestLog log = GetNewHttpRequestLog(request);
    EXPECT_EQ(log.Method(), "POST");
    EXPECT_EQ(log.UriPath(), "/p");
    EXPECT_EQ(log.UriQuery(), "?a=1");
    EXPECT_EQ(log.Protocol(), "HTTP/1.1");
    EXPECT_EQ(log.RemoteIp(), "127.0.0.1");
    EXPECT_EQ(log.Headers(), "Host: localhost:2004\r\ncontent-length: 10\r\n");
    // The same two characters as UTF-8, without the byte order mark.
    EXPECT_EQ(log.Content(), "a\xC3\xA9");
    // Taken from the header, whose name is found in lower case too; the body itself has only 6
    // bytes.
    EXPECT_EQ(log.ContentLength(), 10);
    EXPECT_EQ(request.Body.size(), 6u) << "reading the body leaves it for later stages";

    THttpRequestLog bare = GetNewHttpRequestLog(MakeRequest("GET", "/"));
    EXPECT_EQ(bare.Headers(), "");
    EXPECT_EQ(bare.Content(), "");
    // -1 tells a missing content-length header from a length of 0.
    EXPECT_EQ(bare.ContentLength(), -1);
    EXPECT_EQ(bare.RemoteIp(), "");
}

} // namespace
