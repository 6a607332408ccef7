/*
 * Sends one response at a time through a non-blocking socket, its memory pieces before its file
 * region. Queue begins a response and forgets the previous file, so QueueFile has to come after
 * it. From there either Flush writes to the socket, or Pending and Take hand the bytes to a stream
 * that transforms them first. Both ways advance the same piece index and file offset, so a call
 * goes on where the last one stopped.
 */
#include "platform/http/listener/SocketWriter.h"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ow::http {

void TSocketWriter::Queue(std::initializer_list<std::string_view> APieces)
{
    FCount = 0;
    FIndex = 0;
    FFile = -1;
    FFileLeft = 0;
    // Empty pieces take no slot, so each entry below FCount has bytes to send. The const_cast is
    // there because iovec has no const form; the bytes are only read.
    for (auto piece : APieces)
        if (!piece.empty())
            FPieces[FCount++] = iovec{const_cast<char*>(piece.data()), piece.size()};
}

void TSocketWriter::QueueFile(int AFd, std::uint64_t AOffset, std::uint64_t ALength)
{
    FFile = AFd;
    FFileOffset = AOffset;
    FFileLeft = ALength;
}

TSocketWriter::TResult TSocketWriter::Flush(std::uint64_t& ABudget)
{
    TResult result = FlushPieces(ABudget);
    // The file may start only when the last piece is out, or its bytes would land inside the head.
    if (result != TResult::Done)
        return result;
    return FFileLeft > 0 ? FlushFile(ABudget) : TResult::Done;
}

TSocketWriter::TResult TSocketWriter::FlushPieces(std::uint64_t& ABudget)
{
    while (FIndex < FCount) {
        // Tested only while pieces remain, so a budget used up by the very last byte still ends in
        // Done, not Yield.
        if (ABudget == 0)
            return TResult::Yield;
        msghdr message{};
        message.msg_iov = FPieces.data() + FIndex;
        message.msg_iovlen = FCount - FIndex;
        // MSG_MORE: a head waits for the first file bytes instead of going out in a packet alone.
        const int flags = MSG_NOSIGNAL | (FFileLeft > 0 ? MSG_MORE : 0);
        const ssize_t sent = ::sendmsg(FSocket, &message, flags);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent == 0 || (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return TResult::Blocked;
        if (sent < 0)
            return TResult::Failed;  // EPIPE, ECONNRESET: the client went away
        auto left = static_cast<std::size_t>(sent);
        // sendmsg is offered all the remaining pieces, so it can write more than the budget has
        // left. With 100 left and 300 sent, min takes off 100 and leaves 0 instead of wrapping the
        // unsigned value.
        ABudget -= std::min<std::uint64_t>(ABudget, left);
        // A short write is taken off the pieces in order. With pieces of 100 and 50 bytes and 120
        // sent, the first is passed over and the second starts 20 bytes further on with 30 left.
        while (left > 0) {
            iovec& piece = FPieces[FIndex];
            if (left >= piece.iov_len) {
                left -= piece.iov_len;
                ++FIndex;
            } else {
                piece.iov_base = static_cast<char*>(piece.iov_base) + left;
                piece.iov_len -= left;
                left = 0;
            }
        }
    }
    return TResult::Done;
}

TSocketWriter::TResult TSocketWriter::FlushFile(std::uint64_t& ABudget)
{
    while (FFileLeft > 0) {
        if (ABudget == 0)
            return TResult::Yield;
        // sendfile reads from this offset and leaves the descriptor's own file position alone. The
        // local copy is dropped, and FFileOffset moves by the count sent.
        off_t offset = static_cast<off_t>(FFileOffset);
        // Unlike the pieces, the file is cut to the budget. The 1 GiB cap also keeps the 64-bit
        // length within size_t on any platform.
        const auto count = static_cast<std::size_t>(std::min({FFileLeft, ABudget, std::uint64_t(1) << 30}));
        const ssize_t sent = ::sendfile(FSocket, FFile, &offset, count);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return TResult::Blocked;
        // An error, or 0: the file is shorter than the length already announced, and only a
        // close can tell the client that the response is incomplete.
        if (sent <= 0)
            return TResult::Failed;
        FFileOffset += static_cast<std::uint64_t>(sent);
        FFileLeft -= static_cast<std::uint64_t>(sent);
        ABudget -= std::min<std::uint64_t>(ABudget, static_cast<std::uint64_t>(sent));
    }
    return TResult::Done;
}

std::uint64_t TSocketWriter::Pending() const noexcept
{
    std::uint64_t pending = FFileLeft;
    // A piece partly sent already has its iov_len reduced, so only what is still to go is counted.
    for (std::size_t i = FIndex; i < FCount; ++i)
        pending += FPieces[i].iov_len;
    return pending;
}

bool TSocketWriter::Take(char* ABuffer, std::size_t ACapacity, std::size_t& ATaken)
{
    ATaken = 0;
    // With pieces of 100 and 50 bytes and a capacity of 120, the first call copies 100 and 20 and
    // keeps 30 for the next. The index moves on only past a piece copied whole.
    for (; FIndex < FCount && ATaken < ACapacity; ++FIndex) {
        iovec& piece = FPieces[FIndex];
        const std::size_t count = std::min(piece.iov_len, ACapacity - ATaken);
        std::memcpy(ABuffer + ATaken, piece.iov_base, count);
        ATaken += count;
        if (count < piece.iov_len) {
            piece.iov_base = static_cast<char*>(piece.iov_base) + count;
            piece.iov_len -= count;
            // A piece that did not fit means the buffer is full, so the file is not reached in
            // this call.
            return true;
        }
    }
    while (FFileLeft > 0 && ATaken < ACapacity) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(FFileLeft, ACapacity - ATaken));
        // pread may return less than asked, so the loop goes on until the buffer is full or the
        // region ends. When it fails, ATaken still counts the bytes copied before.
        const ssize_t got = ::pread(FFile, ABuffer + ATaken, count, static_cast<off_t>(FFileOffset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // as for sendfile: only a close can tell the client
        FFileOffset += static_cast<std::uint64_t>(got);
        FFileLeft -= static_cast<std::uint64_t>(got);
        ATaken += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace ow::http
