// The service server behind a real listener, called by a real client (libcurl) over loopback.
#include "HttpClient.h"
#include "TestServices.h"

#include "platform/http/listener/HttpDispatcher.h"
#include "platform/service/ServiceServer.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace ow::service;
using namespace ow::service::testing;
using ow::test::Send;
using ow::test::THttpCall;

namespace {

// Gives each test its own server and listener on a free port. SetUp builds the server before the
// dispatcher takes its handler, and FUrl is put together last, from the port that was really
// opened.
class ServiceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestServices();
        RegisterOpenApiService();
        // Port 0 lets the system choose a free port, so runs side by side don't collide.
        FServer.SetBaseUrl("http://127.0.0.1:0/e2e/api/");
        FServer.SetModelName(ApiModel);
        FServer.SetOpenApiEnabled(true);
        FServer.SetSwaggerUi({true, true, true});
        FServer.Build();
        FDispatcher.Start(FServer.BaseUrl(), FServer.Handler());
        // Uses the dispatcher's port, because the base URL still says 0.
        FUrl = "http://127.0.0.1:" + std::to_string(FDispatcher.Port()) + "/e2e/api";
    }
    void TearDown() override { FDispatcher.Stop(); }

    TServiceServer FServer;
    ow::http::THttpDispatcher FDispatcher;  // after the server: stops before it goes
    std::string FUrl;
};

THttpCall Post(const std::string& AUrl, const std::string& ABody, std::vector<std::string> AHeaders)
{
    THttpCall call;
    call.Method = "POST";
    call.Url = AUrl;
    call.Body = ABody;
    call.Headers = std::move(AHeaders);
    return call;
}

} // namespace

TEST_F(ServiceEndToEnd, OperationsOverTheWire)
{
    // Path and parameter name differ in case from the contract, and %2F must reach the operation
    // as a slash inside the value.
    auto tasks = ow::test::Get(FUrl + "/testapiservice/GETPROJECTTASKS?PROJECTID=P%2F1");
    EXPECT_EQ(tasks.Status, 200);
    EXPECT_EQ(tasks.Header("Content-Type"), "application/json");
    EXPECT_EQ(tasks.Header("xdata-version"), "2");
    auto json = boost::json::parse(tasks.Body);
    EXPECT_EQ(json.at("data").at(1).at("projectId"), "P/1");
    // Ids count objects in the order they are written: list 1, first task 2 with items 3 and 4,
    // second task 5 with items 6 and 7.
    EXPECT_EQ(json.at("data").at(1).at("items").at(1).at("$id"), 7);

    auto saved = Send(Post(FUrl + "/TestApiService/SaveTaskRow", R"({"taskItemId":"I","notes":"x"})",
                           {"Content-Type: application/json; charset=UTF-8"}));
    EXPECT_EQ(saved.Status, 200);
    EXPECT_EQ(saved.Body, "{\r\n    \"value\": true\r\n}");

    // A known path with the wrong method gives 405 with no body, but still the version header.
    auto wrongMethod = ow::test::Get(FUrl + "/TestApiService/SaveTaskRow");
    EXPECT_EQ(wrongMethod.Status, 405);
    EXPECT_EQ(wrongMethod.Body, "");
    EXPECT_EQ(wrongMethod.Header("xdata-version"), "2");

    // The body is valid JSON, so the refusal can come from the media type alone.
    auto plain = Send(Post(FUrl + "/TestApiService/SaveTaskRow", "{}", {"Content-Type: text/plain"}));
    EXPECT_EQ(plain.Status, 415);
    EXPECT_EQ(plain.Header("Content-Type"), "application/json");
    EXPECT_NE(plain.Body.find("\"UnsupportedMediaType\""), std::string::npos);

    auto unknown = ow::test::Get(FUrl + "/TestApiService/Nothing");
    EXPECT_EQ(unknown.Status, 404);
    // The quotes around the path are escaped, as the message is itself a JSON string.
    EXPECT_NE(unknown.Body.find("Unknown path \\\"TestApiService/Nothing\\\""), std::string::npos);

    // The base address answers alike with and without its final slash.
    EXPECT_EQ(ow::test::Get(FUrl + "/").Body, "{\r\n    \"value\": []\r\n}");
    EXPECT_EQ(ow::test::Get(FUrl).Body, "{\r\n    \"value\": []\r\n}");
    EXPECT_EQ(ow::test::Get(FUrl + "/swaggerui").Header("Content-Type"), "text/html");
    EXPECT_EQ(boost::json::parse(ow::test::Get(FUrl + "/openapi/swagger.json").Body).at("basePath"), "/e2e/api");
}

TEST_F(ServiceEndToEnd, ConcurrentRequestsKeepTheirOwnObjects)
{
    // Fetched before the threads start, as the answer each of them must repeat byte for byte.
    const std::string expected = ow::test::Get(FUrl + "/TestApiService/GetProjectTasks?projectId=P").Body;
    std::vector<std::thread> clients;
    // One counter per thread: each writes its own slot, so no lock is needed, and the sums are
    // read after the joins.
    std::vector<int> mismatches(8, 0);
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < 25; ++i) {
                auto reply = ow::test::Get(FUrl + "/TestApiService/GetProjectTasks?projectId=P");
                // Failing requests are mixed in, so that error answers are produced while other
                // threads receive results.
                auto failure = Send(Post(FUrl + "/TestApiService/Fail", R"({"kind":"database"})",
                                         {"Content-Type: application/json"}));
                if (reply.Body != expected || failure.Status != 500)
                    ++mismatches[std::size_t(c)];
            }
        });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

TEST_F(ServiceEndToEnd, LargeAnswersStayExactWhileTheyShareBuffers)
{
    // Answers of some megabytes take their buffers from the ones earlier answers left: at once and
    // of two sizes, each must still be exactly its own.
    const std::string urls[] = {FUrl + "/TestApiService/GetProjectTasks?projectId=rows:10000",
                                FUrl + "/TestApiService/GetProjectTasks?projectId=rows:3000"};
    const std::string expected[] = {ow::test::Get(urls[0]).Body, ow::test::Get(urls[1]).Body};
    // Guards the test's own premise: the small answer exceeds 1 MiB, and the large one is over
    // three times its size, in line with 10000 rows against 3000.
    ASSERT_GT(expected[1].size(), std::size_t(1) << 20);
    ASSERT_GT(expected[0].size(), 3 * expected[1].size());
    EXPECT_EQ(boost::json::parse(expected[0]).at("data").at(0).at("items").as_array().size(), 10000u);
    std::vector<std::thread> clients;
    std::vector<int> mismatches(4, 0);
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < 4; ++i) {
                // Alternates the two sizes and starts neighbouring threads on different ones:
                // thread 0 asks for 0, 1, 0, 1 and thread 1 for 1, 0, 1, 0.
                const int which = (c + i) % 2;
                if (ow::test::Get(urls[which]).Body != expected[which])
                    ++mismatches[std::size_t(c)];
            }
        });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
