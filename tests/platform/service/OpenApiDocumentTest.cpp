/*
 * Checks the Swagger 2.0 document that a service server publishes at /openapi/swagger.json. Two
 * servers, one for each test model, are set up and built once for the suite, and the tests then
 * read from them through CallService, in process and without a listener. One test hands the raw
 * bodies to a validator that runs under Node and needs its packages installed. The others parse
 * the body with Fetch and compare chosen parts of it with expected JSON.
 */
#include "NodeTool.h"
#include "ServiceCall.h"
#include "TempDir.h"
#include "TestServices.h"

#include "platform/service/ServiceServer.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

using namespace ow::service;
using namespace ow::service::testing;

namespace {

// Runs the pinned Swagger 2.0 validator once on every document; per document the validator's
// verdict: "valid" or the reasons it is not.
std::vector<std::string> Validate(const std::vector<std::string>& ADocuments)
{
    const std::string tools = OW_OPENAPI_TOOLS_DIR;
    // A missing install throws, which GoogleTest reports as a failure of the calling test, so the
    // validation can't drop out unnoticed.
    if (!std::filesystem::exists(tools + "/node_modules/@apidevtools/swagger-parser"))
        throw std::runtime_error("the OpenAPI validator is not installed: run scripts/install-node-tools");
    // Has to stay alive until the validator has run, because the files it reads lie in this
    // folder.
    ow::test::TTempDir folder;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < ADocuments.size(); ++i) {
        // The index keeps the files apart and in step with the input: files[i] holds
        // ADocuments[i].
        files.push_back(folder / ("swagger" + std::to_string(i) + ".json"));
        ow::test::WriteFile(files.back(), ADocuments[i]);
    }
    const std::string output = ow::test::RunNode(tools + "/validate.js", files).Output;

    std::vector<std::string> verdicts;
    for (const auto& file : files) {
        // The output is matched by file name, not by position. The ".json" at the end keeps
        // swagger1 from matching swagger10.
        auto line = output.find(" " + file);
        if (line == std::string::npos) {
            // A document without a verdict still gets an entry, so the result keeps one entry per
            // document and the caller can compare by index.
            verdicts.push_back("no verdict: " + output);
            continue;
        }
        // Widens the match to its whole line: from after the previous line break, or from 0 on the
        // first line, up to the next one.
        auto start = output.rfind('\n', line);
        start = start == std::string::npos ? 0 : start + 1;
        auto end = output.find('\n', line);
        // Without a final line break end is npos, and substr cuts the huge count down to what is
        // left.
        std::string verdict = output.substr(start, end - start);
        // "valid " plus the file name shrinks to "valid". Another line is kept whole, so its
        // reasons show up in the test's message.
        verdicts.push_back(verdict.starts_with("valid ") ? std::string("valid") : verdict);
    }
    return verdicts;
}

class OpenApiDocument : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterTestServices();
        RegisterOpenApiService();
        RegisterOpenApiService();  // harmless
        // The second address has an escaped space and a trailing slash: its document must give the
        // base path as "/Vontrel%20x/api", with the escape kept and the slash gone.
        for (auto [server, model, url] : {std::tuple{&Auth(), AuthModel, "http://localhost:2004/Vontrel/auth"},
                                          std::tuple{&Api(), ApiModel, "http://localhost:2004/Vontrel%20x/api/"}}) {
            server->SetBaseUrl(url);
            server->SetModelName(model);
            server->SetOpenApiEnabled(true);
            server->SetSwaggerUi({true, true, true});
            server->Build();
        }
    }
    // Created on first use and shared by the tests of the suite, so a test must not change its
    // settings.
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

    // Uses EXPECT because ASSERT needs a function that returns void. After a wrong status it goes
    // on to parse, and a body that isn't JSON throws.
    static boost::json::value Fetch(const TServiceServer& AServer, const std::string& AQuery = "")
    {
        auto reply = CallService(AServer, {"GET", "/openapi/swagger.json" + AQuery, "", {}});
        EXPECT_EQ(reply.Status, 200) << reply.Body;
        EXPECT_EQ(reply.Headers.Get("Content-Type"), "application/json");
        EXPECT_EQ(reply.Headers.Get("xdata-version"), "2");
        // Looked up in the raw text, since parsing loses line breaks and indentation.
        EXPECT_NE(reply.Body.find("\r\n    \"swagger\": \"2.0\""), std::string::npos);  // indented like every body
        return boost::json::parse(reply.Body);
    }
};

} // namespace

