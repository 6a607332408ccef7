/*
 * Relays TCP connections from a loopback port to a target server, with one acceptor thread and one
 * thread per client. Starting opens the listener and a wake pipe before the acceptor runs; each
 * accepted client then gets its own connection to the target, and bytes are pumped both ways until
 * one side ends. The waits for clients, data and room to send also poll the pipe, so a single byte
 * written there ends them all. Start and Stop change the descriptors without a lock, so only one
 * thread at a time may call them.
 */
#include "TcpForwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace ow::test {

namespace {

// Returns a connected descriptor that the caller must close, or -1. inet_pton reads numeric
// addresses only, hence the translation of "localhost".
int ConnectTo(const std::string& AHost, unsigned APort)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(APort));
    ::inet_pton(AF_INET, AHost == "localhost" ? "127.0.0.1" : AHost.c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Moves what is readable on AFrom to ATo, at most ALimit bytes; the bytes moved, or 0 when AFrom
// closed, either side failed, or AStop became readable while ATo took nothing: a peer that reads
// nothing must not hold up a stop.
std::uint64_t Pump(int AFrom, int ATo, int AStop, std::uint64_t ALimit = UINT64_MAX)
{
    char buffer[16384];
    ssize_t n = ::read(AFrom, buffer, static_cast<size_t>(std::min<std::uint64_t>(sizeof buffer, ALimit)));
    if (n <= 0)
        return 0;
    for (ssize_t done = 0; done < n;) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
        // process; MSG_DONTWAIT moves the waiting into the poll below, which also sees a stop.
        ssize_t w = ::send(ATo, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fds[2] = {{ATo, POLLOUT, 0}, {AStop, POLLIN, 0}};
            if ((::poll(fds, 2, -1) < 0 && errno != EINTR) || fds[1].revents)
                return 0;
            continue;
        }
        if (w <= 0)
            return 0;
        done += w;
    }
    return static_cast<std::uint64_t>(n);
}

} // namespace

TTcpForwarder::TTcpForwarder(std::string ATargetHost, unsigned ATargetPort)
    : FTargetHost(std::move(ATargetHost)), FTargetPort(ATargetPort)
{
}

TTcpForwarder::~TTcpForwarder()
{
    Stop();
}

// The socket is already bound, so listening is enough to open the port, and it is never free for
// another process in between.
std::uint16_t TTcpForwarder::Start(TClosedPort& AReserved)
{
    Stop();
    const std::uint16_t port = AReserved.Port();
    FListener = AReserved.Release();
    if (FListener < 0 || ::listen(FListener, 64) != 0) {
        if (FListener >= 0)
            ::close(FListener);
        FListener = -1;
        throw std::runtime_error("the forwarder cannot listen on port " + std::to_string(port));
    }
    FPort = port;
    if (::pipe2(FWake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    FAcceptor = std::thread([this] { AcceptLoop(); });
    return FPort;
}

std::uint16_t TTcpForwarder::Start(std::uint16_t APort)
{
    Stop();
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(APort);
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(FListener, 64) != 0) {
        ::close(FListener);
        FListener = -1;
        throw std::runtime_error("the forwarder cannot listen on port " + std::to_string(APort));
    }
    // With APort 0 the system picks the port at bind, so the real number has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    if (::pipe2(FWake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    FAcceptor = std::thread([this] { AcceptLoop(); });
    return FPort;
}

void TTcpForwarder::Stop()
{
    if (FListener < 0)
        return;
    // The pipe stays readable, so every relay sees the stop too.
    char byte = 0;
    (void)!::write(FWake[1], &byte, 1);
    // The acceptor goes first: once it has ended, nobody adds to FRelays. The descriptors are
    // closed only after every thread that polls them is joined.
    FAcceptor.join();
    std::vector<std::thread> relays;
    {
        std::lock_guard lock(FLock);
        relays.swap(FRelays);
    }
    for (auto& relay : relays)
        relay.join();
    ::close(FListener);
    ::close(FWake[0]);
    ::close(FWake[1]);
    FListener = FWake[0] = FWake[1] = -1;
}

void TTcpForwarder::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{FListener, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno == EINTR)
            continue;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(FLock);
        // A finished relay's thread stays in the list until Stop joins it.
        FRelays.emplace_back([this, client] { Relay(client); });
    }
}

void TTcpForwarder::Relay(int AClient)
{
    int server = ConnectTo(FTargetHost, FTargetPort);
    // Read once, so a relay keeps the limit it began with; 0 means no limit. Only bytes from
    // server to client count. With 20000, a full first read moves 16384 and leaves 3616, which
    // caps the next read; at 0 the connection is cut.
    const std::uint64_t cutAfter = FCutAfter;
    std::uint64_t left = cutAfter ? cutAfter : UINT64_MAX;
    if (server >= 0) {
        for (;;) {
            pollfd fds[3] = {{AClient, POLLIN, 0}, {server, POLLIN, 0}, {FWake[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[2].revents)
                break;
            // Hang-ups and errors also set revents; the read in Pump then yields 0 or fails, which
            // ends both directions together.
            if (fds[0].revents && !Pump(AClient, server, FWake[0]))
                break;
            if (fds[1].revents) {
                const std::uint64_t moved = Pump(server, AClient, FWake[0], left);
                if (moved == 0 || (left -= moved) == 0)
                    break;
            }
        }
        ::close(server);
    }
    ::close(AClient);
}

} // namespace ow::test
