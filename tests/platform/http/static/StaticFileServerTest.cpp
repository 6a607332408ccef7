// The static file server behind its host's stages, over real sockets.
#include "StageTestSupport.h"
#include "HttpClient.h"
#include "TempDir.h"

#include "platform/http/listener/HttpDispatcher.h"
#include "platform/http/stages/CompressMiddleware.h"
#include "platform/http/stages/HttpLogMiddleware.h"
#include "platform/http/static/OpenBeneath.h"
#include "platform/http/static/StaticFileServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

using namespace ow::http;
using namespace ow::test;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;

namespace {

const std::string HomePage = "<html>home</html>";
// The sub folder holds only index.htm, so this text in a reply proves that the second index name
// is tried.
const std::string SubPage = "<html>sub, htm only</html>";
// Differs from the text of the files below the root, so finding it in a reply shows that a path
// got out.
const std::string Secret = "secret outside the root";

// Serves a fresh folder tree through a real dispatcher, with the compression stage outermost, then
// the log stage, then the file server. SetUp builds the tree and starts serving, Call sends one
// request, and tests may change the files on disk between calls. The log lines are written on the
// dispatcher's side, so access to LogLines goes through LogMutex.
class StaticFileServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root = Dir / "root";
        fs::create_directories(Root + "/sub");
        fs::create_directories(Root + "/empty");
        WriteFile(Root + "/index.html", HomePage);
        WriteFile(Root + "/sub/index.htm", SubPage);
        // Upper-case, mixed-case, unknown and missing extensions, in this order, feed the content
        // type checks.
        WriteFile(Root + "/LOGO.PNG", "png");
        WriteFile(Root + "/style.Css", "body{}");
        WriteFile(Root + "/data.xyz", "?");
        WriteFile(Root + "/README", "readme");
        WriteFile(Root + "/sp ace.txt", "spaced");
        WriteFile(Dir / "secret.txt", Secret);
        // A relative link is resolved from the folder that holds it, so ../secret.txt names the
        // file beside the root. Links leading out must be refused and links staying inside served,
        // in relative and absolute form alike.
        fs::create_symlink("../secret.txt", Root + "/link-out.txt");
        fs::create_symlink(Dir / "secret.txt", Root + "/link-out-abs.txt");
        fs::create_symlink("..", Root + "/linkdir-out");
        fs::create_symlink("sub/index.htm", Root + "/link-in.htm");
        fs::create_symlink(Root + "/index.html", Root + "/link-in-abs.html");
        Start(Root);
    }

    // Stops serving while the whole fixture still exists: the log sink uses LogMutex and LogLines,
    // which are declared after Dispatcher and so destroyed before it.
    void TearDown() override { Dispatcher.Stop(); }

    // Sets up the server before the dispatcher starts, so that no request meets it half
    // configured. A test that calls this again has to stop the dispatcher first.
    void Start(const std::string& ARoot)
    {
        Server.SetBaseUrl("http://127.0.0.1:0/Vontrel/app");
        Server.SetRootFolder(ARoot);
        auto log = std::make_shared<THttpLogMiddleware>([this](const std::string& line) {
            std::lock_guard lock(LogMutex);
            LogLines.push_back(line);
        });
        // Stages are listed from the outside in: the log stage sits inside compression, so the
        // error answers it makes also pass through the compression stage on their way out.
        auto chain = std::make_shared<THttpMiddlewareChain>(
            std::vector<std::shared_ptr<IHttpServerMiddleware>>{std::make_shared<TCompressMiddleware>(1024), log},
            [this](THttpServerContext& context) { Server.Handle(context); });
        // Capturing the shared pointer by value keeps the chain alive for as long as the
        // dispatcher holds this handler.
        Dispatcher.Start("http://127.0.0.1:0/Vontrel/app",
                         [chain](THttpServerContext& context) { chain->Handle(context); });
    }

    // Port 0 in the base URL leaves the choice to the system, so the real port has to be asked
    // from the running dispatcher.
    std::string Url(const std::string& ATarget) const
    {
        return "http://127.0.0.1:" + std::to_string(Dispatcher.Port()) + ATarget;
    }
    // Sends one request and hands back the reply without following redirects, which lets a test
    // see the 301 and its Location. Each entry of AHeaders is a whole "Name: value" line.
    THttpReply Call(const std::string& AMethod, const std::string& ATarget, std::vector<std::string> AHeaders = {})
    {
        THttpCall call;
        call.Method = AMethod;
        call.Url = Url(ATarget);
        call.Headers = std::move(AHeaders);
        return Send(call);
    }

    TTempDir Dir;
    std::string Root;
    TStaticFileServer Server;
    THttpDispatcher Dispatcher;
    std::mutex LogMutex;
    std::vector<std::string> LogLines;
};

