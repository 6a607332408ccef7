/*
 * Exercises a service server in process, from routing and parameter binding to results, errors and
 * the lifetime of objects. Requests mostly go through the Post and Get helpers to CallService, and
 * replies are compared as exact text, line breaks and indentation included. Two servers, one per
 * model, are built once for the suite. The test services write their creation, calls and
 * destruction to the shared Trace, which is cleared before each test and wherever a test starts a
 * new count. Compile-time checks on result types and tests of faulty contracts complete the
 * picture.
 */
#include "ServiceCall.h"
#include "TestServices.h"

#include "platform/service/HttpException.h"
#include "platform/service/ServiceContract.h"
#include "platform/service/ServiceServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ow::service;
using namespace ow::service::testing;
namespace http = ow::http;

namespace {

using ow::Exception;
// The three names are picked for the error code rule tested below: an E before a capital, an E
// before a small letter, and an E alone.
OW_DECLARE_EXCEPTION(EDbError, Exception);
OW_DECLARE_EXCEPTION(Eerie, Exception);
OW_DECLARE_EXCEPTION(E, Exception);

// Holds the two built servers for the suite. Building happens once, so tests that need other
// settings make a server of their own.
class ServiceServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterTestServices();
        RegisterOpenApiService();
        for (auto* server : {&Auth(), &Api()}) {
            server->SetOpenApiEnabled(true);
            server->SetSwaggerUi({true, true, true});
        }
        // One base URL ends in a slash and the other does not; both must serve the same relative
        // paths.
        Auth().SetBaseUrl("http://localhost:2004/Vontrel/auth/");
        Auth().SetModelName(AuthModel);
        Auth().Build();
        Api().SetBaseUrl("http://localhost:2004/Vontrel/api");
        Api().SetModelName(ApiModel);
        Api().Build();
    }

    // The trace outlives a test, so entries left by the previous one would otherwise spoil exact
    // comparisons.
    void SetUp() override { Trace().clear(); }

    // A local static lives until the program ends, so the reference stays valid for the whole
    // suite.
    static TServiceServer& Auth()
    {
        static TServiceServer server;
        return server;
    }
    static TServiceServer& Api()
    {
        static TServiceServer server;
        return server;
    }
};

// Sends JSON unless told otherwise. A list passed by the caller replaces the default Content-Type
// rather than adding to it, so an empty list sends no Content-Type.
TServiceReply Post(const TServiceServer& AServer, const std::string& ATarget, const std::string& ABody,
                   std::vector<std::pair<std::string, std::string>> AHeaders = {{"Content-Type", "application/json"}})
{
    return CallService(AServer, {"POST", ATarget, ABody, std::move(AHeaders)});
}

TServiceReply Get(const TServiceServer& AServer, const std::string& ATarget,
                  std::vector<std::pair<std::string, std::string>> AHeaders = {})
{
    return CallService(AServer, {"GET", ATarget, "", std::move(AHeaders)});
}

// Wraps a result as the server writes plain values. The argument goes in as it stands, so a text
// needs its own quotes: "\"u:p\"" for a string, "42" for a number.
std::string ValueJson(const std::string& AJsonValue)
{
    return "{\r\n    \"value\": " + AJsonValue + "\r\n}";
}

} // namespace

TEST_F(ServiceServer, SettingsAndContracts)
{
    // The final slash of the configured address is dropped.
    EXPECT_EQ(Auth().BaseUrl(), "http://localhost:2004/Vontrel/auth");
    EXPECT_EQ(Auth().BasePath(), "/Vontrel/auth");
    ASSERT_EQ(Auth().Contracts().size(), 1u);
    EXPECT_EQ(Auth().Contracts()[0]->PathSegment, "TestAuthService");
    EXPECT_EQ(Api().Contracts().size(), 2u);
    EXPECT_THROW(TServiceServer().SetBaseUrl("not a url"), EServiceError);

    for (auto [name, segment] : std::vector<std::pair<const char*, const char*>>{
             {"IAuthService", "AuthService"}, {"IX", "X"}, {"I", "I"}, {"Auth", "Auth"}, {"Items", "tems"}})
        EXPECT_EQ(ContractPathSegment(name), segment) << name;
}

