// URL-prefix registration: which listener takes a request, and what cannot be registered.
#include "ListenerTestSupport.h"

#include "HttpClient.h"
#include "RawConnection.h"

#include "platform/http/listener/HttpAcceptor.h"
#include "platform/http/listener/HttpListenerError.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace ow::http;
using ow::test::TTestServer;

namespace {

// The body is the given name, a space and the path the handler saw, so one comparison shows both
// which listener took a request and what reached it. "inner /vontrel/AUTH" also proves that the
// client's letter case is kept.
THttpHandler Named(std::string AName)
{
    return [name = std::move(AName)](THttpServerContext& context) {
        context.Response().SetBody(name + " " + context.Request().Path, "text/plain");
    };
}

// A listening socket of "another program", on [::] for both families like ours.
class TForeignListener {
public:
    // Binds without a port number, so the kernel picks a free one, and reads that number back
    // afterwards. Calling listen matters as much as bind: a test that wants the address to be in
    // use needs a socket that really accepts connections.
    TForeignListener()
    {
        FSocket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int off = 0;
        ::setsockopt(FSocket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        socklen_t size = sizeof address;
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(FSocket, 8) != 0)
            throw std::runtime_error("cannot listen");
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size);
        Port = ntohs(address.sin6_port);
    }
    ~TForeignListener() { ::close(FSocket); }
    // In host byte order, ready to be put into a URL.
    std::uint16_t Port = 0;

private:
    int FSocket = -1;
};

// Whether a server could bind the port now (as servers do, with SO_REUSEADDR).
bool PortIsFree(std::uint16_t APort)
{
    // If no socket can be made, bind fails on -1 and the port counts as taken.
    int s = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With SO_REUSEADDR, old connections in TIME_WAIT don't make the port look taken, while a
    // socket that still listens does.
    int on = 1, off = 0;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(APort);
    // Both steps are needed: on Linux, two sockets with SO_REUSEADDR can be bound to one port as
    // long as neither listens, so bind alone could succeed too easily.
    bool free = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(s, 1) == 0;
    ::close(s);
    return free;
}

// Returns the message of the refusal. If the URL is accepted, the test is marked as failed and the
// result is empty; an exception of another type passes through and fails the test as well.
std::string StartError(const std::string& AUrl)
{
    THttpDispatcher dispatcher;
    try {
        dispatcher.Start(AUrl, Named("x"));
    } catch (const EHttpListenerError& error) {
        // A refused Start must leave the dispatcher as if it had not been called, and this holds
        // for each URL the tests pass in here.
        EXPECT_FALSE(dispatcher.Active());
        return error.what();
    }
    ADD_FAILURE() << AUrl << " was accepted";
    return {};
}

} // namespace

TEST(ListenerRegistry, LongestPrefixTakesTheRequestSegmentsIgnoringCase)
{
    // Port 0 asks for a free port. The two registrations after it name the number that came out,
    // so all three prefixes share one port.
    TTestServer outer(Named("outer"), "http://localhost:0/Vontrel");
    const auto port = std::to_string(outer.Port());
    // Same port, another host name and a trailing "/": the host does not restrict listening.
    TTestServer inner(Named("inner"), "http://example.invalid:" + port + "/Vontrel/auth/");
    TTestServer root(Named("root"), "http://localhost:" + port + "/Vontrel/api/v1");
    ASSERT_EQ(inner.Port(), outer.Port());

    // Prefixes match by whole segments. "/Vontrel/authx" begins with the characters of
    // "/Vontrel/auth", but its second segment is "authx", so it falls back to the shorter
    // "/Vontrel". "/Vontrelx" has nothing shorter to fall back to and gets 404.
    struct TCase {
        const char* Path;
        long Status;
        const char* Body;
    } cases[] = {
        {"/vontrel/AUTH", 200, "inner /vontrel/AUTH"},
        {"/Vontrel/auth/", 200, "inner /Vontrel/auth/"},
        {"/Vontrel/auth/x", 200, "inner /Vontrel/auth/x"},
        {"/Vontrel/auth%2Fy", 200, "inner /Vontrel/auth/y"},  // matched after decoding
        {"/Vontrel/authx", 200, "outer /Vontrel/authx"},
        {"/VONTREL", 200, "outer /VONTREL"},
        {"/Vontrel/api/V1/tasks", 200, "root /Vontrel/api/V1/tasks"},
        {"/Vontrel/api/v", 200, "outer /Vontrel/api/v"},
        {"/Vontrelx", 404, ""},
        {"/", 404, ""},
        {"/other/Vontrel", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        auto reply = ow::test::Get("http://127.0.0.1:" + port + c.Path);
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.Body, c.Body);
        // An explicit zero length tells the client that no body follows, so it need not wait for
        // the connection to close.
        if (c.Status == 404) {
            EXPECT_EQ(reply.Header("content-length"), "0");
        }
    }

    // The Host header names a host that no listener was registered with: port and path alone
    // choose the listener.
    ow::test::THttpCall call;
    call.Url = "http://127.0.0.1:" + port + "/Vontrel/auth";
    call.Headers = {"Host: some.other.name"};
    EXPECT_EQ(ow::test::Send(call).Body, "inner /Vontrel/auth");
}

