#pragma once
#include "ReplyHeaders.h"

// A plain loopback TCP client for what a real HTTP client will not send: garbage, oversized or
// slow requests, pipelining, half-sent requests and clients that vanish.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ow::test {

struct TRawResponse : TReplyHeaders {
    int Status = 0;
    std::string StatusLine;
    std::string Body;  // de-chunked
};

class TRawConnection {
public:
    using TTimeout = std::chrono::milliseconds;

    // Connects to 127.0.0.1:APort; throws when that fails.
    explicit TRawConnection(std::uint16_t APort);
    ~TRawConnection();
    TRawConnection(const TRawConnection&) = delete;
    TRawConnection& operator=(const TRawConnection&) = delete;

    // False when the peer no longer takes data (closed, reset).
    bool Send(std::string_view ABytes);
    void ShutdownSend();
    // Closes at once; AReset: with a reset instead of an orderly close.
    void Close(bool AReset = false);
    // Makes the receive buffer small, so that a client that does not read stalls the server soon.
    void SetReceiveBuffer(int ABytes);

    // One response. AHead: it answers HEAD, so it has no body. Throws on time-out or when the
    // connection ends before the response is complete.
    TRawResponse ReadResponse(bool AHead = false, TTimeout ATimeout = std::chrono::seconds(10));
    // Everything up to the peer's close. Throws on time-out.
    std::string ReadUntilClosed(TTimeout ATimeout = std::chrono::seconds(10));
    // Whether the peer closed (or reset) before the time-out; what arrives meanwhile is dropped.
    bool WaitClosed(TTimeout ATimeout = std::chrono::seconds(10));
    // Whether any byte arrives within ATimeout (it stays buffered for the next read).
    bool DataArrives(TTimeout ATimeout);

private:
    // Appends what arrives to FPending; false on close. Throws at the deadline.
    bool Fill(std::chrono::steady_clock::time_point ADeadline);
    std::string ReadLine(std::chrono::steady_clock::time_point ADeadline);
    std::string ReadExactly(std::size_t ACount, std::chrono::steady_clock::time_point ADeadline);

    int FSocket = -1;
    std::string FPending;
};

} // namespace ow::test
