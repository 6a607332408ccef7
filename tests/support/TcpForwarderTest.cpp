// The TCP relay that the fault tests put between a client and the database server.
#include "TcpForwarder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <vector>

using namespace ow::test;

namespace {

// A loopback listener on a free port.
int Listen(std::uint16_t& APort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    APort = ntohs(address.sin_port);
    return fd;
}

int ConnectTo(std::uint16_t APort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(APort);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

}  // namespace

TEST(TcpForwarderTest, StopsWhileItsClientReadsNothingOfALongAnswer)
{
    // A stop in the middle of a streamed result: the relay holds bytes that the client's full
    // buffer cannot take, and must still see the stop.
    std::uint16_t serverPort = 0;
    const int listener = Listen(serverPort);
    TTcpForwarder path("127.0.0.1", serverPort);
    const int client = ConnectTo(path.Start());
    ASSERT_GE(client, 0);
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);

    // The server writes until nothing moves any more: then every buffer on the way is full and
    // the relay is stuck with bytes that the client does not take.
    const std::vector<char> block(65536, 'x');
    for (;;) {
        if (::send(server, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0)
            continue;
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
        pollfd writable{server, POLLOUT, 0};
        if (::poll(&writable, 1, 500) == 0)
            break;  // the relay has stopped reading
    }

    auto stopped = std::async(std::launch::async, [&] { path.Stop(); });
    const bool done = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!done)
        ::shutdown(client, SHUT_RDWR);  // frees the relay, so that the test can end and report
    EXPECT_TRUE(done) << "Stop() waited on a relay blocked in its write to the client";
    stopped.wait();
    ::close(server);
    ::close(client);
    ::close(listener);
}