TEST_F(OpenApiDocument, PassesTheSwaggerValidator)
{
    struct TCase {
        const TServiceServer* Server;
        const char* Query;
    };
    // A model name without contracts: a document with no operations must be valid too.
    TServiceServer empty;
    empty.SetBaseUrl("http://localhost:2004/");
    empty.SetModelName("NoContracts");
    empty.SetOpenApiEnabled(true);
    empty.Build();
    const TCase cases[] = {
        {&Auth(), ""}, {&Api(), ""}, {&Api(), "?ExcludeOperations=true"}, {&Api(), "?excludeentities=TRUE"}, {&empty, ""},
    };
    std::vector<std::string> documents;
    for (const auto& c : cases)
        documents.push_back(CallService(*c.Server, {"GET", std::string("/openapi/swagger.json") + c.Query, "", {}}).Body);
    // The validator does refuse a broken document.
    documents.push_back(R"({"swagger":"2.0","info":{"title":"x"},"paths":{}})");

    auto verdicts = Validate(documents);
    // Stops here on a mismatch, because the loop below indexes verdicts by document.
    ASSERT_EQ(verdicts.size(), documents.size());
    // Leaves out the last document, the broken one, which has no entry in cases: five cases, six
    // documents.
    for (std::size_t i = 0; i + 1 < documents.size(); ++i)
        EXPECT_EQ(verdicts[i], "valid") << cases[i].Server->BaseUrl() << cases[i].Query << "\n" << documents[i];
    // The broken document's info has no "version", and the verdict must say so.
    EXPECT_NE(verdicts.back().find("version"), std::string::npos) << verdicts.back();
}

