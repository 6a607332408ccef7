// The auth and API hosts over real sockets: base URLs, chains, token check and start failures.
#include "config/ServerConfig.h"
#include "hosting/ApiServerModule.h"
#include "hosting/AuthServerModule.h"
#include "logging/Logger.h"
#include "platform/crypto/JwsSigner.h"
#include "platform/service/ServiceContract.h"

#include "CapturingAppender.h"
#include "HttpClient.h"
#include "ProgramRunner.h"
#include "TempDir.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

using namespace ow::hosting;
using namespace ow::test;
using testing::HasSubstr;

namespace {

// A contract of the auth model, published by every auth host this test starts.
class IEchoService {
public:
    virtual ~IEchoService() = default;
    virtual std::string Repeat(const std::string& AText, int ACount) = 0;
};

// Makes an answer of a chosen size: "0123456789" with 200 gives 2000 characters. A count of zero
// or less gives an empty text.
class TEchoService : public IEchoService {
public:
    std::string Repeat(const std::string& AText, int ACount) override
    {
        std::string result;
        for (int i = 0; i < ACount; ++i)
            result += AText;
        return result;
    }
};

// SetUp calls this for each test, but the registry lasts for the process, so the static
// initializer registers the contract a single time. It must run before a host starts, as hosts
// publish the contracts registered for their model.
void RegisterEchoService()
{
    static const bool registered = [] {
        ow::service::TServiceContract<IEchoService>("IEchoService", "Auth")
            .Operation<&IEchoService::Repeat>("Repeat", {"Text", "Count"})
            .Register([] { return std::make_unique<TEchoService>(); });
        return true;
    }();
    (void)registered;
}

class ServiceHostsTest : public testing::Test {
protected:
    // The same appender on each call. SetUp touches it before any host runs, because attaching it
    // while server threads log would not be protected by a lock.
    static ow::test::TCapturingAppender& Captured() { return ow::test::CaptureProcessLog(); }

    void SetUp() override
    {
        RegisterEchoService();
        Captured();
        // No file is loaded, so the tests run on the built-in defaults, the token secret included.
        ow::config::serverConfig = std::make_unique<ow::config::TServerConfig>();
        // The port is chosen before the start, unlike port 0, because the tests compare base URLs
        // and log lines that contain it. A fresh one per test keeps the prefixes of different
        // tests apart.
        Url = "http://localhost:" + std::to_string(FreePort()) + "/Vontrel";  // no trailing "/"
        Captured().Clear();
    }
    void TearDown() override { ow::config::serverConfig.reset(); }

    // Signs any claims with any secret, so the same helper makes both accepted and refused tokens.
    std::string Token(boost::json::object AClaims, const std::string& ASecret) const
    {
        return ow::crypto::JwsSign(boost::json::object{{"typ", "JWT"}, {"alg", "HS256"}}, AClaims, ASecret);
    }
    // Expires an hour from now, far longer than a test takes. The secret is read from the current
    // configuration, so the token matches a host started with that same configuration.
    std::string ValidToken() const
    {
        auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        return Token({{"user_name", "jane"}, {"exp", now.count() + 3600}},
                     ow::config::serverConfig->jwtTokenSecret());
    }