// Covers how an address and a method lead to an operation, the service document, the documentation
// pages or an error. Letter case in the path doesn't matter, but a trailing slash after an
// operation does.
TEST_F(ServiceServer, Routing)
{
    struct TCase {
        const char* Method;
        const char* Target;
        int Status;
        std::string Body;  // exact; "*" for any
    };
    const std::string serviceDocument = ValueJson("[]");
    // An unknown path gives 404 whatever the method, while a known path with the wrong method
    // gives 405. Paths are compared and reported after decoding: "/Test%41uthService/Nope%20x"
    // shows up in the message as "TestAuthService/Nope x".
    const TCase cases[] = {
        {"GET", "", 200, serviceDocument},
        {"GET", "/", 200, serviceDocument},
        {"POST", "/", 405, ""},
        {"POST", "/TestAuthService/Login", 400, "*"},  // reached: only the parameters are missing
        {"POST", "/testauthservice/login", 400, "*"},
        {"POST", "/TESTAUTHSERVICE/LOGIN", 400, "*"},
        {"GET", "/TestAuthService/Login", 405, ""},
        {"PUT", "/TestAuthService/Login", 405, ""},
        {"GET", "/openapi/swagger.json", 200, "*"},
        {"GET", "/OpenAPI/Swagger.JSON", 200, "*"},
        {"POST", "/openapi/swagger.json", 405, ""},
        {"GET", "/swaggerui", 200, "*"},
        {"GET", "/TestAuthService/Nope", 404, ErrorJson("UrlInfoError", "Unknown path \"TestAuthService/Nope\"")},
        {"POST", "/AuthService/Login", 404, ErrorJson("UrlInfoError", "Unknown path \"AuthService/Login\"")},
        {"POST", "/TestAuthService/Login/", 404, ErrorJson("UrlInfoError", "Unknown path \"TestAuthService/Login/\"")},
        {"POST", "/TestAuthService", 404, ErrorJson("UrlInfoError", "Unknown path \"TestAuthService\"")},
        {"POST", "/TestApiService/SaveTaskRow", 404, "*"},  // another model's contract
        {"GET", "/openapi", 404, "*"},
        {"GET", "/swaggerui/", 404, "*"},
        {"GET", "/Test%41uthService/Nope%20x", 404, ErrorJson("UrlInfoError", "Unknown path \"TestAuthService/Nope x\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Method) + " " + c.Target);
        // Sends no body and no headers. That is why a Login that is reached answers 400 for its
        // missing parameters, which is enough to prove the route.
        auto reply = CallService(Auth(), {c.Method, c.Target, "", {}});
        EXPECT_EQ(reply.Status, c.Status);
        if (c.Body != "*") {
            EXPECT_EQ(reply.Body, c.Body);
        }
        EXPECT_EQ(reply.Headers.Get("xdata-version"), "2");
        // A 405 carries no body and so no Content-Type either. Of the rest, the page at /swaggerui
        // is HTML and the others are JSON.
        if (c.Status == 405) {
            EXPECT_FALSE(reply.Headers.Has("Content-Type"));
        } else if (c.Target != std::string("/swaggerui")) {
            EXPECT_EQ(reply.Headers.Get("Content-Type"), "application/json");
        }
    }

    // A path outside the base path never reaches an operation.
    http::THttpRequest request;
    // The context is built by hand, as CallService would put the base path in front of the target.
    request.Method = "GET";
    request.RawTarget = "/elsewhere";
    ASSERT_TRUE(http::SplitRequestTarget(request));
    http::THttpResponse response;
    http::THttpServerContext context(request, response);
    Auth().Handle(context);
    EXPECT_EQ(response.StatusCode(), 404);
    // Outside the base path the message shows the full path with its leading slash. Inside it, the
    // path is shown relative to the base and without one.
    EXPECT_EQ(response.BodyText(), ErrorJson("UrlInfoError", "Unknown path \"/elsewhere\""));
}

// Each case sends one body and checks status and reply. Two forms of binding are covered: several
// or plain parameters are members of a JSON object, while a single object parameter takes the
// whole body.
TEST_F(ServiceServer, BindingFromABody)
{
    struct TCase {
        const char* Name;
        const char* Target;
        std::vector<std::pair<std::string, std::string>> Headers;
        std::string Body;
        int Status;
        // The exact body, or after a leading "*" a fragment that the body must contain. Fragments
        // serve for syntax errors, whose full wording is not fixed here.
        std::string Reply;
    };
    const std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};
    // Parameter names match in any case, but field names inside a row must match exactly. The name
    // "value" stands in for a parameter just when the operation has a single one: it works for
    // VerifyVersion, but for Login it leaves "user" missing. Unknown members are skipped, null for
    // a text gives the empty text, and a value of the wrong type is refused instead of converted.
    const TCase cases[] = {
        {"members", "/TestAuthService/Login", json, R"({"user":"u","password":"p"})", 200, ValueJson("\"u:p\"")},
        {"names in any case", "/TestAuthService/Login", json, R"({"User":"u","PASSWORD":"p"})", 200, ValueJson("\"u:p\"")},
        {"unknown members skipped", "/TestAuthService/Login", json, R"({"x":[1],"password":"p","user":"u"})", 200,
         ValueJson("\"u:p\"")},
        {"null is the empty text", "/TestAuthService/Login", json, R"({"user":null,"password":""})", 200,
         ValueJson("\":\"")},
        {"missing member", "/TestAuthService/Login", json, R"({"user":"u"})", 400,
         ErrorJson("MissingParameter", "Missing value for parameter \"password\"")},
        {"empty body", "/TestAuthService/Login", json, "", 400,
         ErrorJson("MissingParameter", "Missing value for parameter \"user\"")},
        {"blank body", "/TestAuthService/Login", json, " \r\n", 400,
         ErrorJson("MissingParameter", "Missing value for parameter \"user\"")},
        {"value binds a single parameter", "/TestAuthService/VerifyVersion", json, R"({"value":"1.2"})", 200,
         "{\r\n    \"webClientVersion\": \"1.2\"\r\n}"},
        {"value does not bind one of two", "/TestAuthService/Login", json, R"({"value":"u","password":"p"})", 400,
         ErrorJson("MissingParameter", "Missing value for parameter \"user\"")},
        {"a number for a text", "/TestAuthService/Login", json, R"({"user":5,"password":"p"})", 400,
         ErrorJson("InvalidJson", "Invalid JSON value for \"user\": a string is expected, not a number")},
        {"not JSON", "/TestAuthService/Login", json, R"({"user":)", 400, "*InvalidJson"},
        {"not an object", "/TestAuthService/Login", json, R"(["u","p"])", 400, "*InvalidJson"},
        {"byte-order mark", "/TestAuthService/Login", json, "\xEF\xBB\xBF{\"user\":\"u\",\"password\":\"p\"}", 200,
         ValueJson("\"u:p\"")},
        {"invalid UTF-8", "/TestAuthService/Login", json, "{\"user\":\"\xFF\",\"password\":\"p\"}", 400, "*InvalidJson"},
        {"no Content-Type", "/TestAuthService/Login", {}, R"({"user":"u","password":"p"})", 200, ValueJson("\"u:p\"")},
        {"JSON with a charset", "/TestAuthService/Login", {{"content-type", " Application/JSON ; charset=utf-8"}},
         R"({"user":"u","password":"p"})", 200, ValueJson("\"u:p\"")},
        {"text/plain", "/TestAuthService/Login", {{"Content-Type", "text/plain; charset=utf-8"}},
         R"({"user":"u","password":"p"})", 415, ErrorJson("UnsupportedMediaType", "Unsupported media type: text/plain")},
        // One object parameter is the whole body.
        {"whole body", "/TestApiService/SaveTaskRow", json,
         R"({"taskItemId":"I","taskId":"T","taskDate":"2024-03-05","statusDate":null,"notes":"n","extra":1})", 200,
         ValueJson("true")},
        {"whole body, false result", "/TestApiService/SaveTaskRow", json, R"({"taskItemId":"refuse"})", 200,
         ValueJson("false")},
        {"wrapped row binds nothing", "/TestApiService/SaveTaskRow", json, R"({"Item":{"taskItemId":"I"}})", 200,
         ValueJson("true")},
        {"row names are case-sensitive", "/TestApiService/SaveTaskRow", json, R"({"TaskId":"T","taskItemId":"I"})", 200,
         ValueJson("true")},
        {"a number in the row", "/TestApiService/SaveTaskRow", json, R"({"statusDate":45356})", 400,
         ErrorJson("InvalidJson", "Invalid JSON value for \"statusDate\": a string is expected, not a number")},
        {"row body not an object", "/TestApiService/SaveTaskRow", json, R"("row")", 400,
         ErrorJson("InvalidJson", "Invalid JSON value for \"Item\": an object is expected, not a string")},
        {"no row", "/TestApiService/SaveTaskRow", json, "", 400,
         ErrorJson("MissingParameter", "Missing value for parameter \"Item\"")},
        {"JSON object parameter", "/TestApiService/Merge", json, R"({"z":1})", 200,
         "{\r\n    \"z\": 1,\r\n    \"merged\": true\r\n}"},
        {"boolean member", "/TestApiService/Probe", json, R"({"adopt":"yes"})", 400,
         ErrorJson("InvalidJson", "Invalid JSON value for \"adopt\": true or false is expected, not a string")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Trace().clear();
        // The target tells which server has the contract, since each serves the contracts of its
        // own model.
        const auto& server = std::string(c.Target).starts_with("/TestAuth") ? Auth() : Api();
        auto reply = Post(server, c.Target, c.Body, c.Headers);
        EXPECT_EQ(reply.Status, c.Status);
        if (c.Reply.starts_with("*")) {
            // Skips the "*" and searches for the rest, so "*InvalidJson" looks for "InvalidJson".
            EXPECT_NE(reply.Body.find(c.Reply.substr(1)), std::string::npos) << reply.Body;
        } else {
            EXPECT_EQ(reply.Body, c.Reply);
        }
        EXPECT_EQ(reply.Headers.Get("xdata-version"), "2");
    }
}

// The replies for these bodies are all "true", so the trace is what shows which fields were really
// filled. The operation records them in a row, separated by bars.
TEST_F(ServiceServer, SavedRowFieldsArriveAsSent)
{
    // The escape in the raw string is left to the JSON parser, which must deliver it as the two
    // UTF-8 bytes C3 A9. The null date arrives as an empty one.
    Post(Api(), "/TestApiService/SaveTaskRow",
         R"({"taskItemId":"I","taskId":"T","taskDate":"2024-03-05","statusDate":null,"notes":"caf\u00e9"})");
    // "Item" is read as an unknown field of the row, not as its wrapper, so all five fields stay
    // empty.
    Post(Api(), "/TestApiService/SaveTaskRow", R"({"Item":{"taskItemId":"I"}})");
    // "TaskId" doesn't match the field "taskId", so that field stays empty while taskItemId
    // arrives as "I".
    Post(Api(), "/TestApiService/SaveTaskRow", R"({"TaskId":"T","taskItemId":"I"})");
    // One create and one destroy around each call also show that the three requests got separate
    // implementations.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"create", "SaveTaskRow I|T|2024-03-05||caf\xC3\xA9", "destroy", "create",
                                                 "SaveTaskRow ||||", "destroy", "create", "SaveTaskRow I||||",
                                                 "destroy"}));
}

