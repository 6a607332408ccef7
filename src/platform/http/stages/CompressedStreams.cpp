/*
 * Compresses a response body while it is being sent, from a file region or from another stream.
 * Each call to Next appends to AOut and returns whether more may follow, so the last call can
 * deliver bytes and still return false.
 */
#include "platform/http/stages/CompressedStreams.h"

#include <algorithm>

namespace ow::http {

TCompressedFileStream::TCompressedFileStream(TFileBody AFile, TContentCoding ACoding, int ALevel)
    : FFile(std::move(AFile)), FCompressor(ACoding, ALevel)
{
}

bool TCompressedFileStream::Next(std::string& AOut)
{
    const std::size_t before = AOut.size();
    // zlib may keep a whole piece to itself; an empty piece would end a chunked body early.
    while (!FFinished && AOut.size() == before)
        FFinished = !CompressFilePiece(FFile, FDone, FCompressor, AOut);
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
        // The inner stream's last call may also bring bytes, so its result is passed to Write as
        // the finish flag together with them. Clearing the buffer first keeps the previous piece
        // from being compressed twice.
        FBuffer.clear();
        FFinished = !FInner->Next(FBuffer);
        FCompressor.Write(FBuffer, AOut, FFinished);
    }
    return !FFinished;
}

} // namespace ow::http