TEST(ListenerRegistry, RefusesWhatItCannotServe)
{
    // "localhost:2004/Vontrel" gets another message than its neighbours because what stands before
    // the first colon reads as a scheme, here "localhost". Port 99999 is beyond the highest
    // possible port, 65535.
    struct TCase {
        std::string Url;
        std::string Why;  // part of the message besides the url
    } cases[] = {
        {"", "Invalid argument"},
        {"not a url", "Invalid argument"},
        {"localhost:2004/Vontrel", "not supported"},
        {"http://", "Invalid argument"},
        {"http:///Vontrel", "Invalid argument"},
        {"http://localhost:99999/Vontrel", "Invalid argument"},
        {"http://localhost:20x4/Vontrel", "Invalid argument"},
        {"http://user@localhost:2004/Vontrel", "Invalid argument"},
        {"http://localhost:2004/Vontrel?x=1", "Invalid argument"},
        {"https://localhost:2004/Vontrel", "an https URL needs a TLS certificate file"},
        {"ftp://localhost:2004/Vontrel", "Protocol not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        std::string message = StartError(c.Url);
        // The quotes make this check work for the empty URL too: the message must then contain a
        // bare pair of them.
        EXPECT_NE(message.find("\"" + c.Url + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.Why), std::string::npos) << message;
    }
}

TEST(ListenerRegistry, RefusesATakenPortOrPrefix)
{
    {
        TForeignListener other;
        // The registry knows nothing of this socket, so the refusal has to come from the system's
        // own error when the port is opened.
        std::string url = "http://localhost:" + std::to_string(other.Port) + "/Vontrel";
        std::string message = StartError(url);
        EXPECT_NE(message.find(url), std::string::npos) << message;
        EXPECT_NE(message.find("Address already in use"), std::string::npos) << message;
    }

    TTestServer first(Named("first"), "http://localhost:0/Vontrel/auth");
    // Differs from the first URL in host, letter case and trailing slash, yet names the same
    // prefix, because registrations are compared by the same rules as requests.
    std::string again = "http://127.0.0.1:" + std::to_string(first.Port()) + "/VONTREL/Auth/";
    std::string message = StartError(again);
    EXPECT_NE(message.find(again), std::string::npos) << message;
    EXPECT_NE(message.find("registered already"), std::string::npos) << message;
    // The refused registration left the first one alone.
    EXPECT_EQ(ow::test::Get(first.Url("/Vontrel/auth/x")).Body, "first /Vontrel/auth/x");

    THttpDispatcher dispatcher;
    dispatcher.Start("http://localhost:0/a", Named("a"));
    // A dispatcher holds one registration at a time. The second Start throws and must not disturb
    // the first, which the next line checks.
    EXPECT_THROW(dispatcher.Start("http://localhost:0/b", Named("b")), EHttpListenerError);
    // BaseUrl gives the URL as it was passed in, with port 0; the real number comes from Port.
    EXPECT_EQ(dispatcher.BaseUrl(), "http://localhost:0/a");

    // Root may open low ports, so the refusal can only be expected from other users.
    if (::geteuid() != 0) {
        std::string privileged = StartError("http://localhost:1/Vontrel");
        EXPECT_NE(privileged.find("Permission denied"), std::string::npos) << privileged;
    }
}

TEST(ListenerRegistry, StopFreesThePortAndStartWorksAgain)
{
    THttpDispatcher dispatcher;
    dispatcher.Start("http://localhost:0/one", Named("one"));
    const std::uint16_t port = dispatcher.Port();
    const std::string portText = std::to_string(port);
    EXPECT_TRUE(dispatcher.Active());
    EXPECT_FALSE(PortIsFree(port));

    {
        // A second prefix keeps the port open when the first goes.
        THttpDispatcher two;
        two.Start("http://localhost:" + portText + "/two", Named("two"));
        // Opened and used before the first Stop, then left idle, so that it is still there when
        // the last prefix goes.
        ow::test::TRawConnection keptAlive(port);
        ASSERT_TRUE(keptAlive.Send("GET /two HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(keptAlive.ReadResponse().Status, 200);

        dispatcher.Stop();
        dispatcher.Stop();  // idempotent
        EXPECT_FALSE(dispatcher.Active());
        // A 404 rather than a refused connection: the port is still open for "/two", and only the
        // prefix is gone.
        EXPECT_EQ(ow::test::Get("http://127.0.0.1:" + portText + "/one").Status, 404);
        EXPECT_EQ(ow::test::Get("http://127.0.0.1:" + portText + "/two").Body, "two /two");

        // With its last prefix the port closes, and so do the connections on it.
        two.Stop();
        EXPECT_TRUE(keptAlive.WaitClosed());
    }
    EXPECT_TRUE(PortIsFree(port));

    // The same object starts again on the port it gave up. The new name in the answer shows that
    // the old handler did not stay behind.
    dispatcher.Start("http://localhost:" + portText + "/one", Named("again"));
    EXPECT_EQ(dispatcher.Port(), port);
    EXPECT_EQ(ow::test::Get("http://127.0.0.1:" + portText + "/one/x").Body, "again /one/x");
}

class ListenerRegistryShares : public ow::test::TListenerTest {};

TEST_F(ListenerRegistryShares, AFloodOnOnePrefixLeavesTheOthersAnswering)
{
    auto settings = ListenerSettings();
    settings.WorkerThreads = 4;
    SetListenerSettings(settings);
    std::mutex lock;
    // Serves both directions: handlers report that they are blocked, and the test reports the
    // release. That is why each change uses notify_all; waking a single waiter could pick the
    // wrong side.
    std::condition_variable changed;
    bool release = false;
    int blocked = 0;
    // Slow database queries, as many as the flood's share of workers and more.
    TTestServer flooded([&](THttpServerContext& context) {
        std::unique_lock guard(lock);
        ++blocked;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        context.Response().SetBody("flood");
    }, "http://127.0.0.1:0/api");
    TTestServer other(Named("other"), "http://127.0.0.1:" + std::to_string(flooded.Port()) + "/auth");
    // May run twice, as it does when the test gets to its end: once by the direct call and once
    // from the guard below.
    auto releaseAll = [&] {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    };
    // Locals are destroyed in reverse order: the flood's connections, then this guard, then the
    // two servers. Without it, a failed assertion would leave handlers waiting for a release that
    // never comes.
    struct TAtExit {
        std::function<void()> Run;
        ~TAtExit() { Run(); }
    } released{releaseAll};  // before the servers stop, also when an assertion ends the test
    std::vector<std::unique_ptr<ow::test::TRawConnection>> flood;
    // Eight requests against four workers: four get into the handler and block, the other four
    // have to wait.
    for (int i = 0; i < 8; ++i) {
        flood.push_back(std::make_unique<ow::test::TRawConnection>(flooded.Port()));
        flood.back()->Send("GET /api/slow HTTP/1.1\r\nHost: t\r\n\r\n");
    }
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return blocked == 4; }));
    }

    ow::test::THttpCall call;
    call.Url = other.Url("/auth/login");
    call.TimeoutMs = 5000;
    std::string answer;
    // An error or time-out becomes the answer, so the comparison below shows it and the test still
    // goes on to release the flood.
    try {
        answer = ow::test::Send(call).Body;
    } catch (const std::exception& error) {
        answer = error.what();
    }
    EXPECT_EQ(answer, "other /auth/login");
    releaseAll();
    // All eight are answered, including those that had not reached the handler: once release is
    // set, it no longer waits.
    for (auto& connection : flood)
        EXPECT_EQ(connection->ReadResponse().Body, "flood");
}