TEST_F(StaticFileServerTest, ServesFilesFoldersAndRedirects)
{
    struct TCase {
        const char* Target;
        long Status;
        std::string Body;
        // Null means that the header is not compared; it does not demand absence.
        const char* ContentType = nullptr;
        const char* Location = nullptr;  // after "http://127.0.0.1:<port>"
    };
    // The base path matches in any case and a doubled slash is tolerated. A folder without its
    // closing slash is redirected, with the slash put before the query and the query left encoded:
    // sub?x=1&y=%20z becomes sub/?x=1&y=%20z. A folder without an index file and a file name with
    // a closing slash both give 404.
    const std::vector<TCase> cases = {
        {"/Vontrel/app/", 200, HomePage, "text/html"},
        {"/Vontrel/app/index.html", 200, HomePage, "text/html"},
        {"/vontrel/APP/index.html", 200, HomePage, "text/html"},
        {"/Vontrel/app//index.html", 200, HomePage, "text/html"},
        {"/Vontrel/app/sub/", 200, SubPage, "text/html"},
        {"/Vontrel/app/sub/index.htm", 200, SubPage, "text/html"},
        {"/Vontrel/app/LOGO.PNG", 200, "png", "image/png"},
        {"/Vontrel/app/style.Css", 200, "body{}", "text/css"},
        {"/Vontrel/app/data.xyz", 200, "?", "application/octet-stream"},
        {"/Vontrel/app/README", 200, "readme", "application/octet-stream"},
        {"/Vontrel/app/sp%20ace.txt", 200, "spaced", "text/plain"},
        {"/Vontrel/app/link-in.htm", 200, SubPage, "text/html"},
        {"/Vontrel/app/link-in-abs.html", 200, HomePage, "text/html"},
        {"/Vontrel/app", 301, "", nullptr, "/Vontrel/app/"},
        {"/Vontrel/app/sub", 301, "", nullptr, "/Vontrel/app/sub/"},
        {"/Vontrel/app/sub?x=1&y=%20z", 301, "", nullptr, "/Vontrel/app/sub/?x=1&y=%20z"},
        {"/Vontrel/app/sub?", 301, "", nullptr, "/Vontrel/app/sub/?"},
        {"/Vontrel/app/empty/", 404, ""},
        {"/Vontrel/app/missing.html", 404, ""},
        {"/Vontrel/app/index.html/", 404, ""},
        {"/Vontrel/app/sub/missing/deeper", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        const THttpReply reply = Call("GET", c.Target);
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.Body, c.Body);
        if (c.ContentType) {
            EXPECT_EQ(reply.Header("Content-Type"), c.ContentType);
        }
        if (c.Location) {
            // Url adds scheme, host and port, so the redirect must be absolute and name the port
            // actually in use.
            EXPECT_EQ(reply.Header("Location"), Url(c.Location));
        }
        if (c.Status == 200) {
            EXPECT_THAT(reply.Header("Last-Modified"),
                        MatchesRegex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                     "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT"));
        } else {
            EXPECT_FALSE(reply.HasHeader("Last-Modified"));
        }
    }
}