    std::string Url;
};

THttpReply Call(const std::string& AMethod, const std::string& AUrl, std::vector<std::string> AHeaders = {})
{
    THttpCall call;
    call.Method = AMethod;
    call.Url = AUrl;
    call.Headers = std::move(AHeaders);
    return Send(call);
}

TEST_F(ServiceHostsTest, AuthHostServesBelowItsBaseUrlBehindLoggingCorsAndCompression)
{
    TAuthServerModule host;
    EXPECT_FALSE(host.Active());
    host.StartAuthServer(Url, "Auth");
    EXPECT_TRUE(host.Active());
    EXPECT_EQ(host.BaseUrl(), Url + "/auth");
    EXPECT_THAT(Captured().Lines(), testing::Contains("1 Auth server module listening at \"" + Url + "/auth\""));

    // The prefix matches in any letter case: the host was registered as "/auth" and is asked for
    // as "/AUTH/".
    auto document = Get(Url + "/AUTH/");
    EXPECT_EQ(document.Status, 200);
    EXPECT_EQ(document.Header("xdata-version"), "2");
    EXPECT_EQ(document.Header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(document.Body, "{\r\n    \"value\": []\r\n}");

    // The preflight is logged by the outermost stage and answered by the cross-origin stage.
    Captured().Clear();
    auto preflight = Call("OPTIONS", Url + "/auth/AuthService/Login",
                          {"Access-Control-Request-Method: POST", "Access-Control-Request-Headers: content-type"});
    EXPECT_EQ(preflight.Status, 200);
    EXPECT_EQ(preflight.Header("Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(preflight.Header("Access-Control-Allow-Headers"), "content-type");
    // The header comes from the service server, so its absence shows that the preflight was
    // answered before reaching it.
    EXPECT_FALSE(preflight.HasHeader("xdata-version"));
    EXPECT_THAT(Captured().Lines(), testing::Contains("5 OPTIONS /Vontrel/auth/AuthService/Login HTTP/1.1"));

    // A client error gets its second request-log line.
    Captured().Clear();
    auto unknown = Get(Url + "/auth/Nowhere?x=1");
    EXPECT_EQ(unknown.Status, 404);
    // The log was cleared just before, so the exact list also proves that nothing else was
    // written: one line for the request, then one for its 404.
    EXPECT_THAT(Captured().Lines(), testing::ElementsAre("5 GET /Vontrel/auth/Nowhere?x=1 HTTP/1.1",
                                                         "5 404 Not Found on GET /Vontrel/auth/Nowhere?x=1 HTTP/1.1"));

    // Registered contracts of the model are published; large answers are compressed.
    THttpCall call;
    call.Method = "POST";
    call.Url = Url + "/auth/EchoService/Repeat";
    call.Headers = {"Content-Type: application/json", "Accept-Encoding: gzip"};
    // The names differ in letter case from the registered "Text" and "Count" and still bind. The
    // 2000 characters produced are enough to be compressed.
    call.Body = R"({"text": "0123456789", "count": 200})";
    // The client unpacks the body but leaves the headers as received, so both the encoding and the
    // plain JSON can be checked.
    call.DecodeContent = true;
    auto compressed = Send(call);
    EXPECT_EQ(compressed.Status, 200);
    EXPECT_EQ(compressed.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(compressed.Header("Vary"), "Accept-Encoding");
    EXPECT_THAT(compressed.Body, testing::StartsWith("{\r\n    \"value\": \"0123456789"));
    EXPECT_EQ(Get(Url + "/auth/swaggerui").Header("Content-Type"), "text/html");
}

TEST_F(ServiceHostsTest, ApiHostChecksTokensBeforeEverythingButPreflightsAndDocuments)
{
    TApiServerModule host;
    // The URL ends in "/" here and not in the other tests; the logged base URL must still have a
    // single slash before "api".
    host.StartApiServer(Url + "/", "Api");
    const auto lines = Captured().Lines();
    const std::vector<std::string> expected{"1 API XDataServer.ModelName=Api",
                                            "1 Api server module listening at \"" + Url + "/api\""};
    EXPECT_THAT(lines, testing::IsSupersetOf(expected));
    // The superset check ignores order, so the positions are compared as well: the model name is
    // logged before the listening line.
    EXPECT_LT(std::find(lines.begin(), lines.end(), expected[0]), std::find(lines.begin(), lines.end(), expected[1]));

    const std::string operation = Url + "/api/ApiService/GetProjectTasks?projectId=1";
    // Well formed and without an expiry, so the signature is the one thing wrong with it.
    const std::string otherSecret = Token({{"user_name", "jane"}}, "not the server's secret at all....");
    // A 404 for a valid token is a pass: the token stage let the request through and the service
    // answered it. The table shows that a missing token is tolerated for preflights and documents,
    // while a bad token is refused even on a document.
    const struct {
        const char* Name;
        std::string Method;
        std::string Target;
        std::vector<std::string> Headers;
        long Status;
        std::string Body;  // checked for the 401 answers
    } cases[] = {
        {"anonymous operation", "GET", operation, {}, 401, "Unauthorized"},
        {"anonymous save", "POST", Url + "/api/apiservice/savetaskrow", {}, 401, "Unauthorized"},
        {"anonymous unknown path", "GET", Url + "/api/Elsewhere", {}, 401, "Unauthorized"},
        {"Basic scheme is anonymous", "GET", operation, {"Authorization: Basic amFuZTpzZWNyZXQ="}, 401, "Unauthorized"},
        {"other secret", "GET", operation, {"Authorization: Bearer " + otherSecret}, 401, "Invalid token signature"},
        {"bad token on a document", "GET", Url + "/api/swaggerui", {"Authorization: Bearer x.y.z"}, 401, ""},
        {"valid token reaches the service", "GET", operation, {"Authorization: Bearer " + ValidToken()}, 404, ""},
        {"lower-case scheme", "GET", operation, {"authorization: bearer " + ValidToken()}, 404, ""},
        {"preflight without token", "OPTIONS", operation, {"Access-Control-Request-Method: GET"}, 200, ""},
        {"service document", "GET", Url + "/api", {}, 200, ""},
        {"OpenAPI document", "GET", Url + "/API/OpenApi/Swagger.json", {}, 200, ""},
        {"Swagger UI", "GET", Url + "/api/swaggerui", {}, 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto reply = Call(c.Method, c.Target, c.Headers);
        EXPECT_EQ(reply.Status, c.Status);
        if (reply.Status == 401) {
            EXPECT_EQ(reply.Header("www-authenticate"), "Bearer");
            EXPECT_EQ(reply.Header("Content-Type"), "text/plain");
            // Refused before the service server, which would have added this header.
            EXPECT_FALSE(reply.HasHeader("xdata-version"));
            // An empty Body in the table means that the text is not compared, as for the malformed
            // token.
            if (!c.Body.empty()) {
                EXPECT_EQ(reply.Body, c.Body);
            }
        }
    }
    // Past the token stage a request meets compression, cross-origin and the service server.
    auto reply = Call("GET", operation, {"Authorization: Bearer " + ValidToken()});
    EXPECT_EQ(reply.Header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(reply.Header("xdata-version"), "2");
    EXPECT_THAT(reply.Body, HasSubstr("\"UrlInfoError\""));
}

TEST_F(ServiceHostsTest, StartFailuresNameTheUrlOrTheMissingSecret)
{
    TAuthServerModule first;
    first.StartAuthServer(Url, "Auth");
    // A second host in the same process asks for the prefix that the first still holds, so the
    // start must fail with the full URL in the message.
    TAuthServerModule second;
    try {
        second.StartAuthServer(Url, "Auth");
        // FAIL returns from the test and throws nothing by default, so the catch below does not
        // swallow it.
        FAIL() << "started twice";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr(Url + "/auth"));
    }
    EXPECT_FALSE(second.Active());
    // The failed start must leave the running host untouched.
    EXPECT_TRUE(first.Active());

    // The secret is taken when the listener starts: an empty one refuses to start.
    TTempDir dir;
    WriteFile(dir / "OrdanawebServer.json", R"({"jwtTokenSecret": ""})");
    ow::config::LoadServerConfig(dir / "OrdanawebServer.json");
    // Makes sure that the empty value replaced the default. If the default had stayed, the start
    // below would succeed and the test would say nothing about a missing secret.
    ASSERT_EQ(ow::config::serverConfig->jwtTokenSecret(), "");
    TApiServerModule api;
    try {
        api.StartApiServer(Url, "Api");
        FAIL() << "started without a secret";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("token secret is not specified"));
    }
    EXPECT_FALSE(api.Active());
}

TEST_F(ServiceHostsTest, ReleasingAHostFreesItsPrefix)
{
    {
        TApiServerModule host;
        host.StartApiServer(Url, "Api");
        // The request proves that the prefix was in use before the block ends and the host is
        // destroyed.
        EXPECT_EQ(Get(Url + "/api/").Status, 200);
    }
    TApiServerModule again;
    // Uses the same port and path, so it would throw if the first host's prefix were still
    // registered, as the duplicate start does in the test above.
    EXPECT_NO_THROW(again.StartApiServer(Url, "Api"));
}

} // namespace
