/*
 * Checks the HTTP value types without a network: the header list, the splitting and decoding of a
 * request target, the reading of Content-Length, and the chain that passes a context through its
 * stages to a handler.
 */
#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpMiddleware.h"
#include "platform/http/HttpRequest.h"

#include <gtest/gtest.h>

using namespace ow::http;

TEST(HttpHeaders, LookupIgnoresCaseAndKeepsOrder)
{
    THttpHeaders headers;
    headers.Add("Host", "a");
    headers.Add("Accept", "b");
    headers.Add("accept", "c");
    // Of several fields with the same name, Get returns the one added first.
    EXPECT_EQ(headers.Get("ACCEPT"), "b");
    // Set overwrites the first match in place, keeps its spelling "Accept" and drops the later
    // duplicate, so three fields become two.
    headers.Set("ACCEPT", "d");
    ASSERT_EQ(headers.Fields().size(), 2u);
    EXPECT_EQ(headers.Fields()[1].Name, "Accept");
    EXPECT_EQ(headers.Fields()[1].Value, "d");
    headers.AddToken("Vary", "Accept-Encoding");
    // A token already in the list is not added again, whatever its case.
    headers.AddToken("vary", "accept-encoding");
    headers.AddToken("Vary", "Origin");
    EXPECT_EQ(headers.Get("vary"), "Accept-Encoding, Origin");
}

TEST(HttpRequest, TargetIsSplitAndDecoded)
{
    THttpRequest request;
    request.RawTarget = "/a%20b/c%2Fd?x=%41&y=1+2";
    ASSERT_TRUE(SplitRequestTarget(request));
    EXPECT_EQ(request.RawPath, "/a%20b/c%2Fd");
    // The decoded path can no longer tell %2F from a real separator; RawPath still can.
    EXPECT_EQ(request.Path, "/a b/c/d");
    // Query keeps its leading question mark and the plus sign. Only QueryParams turns the plus
    // into a blank.
    EXPECT_EQ(request.Query, "?x=A&y=1+2");
    auto params = request.QueryParams();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[1].second, "1 2");

    request.RawTarget = "/bad%zz";
    EXPECT_FALSE(SplitRequestTarget(request));
}

TEST(HttpRequest, ContentLengthIsMinusOneUnlessANumber)
{
    // The last value is the largest a signed 64-bit integer holds, so it must survive without
    // overflow.
    for (auto [value, expected] : std::vector<std::pair<const char*, long long>>{
             {"12", 12}, {"", -1}, {"x", -1}, {"-3", -1}, {"12x", -1}, {"9223372036854775807", 9223372036854775807LL}}) {
        THttpRequest request;
        request.Headers.Add("Content-Length", value);
        EXPECT_EQ(request.ContentLength(), expected) << value;
    }
    EXPECT_EQ(THttpRequest().ContentLength(), -1);
}

TEST(HttpMiddlewareChain, StagesRunInOrderAroundTheHandler)
{
    std::string trace;
    struct TTrace : THttpServerMiddleware {
        std::string* Trace;
        char Name;
        TTrace(std::string* ATrace, char AName) : Trace(ATrace), Name(AName) {}
        // Writes its letter in lower case on the way in and in upper case on the way out, which
        // makes the nesting readable in the trace.
        void ProcessRequest(THttpServerContext& Context, const TNext& Next) const override
        {
            *Trace += Name;
            Next(Context);
            *Trace += char(Name - 'a' + 'A');
        }
    };
    THttpMiddlewareChain chain({std::make_shared<TTrace>(&trace, 'a'), std::make_shared<TTrace>(&trace, 'b')},
                               [&](THttpServerContext&) { trace += '*'; });
    THttpRequest request;
    THttpResponse response;
    THttpServerContext context(request, response);
    chain.Handle(context);
    EXPECT_EQ(trace, "ab*BA");
    // A null stage is refused on construction, before a request can reach it.
    EXPECT_THROW(THttpMiddlewareChain({nullptr}, [](THttpServerContext&) {}), std::exception);
}
