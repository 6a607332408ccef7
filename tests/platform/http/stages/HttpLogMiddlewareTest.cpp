/*
 * Runs the log stage around handlers that answer, throw, or throw after the headers went out, and
 * compares the answer with the captured log lines. An answered request yields one line with
 * method, target, status and duration. A thrown error puts another line before it, whose random
 * code is also given to the client, so the two can be matched without showing the error text. Once
 * headers are sent, the error is logged and passed on instead.
 */
#include "StageTestSupport.h"

#include "platform/http/stages/HttpLogMiddleware.h"
#include "platform/system/Exceptions.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <regex>
#include <set>

using namespace ow::http;
using namespace ow::test;
using ::testing::MatchesRegex;

namespace {
struct TCaptured {
    std::vector<std::string> Lines;
    // The sink keeps a pointer to this object, so the object must stay in place and outlive the
    // stage.
    std::shared_ptr<THttpLogMiddleware> Stage()
    {
        return std::make_shared<THttpLogMiddleware>([this](const std::string& line) { Lines.push_back(line); });
    }
};
} // namespace

TEST(HttpLogMiddleware, LogsOneLinePerRequestAndLeavesTheAnswer)
{
    TCaptured log;
    THttpRequest request = MakeRequest("GET", "/app/index.html?x=%20y");
    THttpResponse response;
    RunChain({log.Stage()},
             [](THttpServerContext& context) {
                 context.Response().SetStatus(404);
             },
             request, response);
    EXPECT_EQ(response.StatusCode(), 404);
    ASSERT_EQ(log.Lines.size(), 1u);
    // The target is logged as received, with %20 still encoded, and the duration has exactly three
    // decimals.
    EXPECT_THAT(log.Lines[0], MatchesRegex(R"(GET /app/index\.html\?x=%20y 404 - [0-9]+\.[0-9]{3} ms)"));
}

TEST(HttpLogMiddleware, AnswersAnEscapedErrorWithServerError)
{
    TCaptured log;
    std::set<std::string> codes;
    for (int i = 0; i < 20; ++i) {
        THttpRequest request = MakeRequest("POST", "/api/x");
        THttpResponse response;
        RunChain({log.Stage()},
                 [](THttpServerContext& context) {
                     // What the handler wrote before the throw, header and body alike, must not
                     // show up in the error answer.
                     context.Response().Headers.Set("X-Partial", "1");
                     context.Response().SetBody("half written", "text/plain");
                     throw ow::EInOutError("Cannot open file");
                 },
                 request, response);
        ASSERT_EQ(response.StatusCode(), 500);
        EXPECT_EQ(response.Headers.Get("Content-Type"), "application/json");
        EXPECT_FALSE(response.Headers.Has("X-Partial"));
        const std::string body(response.BodyText());
        EXPECT_THAT(body, MatchesRegex(
                              R"(\{"error":\{"code":"ServerError","message":"Internal server error: [A-Za-z0-9]{16}"\}\})"));
        const auto json = boost::json::parse(body);
        const std::string message(json.at("error").at("message").as_string());
        // The code is the last 16 characters of the message, cut from the parsed JSON so that the
        // closing quote and braces do not count.
        const std::string code = message.substr(message.size() - 16);
        codes.insert(code);

        ASSERT_EQ(log.Lines.size(), 2u);
        EXPECT_EQ(log.Lines[0], "(EInOutError: " + code + ") Cannot open file - POST /api/x HTTP/1.1");
        EXPECT_THAT(log.Lines[1], MatchesRegex(R"(POST /api/x 500 - .* ms)"));
        // Without this the second round would find four lines, and index 0 would still show the
        // first code.
        log.Lines.clear();
    }
    EXPECT_EQ(codes.size(), 20u) << "every error gets a fresh code";
}

TEST(HttpLogMiddleware, ErrorsOfAnyKindAreAnswered)
{
    TCaptured log;
    THttpRequest request = MakeRequest("GET", "/x");
    THttpResponse response;
    RunChain({log.Stage()}, [](THttpServerContext&) { throw std::out_of_range("index 7"); }, request, response);
    EXPECT_EQ(response.StatusCode(), 500);
    ASSERT_FALSE(log.Lines.empty());
    EXPECT_THAT(log.Lines[0], MatchesRegex(R"(\(std::out_of_range: [A-Za-z0-9]{16}\) index 7 - GET /x HTTP/1\.1)"));

    THttpResponse other;
    // An int has no what() and no std::exception base, so only a catch for everything can turn it
    // into an answer.
    RunChain({std::make_shared<THttpLogMiddleware>()}, [](THttpServerContext&) { throw 42; }, request, other);
    EXPECT_EQ(other.StatusCode(), 500) << "without a sink the answer is the same";
}

TEST(HttpLogMiddleware, RethrowsOnceTheHeadersAreSent)
{
    TCaptured log;
    THttpRequest request = MakeRequest("GET", "/x");
    THttpResponse response;
    EXPECT_THROW(RunChain({log.Stage()},
                          [](THttpServerContext& context) {
                              context.Response().SetStatus(200);
                              // From here on the headers count as sent: a 500 can no longer
                              // replace the 200, so the exception has to travel on.
                              context.Response().RunHeadersCallbacks();
                              throw ow::EInOutError("disk gone");
                          },
                          request, response),
                 ow::EInOutError);
    EXPECT_EQ(response.StatusCode(), 200);
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_THAT(log.Lines[0], MatchesRegex(R"(\(EInOutError: [A-Za-z0-9]{16}\) disk gone - GET /x HTTP/1\.1)"));
}

TEST(HttpLogMiddleware, TheErrorLineAloneReachesTheErrorSinkSafeForTheLog)
{
    std::vector<std::string> errors;
    // The empty first sink is the one for request lines, the second takes errors. With a single
    // sink, as in the tests above, both kinds land together.
    auto stage = std::make_shared<THttpLogMiddleware>(THttpLogMiddleware::TSink(),
                                                      [&](const std::string& line) { errors.push_back(line); });
    THttpRequest request = MakeRequest("GET", "/ok");
    THttpResponse answered;
    RunChain({stage}, [](THttpServerContext& context) { context.Response().SetStatus(200); }, request, answered);
    EXPECT_TRUE(errors.empty()) << "request lines have no destination";

    THttpRequest failing = MakeRequest("GET", "/x");
    THttpResponse response;
    RunChain({stage}, [](THttpServerContext&) { throw ow::EInOutError("line one\nline two"); }, failing, response);
    EXPECT_EQ(response.StatusCode(), 500);
    ASSERT_EQ(errors.size(), 1u);
    // The newline arrives as %0A, so one error stays one log line even when its message spans two.
    EXPECT_THAT(errors[0], MatchesRegex(R"(\(EInOutError: [A-Za-z0-9]{16}\) line one%0Aline two - GET /x HTTP/1\.1)"));
}

TEST(HttpLogMiddleware, RandomCodesUseTheWholeAlphabet)
{
    std::set<char> seen;
    for (int i = 0; i < 200; ++i)
        for (char c : RandomErrorCode())
            seen.insert(c);
    // 62 is 26 upper-case letters, 26 lower-case letters and 10 digits; 200 codes give enough
    // draws to meet them all.
    EXPECT_EQ(seen.size(), 62u);
    EXPECT_EQ(RandomErrorCode(5).size(), 5u);
}