TEST_F(StaticFileServerTest, NoPathReachesOutsideTheRoot)
{
    // Plain and encoded dot segments, encoded slashes and backslashes, a NUL byte and links
    // leading out get the same 404. The path ./index.html would stay inside the root, yet a dot
    // segment is refused there as well.
    const char* targets[] = {
        "/Vontrel/app/../secret.txt",
        "/Vontrel/app/sub/../../secret.txt",
        "/Vontrel/app/%2e%2e/secret.txt",
        "/Vontrel/app/%2E%2E/secret.txt",
        "/Vontrel/app/.%2e/secret.txt",
        "/Vontrel/app/..%2fsecret.txt",
        "/Vontrel/app/sub%2f..%2f..%2fsecret.txt",
        "/Vontrel/app/..%5csecret.txt",
        "/Vontrel/app/./index.html",
        "/Vontrel/app/%2e/index.html",
        "/Vontrel/app/index.html%00.png",
        "/Vontrel/app/%2fetc%2fpasswd",
        "/Vontrel/app/link-out.txt",
        "/Vontrel/app/link-out-abs.txt",
        "/Vontrel/app/linkdir-out/secret.txt",
        "/Vontrel/app/linkdir-out/",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        const THttpReply reply = Call("GET", target);
        EXPECT_EQ(reply.Status, 404);
        EXPECT_THAT(reply.Body, ::testing::Not(HasSubstr(Secret)));
        EXPECT_FALSE(reply.HasHeader("Last-Modified"));
    }
    // A bare backslash is no URL character: the listener refuses it before the file server.
    EXPECT_THAT(Call("GET", "/Vontrel/app/..\\secret.txt").Status, ::testing::AnyOf(400, 404));
}

// Calls the function directly, without HTTP, so that links and ".." are judged by the file layer
// alone and not by an earlier check of the URL.
TEST(OpenBeneath, StaysBelowTheFolder)
{
    TTempDir dir;
    fs::create_directories(dir / "root/sub");
    WriteFile(dir / "root/sub/a.txt", "a");
    WriteFile(dir / "outside.txt", "o");
    fs::create_symlink("../outside.txt", dir / "root/out-rel");
    fs::create_symlink(dir / "outside.txt", dir / "root/out-abs");
    fs::create_symlink("sub/a.txt", dir / "root/in-rel");
    fs::create_symlink(dir / "root/sub/a.txt", dir / "root/in-abs");
    // An absolute link back to the root itself: sub/loop-abs/sub/a.txt goes down, returns to the
    // root and goes down again, and must open because it ends inside.
    fs::create_symlink(dir / "root", dir / "root/sub/loop-abs");
    // O_PATH yields a descriptor that only marks a place in the tree. That is enough as a starting
    // point for lookups, but it cannot be read from.
    const int root = ::open((dir / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    const std::pair<const char*, bool> cases[] = {
        {"sub/a.txt", true}, {"in-rel", true}, {"in-abs", true}, {"sub/loop-abs/sub/a.txt", true},
        {"../outside.txt", false}, {"sub/../../outside.txt", false}, {"out-rel", false}, {"out-abs", false},
        {"/etc/passwd", false}, {"missing", false},
    };
    for (const auto& [path, opens] : cases) {
        SCOPED_TRACE(path);
        // The result is either a descriptor that the caller must close or a negative errno.
        // Escaping paths and missing files both give -ENOENT, so a caller cannot tell them apart.
        const int fd = OpenBeneath(root, path);
        if (opens) {
            ASSERT_GE(fd, 0);
            char byte = 0;
            EXPECT_EQ(::read(fd, &byte, 1), 1);
            EXPECT_EQ(byte, 'a');
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -ENOENT);
        }
    }
    ::close(root);
}

TEST_F(StaticFileServerTest, OnlyGetAndHead)
{
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        SCOPED_TRACE(method);
        const THttpReply reply = Call(method, "/Vontrel/app/index.html");
        EXPECT_EQ(reply.Status, 405);
        EXPECT_EQ(reply.Header("Allow"), "GET, HEAD");
        EXPECT_EQ(reply.Body, "");
    }
    const THttpReply head = Call("HEAD", "/Vontrel/app/index.html");
    EXPECT_EQ(head.Status, 200);
    // HEAD states the length of the body that GET would send, 17 bytes for HomePage, while sending
    // none.
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(HomePage.size()));
    EXPECT_EQ(head.Header("Content-Type"), "text/html");
    EXPECT_TRUE(head.HasHeader("Last-Modified"));
    EXPECT_EQ(head.Body, "");
}

