// The web-app host as Part of the program starts it: configuration, logger, real sockets.
#include "hosting/AppServerModule.h"

#include "config/ServerConfig.h"
#include "logging/Logger.h"
#include "platform/http/listener/ListenerSettings.h"
#include "platform/system/Exceptions.h"

#include "CapturingAppender.h"
#include "HttpClient.h"
#include "RawConnection.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <mutex>

using namespace ow::hosting;
using namespace ow::test;
using ::testing::Contains;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;

namespace {

// Attached before any server thread exists: the logger's appender list takes no lock.
ow::test::TCapturingAppender* Captured()
{
    return &ow::test::CaptureProcessLog();
}

// Inflates in a single call, so the whole result has to fit the buffer sized up front: 100
// compressed bytes get room for 6024. A result that does not fit, a damaged stream and plain bytes
// all come back as the marker text, which then fails the caller's comparison visibly.
std::string Gunzip(const std::string& ABytes)
{
    z_stream stream{};
    // 15 is the largest window and the added 16 makes zlib accept the gzip wrapper alone, so a
    // bare zlib or deflate stream is refused.
    inflateInit2(&stream, 15 + 16);
    std::string out(ABytes.size() * 50 + 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(ABytes.data()));
    stream.avail_in = static_cast<uInt>(ABytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "<not gzip>";
}

class AppServerModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The captured log is shared by the whole process, so lines left by an earlier test are
        // dropped here.
        Captured()->Take();
        fs::create_directories(Dir / "web/js");
        WriteFile(Dir / "web/index.html", "<html>app</html>");
        // Long and repetitive, so that the compression stage has a body worth compressing.
        WriteFile(Dir / "web/js/app.js", std::string(4000, 'x') + "console.log(1);");
    }
    void TearDown() override { ow::config::serverConfig.reset(); }

    // Has to run before StartAppServer, which throws without a configuration. The folder goes into
    // the JSON text unescaped, so it must hold no quotes or backslashes. The last Take drops
    // whatever loading logged, leaving a test with the lines of its own start.
    void Configure(const std::string& AWebAppFolder)
    {
        WriteFile(Dir / "OrdanawebServer.json", "{\"webAppFolder\": \"" + AWebAppFolder + "\"}");
        ow::config::serverConfig = std::make_unique<ow::config::TServerConfig>();
        ow::config::LoadServerConfig(Dir / "OrdanawebServer.json");
        Captured()->Take();
    }

    // The tests listen on port 0, which lets the system choose a free port. The real one is known
    // to the dispatcher once the host has started, so call this after the start.
    static std::string Url(const TAppServerModule& AHost, const std::string& APath)
    {
        return "http://127.0.0.1:" + std::to_string(AHost.HttpDispatcher.Port()) + APath;
    }

    TTempDir Dir;
};

TEST_F(AppServerModuleTest, StartsBelowTheUrlAndLogsWhere)
{
    for (const char* url : {"http://127.0.0.1:0/Vontrel", "http://127.0.0.1:0/Vontrel/"}) {
        SCOPED_TRACE(url);
        Configure(Dir / "web");
        // Declared inside the loop, so the first host is gone before the next turn replaces the
        // configuration.
        TAppServerModule host;
        EXPECT_FALSE(host.Active());
        host.StartAppServer(url);
        EXPECT_TRUE(host.Active());
        // The base URL keeps the configured port 0, not the port that was bound, and is the same
        // with or without the trailing "/".
        EXPECT_EQ(host.BaseUrl(), "http://127.0.0.1:0/Vontrel/app");
        EXPECT_EQ(std::string(TAppServerModule::SERVER_PATH_SEGMENT), "app");
        EXPECT_THAT(Captured()->Take(),
                    Contains("1 App server module listening at \"http://127.0.0.1:0/Vontrel/app\", rootDir: " +
                             Dir / "web"));
        EXPECT_EQ(Get(Url(host, "/Vontrel/app/")).Body, "<html>app</html>");
    }
}

