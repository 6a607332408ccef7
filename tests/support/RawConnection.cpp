/*
 * Speaks HTTP/1.x over a plain blocking socket, byte by byte as the test dictates. Fill is the one
 * place that receives: it appends to FPending, and the reading methods take their part from the
 * front, so surplus bytes stay for the next call. Deadlines are absolute and passed down, which
 * lets the many reads of one header block share a single time limit. Fill reports a close by
 * returning false and a time-out by throwing, and its callers turn these into their own results.
 */
#include "RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ow::test {

namespace {
using TClock = std::chrono::steady_clock;

} // namespace

TRawConnection::TRawConnection(std::uint16_t APort)
{
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(APort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved because close may overwrite it. The socket is closed by hand since a
        // destructor does not run for an object whose constructor throws.
        int error = errno;
        ::close(FSocket);
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(error));
    }
}

TRawConnection::~TRawConnection()
{
    if (FSocket >= 0)
        ::close(FSocket);
}

bool TRawConnection::Send(std::string_view ABytes)
{
    while (!ABytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the test process. send may take only part of the bytes, so the loop
        // goes on with the rest.
        ssize_t sent = ::send(FSocket, ABytes.data(), ABytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        ABytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

void TRawConnection::ShutdownSend()
{
    ::shutdown(FSocket, SHUT_WR);
}

void TRawConnection::Close(bool AReset)
{
    if (FSocket < 0)
        return;
    if (AReset) {
        // Lingering switched on with zero seconds makes close drop unsent data and send a reset.
        linger option{1, 0};
        ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    }
    ::close(FSocket);
    // Keeps the destructor, or a second Close, from closing a descriptor number that may have been
    // reused.
    FSocket = -1;
}

void TRawConnection::SetReceiveBuffer(int ABytes)
{
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &ABytes, sizeof ABytes);
}

bool TRawConnection::Fill(TClock::time_point ADeadline)
{
    for (;;) {
        // Recomputed on each round, so interrupted waits do not extend the deadline. Less than a
        // whole millisecond left counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - TClock::now()).count();
        if (left <= 0)
            throw std::runtime_error("timed out waiting for the server");
        pollfd entry{FSocket, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;  // the deadline check above ends the wait
        char buffer[65536];
        ssize_t got = ::recv(FSocket, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // closed or reset
        FPending.append(buffer, std::size_t(got));
        return true;
    }
}

std::string TRawConnection::ReadLine(TClock::time_point ADeadline)
{
    for (;;) {
        // With "HTTP/1.1 200 OK\r\nDate" pending, this returns the status line and leaves "Date".
        // The search covers all of FPending, so a CR LF split over two receives is found too.
        auto end = FPending.find("\r\n");
        if (end != std::string::npos) {
            std::string line = FPending.substr(0, end);
            FPending.erase(0, end + 2);
            return line;
        }
        if (!Fill(ADeadline))
            throw std::runtime_error("connection closed in the middle of a line");
    }
}

std::string TRawConnection::ReadExactly(std::size_t ACount, TClock::time_point ADeadline)
{
    while (FPending.size() < ACount)
        if (!Fill(ADeadline))
            throw std::runtime_error("connection closed in the middle of a body");
    std::string bytes = FPending.substr(0, ACount);
    FPending.erase(0, ACount);
    return bytes;
}

TRawResponse TRawConnection::ReadResponse(bool AHead, TTimeout ATimeout)
{
    const auto deadline = TClock::now() + ATimeout;
    TRawResponse response;
    response.StatusLine = ReadLine(deadline);
    // Twelve characters are the length of "HTTP/1.1 200": the code starts at index 9 and has three
    // digits.
    if (response.StatusLine.size() < 12 || !response.StatusLine.starts_with("HTTP/1."))
        throw std::runtime_error("not a status line: " + response.StatusLine);
    response.Status = std::stoi(response.StatusLine.substr(9, 3));
    for (std::string line = ReadLine(deadline); !line.empty(); line = ReadLine(deadline)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            throw std::runtime_error("not a header field: " + line);
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        response.Headers.emplace_back(line.substr(0, colon), value);
    }
    // These responses end with their header block. After a 1xx the final response is still to
    // come, and another ReadResponse reads it.
    if (AHead || response.Status < 200 || response.Status == 204 || response.Status == 304)
        return response;
    if (SameNoCase(response.Header("transfer-encoding"), "chunked")) {
        for (;;) {
            // The size is hexadecimal: "1a" means 26 bytes. stoul stops at the first other
            // character, so an extension after ";" is ignored.
            std::size_t size = std::stoul(ReadLine(deadline), nullptr, 16);
            if (size == 0) {
                // Trailer fields after the last chunk are read and dropped up to the blank line,
                // so that a following response starts cleanly.
                while (!ReadLine(deadline).empty()) {
                }
                break;
            }
            response.Body += ReadExactly(size, deadline);
            if (!ReadLine(deadline).empty())
                throw std::runtime_error("chunk not ended by CR LF");
        }
    } else if (response.HasHeader("content-length")) {
        response.Body = ReadExactly(std::stoull(response.Header("content-length")), deadline);
    } else {
        // With neither framing header, only the close marks the end of the body.
        response.Body = ReadUntilClosed(ATimeout);
    }
    return response;
}

std::string TRawConnection::ReadUntilClosed(TTimeout ATimeout)
{
    const auto deadline = TClock::now() + ATimeout;
    while (Fill(deadline)) {
    }
    return std::exchange(FPending, std::string());
}

bool TRawConnection::WaitClosed(TTimeout ATimeout)
{
    const auto deadline = TClock::now() + ATimeout;
    try {
        // Clearing after each receive keeps a talkative peer from growing the buffer.
        while (Fill(deadline))
            FPending.clear();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool TRawConnection::DataArrives(TTimeout ATimeout)
{
    if (!FPending.empty())
        return true;
    try {
        // FPending is empty here, so a close without data gives false, as a time-out does.
        return Fill(TClock::now() + ATimeout) || !FPending.empty();
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace ow::test