TEST_F(StaticFileServerTest, LastModifiedIsTheFileTimeInUtc)
{
    // Access and modification time both get this second, which is the date expected below whatever
    // the local time zone is.
    const struct timespec times[2] = {{784111777, 0}, {784111777, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (Root + "/index.html").c_str(), times, 0), 0);
    // The condition names exactly the file's own time, the case in which a server that evaluates
    // it would answer 304.
    const THttpReply reply = Call("GET", "/Vontrel/app/index.html", {"If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT"});
    EXPECT_EQ(reply.Status, 200) << "conditional requests are not evaluated";
    EXPECT_EQ(reply.Header("Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(reply.Body, HomePage);
}

TEST_F(StaticFileServerTest, FilesAreReadAfreshOnEveryRequest)
{
    EXPECT_EQ(Call("GET", "/Vontrel/app/index.html").Body, HomePage);
    // Replaced the way deployments do it: a new file renamed over the old one.
    WriteFile(Root + "/index.new", "<html>new</html>");
    // The name now leads to a different file, so a descriptor kept from the first request would
    // still yield the old text. The rewrite that follows catches content remembered under the
    // name.
    fs::rename(Root + "/index.new", Root + "/index.html");
    EXPECT_EQ(Call("GET", "/Vontrel/app/index.html").Body, "<html>new</html>");
    WriteFile(Root + "/index.html", "<html>rewritten in place</html>");
    EXPECT_EQ(Call("GET", "/Vontrel/app/").Body, "<html>rewritten in place</html>");
    fs::remove(Root + "/index.html");
    EXPECT_EQ(Call("GET", "/Vontrel/app/index.html").Status, 404);
}

TEST_F(StaticFileServerTest, ARootFolderReplacedWhileRunningIsServedAnew)
{
    EXPECT_EQ(Call("GET", "/Vontrel/app/").Body, HomePage);
    // Deployed the usual way: the new client built beside the old one and moved into its place.
    fs::create_directories(Dir / "next");
    WriteFile(Dir / "next/index.html", "<html>next</html>");
    // An open folder descriptor follows its folder through a rename, so a root held open since the
    // start would go on serving the old tree. The sub folder exists only there, hence the 404
    // expected for it.
    fs::rename(Root, Dir / "previous");
    fs::rename(Dir / "next", Root);
    EXPECT_EQ(Call("GET", "/Vontrel/app/").Body, "<html>next</html>");
    EXPECT_EQ(Call("GET", "/Vontrel/app/sub/").Status, 404) << "a file of the old tree";

    // Deleted, then created again.
    fs::remove_all(Root);
    EXPECT_EQ(Call("GET", "/Vontrel/app/").Status, 404);
    fs::create_directories(Root);
    WriteFile(Root + "/index.html", "<html>again</html>");
    EXPECT_EQ(Call("GET", "/Vontrel/app/").Body, "<html>again</html>");
}

TEST_F(StaticFileServerTest, CompressesLargeTextFilesOnly)
{
    // The sizes surround the 1024 given to the compression stage: 1000 stays below it and 5000
    // lies above. The 3 MiB script is large enough to go out chunked instead of with a
    // Content-Length.
    const std::string bigHtml = SampleJson(5000);
    const std::string hugeJs = SampleJson(3 * 1024 * 1024);
    WriteFile(Root + "/big.html", bigHtml);
    WriteFile(Root + "/small.html", SampleJson(1000));
    WriteFile(Root + "/huge.js", hugeJs);
    WriteFile(Root + "/photo.png", SampleJson(5000));

    THttpReply big = Call("GET", "/Vontrel/app/big.html", {"Accept-Encoding: gzip"});
    EXPECT_EQ(big.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(big.Header("Vary"), "Accept-Encoding");
    EXPECT_EQ(big.Header("Content-Length"), std::to_string(big.Body.size()));
    // The flag selects the format: true for gzip, false for deflate as with the huge file below.
    EXPECT_EQ(Inflate(big.Body, true), bigHtml);

    THttpReply small = Call("GET", "/Vontrel/app/small.html", {"Accept-Encoding: gzip"});
    EXPECT_FALSE(small.HasHeader("Content-Encoding"));
    EXPECT_EQ(small.Body, SampleJson(1000));

    THttpReply photo = Call("GET", "/Vontrel/app/photo.png", {"Accept-Encoding: gzip, deflate"});
    // Large enough, and the client accepts both codings, but image/png is still sent as it is.
    EXPECT_FALSE(photo.HasHeader("Content-Encoding"));

    THttpReply huge = Call("GET", "/Vontrel/app/huge.js", {"Accept-Encoding: deflate"});
    EXPECT_EQ(huge.Header("Content-Encoding"), "deflate");
    EXPECT_EQ(huge.Header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(Inflate(huge.Body, false), hugeJs);

    // For a client that does not take gzip, the same file goes out as it is, and says that the
    // answer depends on the request's Accept-Encoding.
    THttpReply plain = Call("GET", "/Vontrel/app/big.html");
    EXPECT_FALSE(plain.HasHeader("Content-Encoding"));
    EXPECT_EQ(plain.Header("Vary"), "Accept-Encoding");
    EXPECT_EQ(plain.Body, bigHtml);
    EXPECT_FALSE(small.HasHeader("Vary")) << "below the threshold nobody gets it compressed";
    EXPECT_FALSE(photo.HasHeader("Vary"));
}

TEST_F(StaticFileServerTest, HeadGivesTheHeadersOfGet)
{
    WriteFile(Root + "/big.html", SampleJson(5000));
    WriteFile(Root + "/huge.js", SampleJson(3 * 1024 * 1024));
    WriteFile(Root + "/small.html", SampleJson(1000));
    WriteFile(Root + "/photo.png", SampleJson(5000));
    // The empty name asks for the folder and gets index.html, and missing.txt compares the 404
    // answers. With the three Accept-Encoding values this makes 6 x 3 = 18 pairs.
    for (const char* file : {"big.html", "huge.js", "small.html", "photo.png", "", "missing.txt"}) {
        // In the second value q=0 rules gzip out and leaves deflate; the empty one sends no
        // Accept-Encoding at all.
        for (const char* acceptEncoding : {"gzip", "deflate;q=0.5, gzip;q=0", ""}) {
            const std::string target = std::string("/Vontrel/app/") + file;
            SCOPED_TRACE(target + " with " + acceptEncoding);
            std::vector<std::string> headers;
            if (*acceptEncoding)
                headers.push_back(std::string("Accept-Encoding: ") + acceptEncoding);
            const THttpReply get = Call("GET", target, headers);
            const THttpReply head = Call("HEAD", target, headers);
            EXPECT_EQ(head.Status, get.Status);
            // Comparing the complete set means HEAD has to come to the same decision on
            // compression and length as GET, though it sends no body.
            EXPECT_EQ(head.Headers, get.Headers);
            EXPECT_EQ(head.Body, "");
        }
    }
}

// Drops the effective user for the worker threads too (glibc applies it to every thread) and
// takes it back at the end, so that root's override of file modes does not hide the failure.
class TUnprivileged {
public:
    TUnprivileged() : FWasRoot(::geteuid() == 0)
    {
        // The group goes first, because setegid would be refused once the effective user is no
        // longer root. A process that is not root has nothing to drop and counts as fine.
        FOk = !FWasRoot || (::setegid(65534) == 0 && ::seteuid(65534) == 0);
    }
    ~TUnprivileged()
    {
        // Goes the other way round: user 0 must be regained before the group may be set back. It
        // also undoes a constructor that changed the group but failed on the user.
        if (FWasRoot)
            (void)!(::seteuid(0) == 0 && ::setegid(0) == 0);
    }
    // False when a step failed; the test must then skip, since root could read the locked file and
    // no error would occur.
    bool Ok() const { return FOk; }

private:
    bool FWasRoot;
    bool FOk = true;
};

TEST_F(StaticFileServerTest, UnreadableFileIsAServerError)
{
    WriteFile(Root + "/locked.html", "locked");
    ASSERT_EQ(::chmod((Root + "/locked.html").c_str(), 0), 0);
    // The unprivileged user must be able to walk to the file.
    fs::permissions(Dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
    // Execute permission for others lets them pass through a folder by name without listing it,
    // and both folders on the way need it.
    fs::permissions(Root, fs::perms::owner_all | fs::perms::others_exec);
    THttpReply reply;
    {
        // The block gives the privileges back before the checks and the fixture's clean-up.
        // Leaving through GTEST_SKIP runs the destructor too.
        TUnprivileged unprivileged;
        if (!unprivileged.Ok())
            GTEST_SKIP() << "cannot drop privileges";
        reply = Call("GET", "/Vontrel/app/locked.html");
    }
    EXPECT_EQ(reply.Status, 500);
    EXPECT_EQ(reply.Header("Content-Type"), "application/json");
    EXPECT_THAT(reply.Body,
                MatchesRegex(R"(\{"error":\{"code":"ServerError","message":"Internal server error: [A-Za-z0-9]{16}"\}\})"));
    // The body ends with the 16-character code and the three characters "}}, so the code starts 19
    // from the end.
    const std::string code = reply.Body.substr(reply.Body.size() - 19, 16);
    std::lock_guard lock(LogMutex);
    ASSERT_FALSE(LogLines.empty());
    // The code from the client's reply is built into the pattern, so the log has to carry the same
    // one. File name and system error appear only in the log. The error line is at the front
    // because it precedes the request line and this test sends a single request.
    EXPECT_THAT(LogLines.front(), MatchesRegex(R"(\(EInOutError: )" + code +
                                               R"(\) Cannot open file "locked.html": Permission denied - GET /Vontrel/app/locked.html HTTP/1.1)"));
}

TEST_F(StaticFileServerTest, MissingRootAnswers404UntilItExists)
{
    // SetUp is already serving Root, so that run has to end before Start reuses the same server
    // and dispatcher.
    Dispatcher.Stop();
    const std::string later = Dir / "later";
    Start(later);
    EXPECT_EQ(Call("GET", "/Vontrel/app/").Status, 404);
    EXPECT_EQ(Call("GET", "/Vontrel/app/index.html").Status, 404);
    // Creating the folder is enough: the running server finds it on the next request, without a
    // restart.
    fs::create_directories(later);
    WriteFile(later + "/index.html", "late");
    EXPECT_EQ(Call("GET", "/Vontrel/app/").Body, "late");
}

TEST_F(StaticFileServerTest, RelativeRootFollowsTheWorkingFolderAtStart)
{
    const fs::path saved = fs::current_path();
    // The working folder belongs to the whole process, so it is changed only around the
    // constructor. Since Handle runs after it is put back, "root" must have been resolved against
    // the temporary folder during construction.
    fs::current_path(Dir.Path());
    TStaticFileServer server("http://localhost/Vontrel/app", "root");
    fs::current_path(saved);
    // The getter returns the text as it was given, not the resolved path.
    EXPECT_EQ(server.RootFolder(), "root");
    THttpRequest request = MakeRequest("GET", "/Vontrel/app/sub/index.htm");
    THttpResponse response;
    THttpServerContext context(request, response);
    server.Handle(context);
    EXPECT_EQ(response.StatusCode(), 200);
    // With no dispatcher in between, the response is seen as Handle leaves it: holding a
    // TFileBody.
    EXPECT_TRUE(std::holds_alternative<TFileBody>(response.Body()));
}

} // namespace