// Parameters of a GET come as text and must convert completely to their type. A name without a
// value counts as present: "a=" is an invalid number, "text=" a valid empty text, and leaving the
// name out is a missing parameter.
TEST_F(ServiceServer, BindingFromTheQuery)
{
    struct TCase {
        const char* Target;
        int Status;
        std::string Reply;
    };
    // The limits follow the types of a and b: 1 + 9223372036854775806 gives the largest 64-bit
    // integer, while 2147483648 is one too many for the 32-bit a. In "B=-1&A=1&a=5" the second a
    // is ignored, so the sum is 0 and not 4. A plus sign stands for a space, and %26 is part of
    // the value, not a separator.
    const TCase cases[] = {
        {"/TestApiService/Add?a=2&b=40", 200, ValueJson("42")},
        {"/TestApiService/Add?B=-1&A=1&a=5", 200, ValueJson("0")},  // any case; the first of a name wins
        {"/TestApiService/Add?a=1&b=9223372036854775806", 200, ValueJson("9223372036854775807")},
        {"/TestApiService/Add?a=2147483648&b=1", 400,
         ErrorJson("InvalidParameter", "Invalid value \"2147483648\" for parameter \"a\"")},
        {"/TestApiService/Add?a=2", 400, ErrorJson("MissingParameter", "Missing value for parameter \"b\"")},
        {"/TestApiService/Add?a=x&b=1", 400, ErrorJson("InvalidParameter", "Invalid value \"x\" for parameter \"a\"")},
        {"/TestApiService/Add?a=1.5&b=1", 400, ErrorJson("InvalidParameter", "Invalid value \"1.5\" for parameter \"a\"")},
        {"/TestApiService/Add?a=&b=1", 400, ErrorJson("InvalidParameter", "Invalid value \"\" for parameter \"a\"")},
        {"/TestApiService/Negate?value=TRUE", 200, ValueJson("false")},
        {"/TestApiService/Negate?value=0", 200, ValueJson("true")},
        {"/TestApiService/Negate?value=maybe", 400,
         ErrorJson("InvalidParameter", "Invalid value \"maybe\" for parameter \"value\"")},
        {"/TestApiService/Echo?text=a%20b%2Fc%26d+e", 200, ValueJson("\"a b/c&d e\"")},
        {"/TestApiService/Echo?text=", 200, ValueJson("\"\"")},
        {"/TestApiService/Echo?TEXT=caf%C3%A9", 200, ValueJson("\"caf\xC3\xA9\"")},
        {"/TestApiService/Echo", 400, ErrorJson("MissingParameter", "Missing value for parameter \"text\"")},
        {"/TestApiService/GetProjectTasks", 400, ErrorJson("MissingParameter", "Missing value for parameter \"projectId\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        auto reply = Get(Api(), c.Target);
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.Body, c.Reply);
    }
    // A body on a GET operation is not a source of parameters.
    auto reply = CallService(Api(), {"GET", "/TestApiService/Echo", R"({"text":"x"})", {}});
    // The text was there in the body, but for a GET it still counts as missing.
    EXPECT_EQ(reply.Status, 400);
}

// Object results carry an "$id", numbered from 1 in each reply in the order the objects are
// written, so an object comes before those nested in it.
TEST_F(ServiceServer, ObjectResultsAndTheirIds)
{
    auto reply = Get(Api(), "/TestApiService/GetProjectTasks?projectId=P%201");
    // Stops the test on failure, because the code below parses the body and reaches deep into it.
    ASSERT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Headers.Get("Content-Type"), "application/json");
    auto json = boost::json::parse(reply.Body);
    EXPECT_EQ(json.at("$id"), 1);
    EXPECT_EQ(json.at("count"), 2);
    const auto& tasks = json.at("data").as_array();
    // The first task is 2 and its items are 3 and 4, so the second task gets 5 and its last item
    // 7.
    EXPECT_EQ(tasks[0].at("$id"), 2);
    EXPECT_EQ(tasks[0].at("projectId"), "P 1");
    EXPECT_EQ(tasks[0].at("items").at(0).at("$id"), 3);
    EXPECT_EQ(tasks[0].at("items").at(1).at("$id"), 4);
    EXPECT_EQ(tasks[1].at("$id"), 5);
    EXPECT_EQ(tasks[1].at("items").at(1).at("$id"), 7);
    // Checked in the raw text to pin the member order and the two forms of date: taskDate is
    // written as text, statusDate as a number, or as null as the next check shows.
    EXPECT_NE(reply.Body.find("\"taskDate\": \"2024-03-05\",\r\n                    \"statusDate\": 45356,"),
              std::string::npos);
    EXPECT_NE(reply.Body.find("\"statusDate\": null,"), std::string::npos);

    // An empty list is still written as an array, next to a count of 0.
    EXPECT_EQ(Get(Api(), "/TestApiService/GetProjectTasks?projectId=none").Body,
              "{\r\n    \"$id\": 1,\r\n    \"count\": 0,\r\n    \"data\": []\r\n}");
    // Fields without a value of their own are still written, each with its default: an empty text,
    // the date 1899-12-30 or null.
    EXPECT_EQ(Post(Api(), "/TestApiService/FindItem", R"({"id":"X"})").Body,
              "{\r\n    \"$id\": 1,\r\n    \"taskItemId\": \"X\",\r\n    \"taskId\": \"\",\r\n"
              "    \"taskDate\": \"1899-12-30\",\r\n    \"statusDate\": null,\r\n    \"notes\": \"\"\r\n}");
    auto missing = Post(Api(), "/TestApiService/FindItem", R"({"id":""})");
    // Here the answer is an error with status 404, not a 200 with a null body.
    EXPECT_EQ(missing.Status, 404);
    EXPECT_EQ(missing.Body, ErrorJson("EntityNotFound", "Requested entity does not exist"));

    // A JSON object result is written as built: no "$id", its own member order.
    EXPECT_EQ(Post(Auth(), "/TestAuthService/VerifyVersion", R"({"ClientVersion":"1.0"})").Body,
              "{\r\n    \"webClientVersion\": \"1.2\",\r\n"
              "    \"error\": \"Your browser is running an old version of the app.\\r\\nPlease click below to reload.\"\r\n}");
}