TEST_F(AppServerModuleTest, ServesThroughCompressionAndTheErrorStage)
{
    Configure(Dir / "web");
    TAppServerModule host;
    host.StartAppServer("http://127.0.0.1:0/Vontrel/");

    THttpCall call;
    call.Url = Url(host, "/Vontrel/app/js/app.js");
    // The client is not asked to decode the answer, so Body holds the gzip bytes and Gunzip can
    // check them.
    call.Headers = {"Accept-Encoding: gzip"};
    THttpReply script = Send(call);
    EXPECT_EQ(script.Status, 200);
    EXPECT_EQ(script.Header("Content-Type"), "application/javascript");
    EXPECT_EQ(script.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(Gunzip(script.Body), std::string(4000, 'x') + "console.log(1);");

    EXPECT_EQ(Get(Url(host, "/Vontrel/app/js")).Header("Location"), Url(host, "/Vontrel/app/js/"));
    // The escapes decode to "..", and Configure wrote a file of that name one level above the web
    // folder. The 404 therefore comes from refusing to leave the root, not from a missing file.
    EXPECT_EQ(Get(Url(host, "/Vontrel/app/%2e%2e/OrdanawebServer.json")).Status, 404);
    EXPECT_EQ(Get(Url(host, "/Vontrel/auth/")).Status, 404) << "only the app prefix is registered";

}

TEST_F(AppServerModuleTest, UnreadableFileIsAnsweredByTheHostsErrorStage)
{
    Configure(Dir / "web");
    TAppServerModule host;
    host.StartAppServer("http://127.0.0.1:0/Vontrel/");
    Captured()->Take();
    WriteFile(Dir / "web/locked.js", "x");
    ASSERT_EQ(::chmod((Dir / "web/locked.js").c_str(), 0), 0);
    // After the switch to another user below, the server still has to pass through both folders to
    // reach the file. Execute permission for others allows that, so the file's own mode is what
    // stops the read.
    fs::permissions(Dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(Dir / "web", fs::perms::owner_all | fs::perms::others_exec);
    THttpReply reply;
    const bool root = ::geteuid() == 0;
    // Root reads a file whatever its mode, so the effective ids are lowered for the request. The
    // group goes first, since changing it needs the privilege that giving up the user id removes;
    // restoring runs in the opposite order.
    if (root && (::setegid(65534) != 0 || ::seteuid(65534) != 0))
        GTEST_SKIP() << "cannot drop privileges";
    reply = Get(Url(host, "/Vontrel/app/locked.js"));
    if (root) {
        ASSERT_TRUE(::seteuid(0) == 0 && ::setegid(0) == 0);
    }
    // The client sees a generic message with a 16-character identifier, and neither the path nor
    // the system's error text.
    EXPECT_EQ(reply.Status, 500);
    EXPECT_EQ(reply.Header("Content-Type"), "application/json");
    EXPECT_THAT(reply.Body,
                MatchesRegex(R"(\{"error":\{"code":"ServerError","message":"Internal server error: [A-Za-z0-9]{16}"\}\})"));
    EXPECT_TRUE(Captured()->Take().empty()) << "the framework's request log has no destination";
}

TEST_F(AppServerModuleTest, RelativeFolderIsLoggedAsConfigured)
{
    const fs::path saved = fs::current_path();
    // The relative folder is resolved against the current folder while the host starts. That
    // folder is restored before the request below, so the answer shows that later changes do not
    // move the root.
    fs::current_path(Dir.Path());
    Configure("web");
    TAppServerModule host;
    host.StartAppServer("http://127.0.0.1:0/Vontrel/");
    fs::current_path(saved);
    EXPECT_THAT(Captured()->Take(),
                Contains("1 App server module listening at \"http://127.0.0.1:0/Vontrel/app\", rootDir: web"));
    EXPECT_EQ(Get(Url(host, "/Vontrel/app/index.html")).Body, "<html>app</html>");
}

TEST_F(AppServerModuleTest, ReleasingTheHostStopsItsListener)
{
    Configure(Dir / "web");
    // Kept outside the block because the port can no longer be asked for once the host is
    // destroyed.
    std::string url;
    {
        TAppServerModule host;
        host.StartAppServer("http://127.0.0.1:0/Vontrel/");
        url = Url(host, "/Vontrel/app/");
        EXPECT_EQ(Get(url).Status, 200);
    }
    long status = 0;
    try {
        status = Get(url).Status;
    } catch (const std::exception&) {
        status = -1;  // connection refused: the port is closed with its last prefix
    }
    EXPECT_TRUE(status == -1 || status == 404) << status;
}

TEST_F(AppServerModuleTest, AReachedConnectionLimitIsLoggedAtLevelTwo)
{
    // The listener settings belong to the process, so they are put back even when an ASSERT leaves
    // the test early. Declared before the host, this outlives it.
    struct TRestore {
        ow::http::TListenerSettings Saved = ow::http::ListenerSettings();
        ~TRestore() { ow::http::SetListenerSettings(Saved); }
    } restore;
    auto settings = restore.Saved;
    settings.MaxConnections = 1;
    ow::http::SetListenerSettings(settings);
    Configure(Dir / "web");
    {
        TAppServerModule host;
        host.StartAppServer("http://127.0.0.1:0/Vontrel/");
        TRawConnection first(host.HttpDispatcher.Port());
        ASSERT_TRUE(first.Send("GET /Vontrel/app/ HTTP/1.1\r\nHost: t\r\n\r\n"));
        // Reading the answer proves that the first connection was accepted and counted. HTTP/1.1
        // keeps it open afterwards, so it still fills the single place when the second one
        // arrives.
        EXPECT_EQ(first.ReadResponse().Status, 200);
        TRawConnection waiting(host.HttpDispatcher.Port());
        // Sending succeeds although the server has not accepted the connection: the system
        // completes the handshake and holds the bytes. The answer comes after the first connection
        // closes.
        ASSERT_TRUE(waiting.Send("GET /Vontrel/app/ HTTP/1.1\r\nHost: t\r\n\r\n"));
        first.Close();
        EXPECT_EQ(waiting.ReadResponse().Status, 200);
    }
    EXPECT_THAT(Captured()->Take(),
                Contains(MatchesRegex("2 HTTP port [0-9]+: 1 connections open, the most allowed \\(descriptor limit "
                                      "[0-9]+\\); new ones wait until one closes")));
}

TEST_F(AppServerModuleTest, NeedsTheConfiguration)
{
    ow::config::serverConfig.reset();
    TAppServerModule host;
    EXPECT_THROW(host.StartAppServer("http://127.0.0.1:0/Vontrel/"), ow::Exception);
    EXPECT_FALSE(host.Active());
}

} // namespace
