/*
 * Drives the CORS stage through RunChain with a small handler behind it and checks what the client
 * would receive. A table of requests shows that the OPTIONS method alone decides whether the stage
 * answers or the handler runs, and which request headers are echoed back. A second test resets the
 * response inside the handler and still expects the origin header.
 */
#include "StageTestSupport.h"

#include "platform/http/stages/CorsMiddleware.h"

#include <gtest/gtest.h>

using namespace ow::http;
using namespace ow::test;

TEST(CorsMiddleware, AnswersPreflightsAndMarksEveryOtherResponse)
{
    struct TCase {
        const char* Name;
        const char* Method;
        std::vector<std::pair<std::string, std::string>> RequestHeaders;
        // False for preflights: the stage answers them itself and the handler must not run.
        bool ReachesHandler;
        // Expected response headers; nullptr: absent.
        const char* AllowMethods;
        const char* AllowHeaders;
        // Expected only where the requested header names are echoed, because the answer then
        // depends on that request header; an echoed method adds no Vary.
        const char* Vary;
    };
    const std::vector<TCase> cases = {
        {"bare preflight", "OPTIONS", {}, false, nullptr, nullptr, nullptr},
        {"method echoed", "OPTIONS", {{"Access-Control-Request-Method", "POST"}}, false, "POST", nullptr, nullptr},
        {"headers echoed with Vary", "OPTIONS",
         {{"Access-Control-Request-Method", "GET"}, {"Access-Control-Request-Headers", "authorization, content-type"}},
         false, "GET", "authorization, content-type", "Access-Control-Request-Headers"},
        {"header names in any case", "OPTIONS", {{"access-control-request-headers", "X-Custom"}}, false, nullptr,
         "X-Custom", "Access-Control-Request-Headers"},
        {"GET passes", "GET", {{"Origin", "http://example.test"}}, true, nullptr, nullptr, nullptr},
        {"POST passes", "POST", {{"Access-Control-Request-Method", "POST"}}, true, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THttpRequest request = MakeRequest(c.Method, "/auth/AuthService/Login", c.RequestHeaders);
        THttpResponse response;
        bool reached = false;
        RunChain({std::make_shared<TCorsMiddleware>()},
                 [&](THttpServerContext& context) {
                     reached = true;
                     context.Response().SetStatus(201);
                     context.Response().SetBody("{}", "application/json");
                 },
                 request, response);
        EXPECT_EQ(reached, c.ReachesHandler);
        // The handler's 201 differs from the stage's own 200, so the status also tells which of
        // the two answered.
        EXPECT_EQ(response.StatusCode(), c.ReachesHandler ? 201 : 200);
        EXPECT_EQ(response.BodyText(), c.ReachesHandler ? "{}" : "");
        EXPECT_EQ(response.Headers.Get("Access-Control-Allow-Origin"), "*");
        // A null value demands that the header is absent, so a stage that adds one too many fails
        // here.
        auto expectHeader = [&](const char* name, const char* value) {
            if (value) {
                EXPECT_EQ(response.Headers.Get(name), value) << name;
            } else {
                EXPECT_FALSE(response.Headers.Has(name)) << name;
            }
        };
        expectHeader("Access-Control-Allow-Methods", c.AllowMethods);
        expectHeader("Access-Control-Allow-Headers", c.AllowHeaders);
        expectHeader("Vary", c.Vary);
        expectHeader("Access-Control-Max-Age", nullptr);
    }
}

TEST(CorsMiddleware, OriginHeaderSurvivesAnInnerErrorAnswer)
{
    THttpRequest request = MakeRequest("GET", "/x");
    THttpResponse response;
    RunChain({std::make_shared<TCorsMiddleware>()},
             [](THttpServerContext& context) {
                 // The reset comes after the stage has been entered, so a header set only on the
                 // way in would be exposed to it.
                 context.Response().Reset();  // as an error answer does
                 context.Response().SetStatus(500);
             },
             request, response);
    EXPECT_EQ(response.Headers.Get("Access-Control-Allow-Origin"), "*");
}
