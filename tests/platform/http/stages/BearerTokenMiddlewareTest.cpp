/*
 * Checks which requests the bearer token stage lets through to the handler, with or without a
 * user, and which it answers itself with a 401. Small helpers build claims and turn them into
 * signed, forged or altered tokens. Pass sends one request through a chain of the stage and a
 * marking handler, and returns a snapshot of the response and the user for the table test to
 * compare. The last tests cover the stage's own set-up and the errors that must pass through it
 * untouched.
 */
#include "platform/http/stages/BearerTokenMiddleware.h"

#include "platform/crypto/Base64Url.h"
#include "platform/crypto/Hmac.h"
#include "platform/crypto/JwsSigner.h"
#include "platform/http/HttpMiddleware.h"
#include "platform/system/Exceptions.h"

#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ow::http;
namespace crypto = ow::crypto;

namespace {

// Exactly 32 bytes long. The "other secret" case signs with a key that differs in the last byte
// alone, so the whole key has to count.
constexpr std::string_view Secret = "token-stage-test-secret-32-bytes";
constexpr const char* Operation = "/ApiService/GetProjectTasks";
// IsOperation returns false for this path, so it can be read without a user; a token sent along is
// checked all the same.
constexpr const char* Document = "/openapi/swagger.json";

// The predicate handed to the stage: true means that the path needs a user. It compares whole
// paths, so anything else, such as /swaggerui, is open to anonymous requests.
bool IsOperation(const THttpRequest& ARequest)
{
    return ARequest.Path == "/ApiService/GetProjectTasks" || ARequest.Path == "/ApiService/SaveTaskRow";
}

// Whole seconds since the epoch, the unit in which JWT states iat and exp.
long long Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// With std::nullopt the exp claim is left out altogether, which makes a token that does not
// expire. The user fields are the ones the table test reads back from the context, with user_id as
// text and qb_enabled as a boolean.
std::string Claims(std::optional<long long> AExp)
{
    boost::json::object claims;
    claims["jti"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    claims["iat"] = Now();
    if (AExp)
        claims["exp"] = *AExp;
    claims["user_name"] = "jsmith";
    claims["user_id"] = "1042";
    claims["qb_enabled"] = true;
    return boost::json::serialize(claims);
}

// The algorithm is named only in the header text, so the HS512 case passes another header and
// changes nothing else.
std::string Sign(std::string_view AClaims, std::string_view AKey = Secret,
                 std::string_view AHeader = crypto::JwtHs256Header)
{
    return crypto::JwsSign(AHeader, AClaims, AKey);
}

// Any header and payload bytes, validly signed: shapes that the signer refuses to make.
std::string Forge(std::string_view AHeader, std::string_view APayload)
{
    // A JWS signature covers the two encoded parts with the dot between them, not the raw JSON.
    // Because it is valid here, a refusal of a forged token must come from the payload check and
    // not from the signature check.
    std::string input = crypto::Base64UrlEncode(AHeader) + "." + crypto::Base64UrlEncode(APayload);
    return input + "." + crypto::Base64UrlEncode(crypto::HmacSha256(Secret, input));
}

// Turns header.payload.signature into header.other.signature: both outer parts are genuine, but
// the signature was made over the first payload and no longer fits.
std::string Tampered()
{
    std::string token = Sign(Claims(Now() + 3600));
    std::string other = crypto::Base64UrlEncode(R"({"user_name":"admin","user_id":"1"})");
    auto first = token.find('.');
    auto second = token.find('.', first + 1);
    // The first piece ends with the first dot and the last piece begins with the second one, so no
    // dot has to be added.
    return token.substr(0, first + 1) + other + token.substr(second);
}

// Holds copies, because the request, response and context are locals of Pass. User shares
// ownership of the claims and so keeps them alive after the context is gone.
struct TOutcome {
    int Status = 0;
    std::string Body;
    std::string ContentType;
    // Optional, so that a missing WWW-Authenticate header can be told from an empty one.
    std::optional<std::string> Authenticate;
    bool Handled = false;
    std::shared_ptr<const boost::json::object> User;
};

TOutcome Pass(const std::shared_ptr<TBearerTokenMiddleware>& AStage, const std::string& AMethod, const std::string& APath,
             const std::optional<std::string>& AAuthorization)
{
    THttpRequest request;
    request.Method = AMethod;
    request.RawTarget = APath;
    request.Path = APath;
    request.Headers.Add("Host", "localhost");
    // std::nullopt sends no Authorization header at all, which is a different case from a header
    // with an empty token.
    if (AAuthorization)
        request.Headers.Add("Authorization", *AAuthorization);
    THttpResponse response;
    THttpServerContext context(request, response);

    TOutcome outcome;
    // Runs only if the stage passes the request on. Handled and the body "handled" are therefore
    // two separate signs that the stage did not answer itself.
    THttpMiddlewareChain chain({AStage}, [&](THttpServerContext& AContext) {
        outcome.Handled = true;
        AContext.Response().SetBody("handled", "application/json");
    });
    chain.Handle(context);

    outcome.Status = response.StatusCode();
    outcome.Body = std::string(response.BodyText());
    outcome.ContentType = std::string(response.Headers.Get("content-type"));
    if (auto value = response.Headers.Find("WWW-Authenticate"))
        outcome.Authenticate = std::string(*value);
    outcome.User = context.User;
    return outcome;
}

} // namespace

TEST(BearerTokenMiddleware, AnswersEachRequestAsExpected)
{
    // Read once, so that the expiry times in the table share one base. A slow run cannot turn now
    // - 1 into a valid time, and now + 60 leaves a minute for the cases to run.
    const long long now = Now();
    const std::string valid = Sign(Claims(now + 3600));

    enum TExpect { Refused, PassedAnonymous, PassedWithUser };
    struct TCase {
        const char* Name;
        std::string Method;
        std::string Path;
        std::optional<std::string> Authorization;
        TExpect Expect;
        // Stays empty for HEAD, where a refusal carries the same status and headers but no text.
        const char* Body = ""; // of a refusal
    };
    // The space after the scheme matters: "Bearer " is a token that is empty and gives "Invalid
    // token format", while "Bearer" alone counts as no token and gives "Unauthorized". The alg
    // none token ends in a dot, so it still has three parts and is refused for its algorithm, not
    // its format. OPTIONS passes even with a bad token, and then without a user.
    const std::vector<TCase> cases = {
        {"valid token", "GET", Operation, "Bearer " + valid, PassedWithUser},
        {"valid token on the document", "GET", Document, "Bearer " + valid, PassedWithUser},
        {"lower-case scheme", "POST", "/ApiService/SaveTaskRow", "bearer " + valid, PassedWithUser},
        {"upper-case scheme", "GET", Operation, "BEARER " + valid, PassedWithUser},
        {"exp in the future", "GET", Operation, "Bearer " + Sign(Claims(now + 60)), PassedWithUser},
        {"no exp", "GET", Operation, "Bearer " + Sign(Claims(std::nullopt)), PassedWithUser},
        {"HS512", "GET", Operation, "Bearer " + Sign(Claims(now + 3600), Secret, R"({"typ":"JWT","alg":"HS512"})"),
         PassedWithUser},
        {"other secret", "GET", Operation, "Bearer " + Sign(Claims(now + 3600), "token-stage-test-secret-32-byteZ"),
         Refused, "Invalid token signature"},
        {"exp one second past", "GET", Operation, "Bearer " + Sign(Claims(now - 1)), Refused, "Token expired"},
        {"alg none", "GET", Operation,
         "Bearer " + crypto::Base64UrlEncode(R"({"typ":"JWT","alg":"none"})") + "." +
             crypto::Base64UrlEncode(Claims(now + 3600)) + ".",
         Refused, "Unsigned tokens are not accepted"},
        {"two parts", "GET", Operation, "Bearer " + valid.substr(0, valid.rfind('.')), Refused, "Invalid token format"},
        {"bad base64", "GET", Operation, "Bearer " + valid + "==", Refused, "Invalid token format"},
        {"payload not JSON", "GET", Operation, "Bearer " + Forge(crypto::JwtHs256Header, "user=jsmith"), Refused,
         "Invalid token payload"},
        {"payload an array", "GET", Operation, "Bearer " + Forge(crypto::JwtHs256Header, R"([{"user_id":"1"}])"),
         Refused, "Invalid token payload"},
        {"tampered payload", "GET", Operation, "Bearer " + Tampered(), Refused, "Invalid token signature"},
        {"empty token", "GET", Operation, "Bearer ", Refused, "Invalid token format"},
        // A token that is present but bad is refused even where no user is needed.
        {"bad token on the document", "GET", Document, "Bearer " + Sign(Claims(now - 1)), Refused, "Token expired"},
        {"Basic on an operation", "GET", Operation, "Basic anNtaXRoOnNlY3JldA==", Refused, "Unauthorized"},
        {"Basic on the document", "GET", Document, "Basic anNtaXRoOnNlY3JldA==", PassedAnonymous},
        {"scheme without token", "GET", Operation, "Bearer", Refused, "Unauthorized"},
        {"token without scheme", "GET", Operation, valid, Refused, "Unauthorized"},
        {"no header on an operation", "GET", Operation, std::nullopt, Refused, "Unauthorized"},
        {"no header on the document", "GET", Document, std::nullopt, PassedAnonymous},
        {"no header on the page", "GET", "/swaggerui", std::nullopt, PassedAnonymous},
        {"OPTIONS without a token", "OPTIONS", Operation, std::nullopt, PassedAnonymous},
        {"OPTIONS with a bad token", "OPTIONS", Operation, "Bearer x.y.z", PassedAnonymous},
        {"HEAD without a token", "HEAD", Operation, std::nullopt, Refused, ""},
        {"HEAD with an expired token", "HEAD", Document, "Bearer " + Sign(Claims(now - 1)), Refused, ""},
    };

    // One stage serves all the cases, so a user or an error left over from one request would show
    // up in the next.
    auto stage = std::make_shared<TBearerTokenMiddleware>(Secret, IsOperation);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOutcome outcome = Pass(stage, c.Method, c.Path, c.Authorization);
        if (c.Expect == Refused) {
            EXPECT_FALSE(outcome.Handled);
            EXPECT_EQ(outcome.Status, 401);
            EXPECT_EQ(outcome.Authenticate, "Bearer");
            EXPECT_EQ(outcome.ContentType, "text/plain");
            EXPECT_EQ(outcome.Body, c.Body);
        } else {
            EXPECT_TRUE(outcome.Handled);
            EXPECT_EQ(outcome.Status, 200);
            EXPECT_EQ(outcome.Body, "handled");
            EXPECT_FALSE(outcome.Authenticate.has_value());
        }
        if (c.Expect == PassedWithUser) {
            ASSERT_NE(outcome.User, nullptr);
            EXPECT_EQ(outcome.User->at("user_name"), "jsmith");
            EXPECT_EQ(outcome.User->at("user_id"), "1042");
            EXPECT_EQ(outcome.User->at("qb_enabled"), true);
        } else {
            // Holds for refused requests as well as anonymous ones: a rejected token must not
            // leave its claims in the context.
            EXPECT_EQ(outcome.User, nullptr);
        }
    }
}