// Two request headers steer how objects are written. The reply is an object that refers to itself,
// so it can't be written at all without some form of reference.
TEST_F(ServiceServer, SerializationHeaders)
{
    struct TCase {
        std::vector<std::pair<std::string, std::string>> Headers;
        int Status;
        std::string Reply;
    };
    // The second meeting with object 1 is written as {"$ref": 1}, which ends the recursion.
    const std::string loop = "{\r\n    \"$id\": 1,\r\n    \"name\": \"loop\",\r\n    \"next\": {\r\n        \"$ref\": 1\r\n"
                             "    },\r\n    \"children\": []\r\n}";
    // The same object with its type name, which comes after "$id" and before the fields.
    const std::string typed = "{\r\n    \"$id\": 1,\r\n    \"@xdata.type\": \"TNode\",\r\n    \"name\": \"loop\",\r\n"
                              "    \"next\": {\r\n        \"$ref\": 1\r\n    },\r\n    \"children\": []\r\n}";
    // Header values are accepted in any case. Asking for references "always" gives the same text
    // here as the default, and "never" is refused. An empty value is an error, not the same as a
    // header left out.
    const TCase cases[] = {
        {{}, 200, loop},
        {{{"xdata-serialize-instance-ref", "ifRecursive"}, {"xdata-serialize-instance-type", "ifneeded"}}, 200, loop},
        {{{"xdata-serialize-instance-ref", "always"}}, 200, loop},
        {{{"xdata-serialize-instance-type", "Always"}}, 200, typed},
        {{{"xdata-serialize-instance-ref", "never"}}, 400,
         ErrorJson("InvalidHeaderValue", "Invalid value \"never\" for request header \"xdata-serialize-instance-ref\"")},
        {{{"xdata-serialize-instance-type", ""}}, 400,
         ErrorJson("InvalidHeaderValue", "Invalid value \"\" for request header \"xdata-serialize-instance-type\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reply);
        Trace().clear();
        // The case's headers replace the default ones, so these requests carry no Content-Type.
        auto reply = Post(Api(), "/TestApiService/Loop", "", c.Headers);
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.Body, c.Reply);
        // A bad header is refused before the implementation exists.
        EXPECT_EQ(Trace().empty(), c.Status != 200);
    }
}

// Whatever an operation throws becomes a JSON error with a status, a code and a message, and the
// server stays usable afterwards.
TEST_F(ServiceServer, ErrorsOfOperations)
{
    struct TCase {
        const char* Kind;
        int Status;
        const char* Code;
        const char* Message;
    };
    // Status and code vary independently: "teapot" sets its own status but keeps the general code
    // "Exception". A standard exception is reported under its qualified class name, and the "int"
    // kind gets a fixed message, with nothing of its own to show.
    const TCase cases[] = {
        {"http", 500, "Exception", "Login failed: Unable to connect to the database."},
        {"unauthorized", 401, "Unauthorized", "User does not exist!"},
        {"teapot", 418, "Exception", "short and stout"},
        {"database", 500, "DatabaseError", "Can't connect to server on 'db' (111)"},
        {"std", 500, "std::runtime_error", "plain failure"},
        {"int", 500, "Exception", "Unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        // Plain joining is enough, as none of the kinds contains a character that JSON must
        // escape.
        auto reply = Post(Api(), "/TestApiService/Fail", std::string(R"({"kind":")") + c.Kind + "\"}");
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.Body, ErrorJson(c.Code, c.Message));
        EXPECT_EQ(reply.Headers.Get("Content-Type"), "application/json");
        EXPECT_EQ(reply.Headers.Get("xdata-version"), "2");
    }
    // The server goes on serving.
    EXPECT_EQ(Post(Api(), "/TestApiService/Fail", R"({"kind":"none"})").Body, ValueJson("\"no failure\""));

    // An implementation that cannot be created: its error is the answer, the operation never runs.
    Trace().clear();
    auto broken = Post(Api(), "/TestBrokenService/Run", "");
    EXPECT_EQ(broken.Status, 500);
    EXPECT_EQ(broken.Body,
              ErrorJson("Exception", "Unable to create Auth database: A Vontrel Server Error has occured!"));
    // A single entry: neither the operation nor a destructor has added anything, since the object
    // was never completed.
    EXPECT_EQ(Trace(), std::vector<std::string>{"create broken"});
}

// A code given to the exception wins. Otherwise the code comes from the class name without its
// prefix, which is either "EHttp" or a single E before a capital.
TEST_F(ServiceServer, ErrorCodesFromClassNames)
{
    EXPECT_EQ(ErrorCode(EHttpException(404, "UrlInfoError", "x")), "UrlInfoError");
    // Without a code of its own, EHttpException loses "EHttp" and leaves "Exception", the same
    // code that a general failure gets.
    EXPECT_EQ(ErrorCode(EHttpException(500, "x")), "Exception");
    EXPECT_EQ(ErrorCode(EHttpUnauthorized("x")), "Unauthorized");
    EXPECT_EQ(ErrorCode(EDbError("x")), "DbError");
    // The E belongs to the word, as a small letter follows, so the name stays whole.
    EXPECT_EQ(ErrorCode(Eerie("x")), "Eerie");
    // Nothing would be left after removing the prefix, so the name is kept.
    EXPECT_EQ(ErrorCode(E("x")), "E");
    // A class from a namespace keeps its qualified name.
    EXPECT_EQ(ErrorCode(std::out_of_range("x")), "std::out_of_range");
}

// Pins the order in which a request's objects go. The implementation must be destroyed last, as
// results may still refer to it while the body is written.
TEST_F(ServiceServer, OneImplementationPerRequestFreedAfterItsObjects)
{
    // The same operation runs in two ways, giving back a managed object and an adopted one; both
    // must be freed alike.
    for (bool adopt : {false, true}) {
        SCOPED_TRACE(adopt);
        Trace().clear();
        auto reply = Post(Api(), "/TestApiService/Probe", adopt ? R"({"adopt":true})" : R"({"adopt":false})");
        EXPECT_EQ(reply.Status, 200);
        const std::string name = adopt ? "adopted" : "managed";
        EXPECT_EQ(reply.Body, "{\r\n    \"$id\": 1,\r\n    \"name\": \"" + name + "\"\r\n}");
        // Each object freed once, the newest first, then the implementation.
        EXPECT_EQ(Trace(), (std::vector<std::string>{"create", "free other", "free " + name, "destroy"}));
    }
    // An owning pointer frees its object once the body is written, before the managed objects.
    Trace().clear();
    auto owned = Post(Api(), "/TestApiService/OwnedProbe", "");
    EXPECT_EQ(owned.Status, 200);
    EXPECT_EQ(owned.Body, "{\r\n    \"$id\": 1,\r\n    \"name\": \"owned\"\r\n}");
    // The owned result goes first here, since its pointer is released ahead of the request's
    // managed objects.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"create", "free owned", "free other", "destroy"}));
    // No implementation for a wrong method.
    Trace().clear();
    // Probe is a POST operation, so a GET is refused before an implementation is created and the
    // trace stays empty.
    EXPECT_EQ(Get(Api(), "/TestApiService/Probe").Status, 405);
    EXPECT_TRUE(Trace().empty());
}

namespace {

// Results that name no owner: a plain pointer into a record that another record's smart-pointer
// field owns was adopted and freed by the framework, then freed again with its owner.
class ITestPlainPointerResults {
public:
    // The class has no implementation and none is needed: the checks below use just the types of
    // its methods.
    virtual ~ITestPlainPointerResults() = default;
    // Plain pointers of several kinds follow: to a record, to a const record, to a list and to
    // characters. None of them says who frees the object.
    virtual TProbe* InnerProbe() = 0;
    virtual const TProbe* ConstProbe() = 0;
    virtual TTasksList* GetProjectTasks(const std::string& projectId) = 0;
    virtual const char* Name() = 0;
    // These two name their owner: the request's managed objects in one case, the returned pointer
    // itself in the other.
    virtual TManaged<TProbe> ManagedProbe() = 0;
    virtual std::unique_ptr<TProbe> OwnedProbe() = 0;
};

// Whether TServiceContract<I>::Operation<AMethod> compiles.
template <class I, auto AMethod>
concept CRegistrable = requires(TServiceContract<I>& AContract) {
    // Never executed, just checked for validity, so the empty name and list don't matter. The
    // refusal has to sit in the declaration of Operation: an error inside its body would stop the
    // compilation instead of making the concept false.
    AContract.template Operation<AMethod>(std::string(), std::vector<std::string>());
};

// If one of these methods became registrable, the tests would no longer compile, so a change to
// the result rules shows up before a single test runs.
static_assert(!CRegistrable<ITestPlainPointerResults, &ITestPlainPointerResults::InnerProbe>);
static_assert(!CRegistrable<ITestPlainPointerResults, &ITestPlainPointerResults::ConstProbe>);
static_assert(!CRegistrable<ITestPlainPointerResults, &ITestPlainPointerResults::GetProjectTasks>);
static_assert(!CRegistrable<ITestPlainPointerResults, &ITestPlainPointerResults::Name>);
static_assert(CRegistrable<ITestPlainPointerResults, &ITestPlainPointerResults::ManagedProbe>);
static_assert(CRegistrable<ITestPlainPointerResults, &ITestPlainPointerResults::OwnedProbe>);
// A record that owns another one through a smart pointer field remains allowed; the test below
// runs this operation.
static_assert(CRegistrable<ITestApiService, &ITestApiService::ProbeOwner>);

// Tests the concept on bare types, including a pointer that is itself const, which a check for the
// plain form alone would miss.
static_assert(!COperationResult<TProbe*> && !COperationResult<const TProbe*> && !COperationResult<TProbe* const>);
// Neither void nor nullptr_t counts as a result type.
static_assert(!COperationResult<int*> && !COperationResult<void> && !COperationResult<std::nullptr_t>);
// The accepted forms are a managed object, the two standard owning pointers, a record by value and
// a plain value.
static_assert(COperationResult<TManaged<TProbe>> && COperationResult<std::unique_ptr<TProbe>> &&
              COperationResult<std::shared_ptr<TProbe>> && COperationResult<TProbe> && COperationResult<bool>);

// Only the managed objects make a managed object: never from a plain pointer.
static_assert(!std::is_constructible_v<TManaged<TProbe>, TProbe*>);
static_assert(!std::is_convertible_v<TProbe*, TManaged<TProbe>>);
// The way out to a plain pointer stays open, so a managed object can be passed to code that
// expects one.
static_assert(std::is_convertible_v<TManaged<TProbe>, TProbe*>);
// Const may be added but not taken away, as with ordinary pointers.
static_assert(std::is_convertible_v<TManaged<TProbe>, TManaged<const TProbe>>);
static_assert(!std::is_convertible_v<TManaged<const TProbe>, TManaged<TProbe>>);

} // namespace

// The inner record belongs to a field of the outer one. The framework must write it as part of the
// result but leave freeing it to its owner.
TEST_F(ServiceServer, ARecordOwnedThroughASmartPointerFieldIsFreedOnceWithItsOwner)
{
    auto reply = Post(Api(), "/TestApiService/ProbeOwner", "");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "{\r\n    \"$id\": 1,\r\n    \"name\": \"owner\",\r\n    \"inner\": {\r\n"
                          "        \"$id\": 2,\r\n        \"name\": \"inner\"\r\n    }\r\n}");
    // "free inner" appears once, before the implementation goes. A second release of the same
    // record would add another entry.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"create", "free inner", "destroy"}));
}

