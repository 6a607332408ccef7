/*
 * Compresses response bodies into gzip or deflate pieces that a caller pulls one at a time, and
 * reads file regions into memory. Each call of Next takes raw bytes from a file region or an inner
 * stream, hands them to the compressor and repeats until the output has grown or the source has
 * ended. The last write carries the finish flag, so the end of the compressed stream goes out with
 * the call that returns false.
 */
#include "platform/http/CompressedStreams.h"

#include "platform/system/Exceptions.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ow::http {

namespace {
// Fills AOut[0, ALength) from the file at AOffset; a file that ends early is an error, since the
// length was promised already.
void ReadExactly(int AFd, std::uint64_t AOffset, char* AOut, std::size_t ALength)
{
    std::size_t done = 0;
    while (done < ALength) {
        // pread takes its own offset and leaves the descriptor's position alone, so holders that
        // share the descriptor do not disturb each other.
        const ssize_t got = ::pread(AFd, AOut + done, ALength - done, static_cast<off_t>(AOffset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EInOutError(std::string("Cannot read the file: ") + std::strerror(errno));
        if (got == 0)
            throw EInOutError("The file got shorter while it was being sent");
        done += static_cast<std::size_t>(got);
    }
}
} // namespace

std::string ReadFileBody(const TFileBody& AFile)
{
    std::string bytes(AFile.Length, '\0');
    ReadExactly(*AFile.Fd, AFile.Offset, bytes.data(), bytes.size());
    return bytes;
}

TCompressedFileStream::TCompressedFileStream(TFileBody AFile, TContentCoding ACoding, int ALevel)
    : FFile(std::move(AFile)), FCompressor(ACoding, ALevel, FFile.Length)
{
}

bool TCompressedFileStream::Next(std::string& AOut)
{
    const std::size_t before = AOut.size();
    // zlib may keep a whole piece to itself; an empty piece would end a chunked body early.
    while (!FFinished && AOut.size() == before) {
        // The minimum is taken in 64 bits before narrowing. An empty file gives a piece of 0
        // bytes, which still sets FFinished and so yields a valid, empty compressed stream.
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize, FFile.Length - FDone));
        FBuffer.resize(piece);
        ReadExactly(*FFile.Fd, FFile.Offset + FDone, FBuffer.data(), piece);
        FDone += piece;
        FFinished = FDone == FFile.Length;
        FCompressor.Write(FBuffer, AOut, FFinished);
    }
    return !FFinished;
}

TCompressedStream::TCompressedStream(std::unique_ptr<IBodyStream> AInner, TContentCoding ACoding, int ALevel)
    : FInner(std::move(AInner)), FCompressor(ACoding, ALevel)
{
}

bool TCompressedStream::Next(std::string& AOut)
{
    const std::size_t before = AOut.size();
    while (!FFinished && AOut.size() == before) {
        FBuffer.clear();
        // The inner stream may deliver a last piece together with false, so the buffer is
        // compressed whatever the answer was.
        FFinished = !FInner->Next(FBuffer);
        FCompressor.Write(FBuffer, AOut, FFinished);
    }
    return !FFinished;
}

} // namespace ow::http