TEST(ListenerRegistry, AnAcceptorClosesFromItsOwnThread)
{
    // Closing waits for the acceptor's thread to close the socket; from that thread, it must
    // close it itself instead of waiting for itself.
    boost::asio::io_context io;
    auto acceptor = std::make_shared<THttpAcceptor>(io, 0, "http://127.0.0.1:0/own");
    const std::uint16_t port = acceptor->Port();
    std::promise<void> closed;
    // Queued before any thread runs the context, so Close is called on the very thread that serves
    // the acceptor.
    boost::asio::post(io, [&] {
        acceptor->Close(true);
        closed.set_value();
    });
    std::thread thread([&] { io.run(); });
    // The promise is set only after Close returns. If it never does, a join would hang as well,
    // hence the detach.
    if (closed.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        thread.detach();
        FAIL() << "Close waited for its own thread";
    }
    // run returns only when the context has no work left, so a join that ends also shows that no
    // accept is still pending.
    thread.join();
    EXPECT_TRUE(PortIsFree(port));
}

TEST(ListenerRegistryDeathTest, ExitWithAListenerStillRegisteredIsClean)
{
    // This style starts the test program afresh for the child instead of only forking, which
    // matters in a process where other tests may have left threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Static: its Stop runs during exit, after the listener threads have been ended.
            static THttpDispatcher forgotten;
            forgotten.Start("http://127.0.0.1:0/left", Named("left"));
            static ow::test::TRawConnection keptAlive(forgotten.Port());
            keptAlive.Send("GET /left HTTP/1.1\r\nHost: t\r\n\r\n");
            std::exit(keptAlive.ReadResponse().Status == 200 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