// The x-test-user header is turned into the caller's claims by the test stage in CallService,
// ahead of the server. Without it the context has no user, and the operation answers "anonymous".
TEST_F(ServiceServer, OperationsSeeTheCallersClaims)
{
    EXPECT_EQ(Post(Api(), "/TestApiService/WhoAmI", "").Body, ValueJson("\"anonymous\""));
    EXPECT_EQ(Post(Api(), "/TestApiService/WhoAmI", "", {{"x-test-user", "ann"}}).Body, ValueJson("\"ann\""));
}

// Uses a server of its own, because switching the documentation on or off would disturb the shared
// ones.
TEST_F(ServiceServer, DocumentationCanBeSwitchedOff)
{
    TServiceServer server;
    server.SetBaseUrl("http://localhost:2004/x");
    // No contract belongs to this model. The server must still build and give its empty service
    // document.
    server.SetModelName("NoSuchModel");
    server.Build();
    // With the documentation left off, its addresses are unknown paths, not refused ones.
    EXPECT_EQ(Get(server, "/openapi/swagger.json").Status, 404);
    EXPECT_EQ(Get(server, "/swaggerui").Status, 404);
    EXPECT_EQ(Get(server, "/").Body, ValueJson("[]"));
    EXPECT_EQ(Get(server, "/", {}).Headers.Get("xdata-version"), "2");

    server.SetOpenApiEnabled(true);
    // Building the same server again after a changed setting is allowed, and the document is then
    // served.
    server.Build();
    EXPECT_EQ(Get(server, "/openapi/swagger.json").Status, 200);
}