TEST_F(OpenApiDocument, ListsOperationsParametersResultsAndRecords)
{
    auto api = Fetch(Api());
    EXPECT_EQ(api.at("basePath"), "/Vontrel%20x/api");
    const auto& paths = api.at("paths").as_object();
    // The documentation's own addresses are not listed as operations.
    EXPECT_FALSE(paths.contains("/openapi/swagger.json"));
    EXPECT_FALSE(paths.contains("/swaggerui"));
    EXPECT_TRUE(paths.contains("/TestBrokenService/Run"));

    const auto& get = paths.at("/TestApiService/GetProjectTasks").at("get");
    EXPECT_EQ(get.at("parameters"), boost::json::parse(R"([{"name":"projectId","in":"query","required":true,"type":"string"}])"));
    EXPECT_EQ(get.at("responses").at("200").at("schema"), boost::json::parse(R"({"$ref":"#/definitions/TTasksList"})"));
    // The format follows the width of the parameter's integer type, here one of 32 bits and one of
    // 64.
    EXPECT_EQ(paths.at("/TestApiService/Add").at("get").at("parameters").at(0).at("format"), "int32");
    EXPECT_EQ(paths.at("/TestApiService/Add").at("get").at("parameters").at(1).at("format"), "int64");

    const auto& save = paths.at("/TestApiService/SaveTaskRow").at("post");
    // A single object parameter is the body itself, so the schema refers straight to the record.
    // Login below has two plain parameters, which become members of one body object.
    EXPECT_EQ(save.at("parameters"),
              boost::json::parse(R"([{"name":"Item","in":"body","required":true,"schema":{"$ref":"#/definitions/TTaskRowSave"}}])"));
    // A plain result travels inside an object as "value", and the schema has to show that
    // wrapping.
    EXPECT_EQ(save.at("responses").at("200").at("schema"),
              boost::json::parse(R"({"type":"object","properties":{"value":{"type":"boolean"}}})"));

    const auto& definitions = api.at("definitions").as_object();
    EXPECT_EQ(definitions.at("TTasksList"),
              boost::json::parse(R"({"type":"object","properties":{"count":{"type":"integer","format":"int32"},)"
                                 R"("data":{"type":"array","items":{"$ref":"#/definitions/TTask"}}}})"));
    EXPECT_EQ(definitions.at("TTaskItem").at("properties").at("taskDate"),
              boost::json::parse(R"({"type":"string","format":"date-time"})"));
    EXPECT_TRUE(definitions.contains("TNode"));
    EXPECT_TRUE(definitions.contains("ServiceError"));

    auto auth = Fetch(Auth());
    EXPECT_EQ(auth.at("paths").at("/TestAuthService/Login").at("post").at("parameters").at(0).at("schema"),
              boost::json::parse(R"({"type":"object","properties":{"user":{"type":"string"},"password":{"type":"string"}},)"
                                 R"("required":["user","password"]})"));
    // A free JSON object has no fixed members, so its schema names just the type.
    EXPECT_EQ(auth.at("paths").at("/TestAuthService/VerifyVersion").at("post").at("responses").at("200").at("schema"),
              boost::json::parse(R"({"type":"object"})"));
    EXPECT_FALSE(auth.at("definitions").as_object().contains("TTasksList"));  // only what the model reaches
}

TEST_F(OpenApiDocument, DeclaresTheBearerTokenForTheContractsThatNeedIt)
{
    auto api = Fetch(Api());
    EXPECT_EQ(api.at("securityDefinitions"),
              boost::json::parse(R"({"Bearer":{"type":"apiKey","name":"Authorization","in":"header",)"
                                 R"("description":"\"Bearer \" followed by the token of a login"}})"));
    const auto& paths = api.at("paths").as_object();
    for (const char* path : {"/TestApiService/GetProjectTasks", "/TestApiService/SaveTaskRow"}) {
        SCOPED_TRACE(path);
        // Takes the path's first operation whatever its method, as one of the two paths is a GET
        // and the other a POST.
        const auto& operation = paths.at(path).as_object().begin()->value();
        EXPECT_EQ(operation.at("security"), boost::json::parse(R"([{"Bearer":[]}])"));
        EXPECT_TRUE(operation.at("responses").as_object().contains("401"));
    }
    EXPECT_FALSE(paths.at("/TestBrokenService/Run").at("post").as_object().contains("security"))
        << "a contract of the same model that does not ask for the token";

    EXPECT_FALSE(Fetch(Auth()).as_object().contains("securityDefinitions"));
    EXPECT_FALSE(Fetch(Api(), "?ExcludeOperations=true").as_object().contains("securityDefinitions"))
        << "no scheme without an operation that uses it";
}

TEST_F(OpenApiDocument, ExcludeOptions)
{
    EXPECT_EQ(Fetch(Api(), "?ExcludeEntities=true"), Fetch(Api()));  // the servers publish no entity sets
    auto bare = Fetch(Api(), "?ExcludeOperations=1");
    // "paths" stays as an empty object, while "definitions" disappears altogether.
    EXPECT_TRUE(bare.at("paths").as_object().empty());
    EXPECT_FALSE(bare.as_object().contains("definitions"));
    EXPECT_EQ(Fetch(Api(), "?ExcludeOperations=false"), Fetch(Api()));

    // A value that is no boolean is refused, not taken as false.
    auto reply = CallService(Api(), {"GET", "/openapi/swagger.json?ExcludeOperations=maybe", "", {}});
    EXPECT_EQ(reply.Status, 400);
    EXPECT_EQ(reply.Body, ErrorJson("InvalidParameter", "Invalid value \"maybe\" for parameter \"ExcludeOperations\""));
}
