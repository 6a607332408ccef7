#pragma once
#include <sys/uio.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace ow::http {

// Writes a response straight to a non-blocking socket: memory pieces with one sendmsg, files with
// sendfile. It never waits; Flush says why it stopped, and the caller decides how to go on.
class TSocketWriter {
public:
    enum class TResult {
        Done,  // everything queued is out
        Blocked,  // the socket is full: Flush again once it is writable
        Yield,  // the budget is spent: Flush again on a later turn
        Failed,  // the peer has gone, or the file ended before its announced length
    };

    explicit TSocketWriter(int ASocket) noexcept : FSocket(ASocket) {}

    // Up to four pieces, then optionally a file region, replacing whatever was queued. The bytes
    // must stay valid and the descriptor open until Flush has returned Done.
    void Queue(std::initializer_list<std::string_view> APieces);
    void QueueFile(int AFd, std::uint64_t AOffset, std::uint64_t ALength);

    // Writes what is queued, at most ABudget bytes, and takes what it wrote off ABudget.
    TResult Flush(std::uint64_t& ABudget);

    // For a stream that must see the bytes before they go (TLS): how many are queued, and up to
    // ACapacity of them copied into ABuffer, the pieces first, then the file region read with
    // pread; ATaken tells how many. False when the file ends before its region does.
    std::uint64_t Pending() const noexcept;
    bool Take(char* ABuffer, std::size_t ACapacity, std::size_t& ATaken);

private:
    TResult FlushPieces(std::uint64_t& ABudget);
    TResult FlushFile(std::uint64_t& ABudget);

    int FSocket;
    std::array<iovec, 4> FPieces{};
    std::size_t FCount = 0;
    std::size_t FIndex = 0;
    int FFile = -1;
    std::uint64_t FFileOffset = 0;
    std::uint64_t FFileLeft = 0;
};

} // namespace ow::http