// Looks for telling fragments of the page instead of comparing it whole, so other markup may
// change freely.
TEST_F(ServiceServer, SwaggerUiPage)
{
    auto reply = Get(Api(), "/swaggerui");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Headers.Get("Content-Type"), "text/html");
    EXPECT_EQ(reply.Headers.Get("xdata-version"), "2");
    // The document's address is relative: from ".../api/swaggerui" a browser resolves it to
    // ".../api/openapi/swagger.json", whatever the base path is. It would go wrong after a
    // trailing slash, and "/swaggerui/" is indeed not served.
    for (const char* part : {"url: \"openapi/swagger.json\"", "filter: true", "tryItOutEnabled: true",
                             "https://cdn.jsdelivr.net/npm/swagger-ui-dist@3.52.5/swagger-ui-bundle.js",
                             "https://cdn.jsdelivr.net/npm/swagger-ui-dist@3.52.5/swagger-ui.css", "integrity=\"sha384-",
                             "<title>TestApi service</title>"})
        EXPECT_NE(reply.Body.find(part), std::string::npos) << part;
    // The page function is called directly here, to try other options and a title with markup
    // characters without building a server.
    EXPECT_NE(SwaggerUiPage("<x>", {true, false, false}).find("filter: false"), std::string::npos);
    // The title must be escaped, or "<x>" would be read as a tag.
    EXPECT_NE(SwaggerUiPage("<x>", {true, false, false}).find("<title>&lt;x&gt;</title>"), std::string::npos);
}