TEST(BearerTokenMiddleware, KeepsTheSecretItWasBuiltWith)
{
    std::string secret(Secret);
    auto stage = std::make_shared<TBearerTokenMiddleware>(secret, IsOperation);
    std::string token = Sign(Claims(std::nullopt), secret);
    // The stage must own its copy of the key. If it only referred to this string, the first
    // request below would fail and the second would pass.
    secret = "changed later";
    EXPECT_EQ(Pass(stage, "GET", Operation, "Bearer " + token).Status, 200);
    EXPECT_EQ(Pass(stage, "GET", Operation, "Bearer " + Sign(Claims(std::nullopt), secret)).Status, 401);
}

// Both mistakes are reported by the constructor, before a request can reach a stage that could not
// decide about it.
TEST(BearerTokenMiddleware, RefusesToRunWithoutSecretOrPredicate)
{
    EXPECT_THROW(TBearerTokenMiddleware("", IsOperation), ow::Exception);
    EXPECT_THROW(TBearerTokenMiddleware(Secret, nullptr), ow::Exception);
}

// Only token errors become 401: a failure elsewhere must reach the framework as it is.
TEST(BearerTokenMiddleware, OtherErrorsPropagate)
{
    THttpRequest request;
    request.Method = "GET";
    request.Path = Operation;
    // A valid token, so the stage lets the request through and the exception below really comes
    // from the handler. The lower-case header name must be found too.
    request.Headers.Add("authorization", "Bearer " + Sign(Claims(std::nullopt)));
    THttpResponse response;
    THttpServerContext context(request, response);

    THttpMiddlewareChain failingHandler({std::make_shared<TBearerTokenMiddleware>(Secret, IsOperation)},
                                        [](THttpServerContext&) { throw std::runtime_error("database gone"); });
    EXPECT_THROW(failingHandler.Handle(context), std::runtime_error);
    EXPECT_NE(response.StatusCode(), 401);

    // Without a token the stage has to ask the predicate whether a user is needed, and that call
    // is the one that throws here. The handler of this chain does nothing, so the error has no
    // other source.
    request.Headers.Clear();
    auto failingPredicate = [](const THttpRequest&) -> bool { throw std::logic_error("no route table"); };
    THttpMiddlewareChain anonymous({std::make_shared<TBearerTokenMiddleware>(Secret, failingPredicate)},
                                   [](THttpServerContext&) {});
    EXPECT_THROW(anonymous.Handle(context), std::logic_error);
    EXPECT_NE(response.StatusCode(), 401);
}