// Goes through the points at which a contract can fail: when an operation is added, on
// registration, when the server is built and when a request needs the implementation.
TEST(ServiceRegistry, RefusesFaultyContracts)
{
    class IFaulty {
    public:
        virtual ~IFaulty() = default;
        virtual int Sum(int a, int b) = 0;
    };
    // Supplies no object. The refusals below come before a factory is called, and the last part
    // relies on the null.
    auto factory = []() -> std::unique_ptr<IFaulty> { return nullptr; };
    // Sum takes two parameters but gets one name. This throws in Operation, without a Register.
    EXPECT_THROW(TServiceContract<IFaulty>("IFaulty", "M").Operation<&IFaulty::Sum>("Sum", {"a"}), EServiceError);
    // "Sum" and "SUM" would be the same address, as routing ignores case, so the pair is refused.
    EXPECT_THROW(TServiceContract<IFaulty>("IFaulty", "M")
                     .Operation<&IFaulty::Sum>("Sum", {"a", "b"})
                     .Operation<&IFaulty::Sum>("SUM", {"a", "b"})
                     .Register(factory),
                 EServiceError);
    // A contract needs a model name, because servers choose their contracts by it.
    EXPECT_THROW(TServiceContract<IFaulty>("IFaulty", "").Register(factory), EServiceError);

    // A separate registry keeps these contracts away from the common one that the other tests use.
    TServiceRegistry registry;
    TServiceContract<IFaulty>("IFaulty", "M").Operation<&IFaulty::Sum>("Sum", {"a", "b"}).Register(factory, registry);
    // Contract names are compared without regard to case, so "ifaulty" is already taken.
    EXPECT_THROW(TServiceContract<IFaulty>("ifaulty", "M").Register(factory, registry), EServiceError);
    EXPECT_TRUE(registry.Contains("IFaulty"));

    // Two contracts whose paths collide cannot be served side by side.
    TServiceContract<IFaulty>("Faulty", "M").Operation<&IFaulty::Sum>("sum", {"a", "b"}).Register(factory, registry);
    // The names "IFaulty" and "Faulty" differ, so the registry takes both. Their path segment is
    // "Faulty" in either case, and the clash comes to light when a server for the model is built.
    TServiceServer server;
    server.SetModelName("M");
    EXPECT_THROW(server.Build(registry), EServiceError);

    // A factory that supplies nothing is an error response, not a crash.
    TServiceRegistry other;
    TServiceContract<IFaulty>("IFaulty", "M").Operation<&IFaulty::Sum>("Sum", {"a", "b"}).Register(factory, other);
    TServiceServer served;
    served.SetBaseUrl("http://localhost/");
    served.SetModelName("M");
    // Build succeeds, as the factory is not tried until a request arrives.
    served.Build(other);
    // Path, method and both parameters are right, so the failure can come from the factory alone.
    auto reply = CallService(served, {"POST", "/Faulty/Sum", R"({"a":1,"b":2})", {}});
    EXPECT_EQ(reply.Status, 500);
    EXPECT_EQ(reply.Body, ErrorJson("ServiceError", "The implementation factory of \"IFaulty\" supplied no object"));
}
